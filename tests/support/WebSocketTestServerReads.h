/*
 * Drains one client connection into the session's Inbox, where the test thread picks it up under
 * the same mutex. Control frames arrive through a callback that Beast invokes during reads, data
 * messages through the read loop itself. The first read error ends the loop and marks the session
 * disconnected.
 */
#pragma once

// The WebSocket test server session's reading side (BeastSession::readLoop, declared in
// WebSocketTestServerSession.h). Included only by WebSocketTestServerTLSReads.cpp and
// WebSocketTestServerPlainReads.cpp, which instantiate it for their stream type.

#include "tests/support/WebSocketTestServerSession.h"

namespace veltrane::test::detail {

template <class Next>
Task<void> BeastSession<Next>::readLoop(std::shared_ptr<BeastSession> self) {
    // Captures the inbox, not self: the stream owned by the session stores this callback, so a
    // captured self would keep the session alive in a cycle.
    self->ws_.control_callback([inbox = self->inbox_](websocket::frame_type kind, beast::string_view payload) {
        if (kind == websocket::frame_type::pong) {
            std::lock_guard lock(inbox->mutex);
            inbox->pongs.emplace_back(payload);
            ++inbox->pongCount;
            inbox->order.emplace_back("pong");
            inbox->changed.notify_all();
        } else if (kind == websocket::frame_type::close) {
            std::lock_guard lock(inbox->mutex);
            inbox->order.emplace_back("close");
        }
    });
    // The gate's timer never expires by itself; resumeReading() sets reading_ and then cancels it.
    // Both run on the io thread, so no wake-up is lost between test and wait.
    while (!self->reading_) {
        auto [ignored] = co_await self->gate_.async_wait(asio::as_tuple(asio::use_awaitable));
        (void)ignored;
    }
    beast::flat_buffer buffer;
    for (;;) {
        auto [ec, n] = co_await self->ws_.async_read(buffer, asio::as_tuple(asio::use_awaitable));
        // Taken after the co_await and released before the next one, as the control callback locks
        // the same mutex during a read.
        std::lock_guard lock(self->inbox_->mutex);
        if (ec) {
            const auto& reason = self->ws_.reason();
            if (reason.code != websocket::close_code::none) {
                self->inbox_->close = WebSocketTestServer::CloseFrame{static_cast<std::uint16_t>(reason.code),
                                                                      std::string(reason.reason.data(), reason.reason.size())};
            }
            self->inbox_->disconnected = true;
            self->inbox_->changed.notify_all();
            co_return;
        }
        self->inbox_->texts.emplace_back(beast::buffers_to_string(buffer.data()));
        ++self->inbox_->textCount;
        self->inbox_->order.emplace_back("text");
        // Without this the next text would begin with the previous one: "ab" then "c" would arrive
        // as "abc".
        buffer.consume(n);
        self->inbox_->changed.notify_all();
    }
}

} // namespace veltrane::test::detail
