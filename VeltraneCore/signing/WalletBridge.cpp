// GCC 12 at -O1 (the sanitizer build) reports the empty optional<WalletConnection> that Asio builds
// on the error path of a spawned task as "maybe uninitialized": a false positive, since an empty
// optional's payload is never read. It is reported inside inlined library code, so it is turned off
// for this file.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "VeltraneCore/signing/WalletBridge.h"

#include "VeltraneCore/support/SecureRandom.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/CancellableIO.h"
#include "VeltraneCore/support/Cancellation.h"
#include "VeltraneCore/support/TaskGroup.h"
#include "VeltraneCore/support/Unicode.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <openssl/crypto.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <tuple>

namespace veltrane {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// ---- event stream ----

Task<std::optional<WalletEvent>> WalletEventStream::next() {
    // A wake-up carries no event, so the loop goes back to the buffer after each one. There is one
    // waiter slot, which makes this a stream for a single reader at a time.
    while (true) {
        std::optional<OneShot<Unit>> waiter;
        {
            std::lock_guard lock(mutex_);
            if (!buffer_.empty()) {
                auto event = std::move(buffer_.front());
                buffer_.pop_front();
                co_return event;
            }
            // Tested after the buffer, so events that came before finish() are still delivered and
            // only then does the stream end.
            if (finished_) co_return std::nullopt;
            // Set under the same lock that found the buffer empty: an event arriving right after
            // the unlock finds the waiter and wakes it. The wait itself is outside the lock, which
            // yield needs.
            waiter_ = OneShot<Unit>();
            waiter = waiter_;
        }
        co_await waiter->wait();
    }
}

void WalletEventStream::yield(WalletEvent event) {
    std::optional<OneShot<Unit>> waiter;
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        // When the reader falls behind, the oldest events go first, so the latest state of the
        // wallet is what remains.
        buffer_.push_back(std::move(event));
        while (buffer_.size() > capacity) buffer_.pop_front();
        // Taking the waiter out of its slot means that a later yield or finish does not complete
        // it again.
        waiter.swap(waiter_);
    }
    // Completed after the lock is released, because the reader it wakes takes the same mutex.
    if (waiter) waiter->complete(Unit{});
}

void WalletEventStream::finish() {
    std::optional<OneShot<Unit>> waiter;
    {
        std::lock_guard lock(mutex_);
        // Buffered events stay readable, while later calls of yield drop theirs. A second finish
        // changes nothing.
        finished_ = true;
        waiter.swap(waiter_);
    }
    if (waiter) waiter->complete(Unit{});
}

// ---- helpers ----

