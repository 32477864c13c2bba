#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veltrane {

// Where a WebSocket URL leads and what its upgrade request says. Only "wss" is accepted, or plain
// "ws" to exactly 127.0.0.1 (local test servers); user information in the URL is refused.
struct WebSocketEndpoint {
    bool tls = true;
    std::string host;        // the name or address to connect to and to verify (no brackets)
    std::uint16_t port = 0;  // the URL's port, else 443 with TLS and 80 without
    std::string hostHeader;  // the host, with ":port" only when the URL names a port
    std::string target;      // percent-encoded path ("/" when empty), then "?" and the query; never the fragment

    bool operator==(const WebSocketEndpoint&) const = default;

    // Throws APIError::malformed("Invalid WebSocket endpoint").
    static WebSocketEndpoint parse(std::string_view url);
};

} // namespace veltrane
