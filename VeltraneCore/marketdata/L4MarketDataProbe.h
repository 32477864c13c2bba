#pragma once

// Whether a provider profile's individual-order (L4) feed can be trusted for one market: the feed is
// opened twice, one connection after the other (each a round), every block is replayed through an L4
// engine of the round's own, and a connection stops as soon as it has seen a snapshot followed by at
// least `deltaBatches` delta blocks, one of which changed the book. The result is a report of counters,
// heights, the projected top of book, the engine's processing latency and the first failure of each
// round, with an overall verdict; the two rounds must prove two distinct connections. The probe never
// throws: every failure ends up in the report. It is the engine of the headless probe command.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/uuid/uuid.hpp>

#include "VeltraneCore/marketdata/L4ConnectionIssue.h"
#include "VeltraneCore/marketdata/L4MarketDataFeed.h"
#include "VeltraneCore/marketdata/MarketDataCredentialStoring.h"
#include "VeltraneCore/marketdata/MarketDataLatency.h"
#include "VeltraneCore/marketdata/MarketDataProfile.h"
#include "VeltraneCore/marketdata/MarketDataSource.h"
#include "VeltraneCore/marketdata/MarketKey.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/OrderBook.h"

namespace veltrane {

// Why a probe (or the probe command) did not pass. The case names are the report's texts.
class L4MarketDataProbeFailure final : public Error {
public:
    enum class Case {
        invalidArguments,       // options outside the accepted ranges, or an unusable command line
        unavailablePlatform,    // the platform cannot run the L4 feed
        invalidSettings,        // the stored profiles cannot be loaded or are invalid
        missingProfile,         // no usable profile for the network
        marketUnavailable,      // the catalog has no single market for the coin and family
        reportWriteFailed,      // writing the report failed
        credentialsUnavailable, // no token is stored for the profile
        keychainUnavailable,    // reading the token failed
        authenticationFailed,   // the provider refused the token
        permissionDenied,       // the provider refused access
        providerCapacity,       // the provider reported exhausted resources
        deadline,               // a connection did not complete in time
        streamEnded,            // the feed ended before the connection completed
        transportFailure,       // any transport failure and any error not otherwise recognised
        invalidBook,            // a refused or undecodable block, a round that did not pass, or no two connections
        qualityRejected,        // the engine refused a block for feed-quality reasons
        cancelled,              // the surrounding task was cancelled
    };

    explicit L4MarketDataProbeFailure(Case c);
    Case errorCase() const noexcept { return case_; }
    bool operator==(const L4MarketDataProbeFailure& other) const noexcept { return case_ == other.case_; }

private:
    Case case_;
};

std::string_view rawValue(L4MarketDataProbeFailure::Case failure) noexcept;
std::optional<L4MarketDataProbeFailure::Case> parseL4MarketDataProbeFailure(std::string_view text) noexcept;
JSONValue toJSON(L4MarketDataProbeFailure::Case failure);
L4MarketDataProbeFailure::Case fromJSON(const JSONValue& value, std::type_identity<L4MarketDataProbeFailure::Case>);

// ISO 8601 internet date-time in UTC with whole seconds ("2026-01-02T03:04:05Z") of a wall-clock time
// in milliseconds since 1970 (the fraction is dropped).
std::string internetDateTime(std::int64_t wallMilliseconds);

class L4MarketDataProbe {
public:
    using Failure = L4MarketDataProbeFailure::Case;

    static constexpr std::int64_t kMinimumDeltaBatches = 1;
    static constexpr std::int64_t kMaximumDeltaBatches = 10'000;
    static constexpr double kMinimumSeconds = 0.001;
    static constexpr double kMaximumSeconds = 60;
    static constexpr int kRounds = 2;

    struct Options {
        // Delta blocks that must follow the most recent snapshot (accepted: 1 to 10,000).
        std::int64_t deltaBatches = 2;
        // Deadline of one connection (accepted: finite, 0.001 to 60).
        double secondsPerConnection = 20;

        // Whether the probe accepts these options.
        bool acceptable() const noexcept;

