// The one-pass reader of "l2Book" messages, against the general reading it stands in for: whatever
// it takes, the socket message read into a tree and its data read by OrderBook::fromJSON take too,
// into an equal book. What it leaves alone goes the general way, so it never refuses for itself.

#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/venue/OrderBook.h"
#include "VeltraneCore/venue/SocketMessage.h"
#include "fuzz/FuzzSupport.h"

#include <optional>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    const std::string_view text = fuzz::text(data, size);
    const std::optional<OrderBook> read = OrderBook::fromL2BookMessage(text);
    if (!read) return 0;
    std::optional<OrderBook> general;
    try {
        const SocketMessage message = SocketMessage::fromJSON(JSONValue::parse(text));
        fuzz::check(message.channel == "l2Book", "a message on another channel was read as a book");
        fuzz::check(message.data.has_value(), "a message without data was read as a book");
        general = OrderBook::fromJSON(*message.data);
    } catch (const JSONError&) {
        fuzz::check(false, "the general reading refuses a message read as a book");
    }
    fuzz::check(*general == *read, "the book read in one pass differs from the general reading's");
    return 0;
}
