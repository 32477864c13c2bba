/*
 * Keeps one account watch running and turns what it receives into published values. watch() starts
 * a stream loop, whose packets pass through receive() and ingest(), and a refresh loop, whose REST
 * replies pass through applyBaseline(). Both paths feed the reducer in `stream_` and the staged
 * fields and set `dirty_`; flushFrame() then publishes the result and hands events on. An event
 * handler may end the watch from inside these calls, so forwardEvents() tells its callers whether
 * they may go on. disconnect() comes before each new watch and advances the generation against
 * which older coroutines are tested.
 */
#include "VeltraneApp/account/AccountService.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneCore/design/PositionFunding.h"
#include "VeltraneCore/marketdata/MarketStreamBudget.h"
#include "VeltraneCore/marketdata/MarketStreamSocket.h"
#include "VeltraneCore/marketdata/MarketStreamTransport.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/FailureText.h"
#include "VeltraneCore/support/JSONFields.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/support/ReconnectingStream.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/support/TaskGroup.h"
#include "VeltraneCore/text/l10n/AccountService.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/venue/ReceiptClock.h"
#include "VeltraneCore/venue/VeltraneAPI.h"
#include "VeltraneCore/venue/WebSocketMessageAssembler.h"

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {

namespace {

using namespace std::chrono_literals;

// Serves both as the subscription type sent in subscriptionsFor() and as the channel name ingest()
// matches, so the two sides cannot drift apart.
constexpr std::string_view kAllDexChannel = "allDexsClearinghouseState";
constexpr std::chrono::nanoseconds kLiveInterval = 60s;
constexpr std::chrono::nanoseconds kSettlingInterval = 5s;

// The length of the Unicode white space or line break that ends (`atEnd`) or starts the text; 0 when
// there is none. Only what can stand at the edge of a pasted address matters, but the whole set is
// cheap to check: U+0009-000D, U+0020, U+0085, U+00A0, U+1680, U+2000-200A, U+2028, U+2029, U+202F,
// U+205F, U+3000.
std::size_t whiteSpaceAtEdge(std::string_view text, bool atEnd) {
    // UTF-8 byte sequences, compared whole. Each starts with a lead byte, so a match at the end of
    // valid UTF-8 is a complete character and never the tail of another one.
    static constexpr std::string_view kWide[] = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
        "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
        "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
        "\xE3\x80\x80",
    };
    if (text.empty()) return 0;
    const char edge = atEnd ? text.back() : text.front();
    if (edge == ' ' || (edge >= '\t' && edge <= '\r')) return 1;
    for (const std::string_view wide : kWide) {
        if (atEnd ? text.ends_with(wide) : text.starts_with(wide)) return wide.size();
    }
    return 0;
}

// The account connection's message limit as the user reads it: "10 MiB".
std::string limitText() {
    return std::to_string(AccountStream::kLargestMessageBytes / (1024 * 1024)) + " MiB";
}

// Each pass cuts one white-space character of one to three bytes, until a length of 0 ends the
// loop. A no-break space followed by a plain space loses 2 bytes, then 1. The result points into
// the caller's text and must not outlive it.
std::string_view trimmed(std::string_view text) {
    while (const std::size_t n = whiteSpaceAtEdge(text, false)) text.remove_prefix(n);
    while (const std::size_t n = whiteSpaceAtEdge(text, true)) text.remove_suffix(n);
    return text;
}

// The body shared by the REST info requests and the all-DEX subscription; fetchBaseline() appends
// a further member to one of them.
JSONValue::Object userRequest(std::string_view type, const std::string& address) {
    return JSONValue::Object{{"type", JSONValue(type)}, {"user", JSONValue(address)}};
}

// The nine subscriptions of a watch: the account stream's eight, then the all-DEX clearinghouse.
std::vector<JSONValue::Object> subscriptionsFor(const std::string& address) {
    std::vector<JSONValue::Object> subscriptions;
    // The members are copied into objects of their own, because the transport's connect call is
    // given a list of JSONValue::Object and not of JSONValue.
    for (const JSONValue& subscription : AccountStream::subscriptions(address)) {
        const auto members = subscription.object();
        subscriptions.emplace_back(members.begin(), members.end());
    }
    subscriptions.push_back(userRequest(kAllDexChannel, address));
    return subscriptions;
}

// Two size texts of one order: the same decimal value, or both unreadable.
bool sameSize(const std::string& a, const std::string& b) {
    const auto x = ReviewDecimal::parseIfValid(a);
    const auto y = ReviewDecimal::parseIfValid(b);
    if (x && y) return *x == *y;
    // Reached when at least one text did not parse. One readable and one unreadable size count as
    // different, while texts such as "1.50" and "1.5" were already found equal by value above.
    return !x && !y;
}

} // namespace

AccountService::TransportFactory AccountService::defaultTransportFactory() {
    // The lambda captures nothing: each call builds fresh options and a new socket, while all the
    // sockets draw on the one shared budget.
    return []() -> std::shared_ptr<MarketStreamTransport> {
        MarketStreamSocket::Options options;
        options.heartbeatInterval = MarketStreamSocket::defaultHeartbeatInterval;
        options.open = MarketStreamSocket::webSocketOpener(connectionOptions());
        return MarketStreamSocket::make(MarketStreamBudget::shared(), std::move(options));
    };
}

