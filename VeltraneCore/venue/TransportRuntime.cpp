/*
 * Checks that the Boost.Beast parsers and WebSocket stream can be constructed in this process.
 * entries lists the build steps, evaluate runs them until one throws, and validate keeps the
 * outcome for the life of the process.
 */
#include "VeltraneCore/venue/TransportRuntime.h"

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "VeltraneCore/support/APIError.h"

namespace veltrane {

std::vector<TransportRuntime::Entry> TransportRuntime::entries() {
    namespace http = boost::beast::http;
    return {
        {"HTTP response", [] { http::response_parser<http::empty_body> parser; }},
        {"HTTP request", [] { http::request_parser<http::empty_body> parser; }},
        {"WebSocket",
         [] {
             // Declared before the socket so that it is destroyed after it; the stream uses this
             // context. Nothing is connected here.
             boost::asio::io_context io;
             boost::beast::websocket::stream<boost::beast::tcp_stream> socket(io);
             socket.read_message_max(16'384);
         }},
    };
}

std::exception_ptr TransportRuntime::evaluate(const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) {
        try {
            entry.build();
        } catch (...) {
            return std::make_exception_ptr(
                APIError::malformed("Beast " + entry.label + " decoder is incompatible with this system runtime"));
        }
    }
    return nullptr;
}

// The verdict is stored as an exception pointer because a static initialiser that throws is run
// again at the next call, which would repeat the check instead of keeping the failure.
void TransportRuntime::validate() {
    // Computed once; concurrent first callers wait for the one initialisation.
    static const std::exception_ptr verdict = evaluate(entries());
    if (verdict) {
        std::rethrow_exception(verdict);
    }
}

} // namespace veltrane
