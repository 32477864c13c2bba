// The TLS variant of HTTPTransport's exchange (see HTTPRoundTrip.h).

#include "VeltraneCore/venue/HTTPRoundTrip.h"

namespace veltrane::detail {

Task<RoundTrip> httpRoundTrip(beast::ssl_stream<beast::tcp_stream>& stream, beast::flat_buffer& buffer,
                              std::function<void()> stop, HTTPRequest& request, std::size_t bodyLimit) {
    return roundTripOver(stream, buffer, std::move(stop), request, bodyLimit);
}

} // namespace veltrane::detail