WebSocketOptions AccountService::connectionOptions() {
    WebSocketOptions options = MarketStreamSocket::connectionOptions();
    options.maximumMessageBytes = AccountStream::kLargestMessageBytes;
    // The message limit is replaced outright, but the queue limit is only ever raised: a base
    // setting that already exceeds two of the largest messages stays as it is.
    options.maximumQueuedBytes = std::max(options.maximumQueuedBytes, 2 * AccountStream::kLargestMessageBytes);
    return options;
}

AccountService::AccountService(std::shared_ptr<VeltraneAPI> api, TransportFactory streamTransportFactory)
    : AccountService(std::move(api), std::move(streamTransportFactory), Options()) {}

// Each empty option is replaced by its default here, so the other methods use the executor and
// both clocks without checking them. `main_` and `clock_` must be set before the body runs, since
// the history service receives them.
AccountService::AccountService(std::shared_ptr<VeltraneAPI> api, TransportFactory streamTransportFactory,
                               Options options)
    : ChangeNotifier(options.frames ? *options.frames : FrameChanges::main()),
      api_(std::move(api)),
      streamTransportFactory_(streamTransportFactory ? std::move(streamTransportFactory) : defaultTransportFactory()),
      main_(options.main ? std::move(options.main) : boost::asio::any_io_executor(MainExecutor::main())),
      clock_(options.clock ? std::move(options.clock) : Clock::system()),
      receiptClock_(options.receiptClock ? std::move(options.receiptClock) : std::function<double()>(&ReceiptClock::now)) {
    history_ = AccountHistoryService::create(api_, AccountHistoryService::Options{main_, {}, clock_, 4});
    // The callback can outlive this object or arrive after a switch of address, hence the weak
    // pointer and the address comparison. Accepted records go through the reducer, and `dirty_`
    // lets the next frame publish them.
    history_->onOrdersLoaded = [weak = QPointer<AccountService>(this)](const std::string& address,
                                                                       const std::vector<JSONValue>& records) {
        AccountService* service = weak.data();
        if (!service || service->address() != address) return;
        if (service->stream_) service->stream_->mergeHistory({}, {}, records);
        service->dirty_ = true;
    };
}

// Unlike disconnect(), this announces nothing and does not call onReset. Cancelling does not wait:
// a coroutine that resumes later finds its QPointer null. The history service is shared with
// whoever took history(), so its callback is cleared and its address unbound.
AccountService::~AccountService() {
    for (auto* task : {&streamTask_, &refreshTask_, &feesTask_, &detailsTask_}) {
        if (*task) (*task)->cancel();
    }
    if (socket_) resetTransport(main_, std::move(socket_));
    history_->onOrdersLoaded = nullptr;
    history_->bind(std::nullopt);
}

// Reads the published state and not the reducer, so the list agrees with the last frame even when
// newer data is already staged.
std::vector<Position> AccountService::positions() const {
    std::vector<Position> open;
    if (!state_->has_value()) return open;
    for (const auto& entry : (*state_)->assetPositions) {
        const auto size = ReviewDecimal::parseIfValid(entry.position.szi);
        if (size && size->isZero()) continue;
        open.push_back(entry.position);
    }
    return open;
}

// MARK: - Watch

void AccountService::watch(std::string_view text, AccountWatchSource source) {
    // Lower-casing happens before the check and the comparison, so one address in two spellings is
    // one watch, and ingest() can compare a lower-cased user with the stored text directly.
    const std::string candidate = asciiLowercased(trimmed(text));
    if (!Address::isValid(candidate)) {
        setError(L10n::AccountService::enterA42CharacterEthereumAddress());
        return;
    }
    if (address_.get() == candidate && streamTask_) {
        watchSource_.set(source);
        return;
    }
    // Has to run before the fields below are set, because it would clear them again. It also takes
    // a generation of its own: the first watch of a new service gets 2, since disconnect() took 1.
    disconnect();

    address_.set(candidate);
    watchSource_.set(source);
    const Generation generation = ++lastGeneration_;
    generation_ = generation;
    history_->bind(std::string_view(candidate));
    try {
        stream_.emplace(candidate, clock_->wallMilliseconds());
    } catch (const std::exception&) {
        stream_.reset();  // the watch goes on: only all-DEX packets apply
    }
    loading_.set(true);
    connection_.set(ConnectionState::connecting);
    // One transport serves the whole watch; the stream loop connects it again after a failure.
    // This member is kept so that disconnect() and the silence check can close it from outside the
    // loop.
    socket_ = streamTransportFactory_();

    const QPointer<AccountService> weak(this);
    // The closure holds a weak pointer and copies, never `this`, and runStream() takes its
    // arguments by value. The coroutine therefore owns all it needs after the service is gone.
    streamTask_ = spawn([weak, generation, transport = socket_, candidate, clock = clock_] {
        return runStream(weak, generation, transport, candidate, clock);
    });
    refreshTask_ = spawn([weak, generation, candidate, clock = clock_] {
        return runRefresh(weak, generation, candidate, clock);
    });
}

