#include "VeltraneCore/l4/ProviderL4Client.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <absl/synchronization/mutex.h>
#include <grpc/grpc_security.h>
#include <grpc/support/string_util.h>
#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/resource_quota.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/channel_arguments.h>
#include <grpcpp/support/client_callback.h>
#include <grpcpp/support/slice.h>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>

#include "VeltraneCore/l4/ProviderL4BoundedDeserializer.h"
#include "VeltraneCore/l4/ProviderL4LogSink.h"
#include "VeltraneCore/l4/ProviderL4WireDecoder.h"
#include "VeltraneCore/l4/ProviderL4WireMapping.h"
#include "VeltraneCore/support/Cancellation.h"
#include "VeltraneCore/support/HostLookup.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/TLSClient.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "l4_stream.pb.h"

namespace veltrane {

namespace {

// The most header and trailer bytes a stream takes from the provider: a block over it ends the stream.
constexpr int kMetadataLimitBytes = 16 * 1024;
// The connection's memory beyond four of the stream's largest messages.
constexpr std::int64_t kQuotaLeewayBytes = 16 * 1024 * 1024;
// The most room a stream keeps for joining a message's slices between messages.
constexpr std::size_t kKeptJoinBytes = 1024 * 1024;

class StreamCall;

// Every call that exists, so that the program's end can cancel them and wait for them to go while the
// runtime their callbacks complete on still runs. A call whose reads are still outstanding when that
// runtime is destroyed would be answered by gRPC into freed memory.
struct LiveCalls {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<StreamCall*> calls;

    static LiveCalls& shared() {
        // Never destroyed: calls can go on gRPC's threads while the statics are torn down.
        static LiveCalls* live = new LiveCalls;
        return *live;
    }
};

// How far a call reads ahead of its stream's task: while the task decodes and hands on what it took,
// gRPC goes on reading into the call's queue, so a busy stream is taken a batch at a time (one wake of
// the task for everything read since the last) instead of one wake per message. The queue stops
// growing beyond these bounds until the task takes it; a message over them on its own is still read.
constexpr std::size_t kReadAheadMessages = 64;
constexpr std::size_t kReadAheadBytes = 1024 * 1024;

// One step of the call as the stream's task sees it: the messages read since the last step, in order,
// or (none left) the end with the call's status.
struct StreamEvent {
    std::vector<grpc::ByteBuffer> messages;
    grpc::Status status;
};

// The one gRPC call of a stream. gRPC runs its callbacks on its own threads; each of them only
// completes a OneShot, so the stream's task resumes on its own executor and gRPC's threads never wait
// for it. The call keeps itself alive until gRPC has reported its end (OnDone), whoever else lets go.
class StreamCall final : public grpc::ClientBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer> {
public:
    StreamCall(const std::shared_ptr<grpc::Channel>& channel, boost::asio::any_io_executor home,
               std::shared_ptr<Clock> clock)
        : stub_(channel), home_(std::move(home)), clock_(std::move(clock)), lastProgress_(clock_->monotonicSeconds()) {
        LiveCalls& live = LiveCalls::shared();
        std::lock_guard lock(live.mutex);
        live.calls.insert(this);
    }

    ~StreamCall() override {
        LiveCalls& live = LiveCalls::shared();
        {
            std::lock_guard lock(live.mutex);
            live.calls.erase(this);
        }
        live.changed.notify_all();
    }

    // `home` is where the call is let go of at its end: never on a gRPC thread, since destroying the
    // channel there would make gRPC join the very thread it runs on.
    static std::shared_ptr<StreamCall> start(const std::shared_ptr<grpc::Channel>& channel,
                                             boost::asio::any_io_executor home, std::shared_ptr<Clock> clock,
                                             const ProviderL4Credential& credential, grpc::ByteBuffer request) {
        auto call = std::make_shared<StreamCall>(channel, std::move(home), std::move(clock));
        call->context_.AddMetadata(std::string(ProviderL4Client::kTokenHeader), credential.metadataValue());
        // Fail at once when no connection can be made instead of waiting for one; no deadline.
        call->context_.set_wait_for_ready(false);
        call->request_ = std::move(request);
        call->stub_.PrepareBidiStreamingCall(&call->context_, std::string(ProviderL4Client::kMethodPath),
                                             grpc::StubOptions(), call.get());
        call->self_ = call;
        // Reads are started by the stream's task, outside gRPC's callbacks: the hold keeps gRPC from
        // ending the call (and freeing its state) under such a read until the task lets go.
        call->AddHold();
        // The one request, sent with the end of the client's half: a server-streaming call on the wire.
        call->StartWriteLast(&call->request_, grpc::WriteOptions());
        call->StartCall();
        return call;
    }