namespace {

const std::string invalidRequestText = "Invalid wallet bridge request";

std::vector<std::uint8_t> invalidRequest() { return bridgeResponse(400, "text/plain", invalidRequestText); }
std::vector<std::uint8_t> empty(int status) { return bridgeResponse(status, "application/json", ""); }
std::vector<std::uint8_t> accepted() { return bridgeResponse(200, "application/json", "{}"); }

// Errors of one accept that leave the listener usable: the process or the system is out of descriptors
// or memory, or the waiting connection failed before it was taken (accept(2) reports such network
// errors of the new connection on the listener).
bool isTransientAcceptError(const boost::system::error_code& error) {
    // The numbers below are errno values and carry that meaning only in the system category.
    if (error.category() != boost::system::system_category()) return false;
    switch (error.value()) {
    case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM: case EAGAIN: case EINTR: case ECONNABORTED: case EPERM:
    case EPROTO: case ENETDOWN: case ENOPROTOOPT: case EHOSTDOWN: case ENONET: case EHOSTUNREACH: case EOPNOTSUPP:
    case ENETUNREACH:
        return true;
    default:
        return false;
    }
}

// Checks form alone: a lower-case "0x" and 40 hex digits of either case, without the mixed-case
// checksum.
bool isAddress(std::string_view text) {
    if (text.size() != 42 || text.substr(0, 2) != "0x") return false;
    for (char c : text.substr(2)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// "0x", then an optional "+", then one or more hex digits of either case, within 64 bits.
std::optional<std::uint64_t> hexChainID(std::string_view text) {
    if (text.size() < 3 || text.substr(0, 2) != "0x") return std::nullopt;
    text.remove_prefix(2);
    if (text.front() == '+') text.remove_prefix(1);
    // "0x+" passes the length check above and ends up here with no digits.
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        // A value above this bound would lose its top hex digit in the shift below.
        if (value > (UINT64_MAX >> 4)) return std::nullopt;
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    return value;
}

// The first `count` user-perceived characters.
std::string prefixCharacters(std::string_view text, std::size_t count) {
    // A character takes at least one byte, so a text of no more than count bytes needs no
    // segmentation.
    if (text.size() <= count) return std::string(text);
    const auto ends = graphemeClusterEnds(text);
    if (ends.size() <= count) return std::string(text);
    // The cut falls where the last kept cluster ends, so neither a UTF-8 sequence nor a combined
    // character is split.
    return std::string(text.substr(0, ends[count - 1]));
}

// Compares the bearer secret without leaking, through timing, how much of it a guess got right.
bool sameSecret(std::string_view a, std::string_view b) {
    // CRYPTO_memcmp reads the same number of bytes from both texts, so the lengths must match
    // first.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// A view into the request's body, valid only as long as the request is.
std::string_view bodyText(const BridgeHTTPRequest& request) {
    return {reinterpret_cast<const char*>(request.body.data()), request.body.size()};
}

} // namespace

// The listening socket alone: the accept loop's task handle is the bridge's, so that nothing the loop's
// pending accept holds (its coroutine, the stop action left in its cancellation slot) leads back to the
// task itself.
struct WalletBridge::Listener {
    explicit Listener(const asio::any_io_executor& executor) : acceptor(executor) {}
    // Both the stop action of a pending accept and stopNow may call this; an error from the close
    // is dropped.
    void close() {
        boost::system::error_code ignored;
        acceptor.close(ignored);
    }
    tcp::acceptor acceptor;
};

// Shared between the task that serves the socket and, weakly, the stop action of the step it waits
// in.
struct WalletBridge::Connection {
    explicit Connection(tcp::socket s) : socket(std::move(s)) {}
    void close() {
        boost::system::error_code ignored;
        socket.close(ignored);
    }
    tcp::socket socket;
};

namespace {

// The stop action of one socket step: it closes the stream when the step's task is cancelled. The
// action stays in the task's cancellation slot until the step's completion runs, and a step whose
// completion never runs (its context shut down first) leaves it there for as long as the task's state
// lives; so it holds the stream weakly, and the task that awaits the step keeps the stream alive.
template <class Stream>
auto closing(const std::shared_ptr<Stream>& stream) {
    return [weak = std::weak_ptr<Stream>(stream)] {
        if (auto held = weak.lock()) held->close();
    };
}

} // namespace

// ---- lifecycle ----

std::shared_ptr<WalletBridge> WalletBridge::make(const asio::any_io_executor& executor, std::shared_ptr<Clock> clock) {
    // The bridge must be owned by a shared_ptr from the start, since its methods call
    // shared_from_this and weak_from_this.
    return std::shared_ptr<WalletBridge>(new WalletBridge(executor, std::move(clock)));
}

WalletBridge::WalletBridge(const asio::any_io_executor& executor, std::shared_ptr<Clock> clock)
    : Actor(executor), clock_(std::move(clock)), connectionID_(randomUUID()) {}

// The accept loop and the watchdog hold the bridge weakly, so while they wait they do not keep
// this destructor from running. It ends both.
WalletBridge::~WalletBridge() {
    // The acceptor belongs to the accept loop's strand; cancelling the loop ends its wait there.
    watchdog_.cancel();
    listening_.cancel();
    removeLaunchFile();
}

// There is one stream at a time. A new call finishes the previous stream, whose reader gets what
// was buffered and then the end.
Task<std::shared_ptr<WalletEventStream>> WalletBridge::eventStream() {
    auto self = shared_from_this();
    auto work = [self]() -> Task<std::shared_ptr<WalletEventStream>> {
        if (self->events_) self->events_->finish();
        self->events_ = std::make_shared<WalletEventStream>();
        co_return self->events_;
    };
    auto task = isolated(std::move(work));
    co_return co_await std::move(task);
}

void WalletBridge::send(WalletEvent event) {
    // Without a stream the event is dropped; nothing is kept for a later eventStream().
    if (events_) events_->yield(std::move(event));
}

Task<WalletBridgeAddress> WalletBridge::start(std::string page) {
    auto self = shared_from_this();
    auto work = [self, page = std::move(page)]() mutable -> Task<WalletBridgeAddress> {
        // A set origin_ means the bridge is running. A second start returns the same address and
        // ignores its page argument; stopNow clears origin_ so that a start can build a new
        // listener.
        if (self->origin_) co_return WalletBridgeAddress{*self->origin_ + "/#" + self->secret_, self->launchFile_};
        self->page_ = std::move(page);
        std::array<std::uint8_t, 32> random{};
        if (!secureRandomBytes(random)) throw WalletError::invalid("Unable to create a wallet session");
        // Each listener gets a fresh secret, so an address from an earlier run does not pass
        // route().
        self->secret_ = hex(random);

        // Loopback only: the bridge is never reachable from another host.
        auto listener = std::make_shared<Listener>(self->strand());
        // Port 0 lets the system pick a free port, which is read back once the listener is bound.
        const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
        // The listener's own failure reaches the caller in the system's words, as a wallet error
        // rather than the socket library's exception.
        boost::system::error_code ec;
        listener->acceptor.open(endpoint.protocol(), ec);
        if (!ec) listener->acceptor.bind(endpoint, ec);
        if (!ec) listener->acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) throw WalletError::invalid("The wallet bridge could not listen on 127.0.0.1: " + ec.message());
        // Stored only after listening has succeeded: a failure above leaves origin_ unset, and the
        // next start tries again from the beginning.
        self->listener_ = listener;
        self->port_ = listener->acceptor.local_endpoint().port();
        self->origin_ = "http://127.0.0.1:" + std::to_string(self->port_);

        std::weak_ptr<WalletBridge> weak = self;
        self->listening_.cancel();
        // The loop owns the listener but holds the bridge weakly; a strong reference would keep an
        // abandoned bridge alive for as long as the accept is pending.
        self->listening_ = TaskHandle::spawn(self->strand(), [weak, listener, clock = self->clock_]() -> Task<void> {
            while (true) {
                // Stopping the loop closes the listener, also when it comes between two accepts.
                auto accepting = cancellableIO<void(boost::system::error_code, tcp::socket)>(
                    closing(listener),
                    [&listener](auto handler) { listener->acceptor.async_accept(std::move(handler)); });
                auto [error, socket] = co_await std::move(accepting);
                // Must come before the other error tests, since an accept ended by the stop action
                // also reports an error and would otherwise look like a failure of the listener.
                if (isAbortedIO(error)) co_return;  // stopped
                if (error && isTransientAcceptError(error)) {
                    // Out of descriptors or memory, or a connection that failed while it waited: the
                    // listener itself is fine, so it tries again once the system has had a moment.
                    auto resting = clock->sleep(acceptRetryPause);
                    co_await std::move(resting);
                    continue;
                }
                // Locked only after an accept has come back, and released at the end of the pass,
                // before the next wait.
                auto bridge = weak.lock();
                if (!bridge) co_return;
                if (error) {
                    bridge->listenerFailed(*listener, error.message());
                    co_return;
                }
                bridge->acceptConnection(std::make_shared<Connection>(std::move(socket)));
            }
        });
        self->watchdog_.cancel();
        // Ends a connection whose page has gone quiet even when nobody calls the bridge. Like the
        // accept loop, it takes a strong reference only after its sleep.
        self->watchdog_ = TaskHandle::spawn(self->strand(), [weak, clock = self->clock_]() -> Task<void> {
            while (true) {
                co_await clock->sleep(watchdogInterval);
                auto bridge = weak.lock();
                if (!bridge) co_return;
                bridge->checkLiveness();
            }
        });
        try {
            self->writeLaunchFile();
        } catch (...) {
            // The listener is already running at this point, so a failed launch file takes it down
            // again instead of leaving a bridge whose address nobody was given.
            self->stopNow();
            throw;
        }
        // The secret sits after the #, a part of the address that browsers do not send in
        // requests; the page has to read it there and return it as the bearer value that route()
        // checks.
        co_return WalletBridgeAddress{*self->origin_ + "/#" + self->secret_, self->launchFile_};
    };
    auto task = isolated(std::move(work));
    co_return co_await std::move(task);
}

Task<void> WalletBridge::stop() {
    auto self = shared_from_this();
    auto work = [self]() -> Task<void> {
        // Copied before stopNow, which replaces these handles and clears the list; the waits below
        // need the old ones.
        const auto listening = self->listening_;
        const auto watchdog = self->watchdog_;
        const auto serving = self->serving_;
        self->stopNow();
        // The accept loop, the watchdog and the connections' tasks end on their own strands, at once;
        // stop returns once they have, so that nothing of the stopped listener is still running or
        // waiting.
        auto loopEnded = listening.completion();
        co_await std::move(loopEnded);
        auto watchdogEnded = watchdog.completion();
        co_await std::move(watchdogEnded);
        for (const TaskHandle& connection : serving) {
            auto ended = connection.completion();
            co_await std::move(ended);
        }
    };
    auto task = isolated(std::move(work));
    co_await std::move(task);
}

// The running listener failed for good: the bridge says so and stops, so that the next start() makes
// a new listener instead of handing out the dead address.
void WalletBridge::listenerFailed(const Listener& failed, const std::string& reason) {
    // A loop that belongs to an earlier listener must not stop the one running now.
    if (listener_.get() != &failed) return;
    // Sent before stopNow, whose own disconnected event follows, so the reader learns the reason
    // first.
    send(WalletEvent{WalletEvent::Kind::failed, {}, {}, reason});
    stopNow();
}

// Puts the bridge back to its state before start() without waiting for the tasks it cancels;
// stop() adds that wait. It also serves failures, from the listener and from writing the launch
// file.
void WalletBridge::stopNow() {
    // A connection handed out before the stop carries the old id and can be told from one made
    // later.
    connectionID_ = randomUUID();
    watchdog_.cancel();
    watchdog_ = TaskHandle();
    lastBrowserContact_.reset();
    listening_.cancel();
    listening_ = TaskHandle();
    // A connection's cancellation closes its socket, which ends the step it waits in.
    for (const TaskHandle& connection : serving_) connection.cancel();
    serving_.clear();
    if (listener_) {
        listener_->close();
        listener_.reset();
    }
    removeLaunchFile();
    // From here on route() refuses requests still being read, and start() may run again.
    origin_.reset();
    port_ = 0;
    secret_.clear();
    account_.reset();
    chainID_.reset();
    // The account is cleared before the waiting caller is failed, so whatever it does next finds
    // no connection.
    if (pending_) finishPending(std::make_exception_ptr(WalletError::invalid("Wallet disconnected")));
    send(WalletEvent{WalletEvent::Kind::disconnected, {}, {}, {}});
}

// The redirect page: opened by the browser instead of the address itself, so the secret never appears
// on a command line. Written with O_EXCL and mode 0600 into a folder only this user can enter.
void WalletBridge::writeLaunchFile() {
    std::filesystem::path directory;
    // The runtime folder is taken only when the variable holds an absolute path to a directory
    // that this user owns and that gives group and others no rights. Otherwise mkdtemp makes a new
    // folder with mode 0700.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime && *runtime == '/' && ::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == ::getuid() && (info.st_mode & 077) == 0) {
        directory = runtime;
    } else {
        std::string pattern = (std::filesystem::temp_directory_path() / "veltranex-wallet-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw WalletError::invalid("Unable to create a wallet session");
        directory = pattern;
        // Set only for a folder made here, so removeLaunchFile leaves the user's runtime folder
        // alone.
        launchDirectory_ = directory;
    }
    std::array<std::uint8_t, 8> name{};
    if (!secureRandomBytes(name)) throw WalletError::invalid("Unable to create a wallet session");
    const auto path = directory / ("veltranex-wallet-" + hex(name).substr(2) + ".html");
    // O_NOFOLLOW refuses a symbolic link in place of the file, and O_CLOEXEC keeps the descriptor
    // out of programs the application starts.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw WalletError::invalid("Unable to create a wallet session");
    // Recorded before anything is written, so a failure further down still leaves stopNow a path
    // to remove.
    launchFile_ = path;
    const std::string address = *origin_ + "/#" + secret_;
    // location.replace swaps the redirect page out of the browser's history, so going back does
    // not return to a file that may be gone.
    const std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta name=\"referrer\" "
                             "content=\"no-referrer\"><title>VeltraneX wallet</title></head><body><script>"
                             "location.replace(\"" + address + "\");</script></body></html>\n";
    std::size_t written = 0;
    // write may take only part of the text, so the loop continues from where it ended. An error or
    // a zero ends the loop, and the length check after the close turns that into an exception.
    while (written < html.size()) {
        const auto n = ::write(fd, html.data() + written, html.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (written != html.size()) throw WalletError::invalid("Unable to create a wallet session");
}

void WalletBridge::removeLaunchFile() {
    std::error_code ignored;
    // The file goes before its folder, because remove deletes a directory only when it is empty.
    // Errors are dropped, and cleared paths make a repeated call do nothing.
    if (!launchFile_.empty()) std::filesystem::remove(launchFile_, ignored);
    if (!launchDirectory_.empty()) std::filesystem::remove(launchDirectory_, ignored);
    launchFile_.clear();
    launchDirectory_.clear();
}

// ---- connection state ----

std::optional<WalletConnection> WalletBridge::current() const {
    // Both parts are needed; pageConnect sets them together, and they are cleared together.
    if (!account_ || !chainID_) return std::nullopt;
    if (*chainID_ == 0 || *chainID_ > static_cast<std::uint64_t>(INT64_MAX) || !isAddress(*account_)) return std::nullopt;
    // The address is lower-case from here on, which is why approve lowers its own argument before
    // comparing. The id is the current connectionID_, renewed by pageConnect when the account or
    // chain changes.
    return WalletConnection::make(asciiLowercased(*account_), *chainID_, connectionID_);
}

Task<std::optional<WalletConnection>> WalletBridge::currentConnection() {
    auto self = shared_from_this();
    auto work = [self]() -> Task<std::optional<WalletConnection>> { co_return self->current(); };
    auto task = isolated(std::move(work));
    co_return co_await std::move(task);
}

Task<int> WalletBridge::openConnections() {
    auto self = shared_from_this();
    auto work = [self]() -> Task<int> { co_return self->openConnections_; };
    auto task = isolated(std::move(work));
    co_return co_await std::move(task);
}

Task<void> WalletBridge::untilOpenConnections(int count) {
    auto self = shared_from_this();
    return until([self, count] { return self->openConnections_ == count; });
}

Task<void> WalletBridge::untilRequestPending() {
    auto self = shared_from_this();
    return until([self] { return self->pending_.has_value(); });
}

// Waits until a condition on the bridge's state holds. Conditions are tested again only in
// notifyWatchers, which runs when pending_ or openConnections_ changes; one that depends on other
// state would not be woken by its change.
Task<void> WalletBridge::until(std::function<bool()> holds) {
    auto self = shared_from_this();
    auto work = [self, holds = std::move(holds)]() -> Task<void> {
        // The test and the registration have no suspension between them, so a change cannot slip
        // in unnoticed.
        if (holds()) co_return;
        OneShot<Unit> done;
        self->watchers_.push_back(Watcher{holds, done});
        co_await done.wait();
    };
    auto task = isolated(std::move(work));
    co_await std::move(task);
}

void WalletBridge::notifyWatchers() {
    std::erase_if(watchers_, [](Watcher& watcher) {
        if (watcher.done.isCompleted()) return true;  // its waiter was cancelled
        if (!watcher.holds()) return false;
        watcher.done.complete(Unit{});
        return true;
    });
}

// Drops the wallet when its page has not been heard from for longer than the limit; exactly the
// limit still passes. Contact means a poll in requestView or a pageConnect. Callers that rely on
// the connection run this first instead of waiting for the watchdog's next round.
void WalletBridge::checkLiveness() {
    if (!account_ || !lastBrowserContact_) return;
    if (clock_->monotonicSeconds() - *lastBrowserContact_ <= livenessLimitSeconds) return;
    // connectionID_ stays, but with the account empty the next pageConnect sees a change and makes
    // a new one, so a returning page does not revive the old connection.
    account_.reset();
    chainID_.reset();
    if (pending_) finishPending(std::make_exception_ptr(WalletError::invalid("Wallet page disconnected")));
    send(WalletEvent{WalletEvent::Kind::disconnected, {}, {}, {}});
}

Task<void> WalletBridge::requireConnection(WalletConnection connection) {
    auto self = shared_from_this();
    auto work = [self, connection]() -> Task<void> {
        // Runs before current() is read, so a connection whose page has gone quiet does not pass
        // as present.
        self->checkLiveness();
        connection.requireCurrent(self->current());
        co_return;
    };
    auto task = isolated(std::move(work));
    co_await std::move(task);
}

// ---- pending request ----

void WalletBridge::finishPending(std::exception_ptr error) {
    // Needs a pending request; callers check. It is moved out and pending_ emptied before the
    // waiter is completed, so a caller that resumes can place its next request at once.
    auto pending = std::move(*pending_);
    pending_.reset();
    notifyWatchers();
    pending.timeout.cancel();
    pending.continuation.fail(error);
}

// The success counterpart, with the same order: the slot is free before the result is delivered.
void WalletBridge::finishPending(JSONValue value) {
    auto pending = std::move(*pending_);
    pending_.reset();
    notifyWatchers();
    pending.timeout.cancel();
    pending.continuation.complete(std::move(value));
}

void WalletBridge::cancelRequest(const boost::uuids::uuid& id, const std::string& reason) {
    // The id keeps a late timeout or cancellation of an earlier request from ending the one
    // pending now.
    if (pending_ && pending_->id == id) finishPending(std::make_exception_ptr(WalletError::invalid(reason)));
}

// Places the one pending request and waits for its end. The page fetches it through requestView
// and answers through pageResult; a timeout, a cancellation, a disconnect, an account or chain
// change and a stop end it with an error. It touches the bridge's state directly, so callers run
// it inside isolated work.
Task<JSONValue> WalletBridge::approve(JSONValue typedData, std::optional<WalletTransaction> transaction,
                                      std::string address, std::string summary,
                                      std::optional<std::uint64_t> expectedChainID,
                                      std::optional<WalletConnection> expectedConnection, bool automaticallyReview,
                                      std::optional<EVMDepositNetwork> network) {
    checkLiveness();
    const auto connection = current();
    // current() yields a lower-case address, so the given one is lowered too, and addresses that
    // differ only in letter case match.
    if (!connection || connection->address() != asciiLowercased(address) || !isAddress(address) || !origin_) {
        throw WalletError::invalid("Connect the signing wallet first");
    }
    if (expectedConnection) expectedConnection->requireCurrent(connection);
    // There is one slot: a second request is refused rather than queued, and the first one stays
    // untouched.
    if (pending_) throw WalletError::invalid("A wallet request is already awaiting approval");
    if (expectedChainID && (!chainID_ || *chainID_ != *expectedChainID)) throw WalletError::invalid("Wallet chain changed");
    const auto id = randomUUID();
    std::weak_ptr<WalletBridge> weak = weak_from_this();
    OneShot<JSONValue> continuation;
    // The slot gets a copy of the continuation while this coroutine waits on its own, so
    // finishPending can end the wait from elsewhere.
    pending_.emplace(Pending{id, asciiLowercased(address), std::move(typedData), std::move(transaction), std::move(summary),
                             *connection, automaticallyReview, std::move(network), continuation, TaskHandle()});
    notifyWatchers();
    // Spawned after the slot is filled, because its handle is stored there for finishPending to
    // cancel. It holds the bridge weakly, so a long approval limit does not extend the bridge's
    // life.
    pending_->timeout = TaskHandle::spawn(strand(), [weak, id, clock = clock_]() -> Task<void> {
        co_await clock->sleep(approvalTimeLimit);
        if (auto bridge = weak.lock()) bridge->cancelRequest(id, "Wallet approval timed out");
    });
    auto strand = this->strand();
    auto onCancel = [weak, id, strand](asio::cancellation_type) {
        // The cancellation may arrive outside the bridge's strand, so the state is touched only in
        // a posted step. Going through cancelRequest also empties the slot; ending the wait alone
        // would leave the bridge refusing new requests.
        asio::post(strand, [weak, id] {
            if (auto bridge = weak.lock()) bridge->cancelRequest(id, "Wallet request canceled");
        });
    };
    auto waiting = continuation.waitHandlingCancellation(std::move(onCancel));
    co_return co_await std::move(waiting);
}

Task<WalletSignature> WalletBridge::sign(JSONValue typedData, std::string address, std::string summary,
                                         std::optional<std::uint64_t> expectedChainID,
                                         std::optional<WalletConnection> expectedConnection, bool automaticallyReview) {
    auto self = shared_from_this();
    // The work hands back approve's task itself, so checks, placement and waiting all belong to
    // the isolated work.
    auto work = 
        [self, typedData = std::move(typedData), address = std::move(address), summary = std::move(summary),
         expectedChainID, expectedConnection, automaticallyReview]() mutable -> Task<JSONValue> {
            return self->approve(std::move(typedData), std::nullopt, std::move(address), std::move(summary),
                                 expectedChainID, std::move(expectedConnection), automaticallyReview, std::nullopt);
        };
    auto task = isolated(std::move(work));
    const JSONValue result = co_await std::move(task);
    const auto text = result.string();
    // A request without a transaction or a network ends in pageResult with a signature text or an
    // error, and this guards against another kind of JSON value before parsing.
    if (!text) throw WalletError::invalid("Wallet returned no signature");
    co_return WalletSignature::parse(*text);
}

Task<std::string> WalletBridge::sendTransaction(WalletTransaction transaction, WalletConnection connection,
                                                std::string summary, bool automaticallyReview) {
    // Checked before anything is placed, so a transaction for another account or chain is not
    // shown to the page.
    if (transaction.from() != connection.address() || transaction.chainID() != connection.chainID()) {
        throw WalletError::invalid("Transaction does not match the reviewed wallet and chain.");
    }
    auto self = shared_from_this();
    auto work = 
        [self, transaction = std::move(transaction), connection, summary = std::move(summary),
         automaticallyReview]() mutable -> Task<JSONValue> {
            // Copied before the call: the order in which arguments are evaluated is not fixed, and
            // the transaction is moved from in the same argument list.
            auto from = transaction.from();
            auto chain = transaction.chainID();
            return self->approve(JSONValue(), std::move(transaction), std::move(from), std::move(summary), chain,
                                 connection, automaticallyReview, std::nullopt);
        };
    auto task = isolated(std::move(work));
    const JSONValue result = co_await std::move(task);
    const auto text = result.string();
    if (!text) throw WalletError::invalid("Wallet returned no transaction hash");
    co_return WalletTransaction::requireHash(*text);
}

// Asks the wallet to change its chain and returns the new connection. The old one is spent
// afterwards, since a confirmed switch renews connectionID_; the caller goes on with the returned
// value.
Task<WalletConnection> WalletBridge::switchDepositNetwork(EVMDepositNetwork network, WalletConnection connection) {
    auto self = shared_from_this();
    // Asio's task results must be default-constructible; a connection is not, so it travels in an optional.
    auto work = [self, network = std::move(network), connection]() -> Task<std::optional<WalletConnection>> {
        self->checkLiveness();
        connection.requireCurrent(self->current());
        // Nothing to switch: the connection comes back unchanged and the page is not asked.
        if (connection.chainID() == network.chainID) co_return connection;
        std::string summary = "Switch to " + network.name + " to prepare your USDC deposit.\nWallet: " +
                              connection.address() +
                              "\nConfirm the network change in your wallet. Deposit authorization and the "
                              "transaction are reviewed separately.";
        const auto chain = network.chainID;
        // Called without a further isolated step, as this already runs inside one. The expected
        // chain is the one being left, since the switch has not happened yet.
        auto approval = self->approve(JSONValue(), std::nullopt, connection.address(), std::move(summary),
                                      connection.chainID(), connection, true, network);
        const JSONValue result = co_await std::move(approval);
        self->checkLiveness();
        // Read again because the page may have connected, disconnected or changed account between
        // the answer and this point.
        const auto now = self->current();
        // pageResult answers a confirmed switch with the text of the new connection id. The
        // connection must still have that id, the same address, the target chain and an id other
        // than the old one; a second account change in between gives yet another id and fails
        // here.
        if (!now || result.string() != std::optional<std::string_view>(uuidText(now->id())) ||
            now->address() != connection.address() || now->chainID() != chain || now->id() == connection.id()) {
            throw WalletError::invalid("Wallet changed while completing the network switch.");
        }
        co_return now;
    };
    auto task = isolated(std::move(work));
    auto switched = co_await std::move(task);
    // Filled on both normal returns of the work: one gives the connection passed in, the other has
    // just been checked.
    co_return std::move(*switched);
}

// ---- serving connections ----

void WalletBridge::acceptConnection(std::shared_ptr<Connection> connection) {
    std::weak_ptr<WalletBridge> weak = weak_from_this();
    // The task starts with a weak reference, so a connection accepted while the bridge is going
    // away ends here without an answer; handle() then holds the bridge while it serves.
    TaskHandle serving = TaskHandle::spawn(strand(), [weak, connection]() -> Task<void> {
        auto bridge = weak.lock();
        if (!bridge) co_return;
        auto serving = bridge->handle(connection);
        co_await std::move(serving);
    });
    // Kept so that stopping ends them: a connection left waiting for its peer would hold the bridge
    // past its stop, and past the end of the program's loop.
    std::erase_if(serving_, [](const TaskHandle& task) { return task.isFinished(); });
    serving_.push_back(std::move(serving));
}

Task<void> WalletBridge::handle(std::shared_ptr<Connection> connection) {
    boost::system::error_code ignored;
    // Over the limit the socket is closed without an answer and before the count goes up, so the
    // count covers admitted connections only.
    if (openConnections_ >= static_cast<int>(maximumConnections)) {
        connection->socket.close(ignored);
        co_return;
    }
    ++openConnections_;
    notifyWatchers();
    auto self = shared_from_this();
    // Failures and the time limit end in the catch below, so the socket is closed and the count
    // lowered after them too. Without that, failed requests would use up the connection limit.
    try {
        // The limit counts from admission and covers reading and answering alike.
        auto serve = [self, connection]() -> Task<void> { return self->answer(connection); };
        auto timedOut = [] { return WalletError::invalid("Wallet bridge request timed out"); };
        auto limited = withTimeout(*clock_, requestTimeLimit, std::move(serve), std::move(timedOut));
        co_await std::move(limited);
    } catch (const std::exception&) {
    }
    connection->socket.close(ignored);
    --openConnections_;
    notifyWatchers();
}

// Every read and write of a connection is a step that the connection's time limit always ends: the
// limit closes the socket, also when it passes between two steps (a peer dripping bytes).
Task<bool> WalletBridge::writeAnswer(std::shared_ptr<Connection> connection, std::vector<std::uint8_t> bytes) {
    // The handler refers to the bytes by reference; they are a parameter of this coroutine and so
    // live until the write has completed.
    auto writing = cancellableIO<void(boost::system::error_code, std::size_t)>(
        closing(connection),
        [&connection, &bytes](auto handler) { asio::async_write(connection->socket, asio::buffer(bytes), std::move(handler)); });
    const auto [error, written] = co_await std::move(writing);
    (void)written;
    co_return !error;
}

Task<void> WalletBridge::answer(std::shared_ptr<Connection> connection) {
    auto reading = readAndRoute(connection);
    auto answer = co_await std::move(reading);
    auto writing = writeAnswer(connection, std::move(answer));
    const bool written = co_await std::move(writing);
    if (!written) {
        // One more try with the invalid-request answer; how it ends does not matter.
        auto retrying = writeAnswer(connection, invalidRequest());
        co_await std::move(retrying);
    }
    boost::system::error_code ignored;
    // Ends the sending side first, which tells the client that the answer is complete; handle()
    // closes the socket afterwards.
    connection->socket.shutdown(tcp::socket::shutdown_send, ignored);
}

// Collects bytes until BridgeHTTPRequest::parse finds a whole request. An empty result means more
// is needed, an exception means the bytes are no valid request. The buffer is parsed from its
// start after each read, so it makes no difference how the peer splits the request.
Task<std::vector<std::uint8_t>> WalletBridge::readAndRoute(std::shared_ptr<Connection> connection) {
    std::vector<std::uint8_t> buffer;
    std::array<std::uint8_t, 32768> chunk{};
    while (true) {
        auto reading = cancellableIO<void(boost::system::error_code, std::size_t)>(
            closing(connection),
            [&connection, &chunk](auto handler) { connection->socket.async_read_some(asio::buffer(chunk), std::move(handler)); });
        const auto [error, received] = co_await std::move(reading);
        // End of stream is not an error at once: the collected bytes go through parse again, and
        // only an unfinished request is then refused.
        const bool complete = error == asio::error::eof;
        if (error && !complete) co_return invalidRequest();
        buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(received));
        try {
            const auto request = BridgeHTTPRequest::parse(buffer);
            if (!request) {
                if (complete) co_return invalidRequest();
                continue;
            }
            // route runs inside the try, so a body that is not JSON also becomes the
            // invalid-request answer.
            co_return route(*request);
        } catch (const std::exception&) {
            co_return invalidRequest();
        }
    }
}

// The checks run from general to specific: a running bridge, the Host, the bearer secret, the
// Origin, then method, content type and path. Everything after the secret check may read or change
// the wallet state, so new paths belong below it.
std::vector<std::uint8_t> WalletBridge::route(const BridgeHTTPRequest& request) {
    if (!origin_ || port_ == 0) return empty(403);
    const auto* host = request.header("host");
    // The Host must be the numeric address with the port; another name for this machine, such as
    // localhost, is refused.
    if (!host || *host != "127.0.0.1:" + std::to_string(port_)) return empty(403);
    // Served before the secret is asked for, because a browser opening an address sends no bearer
    // value.
    if (request.method == "GET" && request.path == "/") return bridgeResponse(200, "text/html; charset=utf-8", page_);
    const auto* authorization = request.header("authorization");
    if (!authorization || !sameSecret(*authorization, "Bearer " + secret_)) return empty(403);
    const auto* origin = request.header("origin");
    // Browsers leave Origin out of same-origin GET requests, so its absence is accepted here; a
    // POST has to carry it, as checked further down.
    if (origin && *origin != *origin_) return empty(403);
    if (request.method == "GET" && request.path == "/request") return requestView();
    if (request.method != "POST") return empty(403);
    if (!origin) return empty(403);
    const auto* contentType = request.header("content-type");
    // A prefix test, so that "application/json; charset=utf-8" passes.
    if (!contentType || !contentType->starts_with("application/json")) return empty(403);
    // Parsed before the path is looked at, so /disconnect needs a JSON body too, although its
    // content is not used.
    const auto body = JSONValue::parse(bodyText(request));  // a failure is the invalid-request answer
    if (request.path == "/connect") return pageConnect(body);
    if (request.path == "/disconnect") return pageDisconnect();
    if (request.path == "/result") return pageResult(body);
    return empty(404);
}

std::vector<std::uint8_t> WalletBridge::requestView() {
    // The page's polling doubles as its sign of life for checkLiveness, also when no request is
    // pending.
    lastBrowserContact_ = clock_->monotonicSeconds();
    if (!pending_) return bridgeResponse(200, "application/json", "null");
    // Reading does not use the request up: each poll returns the same id until pageResult or
    // another event ends it.
    const auto& p = *pending_;
    // The network is tested first, then the transaction; a request with neither is a signature
    // request. The fields that do not apply are sent as null.
    const char* kind = p.network ? "switchChain" : p.transaction ? "sendTransaction" : "signTypedData";
    const JSONValue view(JSONValue::Object{
        {"id", uuidText(p.id)},
        {"address", p.address},
        {"typedData", p.typedData},
        {"summary", p.summary},
        {"automaticallyReview", p.automaticallyReview},
        {"kind", kind},
        {"transaction", p.transaction ? p.transaction->json() : JSONValue()},
        {"network", p.network ? p.network->walletConfiguration() : JSONValue()},
        {"chainID", hexQuantity(p.connection.chainID())},
    });
    return bridgeResponse(200, "application/json", view.write());
}

std::vector<std::uint8_t> WalletBridge::pageConnect(const JSONValue& body) {
    if (body.kind() != JSONValue::Kind::object || body.object().empty()) return empty(400);
    const auto address = body["address"].string();
    if (!address || !isAddress(*address)) return empty(400);
    const auto chainText = body["chainID"].string();
    // The id must be hex text, so "0xa4b1" gives 42161, while "42161" or a JSON number is refused.
    // Zero and values above the signed 64-bit range are refused below.
    const auto chain = chainText ? hexChainID(*chainText) : std::nullopt;
    if (!chain || *chain < 1 || *chain > static_cast<std::uint64_t>(INT64_MAX)) return empty(400);
    const auto lowered = asciiLowercased(*address);
    // The same account and chain again, even in other letter case, keep the id and the pending
    // request. After a disconnect account_ is empty, so the same wallet then counts as new.
    if (!(account_ == lowered && chainID_ == *chain)) {
        connectionID_ = randomUUID();
        // The request was made for the previous account or chain, so it ends with an error rather
        // than being answered by the new one.
        if (pending_) finishPending(std::make_exception_ptr(WalletError::invalid("Wallet account or chain changed")));
    }
    account_ = lowered;
    chainID_ = *chain;
    const auto name = body["name"].string();
    walletName_ = name ? prefixCharacters(*name, 80) : "Browser wallet";
    lastBrowserContact_ = clock_->monotonicSeconds();
    // Sent on every successful connect, also when account and chain are the same, so a reader may
    // see the same connection more than once.
    if (events_) {
        send(WalletEvent{WalletEvent::Kind::connected, WalletConnection::make(lowered, *chain, connectionID_),
                         walletName_, {}});
    }
    return accepted();
}

std::vector<std::uint8_t> WalletBridge::pageDisconnect() {
    // The id is not renewed here; the empty account makes the next pageConnect do it.
    account_.reset();
    chainID_.reset();
    if (pending_) finishPending(std::make_exception_ptr(WalletError::invalid("Wallet disconnected")));
    send(WalletEvent{WalletEvent::Kind::disconnected, {}, {}, {}});
    return accepted();
}

std::vector<std::uint8_t> WalletBridge::pageResult(const JSONValue& body) {
    // A 409 leaves the pending request as it is. An answer with an old id or from another account
    // therefore does not end it, and the right answer can still follow.
    if (!pending_ || body.kind() != JSONValue::Kind::object) return empty(409);
    const auto id = body["id"].string();
    if (!id || *id != uuidText(pending_->id)) return empty(409);
    const auto address = body["address"].string();
    if (!address || asciiLowercased(*address) != pending_->address) return empty(409);
    if (!account_ || *account_ != pending_->address) return empty(409);
    const auto now = current();
    // Account and chain may have changed and changed back since the request was placed; the whole
    // connection is compared, not the address alone.
    if (!now || !(*now == pending_->connection)) return empty(409);

    // Copied out because finishPending empties pending_, which the branches below can no longer
    // read after it.
    const auto network = pending_->network;
    const bool isTransaction = pending_->transaction.has_value();
    const auto pendingAddress = pending_->address;
    // An error takes precedence over a result in the same body. Code 4001 is the user's refusal in
    // EIP-1193 and becomes WalletError::rejected, so callers can tell it from a failure.
    if (const auto error = body["error"].string()) {
        auto text = prefixCharacters(*error, 500);
        const auto code = body["errorCode"].int64();
        finishPending(std::make_exception_ptr(code == 4001 ? WalletError::rejected(std::move(text))
                                                           : WalletError::invalid(std::move(text))));
        return accepted();
    }
    if (network) {
        const auto chainText = body["chainID"].string();
        const auto chain = chainText ? hexChainID(*chainText) : std::nullopt;
        if (chain && *chain == network->chainID) {
            // The new chain and id are in place before finishPending resumes switchDepositNetwork,
            // which compares the id text it receives with the current connection.
            chainID_ = *chain;
            connectionID_ = randomUUID();
            const auto connection = WalletConnection::make(pendingAddress, *chain, connectionID_);
            send(WalletEvent{WalletEvent::Kind::connected, connection, walletName_, {}});
            finishPending(JSONValue(uuidText(connectionID_)));
        } else {
            // The chain the wallet is on is now unknown, so the connection is dropped rather than
            // kept with the old chain; the page has to connect again.
            account_.reset();
            chainID_.reset();
            connectionID_ = randomUUID();
            send(WalletEvent{WalletEvent::Kind::disconnected, {}, {}, {}});
            finishPending(std::make_exception_ptr(
                WalletError::invalid("Wallet did not confirm the requested deposit network.")));
        }
        return accepted();
    }
    if (isTransaction) {
        if (const auto hash = body["transactionHash"].string()) {
            try {
                // requireHash runs before finishPending is entered, so when it throws the request
                // is still pending and the handler can fail it. The caller gets the error, while
                // the page is told that its answer was taken.
                finishPending(JSONValue(WalletTransaction::requireHash(*hash)));
            } catch (...) {
                finishPending(std::current_exception());
            }
            return accepted();
        }
    } else if (const auto signature = body["signature"].string()) {
        // Parsed only to refuse a malformed text before the request is finished; sign() receives
        // the text itself and parses it again.
        try {
            (void)WalletSignature::parse(*signature);
            finishPending(JSONValue(*signature));
        } catch (...) {
            finishPending(std::current_exception());
        }
        return accepted();
    }
    // Neither an error nor the expected result was in the body. The request ends all the same, so
    // the caller does not wait for the time limit.
    finishPending(std::make_exception_ptr(WalletError::invalid("Wallet returned no result for the approved request")));
    return accepted();
}

} // namespace veltrane