// The generation moves on before the tasks are cancelled. A coroutine whose reply is already in is
// thus still turned away by isCurrent(), even if the cancellation comes too late for it.
void AccountService::disconnect() {
    history_->bind(std::nullopt);
    generation_ = ++lastGeneration_;
    // An engaged `feesTask_` or `detailsTask_` means that a fetch is running, so the handles must
    // be emptied here or the next watch could not start its own.
    for (auto* task : {&streamTask_, &refreshTask_, &detailsTask_, &feesTask_}) {
        if (*task) (*task)->cancel();
        task->reset();
    }
    fees_.set(std::nullopt);
    displayFees_.set(std::nullopt);
    feesError_.set(std::nullopt);
    feesUpdatedAt_.set(std::nullopt);
    feesFetchedAt_.reset();
    if (socket_) resetTransport(main_, std::move(socket_));
    socket_.reset();
    stream_.reset();

    address_.set(std::nullopt);
    watchSource_.set(std::nullopt);
    state_.set(std::nullopt);
    publish(positionFunding_, {});
    pendingPositionFunding_.clear();
    publish(orders_, {});
    publish(orderDisplayDetails_, {});
    pendingOrderDisplayDetails_.clear();
    // `detailsCheckedOrders_` still holds the former watch's list, and steps counted from it would
    // mean nothing for the next one. The full-check flag makes the first check ignore it.
    detailsChanged_ = true;
    detailsCheckAll_ = true;
    detailsMerged_.clear();
    ordersWantingDetails_.clear();
    publish(fills_, {});
    balances_.set(JSONValue());
    allDexStates_.set(JSONValue());
    pendingAllDexStates_ = JSONValue();
    lastAllDexReceipt_.reset();
    allDexDataFresh_.set(false);
    unifiedReadout_.set(std::nullopt);
    // Must go together with the readout: with the old inputs kept, a later update with equal
    // inputs would return early and leave the readout empty.
    summaryInput_.reset();
    publish(funding_, {});
    publish(ledger_, {});
    publish(historicalOrders_, {});
    abstraction_.set(std::nullopt);
    lastUpdate_.set(std::nullopt);
    lastUpdateReceipt_.reset();
    pendingUpdate_.reset();
    pendingUpdateReceipt_.reset();
    error_.set(std::nullopt);
    loading_.set(false);
    connection_.set(ConnectionState::offline);
    messageRefused_.set(false);
    dirty_ = false;
    lastMessage_.reset();
    lastPositionReceipt_.reset();
    positionDataFresh_.set(false);

    // Runs last, so the handler sees everything cleared. In a switch made by watch() the new
    // address is not set yet at this point.
    if (onReset) onReset();
}

TaskHandle AccountService::spawn(std::function<Task<void>()> work) const {
    return TaskHandle::spawn(main_, std::move(work));
}

// Static and given its own reference to the transport, so it also works from the destructor, where
// nothing can be awaited. The handle is dropped: nobody waits for the close or learns how it
// ended.
void AccountService::resetTransport(const boost::asio::any_io_executor& executor,
                                    std::shared_ptr<MarketStreamTransport> transport) {
    TaskHandle::spawn(executor, [transport = std::move(transport)] { return transport->disconnect(); });
}

// Texts from the network and from localization both pass through OutsideText here before they are
// shown; an empty optional clears the error.
void AccountService::setError(std::optional<std::string> text) {
    if (text) text = OutsideText::message(*text);
    error_.set(std::move(text));
}

// MARK: - Stream loop