    // The next event: every message read since the last one, at once when there are some, else when the
    // next one arrives; the end only once every message read before it was taken. Reading resumes here
    // when the queue's bounds had paused it.
    OneShot<StreamEvent> next() {
        OneShot<StreamEvent> shot;
        std::optional<StreamEvent> ready;
        bool startReading = false;
        {
            std::lock_guard lock(mutex_);
            if (!queue_.empty()) {
                ready.emplace();
                ready->messages = std::exchange(queue_, {});
                queuedBytes_ = 0;
            } else if (finished_) {
                ready.emplace(StreamEvent{{}, status_});
            } else {
                pending_ = shot;
            }
            if (!finished_ && !reading_ && !readsOver_) {
                reading_ = true;
                startReading = true;
                // The provider's time starts now: while reading was paused, the wait was this side's.
                lastProgress_ = clock_->monotonicSeconds();
            }
        }
        if (startReading) {
            StartRead(&incoming_);
        }
        if (ready) {
            shot.complete(std::move(*ready));
        }
        return shot;
    }

    // Ends the call early; gRPC then reports the end as usual. Safe from any thread, also after the end.
    void cancel() { context_.TryCancel(); }

    // How long the call has been reading without a complete message, or none when it is not waiting on
    // the provider (reading paused for the stream's task, or the call over).
    std::optional<std::chrono::nanoseconds> idleFor() const {
        std::lock_guard lock(mutex_);
        if (!reading_ || readsOver_ || finished_) {
            return std::nullopt;
        }
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(clock_->monotonicSeconds() - lastProgress_));
    }

    // Ends the call because the provider sent nothing complete in time.
    void stall() {
        {
            std::lock_guard lock(mutex_);
            stalled_ = true;
        }
        cancel();
    }

    bool stalled() const {
        std::lock_guard lock(mutex_);
        return stalled_;
    }

    // No more reads will be started: gRPC may end the call once its operations are done. Once only.
    void release() {
        {
            std::lock_guard lock(mutex_);
            if (released_) {
                return;
            }
            released_ = true;
        }
        RemoveHold();
    }

    // Waits until gRPC has reported the end, also when the waiting task is being cancelled: the call's
    // connection is gone once this returns.
    Task<void> finished() {
        auto waiting = done_.waitHandlingCancellation([](boost::asio::cancellation_type) {});
        co_await std::move(waiting);
    }

    void OnReadDone(bool ok) override {
        if (!ok) {
            // The stream is over (the peer's status, a failure or a cancellation): OnDone follows with
            // the status once the hold is gone.
            {
                std::lock_guard lock(mutex_);
                reading_ = false;
                readsOver_ = true;
            }
            release();
            return;
        }
        std::optional<OneShot<StreamEvent>> shot;
        std::optional<StreamEvent> event;
        bool readOn = false;
        {
            std::lock_guard lock(mutex_);
            lastProgress_ = clock_->monotonicSeconds();
            queuedBytes_ += incoming_.Length();
            queue_.push_back(std::move(incoming_));
            incoming_.Clear();
            shot.swap(pending_);
            if (shot) {
                event.emplace();
                event->messages = std::exchange(queue_, {});
                queuedBytes_ = 0;
            }
            readOn = queue_.size() < kReadAheadMessages && queuedBytes_ < kReadAheadBytes;
            reading_ = readOn;
        }
        // The next read before the task is woken: it is under way while the task works.
        if (readOn) {
            StartRead(&incoming_);
        }
        if (shot) {
            shot->complete(std::move(*event));
        }
    }

