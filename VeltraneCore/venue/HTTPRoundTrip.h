#pragma once

// One HTTP/1.1 exchange over an open connection: HTTPTransport's request written and its final reply
// read. Included only by the transport's sources, as it holds Beast's types. Beast's HTTP write and
// read over a stream type cost more to compile than the rest of the transport, so each stream type's
// exchange is built in a source of its own: HTTPRoundTrip.cpp (plain TCP) and HTTPRoundTripTLS.cpp.

#include <cstddef>
#include <string>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/system/error_code.hpp>

#include "support/Task.h"
#include "venue/HTTPTransport.h"

namespace veltrane::detail {

struct Reply {
    int status = 0;
    std::string body;
    bool reusable = false;
};

// One request written and its final reply read. `written` counts the request bytes the stream took;
// zero means no byte of the request reached the peer.
struct RoundTrip {
    boost::system::error_code error;
    bool headDone = false;
    std::size_t written = 0;
    Reply reply;
};

using HTTPRequest = boost::beast::http::request<boost::beast::http::string_body>;

// Writes the request and reads replies until the final one: interim 1xx replies (103 Early Hints,
// 100 Continue) are skipped.
Task<RoundTrip> httpRoundTrip(boost::beast::tcp_stream& stream, boost::beast::flat_buffer& buffer,
                              HTTPRequest& request, std::size_t bodyLimit);
Task<RoundTrip> httpRoundTrip(boost::beast::ssl_stream<boost::beast::tcp_stream>& stream,
                              boost::beast::flat_buffer& buffer, HTTPRequest& request, std::size_t bodyLimit);

// What both are made of; instantiated by their two sources only.
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

template <class Stream>
Task<RoundTrip> roundTripOver(Stream& stream, beast::flat_buffer& buffer, http::request<http::string_body>& request,
                              std::size_t bodyLimit) {
    RoundTrip outcome;
    outcome.written = co_await http::async_write(stream, request,
                                                 asio::redirect_error(asio::use_awaitable, outcome.error));
    if (outcome.error) {
        co_return outcome;
    }
    for (;;) {
        http::response_parser<http::string_body> parser;
        parser.header_limit(HTTPTransport::kPartLimit);
        parser.body_limit(bodyLimit);
        co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, outcome.error));
        outcome.headDone = parser.is_header_done();
        if (outcome.error) {
            co_return outcome;
        }
        const unsigned status = parser.get().result_int();
        if (status == 101) {
            // Never asked for: the connection no longer speaks HTTP.
            throw HTTPClientError::protocolError("an unrequested protocol switch (101)");
        }
        if (status >= 100 && status <= 199) {
            continue;
        }
        auto response = parser.release();
        outcome.reply.status = static_cast<int>(status);
        outcome.reply.reusable = response.keep_alive() && !response.need_eof();
        outcome.reply.body = std::move(response.body());
        co_return outcome;
    }
}

} // namespace veltrane::detail
