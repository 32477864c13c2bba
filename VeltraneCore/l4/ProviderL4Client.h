#pragma once

// The order-by-order (L4) stream of the market-data provider: one gRPC server-streaming call over TLS
// per `stream`, for one coin, with the provider token as the "x-token" request header. Every message is
// bounded in size before it is decoded, mapped to an L4BookUpdate and handed to the caller's consumer in
// order. While the consumer works, the call reads ahead at most 64 messages or 1 MiB (one larger
// message alone); everything read since the consumer last returned is handed on as one batch, so a busy
// stream wakes its task once per batch and a lone message is handed on as soon as it is read. The call
// never reconnects and keeps nothing between calls; it always ends by throwing.
//
// What a provider may make the call hold is bounded: headers and trailers to 16 KiB, a message to the
// stream's size limit, and everything the call's connection buffers (parsed header fields among it) to
// a memory quota of its own. Some of what gRPC buffers escapes every such bound (a header block whose
// value or integer never ends, a message prefix that claims gigabytes), so a watchdog also ends the call
// and its connection when, while the call is reading, no complete message comes for kReplyIdleLimit. gRPC stays behind this
// header: nothing that includes it sees a gRPC or protobuf type. The first client of the process routes
// gRPC's and protobuf's own logs through ProviderL4LogSink before gRPC starts.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VeltraneCore/l4/L4BookModel.h"
#include "VeltraneCore/l4/ProviderL4Configuration.h"
#include "VeltraneCore/l4/ProviderL4StreamError.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

// Settings of a client's connection. Shipped code uses the defaults: the configuration's host, resolved
// by DNS, verified against the system roots (the file GRPC_DEFAULT_SSL_ROOTS_FILE_PATH or SSL_CERT_FILE
// names when set, else the system's default file, as for every other TLS connection). Tests add the certificate of their own authority and send
// the connection to a loopback server; TLS still checks the configuration's host name either way.
struct ProviderL4ClientOptions {
    // One extra PEM certificate trusted beside the system roots. Verification itself cannot be turned off.
    std::optional<std::string> extraTrustAnchorPEM;
    // "host:port" to connect to instead of the configuration's host (tests' loopback); a name is looked
    // up as the configuration's host is, and the connection still verifies the configuration's host.
    std::optional<std::string> connectAddress;
};

class ProviderL4Client {
public:
    // Cancels every stream of the process and waits, at most `limit`, until each has ended and let go
    // of its call: for the program's end, before the runtime their tasks run on is destroyed, since
    // gRPC answers a call's outstanding read on its own threads. True when none is left.
    static bool endEveryStream(std::chrono::milliseconds limit);

    static constexpr std::int64_t kLargestMessageBytes = 134'217'728;  // 128 MiB
    static constexpr std::int64_t kLargestChanges = 2'000'000;
    // The request size limit is never below this.
    static constexpr std::int64_t kSmallestRequestLimit = 1'024;
    static constexpr std::string_view kMethodPath = "/veltrane.OrderBookStreaming/StreamL4BookUpdates";
    static constexpr std::string_view kTokenHeader = "x-token";
    // The longest a reading call waits for its next complete message (or its end). A healthy provider
    // sends a block far more often; the market data service gives a book up after 15 s anyway.
    static constexpr std::chrono::seconds kReplyIdleLimit{10};

    // Takes one update; may suspend (the stream waits for it) and may throw, which ends the stream with
    // that error. Called from the task that runs `stream`, never concurrently with itself.
    using UpdateConsumer = std::function<Task<void>(L4BookUpdate)>;
    // Takes the updates read since the last batch (at least one), in order; as UpdateConsumer otherwise.
    using BatchConsumer = std::function<Task<void>(std::vector<L4BookUpdate>)>;

    // `clock`: the time of the reply watchdog; the system clock when absent.
    explicit ProviderL4Client(ProviderL4Configuration configuration, ProviderL4ClientOptions options = {},
                              std::shared_ptr<Clock> clock = nullptr);

    const ProviderL4Configuration& configuration() const noexcept { return configuration_; }

    // Opens the stream of `coin` and feeds every update to `onUpdate` until the stream ends. Always
    // throws: ProviderL4StreamError invalidLimits (checked first) for `maximumMessageBytes` outside 1 to
    // 128 MiB or `maximumChanges` outside 1 to 2,000,000; L4BookError invalidPayload for a coin that is
    // empty, longer than 128 bytes or has surrounding white space (no connection is made in either case);
    // then, once the call ran, streamEnded for a clean end by the provider, the mapping's
    // ProviderL4DecodingFailure or L4BookError, the consumer's own error unchanged, CancellationError when
    // the calling task is cancelled (whatever else happened), replyStalled when the watchdog ended the
    // call, and the other ProviderL4StreamError cases.
    Task<void> stream(std::string coin, ProviderL4Credential credential, std::int64_t maximumMessageBytes,
                      std::int64_t maximumChanges, UpdateConsumer onUpdate) const;
    // The same stream, handed on a batch at a time. A message that cannot be decoded ends the stream
    // after the updates before it in its batch were handed on.
    Task<void> streamBatches(std::string coin, ProviderL4Credential credential, std::int64_t maximumMessageBytes,
                             std::int64_t maximumChanges, BatchConsumer onBatch) const;

private:
    ProviderL4Configuration configuration_;
    ProviderL4ClientOptions options_;
    std::shared_ptr<Clock> clock_;
};

} // namespace veltrane
