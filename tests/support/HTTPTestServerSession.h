/*
 * Answers the requests of one connection in turn: reads one, passes it to `server.receive`, then
 * waits out the reply's hold and delay and writes what its mode asks for. While a read is pending,
 * the connection is listed in `idleSessions`, so the server can end it from outside. Normal and
 * chunked replies lead back to the next read as long as keep-alive lasts; every other mode ends
 * the session. Reads and writes go through `stream`, while cancelling and closing act on `socket`,
 * the TCP layer below it (the same object for plain HTTP).
 */
#pragma once

// The request/reply loop of one HTTPTestServer connection, for any stream type. Each of the plain
// and TLS translation units instantiates it once for its own stream.

#include <sstream>
#include <string>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "tests/support/HTTPTestServerCore.h"

namespace veltrane::test::detail {

inline std::string interimReply(unsigned status) {
    std::string text = "HTTP/1.1 " + std::to_string(status);
    // Any status but 100 gets the Early Hints line and its Link field, so 103 is the one other
    // status that this text fits.
    text.append(status == 100 ? " Continue\r\n" : " Early Hints\r\nLink: </style.css>; rel=preload\r\n");
    text.append("\r\n");
    return text;
}

// `closeNotify` ends the session layer politely before the TCP close (TLS close_notify; null for plain
// HTTP).
//
// GCC 12 reports a false allocation mismatch on this coroutine's frame: Asio's frame allocator pairs
// its own aligned_alloc with its own operator delete, which the warning does not follow.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// The parameters are references kept across suspensions: the caller must await this coroutine to
// its end and keep the stream and socket alive meanwhile.
template <class Stream>
Task<void> serveHTTP(HTTPTestServerCore& server, Stream& stream, boost::asio::ip::tcp::socket& socket,
                     std::size_t index, Task<void> (*closeNotify)(Stream&)) {
    namespace asio = boost::asio;
    namespace http = boost::beast::http;
    using asio::redirect_error;
    using asio::use_awaitable;

    // Errors are ignored because the client may have closed first; the close is counted either
    // way.
    auto endConnection = [&] {
        boost::system::error_code ignored;
        socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        socket.close(ignored);
        server.noteClosed();
    };

    // Outlives the single request: a read may take in bytes of the next one, which must still be
    // there on the next turn.
    boost::beast::flat_buffer buffer;
    // Tells a read cancelled by the server from one that failed by itself, as both leave an error
    // in `ec`.
    bool closing = false;
    for (;;) {
        // A parser reads a single message, so each turn needs a new one.
        http::request_parser<http::string_body> parser;
        parser.body_limit(64 * 1024 * 1024);
        boost::system::error_code ec;
        // The entry refers to this coroutine's locals, so it is erased as soon as the read
        // returns. It only cancels the read; the coroutine then wakes and closes the connection
        // itself, after any close_notify.
        server.idleSessions[index] = [&socket, &closing] {
            closing = true;
            boost::system::error_code ignored;
            socket.cancel(ignored);
        };
        server.noteIdle(true);
        co_await http::async_read(stream, buffer, parser, redirect_error(use_awaitable, ec));
        server.idleSessions.erase(index);
        server.noteIdle(false);
        // Checked before `ec`, since the cancelled read has set that too and would return without
        // the close_notify.
        if (closing) {
            if (closeNotify != nullptr) {
                co_await closeNotify(stream);
            }
            endConnection();
            co_return;
        }
        if (ec) {
            co_return;
        }
        auto message = parser.release();
        HTTPTestRequest request;
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        request.body = message.body();
        request.connection = index;
        for (const auto& field : message) {
            request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        HTTPTestReply reply = server.receive(std::move(request));
        // The request is recorded by now, so a test can see it arrive while its reply is still
        // held.
        if (reply.hold) {
            const bool released = co_await awaitRelease(reply.hold->state(), socket);
            if (!released) {
                co_return; // the client left: its connection ends with the session
            }
        }

        asio::steady_timer timer(socket.get_executor());
        if (reply.delay.count() > 0) {
            timer.expires_after(reply.delay);
            co_await timer.async_wait(redirect_error(use_awaitable, ec));
        }
        switch (reply.mode) {
        case HTTPTestReply::Mode::dropConnection:
            // Closes the TCP socket directly, so a TLS client gets no close_notify either.
            socket.close(ec);
            server.noteClosed();
            co_return;
        case HTTPTestReply::Mode::stall:
            timer.expires_after(std::chrono::hours(1));
            co_await timer.async_wait(redirect_error(use_awaitable, ec));
            co_return;
        // Promises a body that never comes: with a `declaredLength` of 5000 the client reads the
        // head and then waits for 5000 bytes.
        case HTTPTestReply::Mode::declaredLengthOnly: {
            std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: ";
            head.append(std::to_string(reply.declaredLength));
            head.append("\r\n\r\n");
            co_await asio::async_write(stream, asio::buffer(head), redirect_error(use_awaitable, ec));
            timer.expires_after(std::chrono::hours(1));
            co_await timer.async_wait(redirect_error(use_awaitable, ec));
            co_return;
        }
        case HTTPTestReply::Mode::raw: {
            co_await asio::async_write(stream, asio::buffer(reply.body), redirect_error(use_awaitable, ec));
            if (reply.endlessFill.empty()) {
                timer.expires_after(std::chrono::hours(1));
                co_await timer.async_wait(redirect_error(use_awaitable, ec));
                co_return;
            }
            std::string block;
            // Whole copies keep the pattern unbroken from block to block: a fill of 10 bytes is
            // repeated 6554 times, to 65540 bytes. An empty fill would loop forever here, but has
            // returned above.
            while (block.size() < 64 * 1024) {
                block.append(reply.endlessFill);
            }
            // Ends when the client closes the connection or the server stops.
            while (!ec) {
                co_await asio::async_write(stream, asio::buffer(block), redirect_error(use_awaitable, ec));
            }
            co_return;
        }
        case HTTPTestReply::Mode::normal:
        case HTTPTestReply::Mode::chunked:
            break;
        }

        http::response<http::string_body> response;
        response.version(11);
        response.result(reply.status);
        // `insert` keeps repeated names, so two Set-Cookie fields both go out.
        for (const auto& [name, value] : reply.headers) {
            response.insert(name, value);
        }
        response.body() = std::move(reply.body);
        if (reply.mode == HTTPTestReply::Mode::chunked) {
            response.chunked(true);
        } else {
            // Measured on the response, as `reply.body` has been moved from.
            response.content_length(response.body().size());
        }
        response.keep_alive(!reply.closeAfterReply && message.keep_alive());

        // Interim replies, the reply and any trailing bytes go out in one write, so that what follows
        // the reply has reached the client once the write is done.
        std::string out;
        for (unsigned status : reply.interim) {
            out.append(interimReply(status));
        }
        {
            std::ostringstream serialized;
            serialized << response;
            out.append(std::move(serialized).str());
        }
        // Not counted in Content-Length: the client meets these bytes after a complete reply.
        out.append(reply.trailingBytes);
        co_await asio::async_write(stream, asio::buffer(out), redirect_error(use_awaitable, ec));
        if (ec) {
            co_return;
        }
        server.noteReplyWritten();
        if (!response.keep_alive()) {
            endConnection();
            co_return;
        }
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

} // namespace veltrane::test::detail