    void OnDone(const grpc::Status& status) override {
        std::optional<OneShot<StreamEvent>> shot;
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
            status_ = status;
            shot.swap(pending_);
        }
        if (shot) {
            // Nothing is queued: a waiting task took every message before it waited.
            shot->complete(StreamEvent{{}, status});
        }
        // The last thing: the call's own reference goes on its home executor, and only then is the end
        // told, so a task that has seen the end holds the last reference and lets go of the call (and
        // its channel) itself, before it ends. Nothing of the call is left to a later handler that
        // could run while the process is already tearing down.
        boost::asio::post(home_, [keep = std::move(self_)]() mutable {
            OneShot<Unit> done = keep->done_;
            keep.reset();
            done.complete(Unit{});
        });
    }

private:
    // Declared first so that it goes last: the call (held by the context) must be gone before its
    // channel, whose callback queue the call still uses until it is destroyed.
    grpc::GenericStub stub_;
    grpc::ClientContext context_;
    grpc::ByteBuffer request_;
    grpc::ByteBuffer incoming_;
    mutable std::mutex mutex_;
    // Messages read and not yet taken by the task, and their bytes.
    std::vector<grpc::ByteBuffer> queue_;
    std::size_t queuedBytes_ = 0;
    // A read is outstanding; no read will succeed any more.
    bool reading_ = false;
    bool readsOver_ = false;
    bool finished_ = false;
    bool released_ = false;
    bool stalled_ = false;
    grpc::Status status_;
    std::optional<OneShot<StreamEvent>> pending_;
    OneShot<Unit> done_;
    boost::asio::any_io_executor home_;
    const std::shared_ptr<Clock> clock_;
    // When the call last read a complete message or began to wait for one (monotonic seconds).
    double lastProgress_;
    std::shared_ptr<StreamCall> self_;
};

// Ends the call when it waits longer than the idle limit for a complete message. It holds the call
// weakly: the stream's task decides its lifetime.
Task<void> watchReplies(std::weak_ptr<StreamCall> weak, std::shared_ptr<Clock> clock) {
    std::chrono::nanoseconds wait = ProviderL4Client::kReplyIdleLimit;
    for (;;) {
        auto sleeping = clock->sleep(wait);
        co_await std::move(sleeping);
        const std::shared_ptr<StreamCall> call = weak.lock();
        if (!call) {
            co_return;
        }
        const std::optional<std::chrono::nanoseconds> idle = call->idleFor();
        if (idle && *idle >= ProviderL4Client::kReplyIdleLimit) {
            call->stall();
            co_return;
        }
        wait = idle ? ProviderL4Client::kReplyIdleLimit - *idle : std::chrono::nanoseconds(ProviderL4Client::kReplyIdleLimit);
    }
}

// The file of trusted roots, chosen as the rest of the program's TLS chooses it (OpenSSL's default
// verify paths): SSL_CERT_FILE when it is set, else the system's default file. gRPC's own roots
// variable comes first, since a user who set it meant it for exactly this connection; because the
// roots are handed to gRPC explicitly, gRPC would otherwise never look at it. Read with
// secure_getenv, as OpenSSL does, so a privileged process never trusts its caller's choice.
std::string trustRootsFile() {
    if (const char* grpcFile = ::secure_getenv("GRPC_DEFAULT_SSL_ROOTS_FILE_PATH"); grpcFile && *grpcFile) {
        return grpcFile;
    }
    return systemRootsFilePath();
}

// The trusted roots, and the extra anchor when there is one. Empty when neither can be read, which
// leaves gRPC on its own default roots.
std::string trustRoots(const std::optional<std::string>& extraTrustAnchorPEM) {
    std::string roots;
    if (const std::string file = trustRootsFile(); !file.empty()) {
        std::ifstream in(file, std::ios::binary);
        if (in) {
            // Copied a buffer at a time, not a character at a time.
            std::ostringstream text;
            text << in.rdbuf();
            roots = std::move(text).str();
        }
    }
    if (extraTrustAnchorPEM) {
        if (!roots.empty() && roots.back() != '\n') {
            roots.push_back('\n');
        }
        roots += *extraTrustAnchorPEM;
    }
    return roots;
}