        // Keys "deltaBatches" and "secondsPerConnection", both required; no range check.
        static Options fromJSON(const JSONValue& value);
        JSONValue toJSON() const;

        bool operator==(const Options&) const = default;
    };

    // Why the provider's decoder refused a wire diff (no raw wire values).
    struct WireFailure {
        std::string field;     // "oid", "user", "coin", "side", "price" or "size"
        std::string valueKind; // "empty", "zero", "negative" or "other"
        std::int64_t diffType = 0;
        bool matchesRequestedCoin = false;

        static WireFailure fromJSON(const JSONValue& value);
        JSONValue toJSON() const;

        bool operator==(const WireFailure&) const = default;
    };

    // What is known of the block that ended a round; every key is left out when absent.
    struct ValidationFailure {
        std::optional<L4BookFailureReason> reason;
        std::optional<std::uint64_t> previousHeight;
        std::optional<std::uint64_t> rejectedHeight;
        std::optional<std::int64_t> previousTime;
        std::optional<std::int64_t> rejectedTime;
        std::optional<bool> snapshot;
        std::optional<std::int64_t> changeCount;
        std::optional<WireFailure> wire;

        static ValidationFailure fromJSON(const JSONValue& value);
        JSONValue toJSON() const;

        bool operator==(const ValidationFailure&) const = default;
    };

    // One connection.
    struct Round {
        std::optional<boost::uuids::uuid> connectionID; // of the last prepared book; absent without one
        std::uint64_t snapshots = 0;
        std::uint64_t deltaBatches = 0;
        std::int64_t deltasSinceSnapshot = 0;
        std::int64_t changedDeltasSinceSnapshot = 0;
        std::uint64_t insertedOrders = 0;
        std::uint64_t updatedOrders = 0;
        std::uint64_t removedOrders = 0;
        std::optional<std::uint64_t> zeroRemainingUpdates; // always written by the probe
        std::optional<std::uint64_t> firstHeight;
        std::optional<std::uint64_t> lastHeight;
        std::int64_t orderCount = 0;
        std::int64_t priceLevelCount = 0;
        std::optional<OrderBook> projectedBook;
        std::optional<MarketDataLatency::Summary> processing;
        bool passed = false;
        std::optional<Failure> failure; // absent exactly when passed
        std::optional<ValidationFailure> validationFailure;

        static Round fromJSON(const JSONValue& value);
        JSONValue toJSON() const;

        bool operator==(const Round&) const = default;
    };

    struct Report {
        std::int64_t schemaVersion = 1;
        std::int64_t startedAt = 0;   // wall-clock milliseconds; written as an internet date-time
        std::int64_t completedAt = 0; // the same
        MarketKey market;
        MarketDataSourceDescriptor source;
        SourceCapabilities capabilities;
        Options options;
        std::vector<Round> rounds;
        bool passed = false;
        std::optional<Failure> failure; // absent exactly when passed

        JSONValue toJSON() const;

        bool operator==(const Report&) const = default;
    };

    // `clock` (the system clock when null) dates the report, times the connections' deadlines and the
    // engine's processing; the rounds' actors and engines run on `executor` (the shared network
    // runtime when absent).
    explicit L4MarketDataProbe(Options options, std::shared_ptr<Clock> clock = nullptr,
                               std::optional<boost::asio::any_io_executor> executor = std::nullopt);

    const Options& options() const noexcept { return options_; }

    // Probes `market` through the profile's feed with the profile's stored token. Never throws;
    // refused options make a report without rounds (no token read, no connection).
    Task<Report> run(MarketDataProfile profile, MarketKey market, std::shared_ptr<MarketDataCredentialStoring> credentials,
                     std::shared_ptr<L4MarketDataFeed> feed) const;

    // The failure an error stands for.
    static Failure classify(const std::exception_ptr& error) noexcept;

    // The verdict on the rounds of a run that made them all: none (passed) only for two passing rounds
    // whose connection identifiers are two distinct ones; invalidBook otherwise.
    static std::optional<Failure> verdict(const std::vector<Round>& rounds);

private:
    Options options_;
    std::shared_ptr<Clock> clock_;
    boost::asio::any_io_executor executor_;
};

} // namespace veltrane
