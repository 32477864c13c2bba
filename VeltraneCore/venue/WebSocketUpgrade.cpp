/*
 * Carries out the client side of the HTTP/1.1 upgrade on a stream handed in by the caller, with
 * one template serving both plain TCP and TLS. It sends a GET with a fresh random key, reads no
 * more than the head of the reply, and checks that reply against the digest of the same key. A
 * reply that is no valid upgrade ends in a malformed error, while a broken exchange ends in a
 * connection failure worded by webSocketFailureReason().
 */
#include "VeltraneCore/venue/WebSocketUpgrade.h"

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <boost/beast/http/write.hpp>

#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Base64.h"
#include "VeltraneCore/venue/WebSocketEndpoint.h"
#include "VeltraneCore/venue/WebSocketError.h"

namespace veltrane {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

namespace {

constexpr std::string_view acceptGUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

std::string makeRequestKey() {
    unsigned char nonce[16];
    // RAND_bytes returns 1 only on success; after any other result the nonce must not be used.
    if (RAND_bytes(nonce, sizeof nonce) != 1) {
        throw APIError::malformed("Secure random bytes are unavailable");
    }
    return base64(nonce);
}

// The digest covers the base64 text of the key, not the 16 bytes behind it. The 20-byte SHA-1
// result becomes 28 base64 characters.
std::string expectedAccept(const std::string& key) {
    const std::string input = key + std::string(acceptGUID);
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    return base64(digest);
}

// The coroutine keeps stream, endpoint and headers as references, so the caller must keep all
// three alive until the task has finished. checkAttempt is taken by value and lives in the
// coroutine itself.
template <class Stream>
Task<Bytes> upgrade(Stream& stream, const WebSocketEndpoint& endpoint, const WebSocketHeaders& headers,
                    std::function<void()> checkAttempt) {
    const std::string key = makeRequestKey();
    http::request<http::empty_body> request{http::verb::get, endpoint.target, 11};
    request.set(http::field::host, endpoint.hostHeader);
    for (const auto& [name, value] : headers) {
        request.insert(name, value);
    }
    // set() replaces fields of the same name, so running these after the caller's headers makes
    // the handshake values win.
    request.set(http::field::upgrade, "websocket");
    request.set(http::field::connection, "Upgrade");
    request.set(http::field::sec_websocket_key, key);
    request.set(http::field::sec_websocket_version, "13");
    // as_tuple hands the error back instead of throwing it, so checkAttempt() runs first and an
    // abandoned attempt is reported as such rather than as a socket error.
    auto [writeError, written] = co_await http::async_write(stream, request, asio::as_tuple(asio::use_awaitable));
    (void)written;
    checkAttempt();
    if (writeError) {
        throw WebSocketError::connectionFailed(webSocketFailureReason(writeError));
    }

    beast::flat_buffer buffer;
    http::response_parser<http::empty_body> parser;
    parser.header_limit(16 * 1024);
    auto [readError, read] = co_await http::async_read_header(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
    (void)read;
    checkAttempt();
    if (readError) {
        // A reply that is not HTTP, or too large a head, is no upgrade; a connection that ended is.
        if (readError.category() == beast::http::make_error_code(http::error::bad_version).category() &&
            readError != http::error::end_of_stream && readError != http::error::partial_message) {
            throw APIError::malformed("WebSocket upgrade was rejected");
        }
        throw WebSocketError::connectionFailed(readError == http::error::end_of_stream ||
                                                       readError == http::error::partial_message
                                                   ? std::string("the server closed the connection")
                                                   : webSocketFailureReason(readError));
    }
    const auto& response = parser.get();
    // Connection may be a list such as "keep-alive, Upgrade", so it is searched by token, while
    // the accept value must match exactly. A reply naming an extension is refused; extensions may
    // use the reserved frame bits, which WebSocketMessageAssembler rejects.
    const bool upgraded =
        response.result() == http::status::switching_protocols &&
        asciiEqualsIgnoringCase(response[http::field::upgrade], "websocket") &&
        http::token_list(response[http::field::connection]).exists("upgrade") &&
        std::string(response[http::field::sec_websocket_accept]) == expectedAccept(key) &&
        response.count(http::field::sec_websocket_extensions) == 0 &&
        response.count(http::field::sec_websocket_protocol) == 0;
    if (!upgraded) {
        throw APIError::malformed("WebSocket upgrade was rejected");
    }
    // The read may take in more than the head. Those extra bytes are already gone from the socket,
    // so they are copied out before the buffer ends with the coroutine; with none left the result
    // is empty.
    const auto leftover = buffer.data();
    const auto* first = static_cast<const std::uint8_t*>(leftover.data());
    co_return Bytes(first, first + leftover.size());
}

} // namespace

Task<Bytes> upgradeWebSocket(asio::ip::tcp::socket& stream, const WebSocketEndpoint& endpoint,
                             const WebSocketHeaders& headers, std::function<void()> checkAttempt) {
    return upgrade(stream, endpoint, headers, std::move(checkAttempt));
}

Task<Bytes> upgradeWebSocket(asio::ssl::stream<asio::ip::tcp::socket>& stream, const WebSocketEndpoint& endpoint,
                             const WebSocketHeaders& headers, std::function<void()> checkAttempt) {
    return upgrade(stream, endpoint, headers, std::move(checkAttempt));
}

std::string webSocketFailureReason(const boost::system::error_code& ec) {
    if (ec.category() == asio::error::get_ssl_category()) {
        // OpenSSL gives null for a code it has no text for, and the general message below then
        // serves.
        if (const char* reason = ERR_reason_error_string(static_cast<unsigned long>(ec.value()))) {
            return reason;
        }
    }
    return ec.message();
}

} // namespace veltrane