// gRPC parses the roots handed to a channel again for every connection (tens of milliseconds for a
// system's bundle); only its default root store is parsed once, for the process, on its first use.
// The connections whose roots are the ones that store holds take it; any other (an extra anchor, or a
// file or variable changed since) hands its own roots over as before. Either way the peer is verified
// against precisely the roots chosen for that connection.
struct DefaultRoots {
    std::mutex mutex;
    // What gRPC's default store holds, once a connection has taken it (gRPC fills it then).
    std::optional<std::string> held;

    static DefaultRoots& shared() {
        // Never destroyed: gRPC may ask while the statics are torn down.
        static DefaultRoots* roots = new DefaultRoots;
        return *roots;
    }
};

// gRPC fills its store from its own roots variable when that names a readable file, else from here:
// the roots this program chooses (which also read that variable first, so either way they agree).
grpc_ssl_roots_override_result serveDefaultRoots(char** pem) {
    const std::string roots = trustRoots(std::nullopt);
    DefaultRoots& shared = DefaultRoots::shared();
    {
        std::lock_guard lock(shared.mutex);
        shared.held = roots;
    }
    if (roots.empty()) {
        // gRPC's own default roots, as for a connection that hands over none.
        return GRPC_SSL_ROOTS_OVERRIDE_FAIL;
    }
    *pem = gpr_strdup(roots.c_str());
    return GRPC_SSL_ROOTS_OVERRIDE_OK;
}

// The roots to hand to a channel: empty for gRPC's default store, when that holds exactly them.
std::string channelRoots(const std::optional<std::string>& extraTrustAnchorPEM) {
    std::string roots = trustRoots(extraTrustAnchorPEM);
    constexpr const char* kGRPCRootsVariable = "GRPC_DEFAULT_SSL_ROOTS_FILE_PATH";
    if (::getenv(kGRPCRootsVariable) && !::secure_getenv(kGRPCRootsVariable)) {
        // A privileged process ignores the caller's variable, which gRPC's store would still read.
        return roots;
    }
    DefaultRoots& shared = DefaultRoots::shared();
    std::lock_guard lock(shared.mutex);
    if (!shared.held) {
        if (extraTrustAnchorPEM && !extraTrustAnchorPEM->empty()) {
            // The store would not hold the anchor: it is left to a connection it fits.
            return roots;
        }
        // This connection fills the store, with exactly these roots.
        shared.held = roots;
        return std::string();
    }
    return *shared.held == roots ? std::string() : roots;
}

