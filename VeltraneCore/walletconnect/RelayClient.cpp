#include "VeltraneCore/walletconnect/RelayClient.h"

#include <algorithm>
#include <utility>

#include "VeltraneCore/support/FailureText.h"
#include "VeltraneCore/support/JSONFields.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/support/ReconnectingStream.h"
#include "VeltraneCore/support/TaskGroup.h"
#include "VeltraneCore/text/l10n/Common.h"

namespace veltrane {

RelayError RelayError::disconnected() {
    return RelayError(Case::disconnected, L10n::Common::walletconnectRelayDisconnected());
}

RelayError RelayError::disconnected(std::string_view cause, std::initializer_list<std::string_view> withheld) {
    return RelayError(Case::disconnected, L10n::Common::walletconnectRelayDisconnected() + ": " +
                                              OutsideText::replyMessage(cause, withheld));
}

RelayError RelayError::timedOut() { return RelayError(Case::timedOut, "WalletConnect relay did not answer in time"); }

RelayError RelayError::refused(std::string_view relayMessage, std::initializer_list<std::string_view> withheld) {
    return RelayError(Case::refused,
                      "WalletConnect relay refused the request: " + OutsideText::replyMessage(relayMessage, withheld));
}

namespace {

JSONValue stringArray(const std::vector<std::string>& texts) {
    JSONValue::Array array;
    array.reserve(texts.size());
    for (const auto& text : texts) array.emplace_back(text);
    return JSONValue(std::move(array));
}

std::optional<RelayMessage> relayMessageOf(const JSONValue& data) {
    const auto topic = data["topic"].string();
    const auto message = data["message"].string();
    if (!topic || !message) return std::nullopt;
    RelayMessage out{std::string(*topic), std::string(*message), 0, 0};
    out.publishedAt = json::integerValue(data["publishedAt"]).value_or(0);
    out.tag = json::integerValue(data["tag"]).value_or(0);
    return out;
}

} // namespace

std::shared_ptr<RelayClient> RelayClient::make(RelayClientOptions options) {
    std::shared_ptr<RelayClient> client(new RelayClient(std::move(options)));
    std::weak_ptr<RelayClient> weak = client;
    client->socket_ = client->options_.makeSocket(client->options_.relayURL);
    client->socket_->setOnConnect([weak] {
        if (auto self = weak.lock()) self->connected();
    });
    client->socket_->setOnText([weak](std::string text) {
        if (auto self = weak.lock()) self->received(text);
    });
    client->socket_->setOnDisconnect([weak](std::exception_ptr error) {
        if (auto self = weak.lock()) self->socketEnded(error);
    });
    return client;
}

RelayClient::RelayClient(RelayClientOptions options) : options_(std::move(options)) {}

RelayClient::~RelayClient() {
    stream_.cancel();
    resubscribe_.cancel();
    if (socket_) socket_->disconnect();
}

std::int64_t RelayClient::nextID() {
    // The protocol's ids: milliseconds times 1,000 plus a counter, rising within the client.
    lastID_ = std::max(lastID_ + 1, options_.clock->wallMilliseconds() * 1000);
    return lastID_;
}

struct RelayClient::StreamSink final : ReconnectingStream::Sink {
    explicit StreamSink(std::weak_ptr<RelayClient> client) : weak(std::move(client)) {}

    std::weak_ptr<RelayClient> weak;
    // The attempt under way: its opening, then its end.
    std::optional<Attempt> attempt;
    // The connection opened and has not yet counted as healthy.
    bool fresh = false;

    bool attempting() override {
        const auto self = weak.lock();
        if (!self || self->stopped_) return false;
        if (self->connected_) return false;  // a newer stream connected meanwhile
        self->connecting_ = true;
        self->authorizingToken_ = true;
        return true;
    }

