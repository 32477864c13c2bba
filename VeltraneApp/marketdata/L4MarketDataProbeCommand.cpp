/*
 * Runs a single probe of an L4 market data feed from command-line options and reports the result
 * as an indented JSON document and an exit status. run() parses the options into a CommandRun,
 * evaluate() works through profile, catalog, market and probe, and publish() writes the document
 * that results. A refused option list skips the evaluation but is still published as a document.
 * The coroutine steps share their state through the heap objects Evaluation and CommandRun, which
 * shared pointers keep alive across suspensions. The outside world comes in through Services, so a
 * caller can supply its own store, catalog, feed, clock or output.
 */
#include "VeltraneApp/marketdata/L4MarketDataProbeCommand.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <utility>


#include <google/protobuf/stubs/logging.h>
#include <grpc/support/log.h>

#include "VeltraneApp/platform/ApplicationIdentity.h"
#include "VeltraneApp/platform/AtomicFile.h"
#include "VeltraneApp/platform/FileSettingsStore.h"
#include "VeltraneApp/platform/KeyringWorker.h"
#include "VeltraneApp/platform/SecretServiceStore.h"
#include "VeltraneCore/l4/L4BookModel.h"
#include "VeltraneCore/l4/ProviderL4LogSink.h"
#include "VeltraneCore/marketdata/KeychainMarketDataCredentials.h"
#include "VeltraneCore/support/Actor.h"
#include "VeltraneCore/support/JSONFields.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/venue/HTTPTransport.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