Task<void> AccountService::runStream(QPointer<AccountService> weak, Generation generation,
                                     std::shared_ptr<MarketStreamTransport> transport, std::string address,
                                     std::shared_ptr<Clock> clock) {
    using Delivery = ReconnectingStream::Delivery;
    using Retry = ReconnectingStream::Retry;

    // Deliveries go to the service while its watch is this one's; a connection is healthy once the
    // account stream is ready.
    struct AccountSink final : ReconnectingStream::Sink {
        QPointer<AccountService> weak;
        Generation generation;
        std::shared_ptr<MarketStreamTransport> transport;
        std::string address;
        // Read again by attempting() at each attempt and used by connect(), so a changed
        // environment takes effect with the next connection and not in the middle of one.
        NetworkEnvironment environment{};

        AccountSink(QPointer<AccountService> w, Generation g, std::shared_ptr<MarketStreamTransport> t, std::string a)
            : weak(std::move(w)), generation(g), transport(std::move(t)), address(std::move(a)) {}

        // To be called again after every suspension: while a coroutine waits, the service can be
        // destroyed or move to another watch. A pointer obtained before a co_await must not be
        // used after it.
        AccountService* current() const {
            AccountService* service = weak.data();
            return service && service->isCurrent(generation) ? service : nullptr;
        }
        bool attempting() override {
            AccountService* service = current();
            if (!service) return false;
            service->beginAttempt();
            environment = service->api_->environment();
            return true;
        }
        Task<void> connect() override {
            auto connecting = transport->connect(environment, subscriptionsFor(address), false);
            co_await std::move(connecting);
        }
        Task<Delivery> receive() override {
            auto receiving = transport->receivePacket();
            const ReceivedMarketMessage packet = co_await std::move(receiving);
            // Checked after the wait, so a packet that arrives just as the watch ends is dropped
            // and not applied to its successor.
            const bool cancelled = co_await isCancelled();
            AccountService* service = current();
            if (cancelled || !service) co_return Delivery::end;
            // May throw, on an error packet for instance, and the exception then leaves this
            // coroutine as the failure of the receive. It may also run an event handler that calls
            // disconnect(), which is why `stream_` is tested again on the next line.
            service->receive(packet.message);
            if (!service->stream_ || !service->stream_->ready()) co_return Delivery::received;
            // Repeated for every packet once the reducer is ready, so a connection that
            // flushFrame() marked stale becomes live again if another packet still arrives.
            service->connection_.set(ConnectionState::live);
            service->messageRefused_.set(false);
            service->setError(std::nullopt);
            service->loading_.set(false);
            co_return Delivery::healthy;
        }
        // A refused oversized message would come again at once: it waits by the refusal policy.
        Task<Retry> failed(std::exception_ptr failure, bool) override {
            AccountService* service = current();
            if (!service) co_return Retry::stop;
            // Told apart from other failures because its retry follows a different policy and its
            // message states the limit; the remaining failures show their own description and use
            // the normal back-off.
            if (isWebSocketSizeRefusal(failure)) {
                service->messageWasRefused();
                co_return Retry::refusal;
            }
            service->connectionFailed(failureDescription(failure));
            co_return Retry::backOff;
        }
        Task<void> disconnect() override {
            auto resetting = transport->disconnect();
            co_await std::move(resetting);
        }
    };

    auto sink = std::make_shared<AccountSink>(std::move(weak), generation, std::move(transport), std::move(address));
    ReconnectingStream::Options options;
    options.clock = std::move(clock);
    // With this policy, refusals in a row wait 30, 60, 120, 240 and 480 s, then 600 s each time,
    // since the next doubling to 960 s exceeds the cap.
    options.refusal = kRefusalBackoff;
    auto running = ReconnectingStream::run(std::move(sink), std::move(options));
    co_await std::move(running);
}

// Clearing `lastMessage_` keeps the silence check from measuring the new connection by the old
// one's last packet. All-DEX data loses its freshness at once, while `lastPositionReceipt_` stays,
// so positions age out on their own or are renewed by a baseline.
void AccountService::beginAttempt() {
    if (stream_) stream_->reconnect();
    lastMessage_.reset();
    lastAllDexReceipt_.reset();
    allDexDataFresh_.set(false);
}

void AccountService::receive(const SocketMessage& message) {
    // Set before the channel is looked at, so every packet counts as a sign of life, including an
    // error packet.
    lastMessage_ = receiptNow();
    if (message.channel == "error") {
        const auto text = message.data ? message.data->string() : std::nullopt;
        throw APIError::malformed(text ? std::string(*text) : L10n::Common::accountSubscriptionRejected());
    }
    ingest(message, receiptNow());
}

void AccountService::connectionFailed(const std::string& description) {
    connection_.set(ConnectionState::reconnecting);
    setError(description);
}

void AccountService::messageWasRefused() {
    connection_.set(ConnectionState::reconnecting);
    messageRefused_.set(true);
    setError(L10n::AccountService::anAccountUpdateOverTheLimitWasRefused(limitText()));
}

// MARK: - Intake

void AccountService::ingest(const SocketMessage& message, double now) {
    // These packets bypass the reducer. One for another user, or without an array of states, is
    // ignored and does not renew the freshness. An accepted one replaces the staged states whole.
    if (message.channel == kAllDexChannel) {
        if (!message.data || !address_->has_value()) return;
        const JSONValue& data = *message.data;
        const auto user = data["user"].string();
        if (!user || asciiLowercased(*user) != **address_) return;
        const JSONValue& states = data["clearinghouseStates"];
        if (states.kind() != JSONValue::Kind::array) return;
        pendingAllDexStates_ = states;
        lastAllDexReceipt_ = now;
        dirty_ = true;
        return;
    }
    if (!stream_) return;
    // The reducer gets wall-clock time, while `now` is kept for measuring freshness. If it reports
    // no change, nothing is staged and the frame has no work; if it throws, `dirty_` is still
    // untouched.
    if (!stream_->ingest(message, clock_->wallMilliseconds())) return;
    dirty_ = true;
    stageUpdate();

    const JSONValue data = message.data.value_or(JSONValue());
    if (message.channel == "clearinghouseState") {
        lastPositionReceipt_ = now;
        pendingPositionFunding_ = PositionFunding::sinceOpen(data["clearinghouseState"]);
    } else if (message.channel == "openOrders") {
        // Comes after the reducer's intake because the merge looks each order up there. With
        // `false`, an entry whose size differs from the held order's is skipped.
        mergeOpenOrderDisplayDetails(data["orders"].array(), false);
    } else if (message.channel == "orderUpdates") {
        std::vector<JSONValue> open;
        for (const JSONValue& update : data.array()) {
            // Updates with another status add no details. If such an update takes the order out of
            // the reducer, the check in flushFrame() drops what was staged for it.
            if (update["status"].string() == std::optional<std::string_view>("open")) open.push_back(update["order"]);
        }
        mergeOpenOrderDisplayDetails(open, false);
    }
    // Last on purpose: the handler may end the watch, and no step that touches its data follows.
    // The result can therefore be ignored here.
    forwardEvents(generation_, false);
}