    Task<void> connect() override {
        auto self = weak.lock();
        if (!self) throw CancellationError();
        const auto make = self->options_.authToken;
        const std::string audience = self->options_.relayURL;
        self.reset();
        std::string token;
        std::exception_ptr failure;
        try {
            // Named: GCC 12 mishandles temporaries inside a co_await expression.
            auto making = make(audience);
            token = co_await std::move(making);
        } catch (const CancellationError&) {
            throw;  // the client ended the attempt (disconnect) or went
        } catch (...) {
            failure = std::current_exception();
        }
        self = weak.lock();
        if (!self || !self->authorizingToken_) throw CancellationError();
        self->authorizingToken_ = false;
        if (failure) {
            // No token (its key is out of reach, as with a locked keyring): this attempt ends as a
            // failed connection does, so its waiters learn why and the back-off tries again later.
            self->disconnected(failure);
            std::rethrow_exception(failure);
        }
        WalletConnectSocketRequest request;
        request.url = self->options_.relayURL + "?auth=" + token + "&projectId=" + self->options_.projectID;
        self->authToken_ = std::move(token);
        self->attempt_.emplace();
        attempt = *self->attempt_;
        self->socket_->setRequest(std::move(request));
        self->socket_->connect();
        self.reset();
        auto opening = attempt->opened.wait();
        co_await std::move(opening);
        fresh = true;
    }

    // The connection's messages reach the client from the socket itself; the stream waits for its end.
    // A connection that opened counts as healthy at once.
    Task<ReconnectingStream::Delivery> receive() override {
        if (std::exchange(fresh, false)) co_return ReconnectingStream::Delivery::healthy;
        if (!attempt) co_return ReconnectingStream::Delivery::end;
        // Fails with the end's reason; it never completes otherwise.
        auto ending = attempt->ended.wait();
        co_await std::move(ending);
        co_return ReconnectingStream::Delivery::end;
    }

    Task<ReconnectingStream::Retry> failed(std::exception_ptr, bool) override {
        const auto self = weak.lock();
        const bool again = self && !self->stopped_ && self->reconnectWanted_;
        co_return again ? ReconnectingStream::Retry::backOff : ReconnectingStream::Retry::stop;
    }

    // The socket replaces its connection at each connect, and the client's own disconnect ends it.
    Task<void> disconnect() override { co_return; }
};

void RelayClient::connectSocket() {
    if (connecting_ || connected_) return;
    connecting_ = true;
    stopped_ = false;
    authorizingToken_ = true;
    // A stream waiting out its back-off gives way, the caller wanting the connection now; the back-off
    // goes on from where that stream left it.
    stream_.cancel();
    ReconnectingStream::Options options;
    options.clock = options_.clock;
    options.progress = backOff_;
    stream_ = ReconnectingStream::start(options_.executor, std::make_shared<StreamSink>(weak_from_this()),
                                        std::move(options));
}

Task<void> RelayClient::ensureConnected() {
    if (connected_) co_return;
    OneShot<Unit> waiter;
    connectWaiters_.push_back(waiter);
    connectSocket();
    co_await waiter.wait();
}

void RelayClient::connected() {
    connecting_ = false;
    connected_ = true;
    if (attempt_) attempt_->opened.complete(Unit{});
    for (auto& waiter : std::exchange(connectWaiters_, {})) waiter.complete(Unit{});
    if (onStatus) onStatus(true);
    if (topics_.empty()) return;
    std::weak_ptr<RelayClient> weak = weak_from_this();
    std::vector<std::string> topics(topics_.begin(), topics_.end());
    resubscribe_.cancel();
    resubscribe_ = TaskHandle::spawn(options_.executor, [weak, topics]() -> Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        try {
            auto subscribing = self->subscribe(topics);
            self.reset();
            co_await std::move(subscribing);
        } catch (const Error&) {
            // The next connection subscribes again.
        }
    });
}

