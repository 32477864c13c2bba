/*
 * Runs one relay WebSocket at a time and stamps each attempt with a random generation, so late
 * results of an earlier attempt can be recognised and dropped. connect() spawns run(), which opens
 * the connection, adopts it into an Outbox and then loops over incoming messages; write() fills
 * the Outbox and drain() empties it. Failures from either side meet in finish(), and report()
 * posts every event to the client's executor. The tasks hold the socket weakly, and lock_ guards
 * the state that they share with callers.
 */
#include "VeltraneCore/walletconnect/WalletConnectSocket.h"

#include <deque>
#include <utility>

#include <boost/asio/post.hpp>

#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/Unicode.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/WalletConnectSocket.h"

namespace veltrane {

// The adopted connection and the frames waiting for it, in call order. One drain task at a time
// writes them, so the relay receives them in that order.
struct WalletConnectSocket::Outbox {
    explicit Outbox(WebSocketConnection c) : connection(std::move(c)) {}

    WebSocketConnection connection;
    // Guards frames, draining and failed. It is never held together with the socket's lock_:
    // write() releases lock_ before taking it, and drain() releases it before calling finish().
    // Keep it so, or the two locks could be taken in opposite orders.
    std::mutex mutex;
    std::deque<std::pair<std::string, Completion>> frames;
    // True from the write that starts a drain task until that task finds the queue empty. It stays
    // true after a failure, since no further drain may start then.
    bool draining = false;
    // Set once a write failed: the connection is finished and takes nothing more.
    bool failed = false;
};

std::shared_ptr<WalletConnectSocket> WalletConnectSocket::make(std::string url, WalletConnectSocketOptions options) {
    // The constructor is private, so std::make_shared could not reach it. Shared ownership is
    // required because report(), connect() and drain() rely on weak_from_this().
    return std::shared_ptr<WalletConnectSocket>(new WalletConnectSocket(std::move(url), std::move(options)));
}

// The initial generation lets a write before the first connect() still report its failure, as
// finish() and report() compare against it.
WalletConnectSocket::WalletConnectSocket(std::string url, WalletConnectSocketOptions options)
    : options_(std::move(options)),
      network_(options_.network ? *options_.network : NetworkRuntime::shared().executor()),
      generation_(randomUUID()) {
    currentRequest_.url = std::move(url);
}

WalletConnectSocket::~WalletConnectSocket() {
    // The connection's own task reaches the socket only weakly: without this, an owner that lets go of
    // the socket without disconnecting would leave the connection open, read by nobody, until the relay
    // ends it.
    if (task_) task_->cancel();
    // Read without lock_: no shared owner is left, and the tasks' weak.lock() now yields null.
    if (socket_) socket_->connection.close();
}

bool WalletConnectSocket::isConnected() const {
    std::lock_guard guard(lock_);
    return connected_;
}

WalletConnectSocket::ConnectCallback WalletConnectSocket::onConnect() const {
    // Returns a copy, so the callback is invoked with lock_ released and may itself call
    // connect(), disconnect() or write().
    std::lock_guard guard(lock_);
    return connectCallback_;
}

void WalletConnectSocket::setOnConnect(ConnectCallback callback) {
    std::lock_guard guard(lock_);
    connectCallback_ = std::move(callback);
}

WalletConnectSocket::DisconnectCallback WalletConnectSocket::onDisconnect() const {
    std::lock_guard guard(lock_);
    return disconnectCallback_;
}

void WalletConnectSocket::setOnDisconnect(DisconnectCallback callback) {
    std::lock_guard guard(lock_);
    disconnectCallback_ = std::move(callback);
}

WalletConnectSocket::TextCallback WalletConnectSocket::onText() const {
    std::lock_guard guard(lock_);
    return textCallback_;
}

void WalletConnectSocket::setOnText(TextCallback callback) {
    std::lock_guard guard(lock_);
    textCallback_ = std::move(callback);
}

WalletConnectSocketRequest WalletConnectSocket::request() const {
    std::lock_guard guard(lock_);
    return currentRequest_;
}

void WalletConnectSocket::setRequest(WalletConnectSocketRequest request) {
    std::lock_guard guard(lock_);
    currentRequest_ = std::move(request);
}

// Posts `deliver()` to the client's executor; it runs only while the socket exists and `generation`
// is still the current one.
template <class F>
void WalletConnectSocket::report(const boost::uuids::uuid& generation, F deliver) {
    std::weak_ptr<WalletConnectSocket> weak = weak_from_this();
    // post never runs the block inside this call, which is what allows finish() to report while it
    // holds lock_.
    boost::asio::post(options_.reports, [weak, generation, deliver = std::move(deliver)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        {
            // The guard ends before deliver runs, because deliver reads the callback through a
            // getter that takes this non-recursive mutex again.
            std::lock_guard guard(self->lock_);
            if (self->generation_ != generation) return;
        }
        deliver(*self);
    });
}

void WalletConnectSocket::connect() {
    // The end that this reports carries the generation set in disconnect(); if the executor has
    // not run it before the new generation is stored below, it is dropped.
    disconnect();
    const boost::uuids::uuid generation = randomUUID();
    WalletConnectSocketRequest request;
    {
        std::lock_guard guard(lock_);
        generation_ = generation;
        request = currentRequest_;
    }
    std::weak_ptr<WalletConnectSocket> weak = weak_from_this();
    WebSocketOptions socketOptions = options_.webSocket;
    if (!socketOptions.executor) socketOptions.executor = network_;
    // The attempt reaches the socket only through a weak reference: the socket's owner decides its
    // lifetime.
    TaskHandle task = TaskHandle::spawn(
        network_, [weak, request = std::move(request), socketOptions = std::move(socketOptions), generation]() {
            return run(weak, request, socketOptions, generation);
        });
    bool superseded = false;
    {
        // Another connect() or disconnect() may have come in since the generation was stored. It
        // could not find this task in task_, so the task has to be cancelled here instead.
        std::lock_guard guard(lock_);
        if (generation_ == generation) {
            task_ = task;
        } else {
            superseded = true;
        }
    }
    if (superseded) task.cancel();
}

// Static and with parameters by value: the coroutine frame owns its copies and does not keep the
// socket alive while it waits.
Task<void> WalletConnectSocket::run(std::weak_ptr<WalletConnectSocket> weak, WalletConnectSocketRequest request,
                                    WebSocketOptions socketOptions, boost::uuids::uuid generation) {
    if (request.url.empty()) {
        if (auto self = weak.lock()) {
            self->finish(generation, std::make_exception_ptr(WalletError::invalid(
                                         L10n::WalletConnectSocket::missingWalletconnectRelayUrl())));
        }
        co_return;
    }
    WebSocketConnection connection;
    try {
        auto opening = WebSocketConnection::open(request.url, request.headers, socketOptions);
        connection = co_await std::move(opening);
    } catch (...) {
        if (auto self = weak.lock()) self->finish(generation, std::current_exception());
        co_return;
    }
    {
        auto self = weak.lock();
        if (!self) {
            connection.close();
            co_return;
        }
        bool adopted = false;
        {
            // Checking the generation and storing the Outbox under one lock leaves disconnect()
            // two cases: it came first and the attempt is not adopted, or it comes later and finds
            // the connection to close.
            std::lock_guard guard(self->lock_);
            if (self->generation_ == generation) {
                self->socket_ = std::make_shared<Outbox>(connection);
                self->connected_ = true;
                adopted = true;
            }
        }
        if (!adopted) {
            // A superseded attempt: its connection is not wanted.
            connection.close();
            co_return;
        }
        self->report(generation, [](WalletConnectSocket& s) {
            if (auto callback = s.onConnect()) callback();
        });
    }
    for (;;) {
        // Cancellation leaves without a report, since disconnect() posts its own and a destroyed
        // socket has no one to tell.
        if (co_await isCancelled()) co_return;
        Bytes message;
        try {
            auto receiving = connection.receive();
            message = co_await std::move(receiving);
        } catch (...) {
            // Messages still queued when the connection ended are dropped, each with a text of its own,
            // before the reason comes: the relay's client is told the reason.
            const std::exception_ptr reason = connection.endingReason();
            // The fallback keeps the error non-null; a null one would read as an explicit
            // disconnect.
            if (auto self = weak.lock()) self->finish(generation, reason ? reason : std::current_exception());
            co_return;
        }
        // Held only to the end of this pass, so the socket can be destroyed while the loop waits
        // in receive().
        auto self = weak.lock();
        if (!self) co_return;
        // One malformed message ends the whole connection, not just that message.
        if (!isValidUTF8(std::span<const std::uint8_t>(message))) {
            self->finish(generation, std::make_exception_ptr(WalletError::invalid(
                                         L10n::WalletConnectSocket::invalidWalletconnectRelayMessage())));
            co_return;
        }
        std::string text(message.begin(), message.end());
        self->report(generation, [text = std::move(text)](WalletConnectSocket& s) mutable {
            if (auto callback = s.onText()) callback(std::move(text));
        });
    }
}

void WalletConnectSocket::disconnect() {
    const boost::uuids::uuid generation = randomUUID();
    std::shared_ptr<Outbox> taken;
    std::optional<TaskHandle> task;
    {
        std::lock_guard guard(lock_);
        // Replacing the generation first turns reports still queued, and a later finish() from the
        // old tasks, into no-ops.
        generation_ = generation;
        connected_ = false;
        taken.swap(socket_);
        task.swap(task_);
    }
    if (task) task->cancel();
    // An attempt that was still opening ends silently here, as nothing had been adopted.
    if (!taken) return;
    taken->connection.close();
    report(generation, [](WalletConnectSocket& s) {
        if (auto callback = s.onDisconnect()) callback(nullptr);
    });
}

void WalletConnectSocket::finish(const boost::uuids::uuid& generation, std::exception_ptr error) {
    std::lock_guard guard(lock_);
    // The generation is left unchanged below, so a receive and a write failing on the same
    // connection can each post an end.
    if (generation_ != generation) return;
    if (socket_) {
        socket_->connection.close();  // starts the close; does not wait
        socket_.reset();
    }
    connected_ = false;
    // Posted under the lock: a write that finds the connection gone reports after this end, never
    // before it, so the client hears the end's own cause first.
    report(generation, [error](WalletConnectSocket& s) {
        if (auto callback = s.onDisconnect()) callback(error);
    });
}

void WalletConnectSocket::write(std::string text, Completion completion) {
    std::shared_ptr<Outbox> outbox;
    boost::uuids::uuid generation;
    {
        // Both are read under one lock, so a failure is charged to the connection whose queue was
        // used.
        std::lock_guard guard(lock_);
        outbox = socket_;
        generation = generation_;
    }
    bool start = false;
    if (outbox) {
        std::lock_guard guard(outbox->mutex);
        if (!outbox->failed) {
            outbox->frames.emplace_back(std::move(text), std::move(completion));
            // Only the write that finds no drain running starts one. Of three quick writes, the
            // first gets start = true and the other two just append.
            start = !outbox->draining;
            outbox->draining = true;
        } else {
            outbox.reset();
        }
    }
    if (!outbox) {
        finish(generation,
               std::make_exception_ptr(WalletError::invalid(L10n::Common::walletconnectRelayDisconnected())));
        return;
    }
    if (start) drain(std::move(outbox), generation);
}

void WalletConnectSocket::drain(std::shared_ptr<Outbox> outbox, boost::uuids::uuid generation) {
    std::weak_ptr<WalletConnectSocket> weak = weak_from_this();
    TaskHandle::spawn(network_, [weak, outbox = std::move(outbox), generation]() -> Task<void> {
        for (;;) {
            std::pair<std::string, Completion> frame;
            {
                std::lock_guard guard(outbox->mutex);
                // Testing for empty and clearing draining under the mutex that write() appends
                // under means a frame is either seen here or starts a new drain.
                if (outbox->frames.empty()) {
                    outbox->draining = false;
                    co_return;
                }
                // Taken out before sending, so the mutex is not held across the co_await and
                // writers do not wait for the network.
                frame = std::move(outbox->frames.front());
                outbox->frames.pop_front();
            }
            try {
                auto sending = outbox->connection.send(std::move(frame.first));
                co_await std::move(sending);
            } catch (...) {
                // A frame that finds the connection ended tells why it ended.
                const std::exception_ptr reason = outbox->connection.endingReason();
                auto error = reason ? reason : std::current_exception();
                {
                    std::lock_guard guard(outbox->mutex);
                    outbox->failed = true;
                    // The completions of the dropped frames are discarded without being run.
                    outbox->frames.clear();
                }
                if (auto self = weak.lock()) self->finish(generation, error);
                co_return;
            }
            // Runs outside the mutex, so a completion may call write(); draining is still true,
            // and this loop picks up the new frame.
            if (frame.second) frame.second();
        }
    });
}

} // namespace veltrane