// The host and port a call connects to: the configuration's, or the address given instead (tests'
// loopback), an IPv6 literal's brackets taken off.
std::pair<std::string, std::string> connectHostAndPort(const ProviderL4Configuration& configuration,
                                                       const ProviderL4ClientOptions& options) {
    if (!options.connectAddress) {
        return {configuration.host(), std::to_string(configuration.port())};
    }
    const std::string& address = *options.connectAddress;
    const std::size_t colon = address.rfind(':');
    const bool bracketed = !address.empty() && address.front() == '[';
    if (colon == std::string::npos || (bracketed && address.rfind(']') > colon)) {
        return {bracketed ? address.substr(1, address.size() - 2) : address, std::to_string(configuration.port())};
    }
    std::string host = address.substr(0, colon);
    if (bracketed && host.size() >= 2 && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    return {host, address.substr(colon + 1)};
}

// gRPC's target for the addresses the system's resolver gave, in the resolver's order (gRPC tries them
// in turn). One target holds one family: the IPv4 addresses when there are any, which every network
// that has them routes, else the IPv6 ones.
std::string addressTarget(const std::vector<std::string>& addresses, const std::string& port) {
    if (addresses.empty()) {
        throw HostLookupError("no address");
    }
    const auto isIPv6 = [](const std::string& address) { return address.find(':') != std::string::npos; };
    const bool ipv6 = std::all_of(addresses.begin(), addresses.end(), isIPv6);
    std::string target = ipv6 ? "ipv6:" : "ipv4:";
    bool first = true;
    for (const std::string& address : addresses) {
        if (isIPv6(address) != ipv6) {
            continue;
        }
        if (!first) {
            target += ",";
        }
        first = false;
        target += ipv6 ? "[" + address + "]:" + port : address + ":" + port;
    }
    return target;
}

// A channel to `target`, the looked-up addresses of the call's host.
std::shared_ptr<grpc::Channel> makeChannel(const ProviderL4Configuration& configuration,
                                           const ProviderL4ClientOptions& options, std::int64_t maximumMessageBytes,
                                           const std::string& target) {
    grpc::SslCredentialsOptions tls;
    tls.pem_root_certs = channelRoots(options.extraTrustAnchorPEM);
    grpc::ChannelArguments arguments;
    arguments.SetMaxReceiveMessageSize(static_cast<int>(maximumMessageBytes));
    arguments.SetInt(GRPC_ARG_MAX_METADATA_SIZE, kMetadataLimitBytes);
    // The memory the call's connection may hold (what it reads, and the header fields it parsed) has a
    // quota of its own: room for the largest message several times over, read-ahead and windows
    // besides. Past it gRPC ends the call, as for a header block that grows frame by frame.
    grpc::ResourceQuota quota("veltrane-l4-stream");
    quota.Resize(static_cast<std::size_t>(4 * maximumMessageBytes + kQuotaLeewayBytes));
    arguments.SetResourceQuota(quota);
    arguments.SetMaxSendMessageSize(
        static_cast<int>(std::max(ProviderL4Client::kSmallestRequestLimit, maximumMessageBytes)));
    // A connection of this call's own (not shared with other channels of the process), no retries and
    // no service configuration from DNS: the empty configuration applies.
    arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    arguments.SetInt(GRPC_ARG_ENABLE_RETRIES, 0);
    arguments.SetInt(GRPC_ARG_SERVICE_CONFIG_DISABLE_RESOLUTION, 1);
    arguments.SetServiceConfigJSON("{}");
    // Connects to addresses but still verifies, and names, the configuration's host.
    arguments.SetSslTargetNameOverride(configuration.host());
    arguments.SetString(GRPC_ARG_DEFAULT_AUTHORITY, configuration.authority());
    return grpc::CreateCustomChannel(target, grpc::SslCredentials(tls), arguments);
}

grpc::ByteBuffer encodeRequest(const std::string& coin) {
    L4BookUpdatesRequest request;
    request.add_coins(coin);
    std::string bytes;
    if (!request.SerializeToString(&bytes)) {
        throw ProviderL4StreamError::transportFailure();
    }
    grpc::Slice slice(bytes);
    return grpc::ByteBuffer(&slice, 1);
}

// Bounded, then decoded straight from the message's bytes: one slice as gRPC holds it, or its slices
// joined in `joined`, the stream's own buffer, which keeps its pages from one message to the next (a
// new block of a busy message's size for each would be fresh memory, faulted in page by page).
L4BookUpdate decodeMessage(const ProviderL4BoundedDeserializer& deserializer, ProviderL4WireDecoder& decoder,
                           grpc::ByteBuffer& buffer, std::string& joined, std::string_view coin,
                           std::int64_t maximumChanges) {
    deserializer.checkSize(buffer.Length());
    grpc::Slice slice;
    std::string_view bytes;
    if (buffer.TrySingleSlice(&slice).ok()) {
        bytes = std::string_view(reinterpret_cast<const char*>(slice.begin()), slice.size());
    } else {
        std::vector<grpc::Slice> slices;
        if (!buffer.Dump(&slices).ok()) {
            throw ProviderL4StreamError::transportFailure();
        }
        // The room of a big message (a snapshot) is not kept for the busy ones after it.
        if (joined.capacity() > kKeptJoinBytes) {
            joined = std::string();
        }
        joined.clear();
        joined.reserve(buffer.Length());
        for (const grpc::Slice& piece : slices) {
            joined.append(reinterpret_cast<const char*>(piece.begin()), piece.size());
        }
        bytes = joined;
    }
    buffer.Clear();
    return decoder.decode(bytes, coin, maximumChanges);
}

// gRPC's own words for its client-side limits; a provider's message only chooses among fixed texts.
bool mentions(const std::string& message, std::string_view words) { return message.find(words) != std::string::npos; }

ProviderL4StreamError fromStatus(grpc::StatusCode code, const std::string& message) {
    if (code == grpc::StatusCode::RESOURCE_EXHAUSTED) {
        if (mentions(message, "metadata size exceeds limit")) return ProviderL4StreamError::metadataTooLarge();
        if (mentions(message, "message larger than max")) return ProviderL4StreamError::messageTooLarge();
        if (mentions(message, "Buffers full")) return ProviderL4StreamError::replyTooLarge();
    }
    switch (code) {
    case grpc::StatusCode::OK: return ProviderL4StreamError::streamEnded();
    case grpc::StatusCode::UNAUTHENTICATED: return ProviderL4StreamError::authenticationFailed();
    case grpc::StatusCode::PERMISSION_DENIED: return ProviderL4StreamError::permissionDenied();
    case grpc::StatusCode::RESOURCE_EXHAUSTED: return ProviderL4StreamError::resourceExhausted();
    default: return ProviderL4StreamError::transportFailure();
    }
}

// What a stream throws for the error that ended it. Cancellation of the caller wins over everything;
// the consumer's own error goes out unchanged; the mapping's and the stream's errors stay as they are;
// anything else (a gRPC status, a TLS or connection failure) becomes one of the stream's cases, so no
// text of the peer or of gRPC leaves the client.
std::exception_ptr sanitizedError(std::exception_ptr failure, std::optional<grpc::StatusCode> endStatus,
                                  const std::string& endMessage, bool fromConsumer, bool cancelled, bool stalled) {
    if (cancelled || (failure && isCancellation(failure))) {
        return std::make_exception_ptr(CancellationError());
    }
    if (stalled && !failure) {
        return std::make_exception_ptr(ProviderL4StreamError::replyStalled());
    }
    if (failure) {
        if (fromConsumer) {
            return failure;
        }
        try {
            std::rethrow_exception(failure);
        } catch (const L4BookError&) {
            return failure;
        } catch (const ProviderL4DecodingFailure&) {
            return failure;
        } catch (const ProviderL4StreamError&) {
            return failure;
        } catch (...) {
            return std::make_exception_ptr(ProviderL4StreamError::transportFailure());
        }
    }
    if (endStatus) {
        return std::make_exception_ptr(fromStatus(*endStatus, endMessage));
    }
    return std::make_exception_ptr(ProviderL4StreamError::transportFailure());
}

} // namespace