void RelayClient::socketEnded(std::exception_ptr error) {
    // The socket reports a connection's end once, and again for every frame written to it after that
    // (acknowledgements of deliveries that were on their way). Only the end of the connection or
    // attempt in hand counts: one failure is one disconnect, one back-off step, with its own cause.
    // While the attempt's token is being made the socket has not been asked yet, so what it reports
    // then belongs to the connection before.
    if (!connected_ && !(connecting_ && !authorizingToken_)) return;
    disconnected(error);
}

void RelayClient::disconnected(std::exception_ptr error) {
    const bool wasConnected = connected_;
    connecting_ = false;
    connected_ = false;
    const std::exception_ptr reason = error ? error : std::make_exception_ptr(RelayError::disconnected());
    for (auto& waiter : std::exchange(connectWaiters_, {})) waiter.fail(reason);
    // Requests on a connection that failed learn why; one this client ended learns only that it ended.
    const RelayError ended = error ? RelayError::disconnected(failureDescription(error), {authToken_, options_.projectID})
                                   : RelayError::disconnected();
    for (auto& [id, answer] : std::exchange(pending_, {})) answer.fail(ended);
    subscriptionIDs_.clear();
    reconnectWanted_ = error && !stopped_ && !topics_.empty();
    if (wasConnected && onStatus) onStatus(false);
    if (attempt_) {
        // The stream learns of the end after the client has taken it in.
        attempt_->opened.fail(reason);
        attempt_->ended.fail(reason);
        attempt_.reset();
    }
}

void RelayClient::disconnect() {
    stopped_ = true;
    stream_.cancel();
    if (authorizingToken_) {
        // The socket was not asked yet: the attempt ends here, its waiters told it ended.
        authorizingToken_ = false;
        disconnected(nullptr);
    }
    socket_->disconnect();
}

Task<JSONValue> RelayClient::request(std::string method, JSONValue params) {
    auto self = shared_from_this();
    co_await ensureConnected();
    const std::int64_t id = nextID();
    OneShot<JSONValue> answer;
    pending_.emplace(id, answer);
    const JSONValue message(JSONValue::Object{{"id", JSONValue(id)},
                                              {"jsonrpc", JSONValue("2.0")},
                                              {"method", JSONValue(method)},
                                              {"params", std::move(params)}});
    socket_->write(message.write());
    try {
        auto waiting = withTimeout(
            *options_.clock, options_.requestTimeout, [answer]() mutable { return answer.wait(); },
            [] { return RelayError::timedOut(); });
        JSONValue result = co_await std::move(waiting);
        pending_.erase(id);
        co_return result;
    } catch (...) {
        pending_.erase(id);
        throw;
    }
}

void RelayClient::received(const std::string& text) {
    JSONValue message;
    try {
        message = JSONValue::parse(text);
    } catch (const JSONError&) {
        return;  // not the relay's JSON-RPC: nothing to answer
    }
    const std::optional<std::int64_t> id = json::integerValue(message["id"]);
    if (!id) return;
    const auto method = message["method"].string();
    if (!method) {
        const auto found = pending_.find(*id);
        if (found == pending_.end()) return;
        OneShot<JSONValue> answer = found->second;
        pending_.erase(found);
        const JSONValue& error = message["error"];
        if (!error.isNull()) {
            answer.fail(RelayError::refused(error["message"].string().value_or(""), {authToken_, options_.projectID}));
        } else {
            answer.complete(message["result"]);
        }
        return;
    }
    if (*method != "irn_subscription") return;
    const JSONValue ack(JSONValue::Object{{"id", JSONValue(*id)}, {"jsonrpc", JSONValue("2.0")}, {"result", JSONValue(true)}});
    socket_->write(ack.write());
    if (seen_.contains(*id)) {
        ++repeatsDropped_;
        return;
    }
    seen_.insert(*id);
    seenOrder_.push_back(*id);
    if (seenOrder_.size() > kRememberedDeliveries) {
        seen_.erase(seenOrder_.front());
        seenOrder_.pop_front();
    }
    const auto delivered = relayMessageOf(message["params"]["data"]);
    if (delivered && topics_.contains(delivered->topic) && onMessage) onMessage(*delivered);
}