void AccountService::stageUpdate() {
    pendingUpdate_ = clock_->wallMilliseconds();
    pendingUpdateReceipt_ = receiptNow();
}

// Taking the events empties the reducer's queue, so each is delivered once; without a handler they
// stay there. The handler may call watch() or disconnect(), and a caller that gets false must not
// touch the watch's data any more. flushFrame() asks for a call even with no events, so the
// handler runs on each frame that publishes.
bool AccountService::forwardEvents(Generation generation, bool evenWhenEmpty) {
    if (!stream_ || !onEvents) return true;
    std::vector<AccountEvent> events = stream_->takeEvents();
    if (events.empty() && !evenWhenEmpty) return true;
    onEvents(std::move(events));
    return isCurrent(generation);
}

// MARK: - Frame

void AccountService::flushFrame(double now) {
    // Freshness is updated before the `dirty_` test because it changes with time alone. The two
    // limits differ at the edge: exactly 15 s after receipt, all-DEX data is no longer fresh but
    // positions still are. A `now` earlier than the receipt counts as not fresh.
    allDexDataFresh_.set(lastAllDexReceipt_ && now >= *lastAllDexReceipt_ &&
                         now - *lastAllDexReceipt_ < kAllDexFreshSeconds);
    positionDataFresh_.set(lastPositionReceipt_ && std::isfinite(now) && now >= *lastPositionReceipt_ &&
                           now - *lastPositionReceipt_ <= kPositionFreshSeconds);
    // Moving to stale keeps this from firing again on each following frame. The transport is
    // passed as a copy, not moved out, because the stream loop and disconnect() go on using it.
    if (connection() == ConnectionState::live && lastMessage_ && now - *lastMessage_ > kSilenceSeconds) {
        connection_.set(ConnectionState::stale);
        if (socket_) resetTransport(main_, socket_);
    }

    if (!dirty_ || !stream_) return;
    // Cleared before publishing, so that a change made by the event handler further down marks the
    // next frame and is not lost.
    dirty_ = false;
    const AccountStream& stream = *stream_;

    publish(allDexStates_, pendingAllDexStates_);
    if (!stream.account()) {
        state_.set(std::nullopt);
    } else if (!state_->has_value() || !(*state_)->hasSameFinancialState(*stream.account())) {
        state_.set(stream.account());
    }
    publish(positionFunding_, pendingPositionFunding_);
    const SharedList<OpenOrder> orders = stream.sharedOrders();
    publish(orders_, orders);

    // Most dirty frames carry a fill or a ledger entry, not an order change: the details are pruned and
    // compared only when the orders or the details themselves moved.
    // Only the orders the stream changed since the last check (its steps) and those whose details
    // were merged meanwhile are looked at; a list the stream replaced whole is checked whole.
    if (detailsChanged_ || detailsCheckAll_ || !orders.sharesStorageWith(detailsCheckedOrders_)) {
        // No steps means that the lists cannot be compared piecewise, or that a whole check was
        // asked for; both lead to checkAllDetails().
        const auto steps = detailsCheckAll_ ? std::nullopt : orders.stepsSince(detailsCheckedOrders_);
        if (steps) {
            for (const auto& step : *steps) {
                // A step only supplies the id. The order is looked up as it rests now, so one that
                // changed several times is judged by its final form, and one that is gone yields
                // null and loses its details.
                if (step.value) checkDetails(step.value->oid, stream.findOrder(step.value->oid));
            }
            for (const std::int64_t oid : detailsMerged_) checkDetails(oid, stream.findOrder(oid));
        } else {
            checkAllDetails(*orders);
        }
        publish(orderDisplayDetails_, pendingOrderDisplayDetails_);
        detailsCheckedOrders_ = orders;
        detailsChanged_ = false;
        detailsCheckAll_ = false;
        detailsMerged_.clear();
    }

    publish(fills_, stream.sharedFills());
    publish(balances_, stream.balances());
    publish(funding_, stream.sharedFunding());
    publish(ledger_, stream.sharedLedger());
    publish(historicalOrders_, stream.sharedOrderHistory());

    // Limits the shown time to one step per second. After a change received at 100.0 s, one at
    // 100.4 s is held back and one at 101.1 s is shown. Reading `*pendingUpdateReceipt_` is
    // allowed because stageUpdate() sets it together with `pendingUpdate_`.
    if (pendingUpdate_ && (!lastUpdate_->has_value() || !lastUpdateReceipt_ ||
                           *pendingUpdateReceipt_ - *lastUpdateReceipt_ >= kLastUpdateStepSeconds)) {
        lastUpdate_.set(pendingUpdate_);
        lastUpdateReceipt_ = pendingUpdateReceipt_;
    }

    // Read before the events go out: the handler may end the watch and destroy the reducer that
    // `stream` refers to. For the same reason the method returns when forwardEvents() gives false.
    const bool needsDetails = stream.needsOrderDetails();
    if (!forwardEvents(generation_, true)) return;

    const bool missing = !ordersWantingDetails_.empty();
    // One fetch at a time, and its start at least 1 s after the previous start. A need that is
    // turned down here is considered again at the next dirty frame.
    if ((missing || needsDetails) && !detailsTask_ &&
        (!lastDetailsRequest_ || now - *lastDetailsRequest_ >= kDetailsThrottleSeconds)) {
        refreshOrderDetails();
    }
}