bool ProviderL4Client::endEveryStream(std::chrono::milliseconds limit) {
    LiveCalls& live = LiveCalls::shared();
    std::unique_lock lock(live.mutex);
    // Under the lock, so that no call is destroyed while it is cancelled. The cancellation's callbacks
    // only post; the calls go on their home executors, which take this lock after it is let go.
    for (StreamCall* call : live.calls) {
        call->cancel();
    }
    return live.changed.wait_for(lock, limit, [&live] { return live.calls.empty(); });
}

ProviderL4Client::ProviderL4Client(ProviderL4Configuration configuration, ProviderL4ClientOptions options,
                                   std::shared_ptr<Clock> clock)
    : configuration_(std::move(configuration)), options_(std::move(options)),
      clock_(clock ? std::move(clock) : Clock::system()) {
    // Before gRPC starts: its tracing would print the token, and hostile input must not flood the log.
    ProviderL4LogSink::routeLibraryLogs();
    // Before the first channel, which may fill gRPC's default root store.
    static std::once_flag roots;
    std::call_once(roots, [] {
        grpc_set_ssl_roots_override_callback(&serveDefaultRoots);
        // gRPC's locks are absl's, and the system's absl is built with its lock-order check on: every
        // lock taken is looked up in a process-wide graph of lock orders under one global lock, and
        // checked there for a cycle when another is held (a debugging aid that aborts on one). A
        // stream's threads take gRPC's locks many times per message. Off for the process: it changes
        // nothing of what the locks do, nor anything of the connection, its limits or its checks.
        absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
    });
}

Task<void> ProviderL4Client::stream(std::string coin, ProviderL4Credential credential,
                                    std::int64_t maximumMessageBytes, std::int64_t maximumChanges,
                                    UpdateConsumer onUpdate) const {
    // One update at a time, in order: a batch is handed on update by update.
    BatchConsumer consumer = [onUpdate = std::move(onUpdate)](std::vector<L4BookUpdate> updates) -> Task<void> {
        for (L4BookUpdate& update : updates) {
            auto consumed = onUpdate(std::move(update));
            co_await std::move(consumed);
        }
    };
    auto streaming = streamBatches(std::move(coin), std::move(credential), maximumMessageBytes, maximumChanges,
                                   std::move(consumer));
    co_await std::move(streaming);
}

