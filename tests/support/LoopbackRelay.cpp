/*
 * Runs an in-process relay that speaks JSON-RPC over WebSocket sessions, and scripts its faults
 * for tests. An acceptor thread checks the token of an arriving session and gives an admitted one
 * its own reader thread. A reader passes incoming text to handle, which updates the shared state
 * under one mutex and returns the messages to write; send writes them after that mutex is
 * released. Published messages stay in a store, from which they are delivered to current and later
 * subscribers until acknowledged or expired. The public methods set flags or copy state under the
 * same mutex, and waitFor sleeps until a change counter moves.
 */
#include "tests/support/LoopbackRelay.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "VeltraneCore/support/JSONFields.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/walletconnect/RelayAuth.h"
#include "tests/support/WebSocketTestServer.h"

namespace veltrane::test {

namespace {

using namespace std::chrono_literals;

// Returns the first value given for name in the query part of target, without percent-decoding it.
// For "/?auth=abc&projectId=p" and "projectId", the first pass looks at "auth=abc", the second at
// "projectId=p" and returns "p". A name with "=" and nothing after it gives an empty string, while
// a name without "=" counts as absent.
std::optional<std::string> queryValue(std::string_view target, std::string_view name) {
    const auto question = target.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        if (pair.substr(0, pair.find('=')) == name && pair.find('=') != std::string_view::npos) {
            return std::string(pair.substr(pair.find('=') + 1));
        }
        // Without this exit the last pair would be read again: amp is npos there, and npos + 1
        // wraps to 0.
        if (amp == std::string_view::npos) break;
        query = query.substr(amp + 1);
    }
    return std::nullopt;
}

// A reply carries the request's id as it came (JSON-RPC): a number, or the text some clients send for ids
// beyond a double's exact range.
std::string reply(const JSONValue& id, JSONValue result) {
    return JSONValue(JSONValue::Object{{"id", id}, {"jsonrpc", JSONValue("2.0")}, {"result", std::move(result)}})
        .write();
}

// A wall-clock time with milliseconds, "HH:MM:SS.mmm" (UTC), to set the relay's trace beside the peer's log.
std::string traceTime() {
    const auto now = std::chrono::system_clock::now();
    // Seconds and milliseconds come from this one reading, so they can't disagree across a
    // second's edge. 1234567 ms splits into 1234 s and 567 ms, written "00:20:34.567".
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(millis % 1000));
    return text;
}

// A request's id or method as the trace shows it: what a client sent, bounded.
std::string traced(const JSONValue& value) { return OutsideText::name(value.write()); }
std::string traced(std::string_view text) { return OutsideText::name(text); }

// Builds the failing counterpart of reply: the same id and version, with an "error" object of code
// and message in place of "result".
std::string errorReply(const JSONValue& id, std::int64_t code, std::string message) {
    return JSONValue(JSONValue::Object{
                         {"id", id},
                         {"jsonrpc", JSONValue("2.0")},
                         {"error", JSONValue(JSONValue::Object{{"code", JSONValue(code)}, {"message", JSONValue(message)}})}})
        .write();
}

} // namespace

struct LoopbackRelay::Impl : std::enable_shared_from_this<Impl> {
    // One admitted client. The session, issuer, target and number stay as admit set them; topics
    // and live change later and are guarded by Impl's mutex.
    struct Connection {
        std::shared_ptr<WebSocketTestServer::Session> session;
        std::string issuer;
        std::set<std::string> topics;
        // Held while writing to the session, so that replies, deliveries, raw bytes and a forced
        // drop from different threads don't overlap. Where both locks are needed, this one is
        // taken before Impl's mutex; the reverse order could deadlock.
        std::mutex sending;
        std::thread reader;
        // Turned false by the connection's own reader when it ends, and not set again. The entry
        // itself stays in connections.
        bool live = true;
        std::string target;  // the upgrade request's target, query included
        int number = 0;      // in the order admitted, for the trace
    };

