// One message of the provider's L4 stream read by the wire decoder, against the protobuf runtime's
// parse followed by the mapping: both must give the same update, or refuse the bytes with the same
// error; neither may refuse them otherwise than with the stream's or the book's documented errors.

#include <optional>
#include <string>

#include "VeltraneCore/l4/ProviderL4BoundedDeserializer.h"
#include "VeltraneCore/l4/ProviderL4StreamError.h"
#include "VeltraneCore/l4/ProviderL4WireDecoder.h"
#include "VeltraneCore/l4/ProviderL4WireMapping.h"
#include "fuzz/FuzzSupport.h"
#include "l4_stream.pb.h"

namespace {

using namespace veltrane;

struct Outcome {
    std::optional<L4BookUpdate> update;
    std::optional<ProviderL4StreamError::Case> streamError;
    std::optional<L4BookError::Case> bookError;
    std::optional<ProviderL4DecodingFailure> failure;

    bool operator==(const Outcome&) const = default;
};

template <class Decode>
Outcome outcomeOf(Decode&& decode) {
    Outcome outcome;
    fuzz::refusedOnlyByDocumentedErrors([&] {
        try {
            outcome.update.emplace(decode());
        } catch (const ProviderL4StreamError& error) {
            outcome.streamError = error.errorCase();
        } catch (const L4BookError& error) {
            outcome.bookError = error.errorCase();
        } catch (const ProviderL4DecodingFailure& failure) {
            outcome.failure = failure;
        }
    });
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::text(data, size);
    // The first byte, when there is one, chooses the limit of changes, so that the count's refusal is reached too.
    const std::int64_t maximumChanges = size > 0 && data[0] % 4 == 0 ? 1 : 1000;
    const Outcome expected = outcomeOf([&] {
        L4BookUpdatesUpdate message;
        ProviderL4BoundedDeserializer(64 * 1024).deserialize(bytes, message);
        return ProviderL4WireMapping::decode(message, "BTC", maximumChanges);
    });
    ProviderL4WireDecoder decoder;
    const Outcome decoded = outcomeOf([&] {
        ProviderL4BoundedDeserializer(64 * 1024).checkSize(bytes.size());
        return decoder.decode(bytes, "BTC", maximumChanges);
    });
    fuzz::check(decoded == expected, "the wire decoder and the runtime's parse with the mapping differ");
    // A second message through the same decoder reads alone, whatever the first left behind.
    const Outcome again = outcomeOf([&] {
        ProviderL4BoundedDeserializer(64 * 1024).checkSize(bytes.size());
        return decoder.decode(bytes, "BTC", maximumChanges);
    });
    fuzz::check(again == decoded, "a decoder decodes the same bytes differently the second time");
    return 0;
}
