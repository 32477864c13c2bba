// One message of the provider's L4 stream as it arrives: bounded decoding, then the mapping to a book
// update. Either may refuse the bytes only with the stream's or the book's documented errors; an
// accepted update holds only changes of the requested coin, no more than the message had diffs.

#include "VeltraneCore/l4/ProviderL4BoundedDeserializer.h"
#include "VeltraneCore/l4/ProviderL4WireMapping.h"
#include "fuzz/FuzzSupport.h"
#include "l4_stream.pb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    const std::string_view bytes = fuzz::text(data, size);
    L4BookUpdatesUpdate message;
    const bool decoded = fuzz::refusedOnlyByDocumentedErrors(
        [&] { ProviderL4BoundedDeserializer(64 * 1024).deserialize(bytes, message); });
    if (!decoded) {
        return 0;
    }
    fuzz::refusedOnlyByDocumentedErrors([&] {
        const L4BookUpdate update = ProviderL4WireMapping::decode(message, "BTC", 1000);
        fuzz::check(update.changes().size() <= static_cast<std::size_t>(message.diffs_size()),
                    "more changes than diffs");
        for (const L4OrderChange& change : update.changes()) {
            fuzz::check(change.identity().coin() == "BTC", "a change of another coin was kept");
            fuzz::check(change.identity().price().sign() > 0, "a price not above zero was accepted");
        }
        fuzz::check(update.time() >= 0 && static_cast<std::uint64_t>(update.time()) == message.time(),
                    "the time changed");
    });
    return 0;
}