    // A message kept for delivery. Entries aren't removed on expiry or acknowledgement; the code
    // that reads the store filters them instead.
    struct Stored {
        std::int64_t id;
        std::string topic;
        std::string message;
        std::int64_t tag;
        // Both times are in seconds on the relay's clock; publishedAt is multiplied by 1000 when
        // it goes out to a client.
        std::int64_t publishedAt;
        std::int64_t expiresAt;
        std::string publisher;
        // Holds issuers, not connections, so a client that reconnects under the same key isn't
        // sent a message it has already acknowledged.
        std::set<std::string> acknowledgedBy;
    };

    // A message to write, decided under the lock and sent after it is released.
    struct Outgoing {
        std::shared_ptr<Connection> to;
        std::string text;
        std::string what;  // for the trace
    };

    // The lambda reads the options member rather than the moved-from parameter. That works because
    // options is declared before server and is therefore initialized first.
    explicit Impl(Options o) : options(std::move(o)), server([&] {
        WebSocketTestServer::Options serverOptions;
        serverOptions.tls = options.tls;
        serverOptions.address = options.address;
        serverOptions.port = options.port;
        serverOptions.certificate = options.certificate;
        return serverOptions;
    }()) {
        if (!options.nowSeconds) {
            options.nowSeconds = [] {
                return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                    .count();
            };
        }
    }

    void start() {
        acceptor = std::thread([this] {
            while (!stopping) {
                // The wait is bounded so that the loop looks at stopping again even when no client
                // arrives.
                auto session = server.nextSession(100ms);
                if (session) admit(std::move(session));
            }
        });
    }

    void stop() {
        stopping = true;
        // The acceptor goes first: once it has ended, no connection can be added and each reader
        // thread has been assigned, so the copy taken next is complete.
        if (acceptor.joinable()) acceptor.join();
        std::vector<std::shared_ptr<Connection>> all;
        {
            std::lock_guard lock(mutex);
            // Copied so that the joins run without the mutex. A reader needs that mutex to finish,
            // and joining it while holding the lock would deadlock.
            all = connections;
        }
        for (auto& connection : all) {
            if (connection->reader.joinable()) connection->reader.join();
        }
    }

    std::string url() const { return server.url("/"); }

    // Runs on the acceptor thread. A session is admitted when its token verifies for an accepted
    // audience and its target carries a projectId, whose value isn't examined. One that fails is
    // closed and counted, and gets no Connection.
    void admit(std::shared_ptr<WebSocketTestServer::Session> session) {
        const auto token = queryValue(session->request().target, "auth");
        std::optional<std::string> issuer;
        if (token && options.audiences.empty()) issuer = RelayAuth::verify(*token, url(), options.nowSeconds());
        for (const auto& audience : options.audiences) {
            // Stops verifying once an audience has matched, so the issuer comes from the first
            // match in the list's order.
            if (token && !issuer) issuer = RelayAuth::verify(*token, audience, options.nowSeconds());
        }
        if (!issuer || !queryValue(session->request().target, "projectId")) {
            try {
                session->close(3000, "Unauthorized");
            } catch (const std::exception&) {
                // The client left first.
            }
            std::lock_guard lock(mutex);
            ++refused;
            bump();
            return;
        }
        auto connection = std::make_shared<Connection>();
        connection->session = std::move(session);
        connection->issuer = *issuer;
        connection->target = connection->session->request().target;
        {
            std::lock_guard lock(mutex);
            // Connections are never taken out of the list, so its size gives a number no earlier
            // connection had: the first is 1, and a reconnecting client gets a new one.
            connection->number = static_cast<int>(connections.size()) + 1;
            connections.push_back(connection);
            note("#" + std::to_string(connection->number) + " opened by " + connection->issuer.substr(0, 16) + "...");
            bump();
        }
        // Started after the connection is listed and numbered, because read uses the number in the
        // trace. The lambda's copy of the pointer keeps the connection alive for the thread.
        connection->reader = std::thread([this, connection] { read(connection); });
    }

