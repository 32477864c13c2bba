#pragma once

// One HTTP/1.1 exchange over an open connection: HTTPTransport's request written and its final reply
// read. Included only by the transport's sources, as it holds Beast's types. Beast's HTTP write and
// read over a stream type cost more to compile than the rest of the transport, so each stream type's
// exchange is built in a source of its own: HTTPRoundTrip.cpp (plain TCP) and HTTPRoundTripTLS.cpp.

#include <cstddef>
#include <functional>
#include <string>
#include <tuple>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/system/error_code.hpp>

#include "VeltraneCore/support/CancellableIO.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/HTTPTransport.h"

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
// 100 Continue) are skipped, each read a step of its own, so that a cancellation or the time limit
// ends even an endless stream of them. `stop` makes the connection fail every later operation (see
// cancellableIO); `buffer` is the connection's read buffer.
Task<RoundTrip> httpRoundTrip(boost::beast::tcp_stream& stream, boost::beast::flat_buffer& buffer,
                              std::function<void()> stop, HTTPRequest& request, std::size_t bodyLimit);
Task<RoundTrip> httpRoundTrip(boost::beast::ssl_stream<boost::beast::tcp_stream>& stream,
                              boost::beast::flat_buffer& buffer, std::function<void()> stop, HTTPRequest& request,
                              std::size_t bodyLimit);

// What both are made of; instantiated by their two sources only.
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

template <class Stream>
Task<RoundTrip> roundTripOver(Stream& stream, beast::flat_buffer& buffer, std::function<void()> stop,
                              HTTPRequest& request, std::size_t bodyLimit) {
    RoundTrip outcome;
    auto writing = cancellableIO<void(boost::system::error_code, std::size_t)>(
        stop, [&stream, &request](auto handler) { http::async_write(stream, request, std::move(handler)); });
    std::tie(outcome.error, outcome.written) = co_await std::move(writing);
    if (outcome.error) {
        co_return outcome;
    }
    for (;;) {
        http::response_parser<http::string_body> parser;
        parser.header_limit(HTTPTransport::kPartLimit);
        parser.body_limit(bodyLimit);
        auto reading = cancellableIO<void(boost::system::error_code, std::size_t)>(
            stop, [&stream, &buffer, &parser](auto handler) {
                http::async_read(stream, buffer, parser, std::move(handler));
            });
        std::tie(outcome.error, std::ignore) = co_await std::move(reading);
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