void AccountService::updateUnifiedReadout(std::span<const Market> markets,
                                          const std::unordered_map<std::string, double>& marks) {
    // With stale or missing inputs the last readout stays as it is; only disconnect() clears it.
    if (!address_->has_value() || !state_->has_value() || !positionDataFresh() || !allDexDataFresh()) return;
    if (summaryInput_ && summaryInput_->balances == balances() && summaryInput_->dexStates == allDexStates() &&
        std::equal(summaryInput_->markets.begin(), summaryInput_->markets.end(), markets.begin(), markets.end()) &&
        summaryInput_->marks == marks) {
        return;
    }
    // Stored before the calculation, so inputs that fail or give no available readout are not
    // calculated again until one of them changes. The previous readout stays published in that
    // case.
    summaryInput_ = SummaryInput{balances(), allDexStates(), std::vector<Market>(markets.begin(), markets.end()), marks};
    UnifiedAccountReadout readout;
    try {
        readout = UnifiedAccountReadout::calculate(balances(), allDexStates(), markets, marks);
    } catch (const std::exception&) {
        readout = UnifiedAccountReadout::unavailable;
    }
    if (!readout.isAvailable) return;
    publish(unifiedReadout_, std::optional(readout));
}

// MARK: - Order details

void AccountService::refreshOrderDetails() {
    if (!address_->has_value()) return;
    // Stamped at the start and not on success, so failing requests are throttled too.
    lastDetailsRequest_ = receiptNow();
    detailsTask_ = spawn([weak = QPointer<AccountService>(this), api = api_, address = **address_,
                          generation = generation_] { return fetchOrderDetails(weak, api, address, generation); });
}

Task<void> AccountService::fetchOrderDetails(QPointer<AccountService> weak, std::shared_ptr<VeltraneAPI> api,
                                             std::string address, Generation generation) {
    if (!weak) co_return;
    JSONValue reply;
    std::vector<OpenOrder> orders;
    std::exception_ptr failure;
    try {
        auto reading = api->info(userRequest("frontendOpenOrders", address));
        reply = co_await std::move(reading);
        // Decoding sits inside the try block, so a malformed reply is reported like a failed
        // request and neither the reducer nor the staged details see part of it.
        orders = json::decodeArray<OpenOrder>(reply);
    } catch (...) {
        failure = std::current_exception();
    }
    const bool cancelled = co_await isCancelled();
    AccountService* service = weak.data();
    if (!service) co_return;
    if (!cancelled && service->isCurrent(generation)) {
        if (failure) {
            service->setError(failureDescription(failure));
        } else {
            // The reducer is enriched first because the merge stores its copy of each order next
            // to the details. `true` lets entries through whose size differs from the reducer's,
            // for example after a partial fill.
            if (service->stream_) service->stream_->enrichOrderDetails(orders);
            service->mergeOpenOrderDisplayDetails(reply.array(), true);
            service->dirty_ = true;
        }
    }
    // A cancelled fetch of an earlier watch must leave the handle alone, since it may by now
    // belong to the new watch's fetch.
    if (service->isCurrent(generation)) service->detailsTask_.reset();
}

// A null `order` removes the id from both the staged details and the wanting set. After an erase,
// `staged` is false, which also keeps the condition below from reading the iterator `found` again.
void AccountService::checkDetails(std::int64_t oid, const OpenOrder* order) {
    const auto found = pendingOrderDisplayDetails_.find(oid);
    bool staged = found != pendingOrderDisplayDetails_.end();
    if (staged && (!order || !found->second.matches(*order))) {
        pendingOrderDisplayDetails_.erase(oid);
        staged = false;
    }
    if (order && !order->isEntirePositionProtection() && (!staged || !found->second.originalSize)) {
        ordersWantingDetails_.insert(oid);
    } else {
        ordersWantingDetails_.erase(oid);
    }
}