Task<void> ProviderL4Client::streamBatches(std::string coin, ProviderL4Credential credential,
                                           std::int64_t maximumMessageBytes, std::int64_t maximumChanges,
                                           BatchConsumer onBatch) const {
    if (maximumMessageBytes < 1 || maximumMessageBytes > kLargestMessageBytes || maximumChanges < 1 ||
        maximumChanges > kLargestChanges) {
        throw ProviderL4StreamError::invalidLimits();
    }
    if (!isValidL4Coin(coin)) {
        throw L4BookError::invalidPayload();
    }
    // Copies: the coroutine may outlive the client object that started it.
    const ProviderL4Configuration configuration = configuration_;
    const ProviderL4ClientOptions options = options_;
    const std::shared_ptr<Clock> clock = clock_;
    const ProviderL4BoundedDeserializer deserializer(static_cast<std::size_t>(maximumMessageBytes));

    const boost::asio::any_io_executor home = co_await boost::asio::this_coro::executor;
    std::exception_ptr failure;
    std::optional<grpc::StatusCode> endStatus;
    std::string endMessage;
    bool fromConsumer = false;
    std::shared_ptr<StreamCall> call;
    TaskHandle watchdog;
    try {
        // The host is looked up as every other host the program reaches is, by the system's resolver (the
        // hosts file and the name services the system is set up with): gRPC's own resolver asks DNS alone
        // and waits on it for a name the system already knows, before every call of a reconnect.
        const auto [host, port] = connectHostAndPort(configuration, options);
        auto looking = lookUpHostAddresses(host);
        const std::vector<std::string> addresses = co_await std::move(looking);
        call = StreamCall::start(makeChannel(configuration, options, maximumMessageBytes, addressTarget(addresses, port)),
                                 home, clock, credential, encodeRequest(coin));
        watchdog = TaskHandle::spawn(home, [weak = std::weak_ptr<StreamCall>(call), clock]() {
            return watchReplies(weak, clock);
        });
    } catch (...) {
        failure = std::current_exception();
    }
    // One decoder and one buffer for every read: they keep their room from one message to the next.
    ProviderL4WireDecoder decoder;
    std::string joined;
    while (call) {
        OneShot<StreamEvent> next = call->next();
        // A cancellation of the caller ends the call; its end then arrives as the next event.
        auto waiting = next.waitHandlingCancellation([call](boost::asio::cancellation_type) { call->cancel(); });
        auto event = co_await std::move(waiting);
        if (event.messages.empty()) {
            endStatus = event.status.error_code();
            endMessage = event.status.error_message();
            break;
        }
        const bool cancelled = co_await isCancelled();
        if (cancelled) {
            break;
        }
        // Every message of the batch in turn; the ones before a message that cannot be decoded are still
        // handed on, and the stream then ends with that message's failure.
        std::vector<L4BookUpdate> updates;
        updates.reserve(event.messages.size());
        for (grpc::ByteBuffer& message : event.messages) {
            try {
                updates.push_back(decodeMessage(deserializer, decoder, message, joined, coin, maximumChanges));
            } catch (...) {
                failure = std::current_exception();
                break;
            }
        }
        event.messages.clear();
        if (!updates.empty()) {
            try {
                // Named first: GCC 12 mishandles temporaries inside a co_await expression.
                auto consumed = onBatch(std::move(updates));
                co_await std::move(consumed);
            } catch (...) {
                failure = std::current_exception();
                fromConsumer = true;
            }
        }
        if (failure) {
            break;
        }
    }
    bool stalled = false;
    watchdog.cancel();
    if (call) {
        call->cancel();
        call->release();
        auto finished = call->finished();
        co_await std::move(finished);
        stalled = call->stalled();
        call.reset();
    }
    const bool cancelled = co_await isCancelled();
    if (!cancelled) {
        // The watchdog holds nothing of the call, but sleeps on the client's clock: it is gone before
        // the stream is.
        auto watched = watchdog.completion();
        co_await std::move(watched);
    }
    std::rethrow_exception(sanitizedError(failure, endStatus, endMessage, fromConsumer, cancelled, stalled));
}

} // namespace veltrane
