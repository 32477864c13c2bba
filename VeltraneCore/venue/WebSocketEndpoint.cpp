/*
 * Splits a URL into the address to connect to, the TLS choice and the upgrade request's host and
 * target. The checks run from authority to scheme, host and port, and each refusal goes through
 * one helper, so the error text does not tell which rule failed. The result holds its own copies
 * of the strings and may outlive the URL passed in.
 */
#include "VeltraneCore/venue/WebSocketEndpoint.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "VeltraneCore/support/APIError.h"

namespace veltrane {

namespace {

[[noreturn]] void invalid() { throw APIError::malformed("Invalid WebSocket endpoint"); }

} // namespace

WebSocketEndpoint WebSocketEndpoint::parse(std::string_view url) {
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed) {
        invalid();
    }
    const boost::urls::url_view& u = *parsed;
    if (!u.has_authority() || u.encoded_host().empty() || u.has_userinfo()) {
        invalid();
    }
    WebSocketEndpoint endpoint;
    const std::string scheme(u.scheme());
    const std::string encodedHost(u.encoded_host());
    if (scheme == "wss") {
        endpoint.tls = true;
    } else if (scheme == "ws" && encodedHost == "127.0.0.1") {
        endpoint.tls = false;
    } else {
        invalid();
    }
    if (u.host_type() == boost::urls::host_type::name) {
        // Percent-encoded names do not name a host we could verify.
        if (encodedHost.find('%') != std::string::npos) {
            invalid();
        }
        endpoint.host = encodedHost;
    } else {
        // An IPv6 literal loses its brackets here: "[::1]" connects to "::1", while hostHeader
        // keeps them.
        endpoint.host = std::string(u.encoded_host_address());
    }
    const bool explicitPort = u.has_port() && !u.port().empty();
    if (explicitPort) {
        const std::string port(u.port());
        unsigned long value = 0;
        for (char c : port) {
            // Testing the value before each digit stops long input from overflowing: "655360"
            // reaches 65536 after five digits and is refused at the sixth. The check after the
            // loop catches 0 and values such as 70000.
            if (c < '0' || c > '9' || value > 65535) {
                invalid();
            }
            value = value * 10 + static_cast<unsigned long>(c - '0');
        }
        if (value == 0 || value > 65535) {
            invalid();
        }
        endpoint.port = static_cast<std::uint16_t>(value);
        endpoint.hostHeader = encodedHost + ":" + port;
    } else {
        endpoint.port = endpoint.tls ? 443 : 80;
        endpoint.hostHeader = encodedHost;
    }
    std::string target = u.encoded_path().empty() ? std::string(1, '/') : std::string(u.encoded_path());
    if (u.has_query()) {
        target += "?";
        target += std::string(u.encoded_query());
    }
    endpoint.target = std::move(target);
    return endpoint;
}

} // namespace veltrane
