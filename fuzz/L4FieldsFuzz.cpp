// The order-by-order feed's fields: coin, owner, price and size texts as one order arrives. They are
// refused only with the book's own error, and an accepted order holds exactly what was written.

#include "VeltraneCore/l4/L4BookModel.h"
#include "fuzz/FuzzSupport.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    const std::string_view text = fuzz::text(data, size);
    // Lines: coin, owner, price, size.
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (fields.size() < 3) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            break;
        }
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    fields.push_back(text.substr(std::min(start, text.size())));
    while (fields.size() < 4) {
        fields.emplace_back();
    }
    fuzz::refusedOnlyByDocumentedErrors([&] {
        const L4Order order(L4OrderIdentity(1, fields[1], fields[0], L4OrderIdentity::Side::bid, fields[2]), fields[3]);
        fuzz::check(isValidL4Coin(order.identity().coin()), "an accepted coin breaks the coin rule");
        fuzz::check(order.identity().price().sign() > 0 && order.size().sign() > 0, "a price or size is not positive");
        fuzz::check(order.identity().rawPrice() == fields[2] && order.rawSize() == fields[3], "a text was changed");
        fuzz::check(*Decimal::parse(fields[2]) == order.identity().price(), "the price was rounded");
    });
    fuzz::refusedOnlyByDocumentedErrors([&] { L4Decimal::nonnegative(text); });
    return 0;
}
