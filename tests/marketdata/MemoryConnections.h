#pragma once

// In-memory connections for the market stream socket, handed out by an opener that runs on the test's
// own context. A test that stops the socket at each step of a connect in turn needs every step on that
// context, network included; the WebSocket itself is tested against the loopback server elsewhere.

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "VeltraneCore/marketdata/MarketSocketConnection.h"
#include "VeltraneCore/marketdata/MarketStreamSocket.h"
#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/WebSocketError.h"

namespace veltrane::mdtest {

// Gives the other handlers of the context a turn `count` times.
inline Task<void> yieldTimes(int count) {
    for (int i = 0; i < count; ++i) {
        co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
    }
}

class MemoryConnection final : public MarketSocketConnection {
public:
    explicit MemoryConnection(int sendYields) : sendYields_(sendYields) {}

    Task<void> send(std::string text) override {
        auto yielding = yieldTimes(sendYields_);
        co_await std::move(yielding);
        if (closed_) throw WebSocketError::closed();
        sent_.push_back(std::move(text));
    }

    Task<Bytes> receive() override {
        if (closed_) throw WebSocketError::closed();
        if (!inbound_.empty()) {
            Bytes next = std::move(inbound_.front());
            inbound_.pop_front();
            co_return next;
        }
        OneShot<Bytes> arrival;
        waiter_ = arrival;
        auto waiting = arrival.wait();
        co_return co_await std::move(waiting);
    }

    void close() override {
        closed_ = true;
        if (waiter_) std::exchange(waiter_, std::nullopt)->fail(WebSocketError::closed());
    }

    // A message from the venue.
    void push(const std::string& text) {
        Bytes bytes(text.begin(), text.end());
        if (waiter_) {
            std::exchange(waiter_, std::nullopt)->complete(std::move(bytes));
        } else {
            inbound_.push_back(std::move(bytes));
        }
    }

    bool isClosed() const noexcept { return closed_; }
    const std::vector<std::string>& sent() const noexcept { return sent_; }

private:
    const int sendYields_;
    bool closed_ = false;
    std::vector<std::string> sent_;
    std::deque<Bytes> inbound_;
    std::optional<OneShot<Bytes>> waiter_;
};

// Every connection the opener made, in order. Used from the test's context only.
struct MemoryNetwork {
    int openings = 0;  // opens begun
    int openYields = 0;
    int sendYields = 0;
    std::vector<std::shared_ptr<MemoryConnection>> connections;

    std::vector<std::shared_ptr<MemoryConnection>> open() const {
        std::vector<std::shared_ptr<MemoryConnection>> result;
        for (const auto& connection : connections) {
            if (!connection->isClosed()) result.push_back(connection);
        }
        return result;
    }
};

// Opens after `openYields` turns, and like a real opener ends with CancellationError when its task was
// cancelled meanwhile.
inline MarketStreamSocket::Opener memoryOpener(std::shared_ptr<MemoryNetwork> network) {
    return [network](std::string) -> Task<std::shared_ptr<MarketSocketConnection>> {
        ++network->openings;
        auto yielding = yieldTimes(network->openYields);
        co_await std::move(yielding);
        auto checking = throwIfCancelled();
        co_await std::move(checking);
        auto connection = std::make_shared<MemoryConnection>(network->sendYields);
        network->connections.push_back(connection);
        co_return connection;
    };
}

} // namespace veltrane::mdtest