    void read(const std::shared_ptr<Connection>& connection) {
        while (!stopping) {
            auto text = connection->session->nextText(100ms);
            if (!text) {
                // No text may just mean a quiet client. The zero wait asks whether the session is
                // gone, and otherwise the loop goes on listening.
                if (connection->session->waitUntilDisconnected(0ms)) break;
                continue;
            }
            // handle has released the mutex by the time it returns, which send relies on since it
            // locks that mutex itself.
            send(handle(connection, *text));
        }
        std::lock_guard lock(mutex);
        connection->live = false;
        note("#" + std::to_string(connection->number) + " closed");
        bump();
    }

    // Writes in the order given and must be called without the mutex. The mutex is taken briefly
    // to read live and again to add the trace line, but not during the write, so a slow client
    // doesn't block the relay's state.
    void send(const std::vector<Outgoing>& outgoing) {
        for (const auto& out : outgoing) {
            std::lock_guard lock(out.to->sending);
            bool live;
            {
                std::lock_guard state(mutex);
                live = out.to->live;
            }
            std::string outcome;
            if (live) {
                try {
                    // The connection can still fail after live was read, so a throw here is
                    // expected. It is noted in the trace and the remaining messages are still
                    // tried.
                    out.to->session->sendText(out.text);
                } catch (const std::exception&) {
                    // The client went away while the relay was writing to it: as a relay, forget it.
                    outcome = " (lost: the connection failed)";
                }
            } else {
                outcome = " (not sent: closed)";
            }
            std::lock_guard state(mutex);
            note("relay -> #" + std::to_string(out.to->number) + " " + out.what + outcome);
        }
    }

    // Builds the irn_subscription request for a stored message. The subscription id in its params
    // is the topic itself, matching what irn_subscribe returned. The outer id is the stored one,
    // which the client's acknowledgement must repeat.
    std::string delivery(const Stored& stored) {
        const JSONValue data(JSONValue::Object{{"topic", JSONValue(stored.topic)},
                                               {"message", JSONValue(stored.message)},
                                               {"publishedAt", JSONValue(stored.publishedAt * 1000)},
                                               {"tag", JSONValue(stored.tag)}});
        return JSONValue(JSONValue::Object{
                             {"id", JSONValue(stored.id)},
                             {"jsonrpc", JSONValue("2.0")},
                             {"method", JSONValue("irn_subscription")},
                             {"params", JSONValue(JSONValue::Object{{"id", JSONValue(stored.topic)}, {"data", data}})}})
            .write();
    }

    // Deliveries of the stored messages of `topic` that `connection` still lacks (under the lock).
    void pendingFor(const std::shared_ptr<Connection>& connection, const std::string& topic,
                    std::vector<Outgoing>& out) {
        const std::int64_t now = options.nowSeconds();
        for (const auto& stored : store) {
            // Expiry is exclusive: stored at second 1000 with a ttl of 300, a message is still due
            // at 1299 and no longer at 1300. The publisher is compared by issuer, so a client's
            // other connections don't get its own messages back either.
            if (stored.topic != topic || stored.expiresAt <= now || stored.publisher == connection->issuer ||
                stored.acknowledgedBy.contains(connection->issuer)) {
                continue;
            }
            const std::string text = delivery(stored);
            out.push_back({connection, text, deliveryNote(stored)});
            if (repeat) out.push_back({connection, text, deliveryNote(stored) + " again"});
        }
    }

    static std::string deliveryNote(const Stored& stored) {
        return "irn_subscription id=" + std::to_string(stored.id) + " tag=" + std::to_string(stored.tag) +
               " topic=" + stored.topic.substr(0, 6);
    }

    // Under the lock. Queues a request's reply, or sets it aside while replies are held.
    // Deliveries don't pass through here, so they still go out during a hold.
    void answer(const std::shared_ptr<Connection>& connection, const JSONValue& id, std::string text,
                std::vector<Outgoing>& out) {
        Outgoing reply{connection, std::move(text), "reply id=" + traced(id)};
        if (hold) {
            note("reply id=" + traced(id) + " to #" + std::to_string(connection->number) + " held");
            held.push_back(std::move(reply));
        } else {
            out.push_back(std::move(reply));
        }
    }

