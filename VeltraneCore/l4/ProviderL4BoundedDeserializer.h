#pragma once

// The bound of one response message of the stream: refuses a message above its size limit before any
// decoding starts. deserialize() then decodes it with the protobuf runtime, the reference reading the
// stream's own wire decoder (ProviderL4WireDecoder) keeps to. Include "l4_stream.pb.h" to use the result.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace veltrane {

class L4BookUpdatesUpdate;  // generated from proto/l4_stream.proto

class ProviderL4BoundedDeserializer {
public:
    explicit ProviderL4BoundedDeserializer(std::size_t maximumBytes) : maximumBytes_(maximumBytes) {}

    std::size_t maximumBytes() const noexcept { return maximumBytes_; }

    // Throws ProviderL4StreamError::resourceExhausted when the message has more than maximumBytes.
    void checkSize(std::size_t messageBytes) const;

    // Decodes one message into `out` (cleared first). Throws ProviderL4StreamError resourceExhausted for
    // a message above the limit, transportFailure for bytes that are not such a message.
    void deserialize(std::string_view bytes, L4BookUpdatesUpdate& out) const;

private:
    std::size_t maximumBytes_;
};

} // namespace veltrane