Task<void> RelayClient::subscribe(std::string topic) {
    auto self = shared_from_this();
    // Connected first: a topic taken in before would be subscribed again by the connection's own
    // resubscription.
    co_await ensureConnected();
    topics_.insert(topic);
    auto requesting = request("irn_subscribe", JSONValue(JSONValue::Object{{"topic", JSONValue(topic)}}));
    const JSONValue result = co_await std::move(requesting);
    if (const auto subscription = result.string()) subscriptionIDs_[topic] = std::string(*subscription);
}

Task<void> RelayClient::subscribe(std::vector<std::string> topics) {
    auto self = shared_from_this();
    for (const auto& topic : topics) topics_.insert(topic);
    auto requesting = request("irn_batchSubscribe", JSONValue(JSONValue::Object{{"topics", stringArray(topics)}}));
    const JSONValue result = co_await std::move(requesting);
    const auto ids = result.array();
    for (std::size_t i = 0; i < ids.size() && i < topics.size(); ++i) {
        if (const auto subscription = ids[i].string()) subscriptionIDs_[topics[i]] = std::string(*subscription);
    }
}

Task<void> RelayClient::unsubscribe(std::string topic) {
    auto self = shared_from_this();
    topics_.erase(topic);
    const auto found = subscriptionIDs_.find(topic);
    if (found == subscriptionIDs_.end() || !connected_) co_return;
    const std::string subscription = found->second;
    subscriptionIDs_.erase(found);
    auto requesting = request("irn_unsubscribe", JSONValue(JSONValue::Object{{"topic", JSONValue(topic)},
                                                                            {"id", JSONValue(subscription)}}));
    co_await std::move(requesting);
}

Task<void> RelayClient::publish(std::string topic, std::string message, std::int64_t ttlSeconds, std::int64_t tag,
                                bool prompt) {
    auto self = shared_from_this();
    auto requesting = request("irn_publish", JSONValue(JSONValue::Object{{"topic", JSONValue(topic)},
                                                                        {"message", JSONValue(message)},
                                                                        {"ttl", JSONValue(ttlSeconds)},
                                                                        {"tag", JSONValue(tag)},
                                                                        {"prompt", JSONValue(prompt)}}));
    co_await std::move(requesting);
}

Task<void> RelayClient::fetchPages(std::shared_ptr<RelayClient> self, std::vector<std::string> topics,
                                   std::shared_ptr<std::vector<RelayMessage>> messages, std::shared_ptr<int> pages) {
    for (; *pages < kFetchPages; ++*pages) {
        auto requesting =
            self->request("irn_batchFetchMessages", JSONValue(JSONValue::Object{{"topics", stringArray(topics)}}));
        const JSONValue result = co_await std::move(requesting);
        for (const auto& item : result["messages"].array()) {
            if (auto message = relayMessageOf(item)) messages->push_back(std::move(*message));
        }
        if (result["hasMore"].bool_() != true) break;
    }
}

Task<std::vector<RelayMessage>> RelayClient::fetchMessages(std::vector<std::string> topics) {
    auto self = shared_from_this();
    auto messages = std::make_shared<std::vector<RelayMessage>>();
    auto pages = std::make_shared<int>(0);
    try {
        auto paging = withTimeout(
            *options_.clock, kFetchTotal, [self, topics, messages, pages] { return fetchPages(self, topics, messages, pages); },
            [] { return RelayError::timedOut(); });
        co_await std::move(paging);
    } catch (const RelayError& error) {
        // Pages that came are kept; the relay holds the rest for the next fetch.
        if (error.errorCase() != RelayError::Case::timedOut || *pages == 0) throw;
    }
    co_return std::move(*messages);
}

} // namespace veltrane