    // Under the lock.
    std::string refusal(const std::shared_ptr<Connection>& connection) const {
        if (!echoConnection) return "Publish refused";
        std::string address = url();
        if (!address.empty() && address.back() == '/' && connection->target.starts_with('/')) address.pop_back();
        std::string target = connection->target;
        std::string project = queryValue(connection->target, "projectId").value_or("");
        if (!echoMark.empty()) {
            // Inside the "://", the token and the project id.
            address.insert(address.find("://") + 1, echoMark);
            const auto auth = target.find("auth=");
            // Five characters of "auth=" and ten of what follows make 15, so the mark lands after
            // the token's tenth character. A target that ends at or before that point is left
            // alone.
            if (auth != std::string::npos && target.size() > auth + 15) target.insert(auth + 15, echoMark);
            if (project.size() > 5) project.insert(5, echoMark);
        }
        return "Publish refused for " + address + target + " (project " + project + ")";
    }

    // Takes one text from a client, updates the state and returns what to send, writing nothing
    // itself. Text that doesn't parse as JSON is dropped without a reply, a trace line or a
    // wake-up.
    std::vector<Outgoing> handle(const std::shared_ptr<Connection>& connection, const std::string& text) {
        std::vector<Outgoing> out;
        JSONValue message;
        try {
            message = JSONValue::parse(text);
        } catch (const JSONError&) {
            return out;
        }
        const JSONValue& id = message["id"];
        // The fallback 0 matches no stored message, since their ids count up from nextID's large
        // starting value.
        const auto deliveryID = json::integerValue(id).value_or(0);
        std::lock_guard lock(mutex);
        // Bumping before the changes is enough: a woken waiter needs the mutex, which is held here
        // until handle returns.
        bump();
        const auto method = message["method"].string();
        if (!method) {
            // An acknowledgement of a delivery.
            note("#" + std::to_string(connection->number) + " -> relay: ack id=" + traced(id) +
                 " result=" + traced(message["result"]));
            for (auto& stored : store) {
                // A result other than true leaves the message unacknowledged, so a later
                // subscription gets it again. The issuer is inserted into a set, while acks counts
                // arrivals: two acknowledgements of a repeated delivery add 2 to acks and one
                // issuer to the set.
                if (stored.id == deliveryID && message["result"].bool_() == true) {
                    stored.acknowledgedBy.insert(connection->issuer);
                    ++acks;
                }
            }
            return out;
        }
        // Logged before the method is examined, so refused publishes and unknown methods are
        // listed too. Acknowledgements have returned by now and aren't.
        methodLog.emplace_back(*method);
        const JSONValue& params = message["params"];
        note("#" + std::to_string(connection->number) + " -> relay: " + traced(*method) + " id=" + traced(id) +
             (params["tag"].isNull() ? std::string() : " tag=" + traced(params["tag"])) +
             (params["topic"].string() ? " topic=" + traced(params["topic"].string()->substr(0, 6)) : std::string()));
        if (*method == "irn_subscribe") {
            const std::string topic(params["topic"].string().value_or(""));
            connection->topics.insert(topic);
            topics.insert(topic);
            // The reply is queued ahead of the stored messages, so unless replies are held the
            // client learns of its subscription before its first delivery.
            answer(connection, id, reply(id, JSONValue(topic)), out);
            pendingFor(connection, topic, out);
        } else if (*method == "irn_batchSubscribe") {
            JSONValue::Array ids;
            std::vector<std::string> subscribed;
            for (const auto& topic : params["topics"].array()) {
                const std::string name(topic.string().value_or(""));
                connection->topics.insert(name);
                topics.insert(name);
                ids.emplace_back(name);
                subscribed.push_back(name);
            }
            answer(connection, id, reply(id, JSONValue(std::move(ids))), out);
            // A second loop, so that the single reply for the batch precedes the deliveries of any
            // of its topics.
            for (const auto& topic : subscribed) pendingFor(connection, topic, out);
        } else if (*method == "irn_unsubscribe") {
            // Removes the topic from this connection alone; the relay-wide topics set keeps it.
            connection->topics.erase(std::string(params["topic"].string().value_or("")));
            answer(connection, id, reply(id, JSONValue(true)), out);
        } else if (*method == "irn_publish") {
            // A refused publish returns before it is recorded, stored or delivered, so it shows in
            // methods() but not in published().
            if (refusePublish) {
                answer(connection, id, errorReply(id, -32000, refusal(connection)), out);
                return out;
            }
            Published record{std::string(params["topic"].string().value_or("")),
                             std::string(params["message"].string().value_or("")),
                             json::integerValue(params["ttl"]).value_or(0), json::integerValue(params["tag"]).value_or(0),
                             connection->issuer, params["prompt"].bool_().value_or(false)};
            recordPublished(record);
            storeAndDeliver(record, out);
            answer(connection, id, reply(id, JSONValue(true)), out);
        } else if (*method == "wc_approveSession") {
            // A wallet's approval in one request: the proposal's answer on the pairing topic and the
            // session's settlement on the new session topic, which the approving party now follows.
            if (refusePublish) {
                answer(connection, id, errorReply(id, -32000, refusal(connection)), out);
                return out;
            }
            const std::int64_t ttl = json::integerValue(params["ttl"]).value_or(300);
            const std::string sessionTopic(params["sessionTopic"].string().value_or(""));
            const Published response{std::string(params["pairingTopic"].string().value_or("")),
                                     std::string(params["sessionProposalResponse"].string().value_or("")), ttl, 1101,
                                     connection->issuer};
            const Published settlement{sessionTopic, std::string(params["sessionSettlementRequest"].string().value_or("")),
                                       ttl, 1102, connection->issuer};
            connection->topics.insert(sessionTopic);
            topics.insert(sessionTopic);
            // The proposal response, tagged 1101, is recorded and delivered before the settlement,
            // tagged 1102. Both carry the approving client's issuer, so neither is sent back to
            // it.
            for (const auto& record : {response, settlement}) {
                recordPublished(record);
                storeAndDeliver(record, out);
            }
            answer(connection, id, reply(id, JSONValue(true)), out);
        } else if (*method == "irn_batchFetchMessages") {
            JSONValue::Array messages;
            const std::int64_t now = options.nowSeconds();
            for (const auto& topic : params["topics"].array()) {
                for (const auto& stored : store) {
                    // Unlike pendingFor, a fetch also returns messages the client has already
                    // acknowledged, and it marks nothing as acknowledged. A topic entry that isn't
                    // text matches no message.
                    if (stored.topic == topic.string() && stored.expiresAt > now && stored.publisher != connection->issuer) {
                        messages.emplace_back(JSONValue::Object{{"topic", JSONValue(stored.topic)},
                                                                {"message", JSONValue(stored.message)},
                                                                {"publishedAt", JSONValue(stored.publishedAt * 1000)},
                                                                {"tag", JSONValue(stored.tag)}});
                    }
                }
            }
            answer(connection, id,
                   reply(id, JSONValue(JSONValue::Object{{"messages", JSONValue(std::move(messages))},
                                                         {"hasMore", JSONValue(moreForever)}})),
                   out);
        } else {
            unknown.emplace_back(*method);
            std::fprintf(stderr, "loopback relay: unknown method %s\n", std::string(*method).c_str());
            answer(connection, id, errorReply(id, -32601, "Method not found"), out);
        }
        return out;
    }

