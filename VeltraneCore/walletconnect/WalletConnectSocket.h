#pragma once

// The relay socket of the WalletConnect client: one WebSocket to the relay, safe to call from any
// thread. What it reports (opened, a message, ended) is posted to the client's executor, one posted
// block per event in order, and each report belongs to one connection attempt (a generation): nothing
// of a superseded attempt ever reaches the client.
//
// Frames go out in the order `write` was called, one at a time, through one queue per connection: a
// relay must see a subscription before the publish that follows it. A write's completion runs after
// its frame has been written, on the network thread that wrote it.
//
// Failures the socket raises itself are WalletError::invalid with the catalog's texts; those of the
// WebSocket below are passed on as they are. Neither carries the relay URL, whose query holds the
// client's auth token.

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/uuid/uuid.hpp>

#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/venue/WebSocketConnection.h"

namespace veltrane {

struct WalletConnectSocketRequest {
    // Empty: no URL (the next connect ends with "Missing WalletConnect relay URL").
    std::string url;
    WebSocketHeaders headers;
    std::chrono::seconds timeoutInterval{60};
};

struct WalletConnectSocketOptions {
    // Where reports are delivered: the client's own executor.
    boost::asio::any_io_executor reports;
    // Where the connection and its writes run; the shared network runtime when absent.
    std::optional<boost::asio::any_io_executor> network;
    // Trust, clock and bounds of the WebSocket itself.
    WebSocketOptions webSocket;
};

class WalletConnectSocket : public std::enable_shared_from_this<WalletConnectSocket> {
public:
    using ConnectCallback = std::function<void()>;
    // Null after an explicit disconnect, the error when the attempt or the connection failed.
    using DisconnectCallback = std::function<void(std::exception_ptr)>;
    using TextCallback = std::function<void(std::string)>;
    using Completion = std::function<void()>;

    static std::shared_ptr<WalletConnectSocket> make(std::string url, WalletConnectSocketOptions options);
    // Ends the attempt or connection in progress without a report: nobody is left to receive one.
    ~WalletConnectSocket();
    WalletConnectSocket(const WalletConnectSocket&) = delete;
    WalletConnectSocket& operator=(const WalletConnectSocket&) = delete;

    // True from the moment an opened connection is adopted until it is disconnected or ends.
    bool isConnected() const;

    ConnectCallback onConnect() const;
    void setOnConnect(ConnectCallback callback);
    DisconnectCallback onDisconnect() const;
    void setOnDisconnect(DisconnectCallback callback);
    TextCallback onText() const;
    void setOnText(TextCallback callback);

    // The request the next connect() uses.
    WalletConnectSocketRequest request() const;
    void setRequest(WalletConnectSocketRequest request);

    // Ends what is in progress and begins a new connection; returns at once.
    void connect();
    // Ends the current attempt or connection; returns at once. Reports an end without error only when
    // a connection had been adopted.
    void disconnect();
    // Queues one text frame behind the ones written before it; returns at once. Without an adopted
    // connection the current generation ends with "WalletConnect relay disconnected" and the
    // completion never runs.
    void write(std::string text, Completion completion = {});

    struct Outbox;

private:
    WalletConnectSocket(std::string url, WalletConnectSocketOptions options);

    static Task<void> run(std::weak_ptr<WalletConnectSocket> weak, WalletConnectSocketRequest request,
                          WebSocketOptions socketOptions, boost::uuids::uuid generation);
    void finish(const boost::uuids::uuid& generation, std::exception_ptr error);
    void drain(std::shared_ptr<Outbox> outbox, boost::uuids::uuid generation);
    template <class F>
    void report(const boost::uuids::uuid& generation, F deliver);

    const WalletConnectSocketOptions options_;
    boost::asio::any_io_executor network_;

    mutable std::mutex lock_;
    WalletConnectSocketRequest currentRequest_;
    bool connected_ = false;
    boost::uuids::uuid generation_;
    std::shared_ptr<Outbox> socket_;
    std::optional<TaskHandle> task_;
    ConnectCallback connectCallback_;
    DisconnectCallback disconnectCallback_;
    TextCallback textCallback_;
};

// Makes one relay socket per relay URL the client builds.
class WalletConnectSocketFactory {
public:
    explicit WalletConnectSocketFactory(WalletConnectSocketOptions options) : options_(std::move(options)) {}

    std::shared_ptr<WalletConnectSocket> create(std::string url) const {
        return WalletConnectSocket::make(std::move(url), options_);
    }

private:
    WalletConnectSocketOptions options_;
};

} // namespace veltrane
