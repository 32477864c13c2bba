#pragma once

// The small subset of HTTP/1.1 the loopback wallet bridge speaks: one request per connection, a
// bounded header block, a body only by Content-Length, no chunked transfer, no pipelining, and every
// answer closes the connection with a fixed set of protective headers. Plain functions, no state.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

struct BridgeHTTPRequest {
    // Size limits, in bytes of the received buffer.
    static constexpr std::size_t maximumRequestBytes = 131072;
    static constexpr std::size_t maximumHeaderBytes = 16384;
    static constexpr std::size_t maximumBodyBytes = 114688;

    std::string method;                          // first word of the request line, as received
    std::string path;                            // raw request target, query included
    std::map<std::string, std::string> headers;  // lower-cased name -> trimmed value
    std::vector<std::uint8_t> body;

    // Parses the bytes received on one connection so far (always from the first byte). Returns
    // nothing while they are a correct beginning of a request that is not complete yet; throws
    // WalletError::invalid when they can never become one.
    static std::optional<BridgeHTTPRequest> parse(std::span<const std::uint8_t> received);

    // The header value stored under a lower-case name, if any.
    const std::string* header(std::string_view name) const;

    bool operator==(const BridgeHTTPRequest&) const = default;
};

// A complete answer: status line, Content-Type, Content-Length, the fixed closing and protective
// headers, an empty line and the body.
std::vector<std::uint8_t> bridgeResponse(int status, std::string_view contentType, std::span<const std::uint8_t> body);
std::vector<std::uint8_t> bridgeResponse(int status, std::string_view contentType, std::string_view body);

} // namespace veltrane