    // Under the lock.
    void storeAndDeliver(const Published& record, std::vector<Outgoing>& out) {
        const std::int64_t now = options.nowSeconds();
        store.push_back({nextID++, record.topic, record.message, record.tag, now, now + record.ttl, record.issuer, {}});
        for (const auto& other : connections) {
            if (!other->live || other->issuer == record.issuer || !other->topics.contains(record.topic)) continue;
            const std::string text = delivery(store.back());
            out.push_back({other, text, deliveryNote(store.back())});
            if (repeat) out.push_back({other, text, deliveryNote(store.back()) + " again"});
        }
    }

    // Under the lock.
    void recordPublished(const Published& record) {
        publishedLog.push_back(record);
        // The mutex isn't recursive, so a callback that called one of the relay's locking methods
        // would deadlock here.
        if (options.onPublished) options.onPublished(record);
    }

    // Under the lock: one line of the trace, with the time it happened; the latest lines are kept.
    void note(std::string line) {
        traceLog.push_back(traceTime() + " " + std::move(line));
        if (traceLog.size() > kTraceLines) traceLog.pop_front();
    }

    // Under the lock: something a waiting test may look at has changed.
    void bump() {
        // The counter lets waitFor notice a change made while it wasn't yet waiting; a
        // notification alone would be lost then. It must change under the mutex.
        ++version;
        changed.notify_all();
    }

