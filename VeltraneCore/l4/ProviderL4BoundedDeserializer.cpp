#include "VeltraneCore/l4/ProviderL4BoundedDeserializer.h"

#include <limits>

#include "VeltraneCore/l4/ProviderL4Client.h"
#include "l4_stream.pb.h"

namespace veltrane {

void ProviderL4BoundedDeserializer::checkSize(std::size_t messageBytes) const {
    if (messageBytes > maximumBytes_) {
        throw ProviderL4StreamError::resourceExhausted();
    }
}

void ProviderL4BoundedDeserializer::deserialize(std::string_view bytes, L4BookUpdatesUpdate& out) const {
    checkSize(bytes.size());
    // The protobuf runtime takes an int length; the size check above keeps every accepted message far
    // below it, but a limit set that high must still not wrap.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        !out.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
        throw ProviderL4StreamError::transportFailure();
    }
}

} // namespace veltrane
