#pragma once

// The headless L4 probe as a command: "--l4-market-data-probe" and option/value pairs on the command
// line. It takes the provider profile and its token from the same settings and keyring items the
// application uses, finds the market in the venue's catalog, runs the L4 feed probe, writes one JSON
// document to an optional file and to standard output, and returns the exit status (0 only for a
// passed probe). It changes no settings and no secrets, writes nothing to standard error, and starts
// nothing that outlives it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/uuid/uuid.hpp>

#include "VeltraneCore/l4/ProviderL4Configuration.h"
#include "VeltraneCore/marketdata/L4MarketDataFeed.h"
#include "VeltraneCore/marketdata/L4MarketDataProbe.h"
#include "VeltraneCore/marketdata/MarketDataCredentialStoring.h"
#include "VeltraneCore/marketdata/MarketDataProfileStore.h"
#include "VeltraneCore/marketdata/MarketKey.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/Market.h"

namespace veltrane {

class L4MarketDataProbeCommand {
public:
    using Failure = L4MarketDataProbe::Failure;

    static constexpr std::string_view kModeFlag = "--l4-market-data-probe";
    // The narrower range of the command line's seconds per connection.
    static constexpr double kMinimumCommandSeconds = 1;
    static constexpr double kMaximumCommandSeconds = 60;

    // The parsed command line.
    struct Arguments {
        NetworkEnvironment environment = NetworkEnvironment::mainnet; // "--probe-network"
        std::string coin;                                             // "--probe-coin", unchanged
        MarketKey::Family family = MarketKey::Family::perp;           // "--probe-family" (perp)
        std::optional<boost::uuids::uuid> profileID;                  // "--probe-profile"
        L4MarketDataProbe::Options options;                           // "--probe-deltas" (2), "--probe-seconds" (20)
        std::optional<std::filesystem::path> output;                  // "--probe-output", made absolute

        // The list after the program path: the mode flag first, then option/value pairs, each option at
        // most once and every value non-empty. Every refusal throws L4MarketDataProbeFailure
        // invalidArguments (which rule refused is not told).
        static Arguments parse(const std::vector<std::string>& arguments);

        bool operator==(const Arguments&) const = default;
    };

    // The document that is written.
    struct Output {
        std::int64_t schemaVersion = 1;
        std::int64_t generatedAt = 0; // wall-clock milliseconds; written as an internet date-time
        std::optional<std::string> bundleVersion;
        bool passed = false; // no failure, and a report that passed
        std::optional<Failure> failure;
        std::optional<L4MarketDataProbe::Report> report;

        JSONValue toJSON() const;
    };

    // The venue's markets of a network; may be called from any thread.
    using Catalog = std::function<Task<std::vector<Market>>(NetworkEnvironment)>;
    // The provider feed of an endpoint; may be called from any thread.
    using FeedFactory = std::function<std::shared_ptr<L4MarketDataFeed>(const ProviderL4Configuration&)>;

    // What evaluation works with besides the arguments.
    struct Services {
        std::shared_ptr<MarketDataProfileStoring> store;
        std::shared_ptr<MarketDataCredentialStoring> credentials;
        bool supported = true; // whether the platform can run the L4 feed (always so on Linux)
        Catalog catalog;
        FeedFactory feed;
        // Dates the document and the report and times the probe (the system clock when null).
        std::shared_ptr<Clock> clock;
        // Where the probe runs, away from the caller (the shared network runtime when absent).
        std::optional<boost::asio::any_io_executor> probeExecutor;
        // Takes the bytes meant for standard output (the process's standard output when empty).
        std::function<void(std::string_view)> standardOutput;
    };

    // The process's arguments after the program path; returns the exit status. Runs on the main thread
    // with the application's stored settings, its keyring items, the venue's catalog and the
    // provider's feed.
    static Task<int> run(std::vector<std::string> arguments);
    // The same with the given services.
    static Task<int> run(std::vector<std::string> arguments, Services services);

    // Steps after parsing, stopping at the first failure: the stored profiles (invalidSettings), the
    // profile (missingProfile), the catalog (its errors classified), the one market of the coin and
    // family (marketUnavailable), its key (invalidBook), then the probe. Never throws.
    static Task<Output> evaluate(Arguments arguments, Services services);

    // Pretty-printed JSON: one member per line, nested values indented, keys sorted at every level, no
    // null. Throws JSONError when the document cannot be written (text that is not UTF-8, a number
    // that is not finite).
    static std::string encode(const Output& output);

    // The document of a failure or of a report, dated now.
    static Output output(std::optional<Failure> failure, std::optional<L4MarketDataProbe::Report> report, Clock& clock);

    // The command's services for this process: the settings file, the keyring, the venue's catalog over
    // HTTPS and the provider's feed.
    static Services processServices();

    // Prepares the process for the probe before anything else runs: gRPC's tracing and verbosity
    // variables are cleared before gRPC starts, and gRPC's, protobuf's and GLib's logging go nowhere, so
    // no library writes to standard error (nor can print a request's metadata, which carries the token).
    static void silenceLibraryDiagnostics();
};

} // namespace veltrane