    Options options;
    WebSocketTestServer server;
    // Atomic because the acceptor and reader loops test it without the mutex.
    std::atomic<bool> stopping{false};
    std::thread acceptor;

    // Guards the fields below it, as well as the topics and live of each connection.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::shared_ptr<Connection>> connections;
    std::vector<Stored> store;
    std::vector<Published> publishedLog;
    std::vector<std::string> methodLog;
    std::vector<std::string> unknown;
    static constexpr std::size_t kTraceLines = 4000;
    std::deque<std::string> traceLog;
    // Topics ever subscribed to on any connection; unsubscribing or closing doesn't shrink it.
    std::set<std::string> topics;
    // Replies set aside while hold is true, in the order they were made. Releasing the hold swaps
    // the list out and sends it.
    std::vector<Outgoing> held;
    // Goes up by one per stored message, so an id names one message within this relay. A repeated
    // delivery reuses the id.
    std::int64_t nextID = 1'700'000'000'000'000;
    std::uint64_t version = 0;
    std::size_t acks = 0;
    std::size_t refused = 0;
    bool hold = false;
    bool repeat = false;
    bool refusePublish = false;
    bool echoConnection = false;
    std::string echoMark;
    bool moreForever = false;
};

LoopbackRelay::LoopbackRelay() : LoopbackRelay(Options{}) {}

LoopbackRelay::LoopbackRelay(Options options) : impl_(std::make_shared<Impl>(std::move(options))) { impl_->start(); }

// Joins the acceptor and the readers before impl_ is released, since those threads use Impl
// through a raw pointer.
LoopbackRelay::~LoopbackRelay() { impl_->stop(); }

std::string LoopbackRelay::url() const { return impl_->url(); }

const std::string& LoopbackRelay::trustAnchorPEM() const { return impl_->server.trustAnchorPEM(); }

void LoopbackRelay::dropConnections() {
    std::vector<std::shared_ptr<Impl::Connection>> all;
    {
        std::lock_guard lock(impl_->mutex);
        all = impl_->connections;
    }
    for (auto& connection : all) {
        // Waits for a write in progress to finish before cutting the connection. live isn't
        // touched here: the reader sees the disconnection and clears it, so liveConnections() may
        // fall a little after this returns.
        std::lock_guard sending(connection->sending);
        try {
            connection->session->dropConnection();
        } catch (const std::exception&) {
            // Already gone.
        }
    }
}

void LoopbackRelay::holdReplies(bool hold) {
    std::vector<Impl::Outgoing> release;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->hold = hold;
        // The flag and the list change under one lock, so a reply is either in the released batch
        // or sent directly by its reader, and none stays behind.
        if (!hold) release.swap(impl_->held);
    }
    // Called after the lock is released, because send takes it. Replies to connections closed in
    // the meantime are noted in the trace as not sent.
    impl_->send(release);
}