namespace veltrane {

namespace {

// The stored profiles of a settings file that does not read: nothing can be loaded or saved.
class UnreadableProfileStore final : public MarketDataProfileStoring {
public:
    // Throwing here makes chooseProfile() report invalid settings; an empty snapshot would look
    // like a missing profile instead.
    Snapshot load() const override { throw MarketDataProfileError(MarketDataProfileError::Case::invalidStore); }
    void save(const Snapshot&) override { throw MarketDataProfileError(MarketDataProfileError::Case::notSaved); }
};

using Failure = L4MarketDataProbeCommand::Failure;

constexpr std::string_view kNetwork = "--probe-network";
constexpr std::string_view kCoin = "--probe-coin";
constexpr std::string_view kFamily = "--probe-family";
constexpr std::string_view kDeltas = "--probe-deltas";
constexpr std::string_view kSeconds = "--probe-seconds";
constexpr std::string_view kProfile = "--probe-profile";
constexpr std::string_view kOutput = "--probe-output";
// parse() accepts only names in this array, so a new option has to be added here as well as read
// there.
constexpr std::array kOptionNames = {kNetwork, kCoin, kFamily, kDeltas, kSeconds, kProfile, kOutput};

L4MarketDataProbeFailure refused() { return L4MarketDataProbeFailure(Failure::invalidArguments); }

// Unlike std::isdigit this does not depend on the locale and is defined for negative char values.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number over the whole text: an optional sign, digits with an optional fraction (at least one
// digit in all), an optional exponent. No hexadecimal form, no infinity or NaN, no white space.
std::optional<double> decimalNumber(std::string_view text) {
    std::size_t i = 0;
    // Moves `i` past a run of digits and returns how many there were, so the caller can tell an
    // empty run from a real one.
    const auto digits = [&] {
        std::size_t count = 0;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
            ++count;
        }
        return count;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t significant = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        significant += digits();
    }
    // The digits on both sides of the point are counted together: "5", "5." and ".5" go on, while
    // "." or a lone sign stops here.
    if (significant == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
        if (digits() == 0) return std::nullopt;
    }
    // Anything left over refuses the whole text: "20s" stops at the "s", with two of three
    // characters read.
    if (i != text.size()) return std::nullopt;
    return parseDouble(text);
}

void appendIndent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

// One member per line, nested values indented by two spaces per level; members in key order (the tree
// keeps them sorted). Leaves are written by the JSON writer, which refuses what JSON cannot carry.
void appendPretty(std::string& out, const JSONValue& value, int depth) {
    // `depth` is the level of the value itself. The opening bracket follows whatever the caller
    // has written on the line, so only the members and the closing bracket are indented: at depth
    // 1 members get four spaces and the bracket gets two. Empty objects and arrays stay on one
    // line.
    switch (value.kind()) {
    case JSONValue::Kind::object: {
        const auto members = value.object();
        if (members.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        for (std::size_t i = 0; i < members.size(); ++i) {
            appendIndent(out, depth + 1);
            // The throw leaves `out` half written. encode() builds into a local string, so the
            // partial text is dropped with it.
            if (!appendJSONString(out, members[i].first)) throw JSONError::unwritable("A key is not UTF-8");
            out += " : ";
            appendPretty(out, members[i].second, depth + 1);
            out += i + 1 < members.size() ? ",\n" : "\n";
        }
        appendIndent(out, depth);
        out += "}";
        return;
    }
    case JSONValue::Kind::array: {
        const auto elements = value.array();
        if (elements.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (std::size_t i = 0; i < elements.size(); ++i) {
            appendIndent(out, depth + 1);
            appendPretty(out, elements[i], depth + 1);
            out += i + 1 < elements.size() ? ",\n" : "\n";
        }
        appendIndent(out, depth);
        out += "]";
        return;
    }
    default: out += value.write(); return;
    }
}

void writeStandardOutput(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    // Flushed at once, so the document does not depend on how the process ends later.
    std::fflush(stdout);
}

MarketKey::Family familyOf(Market::Kind kind) {
    // Every kind other than spot counts as perp, including kinds added to the enumeration later.
    return kind == Market::Kind::spot ? MarketKey::Family::spot : MarketKey::Family::perp;
}

void discardGRPCLog(gpr_log_func_args*) {}

void discardProtobufLog(google::protobuf::LogLevel, const char*, int, const std::string&) {}

} // namespace

L4MarketDataProbeCommand::Arguments L4MarketDataProbeCommand::Arguments::parse(const std::vector<std::string>& arguments) {
    // A valid list is the mode flag followed by name and value pairs, so its size is odd: three
    // entries pass, two or four do not. The empty check comes first because front() needs an
    // element.
    if (arguments.empty() || arguments.front() != kModeFlag || arguments.size() % 2 == 0) throw refused();
    // The views point into `arguments` and are used only during this call; what outlives it is
    // copied or converted into `parsed`.
    std::map<std::string_view, std::string_view> values;
    for (std::size_t i = 1; i + 1 < arguments.size(); i += 2) {
        const std::string_view name = arguments[i];
        const std::string_view value = arguments[i + 1];
        bool known = false;
        for (const std::string_view option : kOptionNames) known = known || option == name;
        // emplace() reports false for a name already present, so a repeated option is refused
        // rather than the first or last one winning.
        if (!known || value.empty() || !values.emplace(name, value).second) throw refused();
    }
    const auto valueOf = [&](std::string_view name) -> std::optional<std::string_view> {
        const auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
    };

    Arguments parsed;
    const auto network = valueOf(kNetwork);
    // A missing network and an unknown one both end as nullopt. There is no default for it, unlike
    // the family, deltas and seconds below.
    const auto environment = network ? parseNetworkEnvironment(*network) : std::nullopt;
    if (!environment) throw refused();
    parsed.environment = *environment;

    const auto coin = valueOf(kCoin);
    if (!coin || !isValidL4Coin(*coin)) throw refused();
    parsed.coin = std::string(*coin);

    // The default applies only when the option is absent. A value that is given but does not parse
    // is refused and not replaced, and the same holds for the numbers below.
    const auto family = parseMarketKeyFamily(valueOf(kFamily).value_or("perp"));
    if (!family) throw refused();
    parsed.family = *family;

    const auto deltas = parseInt64(valueOf(kDeltas).value_or("2"));
    const auto seconds = decimalNumber(valueOf(kSeconds).value_or("20"));
    if (!deltas || !seconds) throw refused();
    // Written as a negated range so that a NaN would be refused too, since both comparisons are
    // false for it.
    if (!(*seconds >= kMinimumCommandSeconds && *seconds <= kMaximumCommandSeconds)) throw refused();
    parsed.options = L4MarketDataProbe::Options{*deltas, *seconds};
    // The bounds for the deltas are checked here by the options type itself; the range above
    // covers only the seconds.
    if (!parsed.options.acceptable()) throw refused();

    if (const auto profile = valueOf(kProfile)) {
        parsed.profileID = parseUUIDText(*profile);
        // An absent profile option leaves profileID empty, and chooseProfile() then takes the
        // network's profile. A malformed one must not fall back to that silently.
        if (!parsed.profileID) throw refused();
    }
    if (const auto output = valueOf(kOutput)) {
        // A path is handed to the system as a C string: a NUL byte would quietly name another file.
        if (output->find('\0') != std::string_view::npos) throw refused();
        std::error_code error;
        // Resolved against the working directory at parse time, so a later change of directory
        // does not move the file.
        parsed.output = std::filesystem::absolute(std::filesystem::path(std::string(*output)), error);
        if (error) throw refused();
    }
    return parsed;
}

JSONValue L4MarketDataProbeCommand::Output::toJSON() const {
    json::ObjectBuilder builder;
    builder.set("schemaVersion", JSONValue(schemaVersion)).set("generatedAt", JSONValue(internetDateTime(generatedAt)));
    builder.setOptional("bundleVersion", bundleVersion);
    builder.set("passed", JSONValue(passed));
    // Needs the qualification: inside this method the member toJSON hides the free function of the
    // same name.
    if (failure) builder.set("failure", veltrane::toJSON(*failure));
    if (report) builder.set("report", report->toJSON());
    return builder.build();
}

std::string L4MarketDataProbeCommand::encode(const Output& output) {
    std::string text;
    appendPretty(text, output.toJSON(), 0);
    return text;
}

L4MarketDataProbeCommand::Output L4MarketDataProbeCommand::output(std::optional<Failure> failure,
                                                                  std::optional<L4MarketDataProbe::Report> report,
                                                                  Clock& clock) {
    Output document;
    document.generatedAt = clock.wallMilliseconds();
    document.bundleVersion = applicationVersion();
    // Passing takes all three: no failure, a report, and a report that passed. It is worked out
    // before the report is moved into the document below.
    document.passed = !failure && report && report->passed;
    document.failure = failure;
    document.report = std::move(report);
    return document;
}

namespace {

// One evaluation's state, on the heap: coroutine frames stay small (Asio's frame allocator and GCC's
// inliner disagree about frames larger than a kilobyte), and every step reads and writes it here.
struct Evaluation {
    L4MarketDataProbeCommand::Arguments arguments;
    L4MarketDataProbeCommand::Services services;
    std::shared_ptr<Clock> clock;
    boost::asio::any_io_executor away;
    std::optional<MarketDataProfile> profile;
    std::vector<Market> markets;
    std::optional<MarketKey> market;
    std::optional<L4MarketDataProbe::Report> report;

    // The document of an evaluation that ended before there was a report, stamped with the time of
    // the failure.
    L4MarketDataProbeCommand::Output failed(Failure failure) const {
        return L4MarketDataProbeCommand::output(failure, std::nullopt, *clock);
    }

    // The platform, the stored profiles and the profile of the network.
    std::optional<Failure> chooseProfile() {
        if (!services.supported) return Failure::unavailablePlatform;
        MarketDataProfileStoring::Snapshot snapshot;
        try {
            snapshot = services.store->load();
            snapshot.validate();
        } catch (...) {
            // An exception while loading and an inconsistent snapshot give the same answer.
            return Failure::invalidSettings;
        }
        // A given profile must match both the id and the network. The right id on another network
        // therefore counts as missing, and the network's own profile is not used in its place.
        // `!profile` keeps the first match.
        if (arguments.profileID) {
            for (const MarketDataProfile& each : snapshot.profiles) {
                if (!profile && each.id == *arguments.profileID &&
                    each.configuration.environment() == arguments.environment) {
                    profile = each;
                }
            }
        } else {
            profile = snapshot.profile(arguments.environment);
        }
        if (!profile) return Failure::missingProfile;
        return std::nullopt;
    }

    // The one catalog market of the coin and family, and its key.
    std::optional<Failure> chooseMarket() {
        // Counts all matches instead of stopping at the first, because two markets with the same
        // coin and family are as unusable as none. The coin is compared exactly, letter case
        // included. `found` points into `markets`, which must not change until the key is made.
        const Market* found = nullptr;
        std::size_t count = 0;
        for (const Market& each : markets) {
            if (each.coin == arguments.coin && familyOf(each.kind) == arguments.family) {
                found = &each;
                ++count;
            }
        }
        if (count != 1) return Failure::marketUnavailable;
        try {
            // Building the key can throw; the exception is turned into a failure for the document
            // rather than leaving the coroutine.
            market.emplace(arguments.environment, familyOf(found->kind), found->perpDex(), found->assetID, found->coin);
        } catch (...) {
            return L4MarketDataProbe::classify(std::current_exception());
        }
        return std::nullopt;
    }
};

// The catalog is loaded away from the caller's thread.
Task<void> loadCatalog(std::shared_ptr<Evaluation> evaluation) {
    // The lambda holds its own shared pointer, so the evaluation outlives the work on the other
    // executor.
    auto loading = runOn(evaluation->away, [evaluation] {
        return evaluation->services.catalog(evaluation->arguments.environment);
    });
    evaluation->markets = co_await std::move(loading);
}

// So is the probe.
Task<void> probeMarket(std::shared_ptr<Evaluation> evaluation) {
    auto probing = runOn(evaluation->away, [evaluation] {
        const L4MarketDataProbe probe(evaluation->arguments.options, evaluation->clock, evaluation->away);
        // This inner coroutine captures nothing and takes what it needs as parameters, which are
        // kept in its frame. `probe` is a local of the outer lambda and is gone once that returns,
        // so a reference to it would dangle at the first suspension.
        return [](L4MarketDataProbe probe, std::shared_ptr<Evaluation> evaluation) -> Task<L4MarketDataProbe::Report> {
            // The profile and market are dereferenced unchecked. evaluateSteps() gets here only
            // after chooseProfile() and chooseMarket() have filled them; keep that order.
            auto running = probe.run(*evaluation->profile, *evaluation->market, evaluation->services.credentials,
                                     evaluation->services.feed(evaluation->profile->configuration));
            co_return co_await std::move(running);
        }(probe, evaluation);
    });
    evaluation->report.emplace(co_await std::move(probing));
}

Task<L4MarketDataProbeCommand::Output> evaluateSteps(std::shared_ptr<Evaluation> evaluation) {
    // The profile is chosen before the catalog is loaded, so bad settings are reported without
    // calling the catalog service.
    if (const auto failure = evaluation->chooseProfile()) co_return evaluation->failed(*failure);
    std::exception_ptr error;
    try {
        auto loading = loadCatalog(evaluation);
        co_await std::move(loading);
    } catch (...) {
        error = std::current_exception();
    }
    // Whatever the catalog load threw is mapped to one of the document's failures.
    if (error) co_return evaluation->failed(L4MarketDataProbe::classify(error));
    if (const auto failure = evaluation->chooseMarket()) co_return evaluation->failed(*failure);
    auto probing = probeMarket(evaluation);
    co_await std::move(probing);
    // Copied out first, because the next call moves the report and its arguments may be evaluated
    // in any order.
    const std::optional<Failure> failure = evaluation->report->failure;
    co_return L4MarketDataProbeCommand::output(failure, std::move(evaluation->report), *evaluation->clock);
}

// One run of the command, on the heap for the same reason.
struct CommandRun {
    // Empty when the options were refused. In that case run() has already filled `document`, so
    // one of the two is set before runSteps() begins, and publish() can rely on the document.
    std::optional<L4MarketDataProbeCommand::Arguments> parsed;
    L4MarketDataProbeCommand::Services services;
    std::shared_ptr<Clock> clock;
    std::function<void(std::string_view)> standardOutput;
    std::optional<L4MarketDataProbeCommand::Output> document;

    // Encodes the document, writes the file when one was asked for, then standard output.
    int publish() {
        L4MarketDataProbeCommand::Output& output = *document;
        std::optional<std::string> bytes;
        try {
            bytes = L4MarketDataProbeCommand::encode(output);
        } catch (const JSONError&) {
        }
        // With an output path the file has to be written before the document goes to standard
        // output, so standard output does not announce a result that the file lacks. Without a
        // path, or with refused options, the write is skipped. The file gets no trailing newline;
        // standard output does.
        if (bytes && (!parsed || !parsed->output || writeFileAtomically(*parsed->output, *bytes, 0644))) {
            standardOutput(*bytes + "\n");
            // The exit status follows `passed`, so a probe that ran and did not pass also gives 1.
            return output.passed ? 0 : 1;
        }
        // The document could not be made or kept: say so on standard output only.
        try {
            // The report is kept but the failure is replaced, which also turns `passed` to false,
            // even for a probe that succeeded. If this text cannot be encoded either, nothing is
            // printed and only the status of 1 remains.
            standardOutput(L4MarketDataProbeCommand::encode(L4MarketDataProbeCommand::output(
                               Failure::reportWriteFailed, std::move(output.report), *clock)) +
                           "\n");
        } catch (const JSONError&) {
        }
        return 1;
    }
};

Task<int> runSteps(std::shared_ptr<CommandRun> command) {
    // Skipped for refused options, whose document is ready to publish.
    if (command->parsed) {
        auto evaluating = L4MarketDataProbeCommand::evaluate(*command->parsed, command->services);
        command->document.emplace(co_await std::move(evaluating));
    }
    co_return command->publish();
}

} // namespace

Task<L4MarketDataProbeCommand::Output> L4MarketDataProbeCommand::evaluate(Arguments arguments, Services services) {
    auto evaluation = std::make_shared<Evaluation>();
    // The clock and the executor are read before `services` is moved away below. Absent ones fall
    // back to the system clock and the shared network runtime.
    evaluation->clock = services.clock ? services.clock : Clock::system();
    evaluation->away = services.probeExecutor ? *services.probeExecutor : NetworkRuntime::shared().executor();
    evaluation->arguments = std::move(arguments);
    evaluation->services = std::move(services);
    return evaluateSteps(std::move(evaluation));
}

Task<int> L4MarketDataProbeCommand::run(std::vector<std::string> arguments) {
    return run(std::move(arguments), processServices());
}

Task<int> L4MarketDataProbeCommand::run(std::vector<std::string> arguments, Services services) {
    auto command = std::make_shared<CommandRun>();
    // Defaults are settled here too before the move. command->services keeps its possibly empty
    // clock, for which evaluate() finds the same fallback.
    command->clock = services.clock ? services.clock : Clock::system();
    command->standardOutput = services.standardOutput ? services.standardOutput : writeStandardOutput;
    command->services = std::move(services);
    try {
        // Parsing happens in the call itself and not in the returned task. Only the refusal type
        // is caught; another exception goes straight to the caller.
        command->parsed = Arguments::parse(arguments);
    } catch (const L4MarketDataProbeFailure&) {
        // Refused: the document says so, and there is no file to write.
        command->document = output(Failure::invalidArguments, std::nullopt, *command->clock);
    }
    return runSteps(std::move(command));
}

L4MarketDataProbeCommand::Services L4MarketDataProbeCommand::processServices() {
    // The probe only reads: a damaged settings file stays where it is for the program to set aside, and
    // reads as invalid settings rather than as none.
    const auto settings =
        std::make_shared<FileSettingsStore>(FileSettingsStore::defaultPath(), FileSettingsStore::DamagedFile::leave);
    Services services;
    if (settings->damaged()) {
        services.store = std::make_shared<UnreadableProfileStore>();
    } else {
        services.store = std::make_shared<MarketDataProfileStore>(settings, MarketDataProfileStore::domains(*settings));
    }
    services.credentials = KeychainMarketDataCredentials::make(
        std::make_shared<SecretServiceStore>(),
        std::string(kApplicationIdentifier) + std::string(KeychainMarketDataCredentials::kServiceSuffix),
        keyringWorker());
    services.supported = true;
    // The lambda captures nothing, so the coroutine does not depend on the function object staying
    // alive. `api` stays in its frame until the catalog has arrived.
    services.catalog = [](NetworkEnvironment environment) -> Task<std::vector<Market>> {
        const std::shared_ptr<VeltraneAPI> api = VeltraneAPI::create(environment, HTTPTransport());
        auto loading = api->catalog();
        MarketCatalog catalog = co_await std::move(loading);
        // The move is needed: a member of a local is not moved implicitly and would be copied.
        co_return std::move(catalog.markets);
    };
    services.feed = [](const ProviderL4Configuration& configuration) -> std::shared_ptr<L4MarketDataFeed> {
        // Makes a new feed for each call, from the configuration of the chosen profile.
        return std::make_shared<ProviderMarketDataFeed>(configuration);
    };
    return services;
}

void L4MarketDataProbeCommand::silenceLibraryDiagnostics() {
    // The L4 stream's own routing first (once per process: it clears gRPC's tracing and verbosity
    // variables, which would print every call's metadata, and turns the tracers off), so that the
    // provider feed, which asks for it again, leaves what follows in place: nothing of gRPC's or
    // protobuf's goes to standard error in this mode, not even the lines that routing would print.
    ProviderL4LogSink::routeLibraryLogs();
    // gRPC and protobuf each keep one handler for the whole process and the last one set wins, so
    // these two calls must stay after the routing above.
    gpr_set_log_function(discardGRPCLog);
    google::protobuf::SetLogHandler(discardProtobufLog);
    SecretServiceStore::discardLibraryLogging();
}

} // namespace veltrane