// Indexes the orders by id so that each staged entry is tested with one lookup. The index points
// into `orders` and lives only for this call. The wanting set is emptied first because the last
// loop visits present orders only and would leave the ids of vanished ones behind.
void AccountService::checkAllDetails(const std::vector<OpenOrder>& orders) {
    std::unordered_map<std::int64_t, const OpenOrder*> byID;
    byID.reserve(orders.size());
    for (const OpenOrder& order : orders) byID.emplace(order.oid, &order);
    pendingOrderDisplayDetails_.eraseIf([&](const auto& entry) {
        const auto found = byID.find(entry.first);
        return found == byID.end() || !entry.second.matches(*found->second);
    });
    ordersWantingDetails_.clear();
    for (const OpenOrder& order : orders) checkDetails(order.oid, &order);
}

// An entry is staged only if the reducer holds its order and the details read from it match that
// order. Entries with no id, or for an unknown order, are passed over without failing the rest.
void AccountService::mergeOpenOrderDisplayDetails(std::span<const JSONValue> entries, bool allowPartialFills) {
    if (!stream_) return;
    for (const JSONValue& entry : entries) {
        const auto oid = entry["oid"].int64();
        if (!oid) continue;
        const OpenOrder* held = stream_->findOrder(*oid);
        if (!held) continue;
        const OpenOrder& order = *held;
        // Noted before the entry proves usable, so the next check looks at this order even if
        // nothing new is staged for it. While a whole check is pending, the list is not needed.
        if (!detailsCheckAll_) detailsMerged_.push_back(*oid);
        const auto previous = pendingOrderDisplayDetails_.find(*oid);
        auto details = OpenOrderDisplayDetails::fromRaw(
            entry, previous == pendingOrderDisplayDetails_.end() ? nullptr : &previous->second);
        if (!details || !details->matches(order)) continue;
        if (!allowPartialFills && !sameSize(details->order.sz, order.sz)) continue;
        // Keeps the reducer's order and takes only the original size and trigger condition from
        // the raw entry, so a later matches() compares against what the stream knew.
        pendingOrderDisplayDetails_.insert_or_assign(
            *oid, OpenOrderDisplayDetails{order, std::move(details->originalSize), std::move(details->triggerCondition)});
    }
    // Past a few thousand merged orders (a snapshot, or frames that did not come) a whole check is
    // as cheap.
    if (detailsMerged_.size() > kDetailsMergedLimit) {
        // The 4,097th noted id switches to a whole check, and clearing the list bounds its growth
        // when no frame is flushed.
        detailsCheckAll_ = true;
        detailsMerged_.clear();
    }
    detailsChanged_ = true;
    dirty_ = true;
}

// MARK: - Refresh loop, baseline and fees

Task<void> AccountService::runRefresh(QPointer<AccountService> weak, Generation generation, std::string address,
                                      std::shared_ptr<Clock> clock) {
    for (;;) {
        // Each round tests cancellation and the generation before it starts any request. The fee
        // fetch is started but not awaited, so a slow one does not hold up the baseline.
        const bool cancelled = co_await isCancelled();
        if (cancelled) co_return;
        AccountService* service = weak.data();
        if (!service || !service->isCurrent(generation)) co_return;
        service->refreshFees(address, generation);
        auto pass = refresh(weak, address, generation);
        co_await std::move(pass);

        service = weak.data();
        if (!service) co_return;
        // Chosen after the pass, by the connection as it then is, and counted from the pass's end:
        // a pass of 2 s outside the live state starts the next one 7 s after its own start.
        const auto interval =
            service->connection() == ConnectionState::live ? kLiveInterval : kSettlingInterval;
        try {
            auto sleeping = clock->sleep(interval);
            co_await std::move(sleeping);
        } catch (...) {
            co_return;
        }
    }
}

Task<AccountService::Baseline> AccountService::fetchBaseline(std::shared_ptr<VeltraneAPI> api, std::string address) {
    JSONValue::Object clearinghouse = userRequest("clearinghouseState", address);
    clearinghouse.emplace_back("dex", JSONValue(""));
    const JSONValue::Object openOrders = userRequest("frontendOpenOrders", address);
    const JSONValue::Object spot = userRequest("spotClearinghouseState", address);
    const JSONValue::Object abstraction = userRequest("userAbstraction", address);
    auto readClearinghouse = [api, clearinghouse] { return api->info(clearinghouse); };
    auto readOpenOrders = [api, openOrders] { return api->info(openOrders); };
    auto readFills = [api, address] { return api->fills(address); };
    auto readSpot = [api, spot] { return api->info(spot); };
    auto readAbstraction = [api, abstraction] { return api->info(abstraction); };
    // The tuple indices below follow this argument order, so a request that is added or moved must
    // change in both places. Each lambda owns copies of the API pointer and its request, and one
    // failed request fails the whole baseline.
    auto reading = whenAllInOrder(std::move(readClearinghouse), std::move(readOpenOrders), std::move(readFills),
                                  std::move(readSpot), std::move(readAbstraction));
    auto replies = co_await std::move(reading);
    Baseline baseline;
    baseline.clearinghouse = std::move(std::get<0>(replies));
    baseline.openOrders = std::move(std::get<1>(replies));
    baseline.fills = std::move(std::get<2>(replies));
    baseline.spot = std::move(std::get<3>(replies));
    baseline.abstraction = std::move(std::get<4>(replies));
    co_return baseline;
}