void LoopbackRelay::repeatDeliveries(bool repeat) {
    std::lock_guard lock(impl_->mutex);
    impl_->repeat = repeat;
}

void LoopbackRelay::refusePublishes(bool refuse) {
    std::lock_guard lock(impl_->mutex);
    impl_->refusePublish = refuse;
}

void LoopbackRelay::echoConnectionInRefusals(bool echo, std::string_view mark) {
    std::lock_guard lock(impl_->mutex);
    impl_->echoConnection = echo;
    impl_->echoMark = std::string(mark);
}

void LoopbackRelay::alwaysHasMore(bool more) {
    std::lock_guard lock(impl_->mutex);
    impl_->moreForever = more;
}

void LoopbackRelay::sendRaw(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::shared_ptr<Impl::Connection>> all;
    {
        std::lock_guard lock(impl_->mutex);
        all = impl_->connections;
    }
    for (auto& connection : all) {
        std::lock_guard sending(connection->sending);
        try {
            // Goes past send, so these bytes leave no line in the trace.
            connection->session->sendRaw(Bytes(bytes.begin(), bytes.end()));
        } catch (const std::exception&) {
            // Already gone.
        }
    }
}

void LoopbackRelay::inject(const std::string& topic, const std::string& message, std::int64_t tag) {
    std::vector<Impl::Outgoing> out;
    {
        std::lock_guard lock(impl_->mutex);
        // The message gets a ttl of 300 seconds and a fixed issuer of its own, so subscribed
        // clients with other issuers receive it. Those who subscribe within that time get it from
        // the store.
        impl_->storeAndDeliver({topic, message, 300, tag, "did:key:loopback-relay-test"}, out);
        impl_->bump();
    }
    impl_->send(out);
}

std::vector<LoopbackRelay::Published> LoopbackRelay::published() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->publishedLog;
}

std::vector<std::string> LoopbackRelay::methods() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->methodLog;
}

std::vector<std::string> LoopbackRelay::trace() const {
    std::lock_guard lock(impl_->mutex);
    return {impl_->traceLog.begin(), impl_->traceLog.end()};
}

std::vector<std::string> LoopbackRelay::unknownMethods() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->unknown;
}

std::vector<std::string> LoopbackRelay::subscribedTopics() const {
    std::lock_guard lock(impl_->mutex);
    return {impl_->topics.begin(), impl_->topics.end()};
}

std::size_t LoopbackRelay::acknowledged() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->acks;
}

// Adds up the distinct issuers that acknowledged each message of this tag. Two such messages
// acknowledged by the same client give 2, and a second acknowledgement of either adds nothing,
// unlike the count without a tag.
std::size_t LoopbackRelay::acknowledged(std::int64_t tag) const {
    std::lock_guard lock(impl_->mutex);
    std::size_t count = 0;
    for (const auto& stored : impl_->store) {
        if (stored.tag == tag) count += stored.acknowledgedBy.size();
    }
    return count;
}

std::size_t LoopbackRelay::refusedConnections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->refused;
}

std::size_t LoopbackRelay::liveConnections() const {
    std::lock_guard lock(impl_->mutex);
    std::size_t live = 0;
    for (const auto& connection : impl_->connections) live += connection->live ? 1 : 0;
    return live;
}

// Must be called without the relay's mutex held. The 20-second limit bounds the waiting between
// checks; it doesn't interrupt a done() that is running.
bool LoopbackRelay::waitFor(const std::function<bool()>& done) const {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::unique_lock lock(impl_->mutex);
    for (;;) {
        // Read before done() runs, so a change during the check isn't missed: with seen at 7 and a
        // bump to 8 meanwhile, the wait below returns at once and done() is asked again.
        const std::uint64_t seen = impl_->version;
        // done() usually calls the relay's own accessors, which lock this mutex, so it has to run
        // unlocked.
        lock.unlock();
        if (done()) return true;
        lock.lock();
        if (!impl_->changed.wait_until(lock, deadline, [&] { return impl_->version != seen; })) return false;
    }
}

} // namespace veltrane::test
