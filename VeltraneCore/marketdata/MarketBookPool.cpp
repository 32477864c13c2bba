/*
 * Shares one upstream book stream among clients whose subscription and requests are the same.
 * connect places a client in the group for its key; the first client of a group creates and starts
 * the core, later ones join. Once the core is open, a reading task passes each batch to broadcast,
 * which queues it per client, and receive drains that queue or waits for the next batch. The maps
 * and the byte count are changed on the strand, so background tasks come back through onPool to
 * touch them. A core error or an unfitting book retires the group and fails its members.
 */
#include "VeltraneCore/marketdata/MarketBookPool.h"

#include <algorithm>
#include <utility>

#include <boost/asio/post.hpp>

#include "VeltraneCore/marketdata/BookGrouping.h"
#include "VeltraneCore/marketdata/MarketDataContractError.h"
#include "VeltraneCore/marketdata/MarketDataPump.h"
#include "VeltraneCore/marketdata/MarketDataStageErrors.h"
#include "VeltraneCore/marketdata/MarketStreamBudget.h"
#include "VeltraneCore/marketdata/MarketStreamSocket.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/venue/ReceiptClock.h"

namespace veltrane {

namespace {

std::int64_t clampTo(std::int64_t value, std::int64_t low, std::int64_t high) noexcept {
    return std::clamp(value, low, high);
}

std::exception_ptr cancellation() { return std::make_exception_ptr(CancellationError()); }

template <class E>
std::exception_ptr errorOf(E error) {
    return std::make_exception_ptr(std::move(error));
}

// A book belongs to a group only when it is a live book of the group's very stream and its quality
// speaks of this book.
bool belongsTo(const PreparedMarketBook& book, const MarketDataSubscription& subscription) {
    const MarketBookProvenance& provenance = book.provenance;
    if (provenance.market != subscription.market || provenance.source != subscription.source ||
        provenance.grouping != subscription.grouping) {
        return false;
    }
    const MarketDataQuality& quality = book.quality;
    // The stamps must be equal, otherwise the quality would describe another book than the one it
    // arrives with. Each optional is tested before it is read.
    return quality.subscription() && *quality.subscription() == subscription && quality.lastStamp() &&
           *quality.lastStamp() == provenance.stamp && quality.state() == MarketDataQuality::State::live;
}

} // namespace

MarketBookPool::Limits MarketBookPool::Limits::clamped() const noexcept {
    Limits result;
    // Each field is bounded on its own: zero and negative values become 1, and a bytesPerClient of
    // 100,000,000 becomes 67,108,864. admit and broadcast can then compare against limits that are
    // at least 1.
    result.clients = clampTo(clients, 1, 1024);
    result.groups = clampTo(groups, 1, 128);
    result.messagesPerClient = clampTo(messagesPerClient, 1, 4096);
    result.bytesPerClient = clampTo(bytesPerClient, 1, 67'108'864);
    result.totalQueuedBytes = clampTo(totalQueuedBytes, 1, 268'435'456);
    return result;
}

std::size_t MarketBookPool::KeyHash::operator()(const Key& key) const noexcept {
    std::size_t seed = std::hash<MarketKey>{}(key.market);
    boost::hash_combine(seed, static_cast<int>(key.source));
    // Whether a profile exists is hashed as well as its id. The requests are hashed in sequence,
    // so their order matters and admit sorts them before the key is used.
    boost::hash_combine(seed, key.profileID.has_value());
    if (key.profileID) {
        boost::hash_combine(seed, boost::hash<boost::uuids::uuid>{}(*key.profileID));
    }
    boost::hash_combine(seed, key.grouping);
    for (const std::string& request : key.requests) {
        boost::hash_combine(seed, request);
    }
    return seed;
}

const std::shared_ptr<MarketBookPool>& MarketBookPool::shared() {
    static const std::shared_ptr<MarketBookPool> pool =
        make(Limits(), [] { return ReceiptClock::now(); }, defaultCoreFactory());
    return pool;
}

std::shared_ptr<MarketBookPool> MarketBookPool::make(Limits limits, TimeSource clock, CoreFactory makeCore,
                                                     std::optional<boost::asio::any_io_executor> executor) {
    if (!clock) {
        clock = [] { return ReceiptClock::now(); };
    }
    const boost::asio::any_io_executor on = executor ? *executor : NetworkRuntime::shared().executor();
    return std::shared_ptr<MarketBookPool>(
        new MarketBookPool(on, limits.clamped(), std::move(clock), std::move(makeCore)));
}

MarketBookPool::MarketBookPool(const boost::asio::any_io_executor& executor, Limits limits, TimeSource clock,
                               CoreFactory makeCore)
    : Actor(executor),
      executor_(executor),
      limits_(limits),
      clock_(std::move(clock)),
      makeCore_(std::move(makeCore)) {}

MarketBookPool::~MarketBookPool() {
    // Every call in progress holds the pool, so nothing runs on the strand any more; the waiters can
    // only belong to calls that were abandoned with their tasks.
    for (auto& [id, group] : groups_) {
        if (group.starting) {
            group.starting->cancel();
        }
        if (group.reading) {
            group.reading->cancel();
        }
        disconnectInBackground(group.core);
    }
    for (auto& [id, client] : clients_) {
        if (client.connecting) {
            client.connecting->fail(cancellation());
        }
        if (client.waiting) {
            client.waiting->continuation.fail(cancellation());
        }
    }
}

// Runs f on the strand if the pool still exists and otherwise does nothing. Background tasks hold
// only a weak pointer and own the pool just for the length of this hop, so they do not keep it
// from being destroyed.
template <class F>
Task<void> MarketBookPool::onPool(const std::weak_ptr<MarketBookPool>& weak, F f) {
    const std::shared_ptr<MarketBookPool> pool = weak.lock();
    if (!pool) {
        co_return;
    }
    auto hop = pool->isolated([pool, f = std::move(f)]() mutable -> Task<void> {
        f(*pool);
        co_return;
    });
    co_await std::move(hop);
}

void MarketBookPool::disconnectInBackground(std::shared_ptr<MarketBookTransport> core) const {
    // The task holds the core and not the pool, which lets the destructor use this too.
    TaskHandle::spawn(executor_, [core = std::move(core)]() -> Task<void> {
        auto disconnecting = core->disconnect();
        co_await std::move(disconnecting);
    });
}

// ---- Connect ----

Task<void> MarketBookPool::connect(boost::uuids::uuid client, NetworkEnvironment environment,
                                   std::vector<JSONValue::Object> subscriptions, bool incremental,
                                   MarketDataSubscription subscription) {
    // Checked here: a cancellation made before the call reaches the strand only after the call's
    // first steps have run there.
    const bool cancelled = co_await isCancelled();
    if (cancelled) {
        throw CancellationError();
    }
    auto work = isolated([self = shared_from_this(), client, environment, subscriptions = std::move(subscriptions),
                          incremental, subscription = std::move(subscription)]() -> Task<void> {
        return self->connectOnStrand(client, environment, subscriptions, incremental, subscription);
    });
    co_await std::move(work);
}

Task<void> MarketBookPool::connectOnStrand(ClientID client, NetworkEnvironment environment,
                                           std::vector<JSONValue::Object> subscriptions, bool incremental,
                                           MarketDataSubscription subscription) {
    // admit does the whole registration without suspending, so no other strand work sees a
    // half-registered client. An empty result means that the group is already open and there is
    // nothing to wait for.
    std::optional<OneShot<Unit>> opened = admit(client, environment, subscriptions, incremental, subscription);
    if (!opened) {
        co_return;
    }
    std::weak_ptr<MarketBookPool> weak = weak_from_this();
    // Cancelling a connect removes the client altogether: removeNow fails this same wait with
    // CancellationError and retires the group if no other client is in it.
    auto onCancel = [weak, strand = strand(), client](boost::asio::cancellation_type) {
        // Reaches the pool as work of its own, never from inside the cancelled call.
        boost::asio::post(strand, [weak, client] {
            if (const std::shared_ptr<MarketBookPool> pool = weak.lock()) {
                pool->removeNow(client);
            }
        });
    };
    auto waiting = opened->waitHandlingCancellation(std::move(onCancel));
    co_await std::move(waiting);
}

std::optional<OneShot<Unit>> MarketBookPool::admit(ClientID client, NetworkEnvironment environment,
                                                   const std::vector<JSONValue::Object>& subscriptions,
                                                   bool incremental, const MarketDataSubscription& subscription) {
    // A failed client keeps its entry, so its id is refused here until removeClient or release has
    // taken it out.
    if (clients_.contains(client)) {
        throw MarketDataContractError::invalidSubscription();
    }
    if (environment != subscription.market.environment()) {
        throw MarketDataContractError::invalidSubscription();
    }
    if (incremental != (subscription.source.id == MarketDataSourceID::webIncrementalL2)) {
        throw MarketDataContractError::invalidSubscription();
    }
    std::vector<JSONValue::Object> requests = MarketStreamBudget::normalize(subscriptions).subscriptions;
    Key key{subscription.market, subscription.source.id, subscription.source.profileID,
            std::string(rawValue(subscription.grouping)), {}};
    // The key holds sorted copies of the request texts, so clients that list the same requests in
    // another order share a group. The requests themselves keep the order normalize gave them and
    // go to the core that way.
    key.requests.reserve(requests.size());
    for (const JSONValue::Object& request : requests) {
        key.requests.push_back(JSONValue(request).write());
    }
    // std::string compares its bytes as unsigned values, and a proper prefix first.
    std::sort(key.requests.begin(), key.requests.end());

    // A joiner must not start from a book that is no longer live: such a group is retired and a new one
    // starts.
    if (const auto found = keys_.find(key); found != keys_.end()) {
        const Group& group = groups_.at(found->second);
        // Quality is judged at the present time, since a book that was live on arrival may have
        // aged. A group without a book yet is joined as it is. retire erases both the key and the
        // group, so the lookup is made again below and this reference must not be used after the
        // call.
        if (group.latest && group.latest->quality.state(clock_()) != MarketDataQuality::State::live) {
            retire(group.id, errorOf(MarketDataEngineError(MarketDataEngineError::Case::resynchronizationRequired)));
        }
    }
    // Comes before the client is inserted anywhere, so a refusal leaves no member behind in a
    // group. Failed clients that were not removed count too.
    if (static_cast<std::int64_t>(clients_.size()) >= limits_.clients) {
        throw MarketDataEngineError(MarketDataEngineError::Case::capacityExceeded);
    }

    Group* group = nullptr;
    if (const auto found = keys_.find(key); found != keys_.end()) {
        group = &groups_.at(found->second);
        group->clients.insert(client);
    } else {
        if (static_cast<std::int64_t>(groups_.size()) >= limits_.groups) {
            throw MarketDataEngineError(MarketDataEngineError::Case::capacityExceeded);
        }
        // makeCore_ runs before the maps change, so a throwing factory registers nothing. The
        // group keeps its own copy of the key because retire needs it to erase the entry in keys_.
        Group created{randomUUID(), key, subscription, makeCore_(), {client}, std::nullopt, std::nullopt, false, nullptr};
        const GroupID id = created.id;
        keys_.emplace(std::move(key), id);
        group = &groups_.emplace(id, std::move(created)).first->second;
    }
    Client& registered = clients_[client];
    registered.group = group->id;
    // A late joiner gets the group's latest book at once, so its first receive can return without
    // waiting for the next update.
    registered.book = group->latest;

    if (group->ready) {
        return std::nullopt;
    }
    // The client's copy and the returned one stand for the same event: opened, failClient or
    // removeNow finishes it through the client, and connectOnStrand waits on the other.
    OneShot<Unit> opened;
    registered.connecting = opened;
    // Clients that join while the core is still connecting only wait, so a group's core is started
    // once.
    if (!group->starting) {
        start(*group, environment, std::move(requests), incremental, subscription);
    }
    return opened;
}

void MarketBookPool::start(Group& group, NetworkEnvironment environment, std::vector<JSONValue::Object> requests,
                           bool incremental, MarketDataSubscription subscription) {
    group.starting = TaskHandle::spawn(
        executor_, [weak = weak_from_this(), core = group.core, id = group.id, environment,
                    requests = std::move(requests), incremental, subscription = std::move(subscription)]() -> Task<void> {
            // The error is stored because co_await is not allowed inside a catch handler; the hop
            // to the pool follows after it.
            std::exception_ptr failure;
            try {
                auto connecting = core->connect(environment, requests, incremental, subscription);
                co_await std::move(connecting);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                auto retiring = onPool(weak, [id, failure](MarketBookPool& pool) { pool.retire(id, failure); });
                co_await std::move(retiring);
            } else {
                auto opening = onPool(weak, [id](MarketBookPool& pool) { pool.opened(id); });
                co_await std::move(opening);
            }
        });
}

void MarketBookPool::opened(const GroupID& id) {
    // The group can have been retired while its core was connecting, for instance when its last
    // client left. retire has then already arranged the disconnect, so nothing remains to do.
    const auto found = groups_.find(id);
    if (found == groups_.end()) {
        return;
    }
    Group& group = found->second;
    group.starting.reset();
    group.ready = true;
    // The loop awaits each broadcast before it receives again, so batches reach the clients in the
    // order the core gave them.
    group.reading = TaskHandle::spawn(executor_, [weak = weak_from_this(), core = group.core, id]() -> Task<void> {
        for (;;) {
            std::optional<MarketDataBatch> batch;
            std::exception_ptr failure;
            try {
                auto receiving = core->receiveBatch();
                MarketDataBatch received = co_await std::move(receiving);
                batch.emplace(std::move(received));
            } catch (...) {
                failure = std::current_exception();
            }
            // Tested before failure: retire cancels this task, and an error caused by that must
            // not be treated as a new stream failure.
            const bool cancelled = co_await isCancelled();
            if (cancelled) {
                co_return;
            }
            if (failure) {
                auto retiring = onPool(weak, [id, failure](MarketBookPool& pool) { pool.retire(id, failure); });
                co_await std::move(retiring);
                co_return;
            }
            // onPool would silently skip a destroyed pool, and the loop would go on reading for
            // nobody.
            if (weak.expired()) {
                co_return;
            }
            auto broadcasting = onPool(weak, [id, batch = std::move(*batch)](MarketBookPool& pool) mutable {
                pool.broadcast(std::move(batch), id);
            });
            co_await std::move(broadcasting);
        }
    });
    for (const ClientID& member : group.clients) {
        const auto client = clients_.find(member);
        if (client != clients_.end() && client->second.connecting) {
            client->second.connecting->complete(Unit{});
            client->second.connecting.reset();
        }
    }
}

// ---- Receive ----

Task<MarketDataBatch> MarketBookPool::receive(boost::uuids::uuid client) {
    // Checked here, before anything is drained: a cancelled caller leaves the queue for the next call.
    const bool cancelled = co_await isCancelled();
    if (cancelled) {
        throw CancellationError();
    }
    auto work = isolated([self = shared_from_this(), client]() -> Task<MarketDataBatch> {
        return self->receiveOnStrand(client);
    });
    co_return co_await std::move(work);
}

Task<MarketDataBatch> MarketBookPool::receiveOnStrand(ClientID id) {
    const auto found = clients_.find(id);
    if (found == clients_.end()) {
        throw CancellationError();
    }
    Client& client = found->second;
    // The failure stays, so each receive rethrows it until the client is removed. It is tested
    // before the group lookup, because a retired group is gone from groups_ and the caller would
    // otherwise see only a CancellationError.
    if (client.failure) {
        std::rethrow_exception(client.failure);
    }
    if (client.connecting) {
        throw CancellationError();
    }
    const auto group = groups_.find(client.group);
    if (group == groups_.end() || !group->second.ready) {
        throw CancellationError();
    }
    if (client.book || !client.messages.empty()) {
        co_return drain(id);
    }
    // One receive may wait per client; a second would overwrite the first one's continuation and
    // leave it hanging.
    if (client.waiting) {
        throw MarketDataContractError::invalidSubscription();
    }
    // A cancellation arrives as posted work and may come after this wait has ended and another has
    // begun. The fresh id lets cancelReceive tell them apart.
    const boost::uuids::uuid request = randomUUID();
    OneShot<MarketDataBatch> continuation;
    client.waiting = Waiting{request, continuation};
    std::weak_ptr<MarketBookPool> weak = weak_from_this();
    auto onCancel = [weak, strand = strand(), id, request](boost::asio::cancellation_type) {
        boost::asio::post(strand, [weak, id, request] {
            if (const std::shared_ptr<MarketBookPool> pool = weak.lock()) {
                pool->cancelReceive(id, request);
            }
        });
    };
    auto waiting = continuation.waitHandlingCancellation(std::move(onCancel));
    co_return co_await std::move(waiting);
}

void MarketBookPool::cancelReceive(const ClientID& id, const boost::uuids::uuid& request) {
    const auto found = clients_.find(id);
    // If wait A was already completed by a broadcast and wait B is in place, the id of A does not
    // match and B keeps waiting. Unlike a cancelled connect, the client stays registered.
    if (found == clients_.end() || !found->second.waiting || found->second.waiting->id != request) {
        return;
    }
    OneShot<MarketDataBatch> continuation = found->second.waiting->continuation;
    found->second.waiting.reset();
    continuation.fail(cancellation());
}

MarketDataBatch MarketBookPool::drain(const ClientID& id) {
    MarketDataBatch batch;
    const auto found = clients_.find(id);
    if (found == clients_.end()) {
        return batch;
    }
    Client& client = found->second;
    if (client.book) {
        batch.book = std::move(client.book);
        client.book.reset();
    }
    batch.messages = std::move(client.messages);
    client.messages.clear();
    // queuedBytes_ is the sum of bytes over all clients. With two clients at 300 and 200 it is
    // 500, and draining the first leaves 200.
    queuedBytes_ -= client.bytes;
    client.bytes = 0;
    return batch;
}

// ---- Fan-out ----

void MarketBookPool::broadcast(MarketDataBatch batch, GroupID id) {
    auto found = groups_.find(id);
    if (found == groups_.end()) {
        return;
    }
    Book book;
    if (batch.book) {
        // A book that does not match the subscription or is not live ends the whole group; the
        // messages in the same batch are not delivered.
        if (!belongsTo(*batch.book, found->second.subscription)) {
            retire(id, errorOf(MarketDataContractError::invalidEnvelope()));
            return;
        }
        book = std::move(batch.book);
        found->second.latest = book;
    }
    // Without this, a waiting receive would be completed with an empty batch.
    if (!book && batch.messages.empty()) {
        return;
    }

    std::int64_t batchBytes = 0;
    bool oversized = false;
    for (const ReceivedMarketMessage& message : batch.messages) {
        // Comparing with the room left avoids an overflowing sum. With a limit of 1000 and 700
        // counted, a message of 400 exceeds the 300 left. A negative size is refused too, as it
        // would lower the count.
        if (message.wireBytes < 0 || message.wireBytes > limits_.bytesPerClient - batchBytes) {
            oversized = true;
            break;
        }
        batchBytes += message.wireBytes;
    }
    const auto batchMessages = static_cast<std::int64_t>(batch.messages.size());

    // A copy, because the loop erases failing members from the group's own set.
    const std::set<ClientID> members = found->second.clients;
    for (const ClientID& member : members) {
        const auto entry = clients_.find(member);
        if (entry == clients_.end() || entry->second.failure) {
            continue;
        }
        Client& client = entry->second;
        // A waiting client is exempt from the pool-wide byte limit, because its batch is drained a
        // few lines below and does not stay queued. With 900 of 1000 bytes in use, a batch of 200
        // can reach a waiting client but fails one that would have to queue it. The client's own
        // message and byte limits hold for both.
        const bool accepted =
            !oversized && (client.waiting || limits_.totalQueuedBytes - queuedBytes_ >= batchBytes) &&
            limits_.messagesPerClient - static_cast<std::int64_t>(client.messages.size()) >= batchMessages &&
            limits_.bytesPerClient - client.bytes >= batchBytes;
        if (!accepted) {
            // A client that does not keep up fails alone and loses its queue, while the others
            // still get the batch. An oversized batch fails the members one after another.
            failClient(member, errorOf(MarketDataEngineError(MarketDataEngineError::Case::capacityExceeded)));
            found->second.clients.erase(member);
            continue;
        }
        // A newer book replaces one not yet fetched, so at most one is held per client, whereas
        // messages pile up in order.
        if (book) {
            client.book = book;
        }
        client.messages.insert(client.messages.end(), batch.messages.begin(), batch.messages.end());
        client.bytes += batchBytes;
        queuedBytes_ += batchBytes;
        if (client.waiting) {
            OneShot<MarketDataBatch> continuation = client.waiting->continuation;
            client.waiting.reset();
            continuation.complete(drain(member));
        }
    }
    // Reached when the last members failed above. The set is empty by now, so the error reaches
    // nobody and only the stream is shut down.
    if (found->second.clients.empty()) {
        retire(id, errorOf(MarketDataEngineError(MarketDataEngineError::Case::capacityExceeded)));
    }
}

// ---- Quality ----

Task<std::optional<MarketDataQuality>> MarketBookPool::quality(boost::uuids::uuid client) {
    auto work = isolated([self = shared_from_this(), client]() -> Task<std::optional<MarketDataQuality>> {
        return self->qualityOnStrand(client);
    });
    std::optional<MarketDataQuality> answer;
    try {
        std::optional<MarketDataQuality> given = co_await std::move(work);
        answer = std::move(given);
    } catch (...) {
        // Never fails: a call cancelled on its way only loses its answer.
        answer.reset();
    }
    co_return answer;
}

Task<std::optional<MarketDataQuality>> MarketBookPool::qualityOnStrand(ClientID id) {
    const auto found = clients_.find(id);
    if (found == clients_.end() || found->second.failure) {
        co_return std::nullopt;
    }
    const GroupID groupID = found->second.group;
    const auto group = groups_.find(groupID);
    if (group == groups_.end()) {
        co_return std::nullopt;
    }
    if (group->second.latest) {
        co_return group->second.latest->quality;
    }
    // Local copies of the core and the group id outlast the wait, during which retire may erase
    // the group.
    const std::shared_ptr<MarketBookTransport> core = group->second.core;
    auto asking = core->quality();
    std::optional<MarketDataQuality> answer = co_await std::move(asking);
    // The pool may have changed during the wait: answer only for the same client of the same group.
    const auto again = clients_.find(id);
    if (again == clients_.end() || again->second.group != groupID || !groups_.contains(groupID)) {
        co_return std::nullopt;
    }
    co_return answer;
}

// ---- Leaving and failing ----

Task<void> MarketBookPool::removeClient(boost::uuids::uuid client) {
    auto work = isolated([self = shared_from_this(), client]() -> Task<void> {
        self->removeNow(client);
        co_return;
    });
    co_await std::move(work);
}

Task<void> MarketBookPool::release(boost::uuids::uuid client) { return removeClient(client); }

Task<MarketBookPool::Status> MarketBookPool::status() {
    auto work = isolated([self = shared_from_this()]() -> Task<Status> {
        // All figures come from one strand step, so they fit together. Failed clients are included
        // in clients.
        Status status;
        status.clients = static_cast<std::int64_t>(self->clients_.size());
        status.failedClients = std::count_if(self->clients_.begin(), self->clients_.end(),
                                             [](const auto& entry) { return entry.second.failure != nullptr; });
        status.groups = static_cast<std::int64_t>(self->groups_.size());
        status.readyGroups = std::count_if(self->groups_.begin(), self->groups_.end(),
                                           [](const auto& entry) { return entry.second.ready; });
        status.queuedBytes = self->queuedBytes_;
        co_return status;
    });
    co_return co_await std::move(work);
}

void MarketBookPool::removeNow(ClientID id) {
    const auto found = clients_.find(id);
    if (found == clients_.end()) {
        return;
    }
    Client client = std::move(found->second);
    clients_.erase(found);
    queuedBytes_ -= client.bytes;
    if (client.connecting) {
        client.connecting->fail(cancellation());
    }
    if (client.waiting) {
        client.waiting->continuation.fail(cancellation());
    }
    // A failed client may outlive its group, and broadcast may already have dropped it from the
    // member set. Both cases pass quietly, since erasing an absent id does nothing.
    const auto group = groups_.find(client.group);
    if (group == groups_.end()) {
        return;
    }
    group->second.clients.erase(id);
    if (group->second.clients.empty()) {
        retire(client.group, cancellation());
    }
}

// Drops the queue but keeps the entry with its error for later receives. bytes is set to zero so
// that removeNow does not subtract the same amount from queuedBytes_ again.
void MarketBookPool::failClient(ClientID id, std::exception_ptr error) {
    const auto found = clients_.find(id);
    if (found == clients_.end()) {
        return;
    }
    Client& client = found->second;
    queuedBytes_ -= client.bytes;
    client.book.reset();
    client.messages.clear();
    client.bytes = 0;
    client.failure = error;
    if (client.connecting) {
        OneShot<Unit> connecting = *client.connecting;
        client.connecting.reset();
        connecting.fail(error);
    }
    if (client.waiting) {
        OneShot<MarketDataBatch> continuation = client.waiting->continuation;
        client.waiting.reset();
        continuation.fail(error);
    }
}

// The id is taken by value because admit passes the one stored in the very group that is erased
// here.
void MarketBookPool::retire(GroupID id, std::exception_ptr error) {
    const auto found = groups_.find(id);
    if (found == groups_.end()) {
        return;
    }
    // The group leaves both maps before its members fail, so a new group with the same key can be
    // created at once, as admit does after retiring a stale one.
    Group group = std::move(found->second);
    groups_.erase(found);
    keys_.erase(group.key);
    if (group.starting) {
        group.starting->cancel();
    }
    if (group.reading) {
        group.reading->cancel();
    }
    for (const ClientID& member : group.clients) {
        failClient(member, error);
    }
    // Retiring never waits for the upstream.
    disconnectInBackground(std::move(group.core));
}

// ---- The default core ----

MarketBookPool::CoreFactory MarketBookPool::defaultCoreFactory() {
    // Each shared stream is one L2 pump (256 messages, 8 MiB) over its own market stream socket on the
    // process-wide stream budget, with the socket's standard heartbeat.
    return []() -> std::shared_ptr<MarketBookTransport> {
        // Each call makes a new pump and socket, so groups do not share a connection; only the
        // budget is common to them.
        return MarketDataPump::make(MarketStreamSocket::make(MarketStreamBudget::shared()));
    };
}

} // namespace veltrane
