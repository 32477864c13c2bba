#pragma once

// The WebSocket test server session's writes (SessionWrites, declared in
// WebSocketTestServerSession.h). Included only by WebSocketTestServerTLSWrites.cpp and
// WebSocketTestServerPlainWrites.cpp, which instantiate them for their stream type.

#include <sstream>

#include "tests/support/WebSocketTestServerSession.h"

namespace veltrane::test::detail {

template <class Next>
Task<void> SessionWrites<Next>::text(Stream& ws, std::string text) {
    ws.text(true);
    co_await ws.async_write(asio::buffer(text), asio::use_awaitable);
}

template <class Next>
Task<void> SessionWrites<Next>::binary(Stream& ws, Bytes bytes) {
    ws.binary(true);
    co_await ws.async_write(asio::buffer(bytes), asio::use_awaitable);
}

template <class Next>
Task<void> SessionWrites<Next>::fragmented(Stream& ws, bool text, std::vector<std::string> parts, bool pingBetween) {
    ws.auto_fragment(false);
    ws.text(text);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        co_await ws.async_write_some(last, asio::buffer(parts[i]), asio::use_awaitable);
        if (pingBetween && !last) {
            co_await ws.async_ping(websocket::ping_data("mid"), asio::use_awaitable);
        }
    }
    ws.auto_fragment(true);
}

template <class Next>
Task<void> SessionWrites<Next>::textMessages(Stream& ws, std::size_t count, std::string text) {
    ws.text(true);
    for (std::size_t i = 0; i < count; ++i) {
        auto [ec, n] = co_await ws.async_write(asio::buffer(text), asio::as_tuple(asio::use_awaitable));
        (void)n;
        if (ec) {
            co_return;  // the client went away (a flood test ends it on purpose)
        }
    }
}

template <class Next>
Task<void> SessionWrites<Next>::ping(Stream& ws, std::string payload) {
    co_await ws.async_ping(websocket::ping_data(payload.c_str(), payload.size()), asio::use_awaitable);
}

template <class Next>
Task<void> SessionWrites<Next>::close(Stream& ws, std::uint16_t code, std::string reason) {
    websocket::close_reason cr(static_cast<websocket::close_code>(code), reason);
    auto [ec] = co_await ws.async_close(cr, asio::as_tuple(asio::use_awaitable));
    (void)ec;
}

template <class Next>
Task<void> SessionWrites<Next>::raw(Stream& ws, Bytes bytes) {
    auto [ec, n] = co_await asio::async_write(ws.next_layer(), asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
    (void)ec;
    (void)n;
}

// The answers to an upgrade request go out as Beast serializes them, written as they stand: Beast's
// asynchronous HTTP write over a stream type costs as much to compile as all the frame writes above.
template <class Message>
Bytes serialized(const Message& message) {
    std::ostringstream out;
    out << message;
    const std::string text = out.str();
    return Bytes(text.begin(), text.end());
}

template <class Next>
Task<void> SessionWrites<Next>::refusal(Stream& ws, unsigned status) {
    http::response<http::string_body> response{static_cast<http::status>(status), 11};
    response.body() = "not here";
    response.prepare_payload();
    auto writing = raw(ws, serialized(response));
    co_await std::move(writing);
}

template <class Next>
Task<void> SessionWrites<Next>::wrongAccept(Stream& ws) {
    http::response<http::empty_body> response{http::status::switching_protocols, 11};
    response.set(http::field::upgrade, "websocket");
    response.set(http::field::connection, "Upgrade");
    response.set(http::field::sec_websocket_accept, acceptFor("not the client's key"));
    auto writing = raw(ws, serialized(response));
    co_await std::move(writing);
}

} // namespace veltrane::test::detail