Task<void> AccountService::refresh(QPointer<AccountService> weak, std::string address, Generation generation) {
    AccountService* service = weak.data();
    if (!service || !service->stream_) co_return;
    // Taken before the requests go out. It lets the merge tell what the stream changed while the
    // replies were on their way, so an older reply need not overwrite newer data.
    const AccountRevision startedAt = service->stream_->revision();
    const std::shared_ptr<VeltraneAPI> api = service->api_;

    std::optional<Baseline> baseline;
    std::exception_ptr failure;
    try {
        auto fetching = fetchBaseline(api, address);
        baseline = co_await std::move(fetching);
    } catch (...) {
        failure = std::current_exception();
    }

    const bool cancelled = co_await isCancelled();
    service = weak.data();
    if (!service || cancelled || !service->isCurrent(generation)) co_return;

    std::optional<AccountState> account;
    std::vector<OpenOrder> orders;
    if (!failure) {
        try {
            // Both replies are decoded before anything is applied; if either is malformed, the
            // held account stays unchanged and only `error` and `loading` are set.
            account = AccountState::fromJSON(baseline->clearinghouse);
            orders = json::decodeArray<OpenOrder>(baseline->openOrders);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        service->setError(failureDescription(failure));
        service->loading_.set(false);
        co_return;
    }
    service->applyBaseline(*baseline, *account, orders, startedAt, generation);
}

void AccountService::applyBaseline(const Baseline& baseline, const AccountState& account,
                                   const std::vector<OpenOrder>& orders, const AccountRevision& startedAt,
                                   Generation generation) {
    const bool live = connection() == ConnectionState::live;
    bool freshPositions = false;
    // Worked out before mergeREST(), which may itself change the revision and the held account.
    // The reply renews freshness only off live, with no position change since the start and a time
    // not older than the held one: against 1000, a reply of 1000 counts and one of 900 does not.
    if (!live && stream_ && stream_->revision().positions == startedAt.positions) {
        const std::int64_t held = stream_->account() ? stream_->account()->time : 0;
        freshPositions = account.time >= held;
    }
    if (stream_) {
        stream_->mergeREST(account, orders, baseline.fills, baseline.spot, startedAt, clock_->wallMilliseconds(),
                           live);
    }
    mergeOpenOrderDisplayDetails(baseline.openOrders.array(), true);
    // If the handler ended or replaced the watch, the writes below would land in a cleared service
    // or in the new watch.
    if (!forwardEvents(generation, false)) return;

    if (freshPositions) {
        lastPositionReceipt_ = receiptNow();
        pendingPositionFunding_ = PositionFunding::sinceOpen(baseline.clearinghouse);
    }
    const auto mode = baseline.abstraction.string();
    abstraction_.set(mode ? std::optional<std::string>(*mode) : std::nullopt);
    stageUpdate();
    dirty_ = true;
    loading_.set(false);
    // Off live the error is left standing, as it may explain why the connection is down; a
    // successful baseline does not mean that the stream recovered.
    if (connection() == ConnectionState::live && error_->has_value()) setError(std::nullopt);
}

// Only a success sets `feesFetchedAt_`, so after a failure the next refresh pass tries again
// without waiting for the rates to age.
void AccountService::refreshFees(const std::string& address, Generation generation) {
    if (feesTask_) return;
    if (feesFetchedAt_ && receiptNow() - *feesFetchedAt_ < kFeeRefreshSeconds) return;
    feesTask_ = spawn([weak = QPointer<AccountService>(this), api = api_, address, generation] {
        return fetchFees(weak, api, address, generation);
    });
}

Task<void> AccountService::fetchFees(QPointer<AccountService> weak, std::shared_ptr<VeltraneAPI> api,
                                     std::string address, Generation generation) {
    if (!weak) co_return;
    std::optional<UserFeeRates> rates;
    std::exception_ptr failure;
    try {
        auto reading = api->userFees(address);
        rates = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    const bool cancelled = co_await isCancelled();
    AccountService* service = weak.data();
    if (!service) co_return;
    if (!cancelled && service->isCurrent(generation)) {
        // Empty rates imply that the try block threw, so `failure` is set whenever the other
        // branch describes it. On success, the wall-clock time is for display and the receipt time
        // for measuring age.
        if (rates) {
            service->fees_.set(rates);
            service->displayFees_.set(rates);
            service->feesError_.set(std::nullopt);
            service->feesUpdatedAt_.set(service->clock_->wallMilliseconds());
            service->feesFetchedAt_ = service->receiptNow();
        } else {
            service->fees_.set(std::nullopt);
            service->feesError_.set(OutsideText::message(failureDescription(failure)));
        }
    }
    if (service->isCurrent(generation)) service->feesTask_.reset();
}

} // namespace veltrane
