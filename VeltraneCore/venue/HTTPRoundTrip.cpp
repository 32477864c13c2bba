/*
 * Instantiates the shared exchange template for a plain TCP stream, apart from its TLS
 * counterpart.
 */
#include "venue/HTTPRoundTrip.h"

namespace veltrane::detail {

Task<RoundTrip> httpRoundTrip(beast::tcp_stream& stream, beast::flat_buffer& buffer, HTTPRequest& request,
                              std::size_t bodyLimit) {
    return roundTripOver(stream, buffer, request, bodyLimit);
}

} // namespace veltrane::detail
