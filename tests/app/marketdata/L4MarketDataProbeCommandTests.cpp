// The headless probe command: its command line, the evaluation's failures before the probe, the
// document and its encoding, the report file, and a whole run against a loopback venue (HTTPS) and a
// loopback provider stream (gRPC over TLS) on the main thread.

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <boost/asio/any_io_executor.hpp>
#include <gtest/gtest.h>

#include "VeltraneApp/marketdata/L4MarketDataProbeCommand.h"
#include "VeltraneApp/platform/ApplicationIdentity.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneApp/platform/SecretServiceStore.h"
#include "VeltraneCore/marketdata/KeychainMarketDataCredentials.h"
#include "VeltraneCore/support/SecretStore.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/venue/VeltraneAPI.h"
#include "tests/l4/L4StreamTestMessages.h"
#include "tests/support/HTTPTestServer.h"
#include "tests/support/L4StreamTestServer.h"
#include "tests/support/PrivateSecretService.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestPaths.h"

namespace veltrane {
namespace {

using Command = L4MarketDataProbeCommand;
using Arguments = L4MarketDataProbeCommand::Arguments;
using Failure = L4MarketDataProbe::Failure;

// Exercises the headless market-data probe from argument parsing to exit status, partly in this
// process and partly in child processes. A test scripts the loopback provider through a
// CommandRig, stores a profile and token with select(), then calls evaluate() for the bare outcome
// or run() for the written document and the status. Both go through onMainThread(), which keeps
// the Qt event loop turning while the coroutine works. The rig's services hold a pointer back to
// the rig, so it must outlive them. Two tests start a separate program, because they depend on the
// environment a process begins with.
const ProviderL4Domains kCommandDomains{".main.l4provider.test", ".trial.l4provider.test"};
// Ends in the first of the two suffixes above, the one commandProfile() pairs with mainnet. The
// provider server is created for this same name, so the profile and the server must change
// together.
const std::string kCommandHost = "node7.main.l4provider.test";
const std::string kServiceName = "test.veltranex.market-data.quicknode";

// Runs a task on the Qt main thread, as the program's probe mode does, and returns its result.
template <class T>
T onMainThread(Task<T> task) {
    // Optional, so T needs no default constructor. The coroutine below writes to these three
    // locals by reference, which works because this function stays in the wait until the coroutine
    // reports that it is done.
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    const auto handle = TaskHandle::spawn(boost::asio::any_io_executor(MainExecutor::main()), [&]() -> Task<void> {
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            // An exception is carried out of the coroutine and rethrown after the wait, so the
            // calling test sees it as if the task had been an ordinary call.
            error = std::current_exception();
        }
        // Set after both the result and the error path, so a task that throws ends the wait at
        // once instead of running into the 30 second limit.
        done = true;
    });
    // qWaitFor processes Qt events between checks of the flag. A plain blocking wait would stall
    // the main thread, and the task scheduled on it could not advance.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

// An optional cannot hold void, so the task is wrapped in one that returns true and handed to the
// template above. The inner task is a parameter rather than a capture: parameters move into the
// coroutine's frame, while captures would stay in the temporary lambda object.
void onMainThread(Task<void> task) {
    onMainThread([](Task<void> inner) -> Task<bool> {
        co_await std::move(inner);
        co_return true;
    }(std::move(task)));
}

// Puts the mode flag in front, where the parser requires it. The refused list includes a line that
// has the flag last.
std::vector<std::string> line(std::vector<std::string> options) {
    options.insert(options.begin(), std::string(Command::kModeFlag));
    return options;
}

// Returns the failure case, or nullopt when the line is accepted. Any other exception type passes
// through and fails the test.
std::optional<Failure> parseFailure(const std::vector<std::string>& arguments) {
    try {
        Arguments::parse(arguments);
    } catch (const L4MarketDataProbeFailure& failure) {
        return failure.errorCase();
    }
    return std::nullopt;
}

// The host follows the environment, because each network has its own domain suffix. Each call
// draws a new random id, so two calls give two different profiles even for the same network.
MarketDataProfile commandProfile(NetworkEnvironment environment = NetworkEnvironment::mainnet) {
    const std::string host = environment == NetworkEnvironment::mainnet ? kCommandHost : "node7.trial.l4provider.test";
    return MarketDataProfile{randomUUID(), ProviderL4Configuration(environment, host, kCommandDomains)};
}

// A file that is absent or cannot be opened reads as an empty string, with no error. Binary mode
// keeps the bytes exact, which the comparisons with standard output and with the damaged settings
// rely on.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The blocks of one complete round: a snapshot and two deltas that change the book.
std::vector<L4BookUpdatesUpdate> completeRound() {
    using l4test::blockOf;
    // Block numbers rise by one and times by 100 ms. Two deltas are enough because the command's
    // default asks for 2. The prices do not cross: 99 and 100 on one side, 101 and 102 on the side
    // marked "A".
    return {blockOf(10, 1'700'000'000'000, true, {{.oid = 1, .px = "100"}, {.oid = 2, .side = "A", .px = "101"}}),
            blockOf(11, 1'700'000'000'100, false, {{.oid = 3, .px = "99"}}),
            blockOf(12, 1'700'000'000'200, false, {{.oid = 4, .side = "A", .px = "102"}})};
}

// A venue (HTTPS, serving the catalog), a provider (gRPC over TLS, serving `reply` to every call),
// stored profiles and tokens, and the command's services over them.
struct CommandRig {
    // 1'700'000'000'000 ms is 2023-11-14T22:13:20Z, the generatedAt that the refused-arguments
    // test expects.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000, 10.0);
    std::shared_ptr<InMemorySettingsStore> settings = std::make_shared<InMemorySettingsStore>();
    std::shared_ptr<MarketDataProfileStore> store = std::make_shared<MarketDataProfileStore>(settings, kCommandDomains);
    // Must stay declared before credentials: members are initialised in declaration order, and
    // credentials is built from this one.
    std::shared_ptr<SecretStore> secrets;
    std::shared_ptr<KeychainMarketDataCredentials> credentials;
    test::HTTPTestServer venue{test::HTTPTestServer::Options{test::TestCertificateAuthority::shared().issue({"localhost"})}};
    std::unique_ptr<test::L4StreamTestServer> provider;
    MarketDataProfile profile = commandProfile();
    std::string standardOutput;

    // A null secretStore means an in-memory store; the leak test passes the real Secret Service
    // instead. The credentials are built from the member, since the parameter may already have
    // been moved from.
    explicit CommandRig(test::L4StreamReply reply = {}, std::shared_ptr<SecretStore> secretStore = nullptr)
        : secrets(secretStore ? std::move(secretStore) : std::make_shared<InMemorySecretStore>()),
          credentials(KeychainMarketDataCredentials::make(secrets, kServiceName)),
          provider(std::make_unique<test::L4StreamTestServer>(kCommandHost, std::move(reply))) {
        // Each reply is keyed by the exact request body. For example, the body {"type":"perpDexs"}
        // is answered with the fixture venue/perpDexs.json.
        for (const auto& [type, file] : {std::pair{"metaAndAssetCtxs", "metaAndAssetCtxs.json"},
                                         std::pair{"spotMetaAndAssetCtxs", "spotMetaAndAssetCtxs.json"},
                                         std::pair{"perpDexs", "perpDexs.json"},
                                         std::pair{"allPerpMetas", "allPerpMetas.json"}}) {
            venue.script(std::string(R"({"type":")") + type + R"("})",
                         test::HTTPTestReply::json(test::readFixture(std::string("venue/") + file)));
        }
    }

    // Loads, extends and saves the stored snapshot, so profiles from earlier calls remain. The
    // selection is kept per environment: choosing a testnet profile leaves mainnet without one.
    // Nothing checks for duplicates, so call it once per profile.
    void select(const MarketDataProfile& chosen, const std::string& token = "provider-token") {
        MarketDataProfileStore::Snapshot snapshot = store->load();
        snapshot.profiles.push_back(chosen);
        snapshot.selected[chosen.configuration.environment()] = chosen.id;
        store->save(snapshot);
        onMainThread(credentials->save(token, chosen));
    }

    // Builds a fresh set on each call, so a test can alter its copy, such as clearing supported or
    // standardOutput, without affecting later calls. The feed and output callbacks capture this
    // rig.
    Command::Services services() {
        Command::Services services;
        services.store = store;
        services.credentials = credentials;
        // The address and certificate are captured by value, so this callback, unlike the two
        // below, does not refer to the rig.
        services.catalog = [url = venue.url(""), anchor = test::TestCertificateAuthority::shared().certificatePEM()](
                               NetworkEnvironment environment) -> Task<std::vector<Market>> {
            HTTPTransportOptions options;
            options.extraTrustAnchorPEM = anchor;
            const auto api = VeltraneAPI::create(environment, HTTPTransport(options), VeltraneAPI::Options{url, nullptr});
            auto loading = api->catalog();
            MarketCatalog catalog = co_await std::move(loading);
            // The markets are a member of a local, which the language does not move implicitly on
            // return; without std::move the vector would be copied.
            co_return std::move(catalog.markets);
        };
        // The configuration still names the provider's test host, while the options supply the
        // loopback server's address and its certificate as trust anchor.
        services.feed = [this](const ProviderL4Configuration& configuration) -> std::shared_ptr<L4MarketDataFeed> {
            return std::make_shared<ProviderMarketDataFeed>(
                configuration, ProviderL4ClientOptions{provider->trustAnchorPEM(), provider->address()}, clock);
        };
        services.clock = clock;
        // Appends, so the text of several runs on one rig would run together. The tests that read
        // it make one run per rig.
        services.standardOutput = [this](std::string_view bytes) { standardOutput.append(bytes); };
        return services;
    }

    // Stops at the outcome and writes nothing, for tests that only need the failure case. run()
    // starts from raw strings, so it covers parsing, output and exit status too.
    Command::Output evaluate(Arguments arguments) { return onMainThread(Command::evaluate(std::move(arguments), services())); }
    int run(std::vector<std::string> arguments) { return onMainThread(Command::run(std::move(arguments), services())); }
};

// Goes through the real parser, so the fields not given here hold the command's own defaults.
Arguments argumentsFor(std::string coin = "BTC", MarketKey::Family family = MarketKey::Family::perp) {
    return Arguments::parse(line({"--probe-network", "mainnet", "--probe-coin", std::move(coin), "--probe-family",
                                  family == MarketKey::Family::perp ? "perp" : "spot"}));
}

TEST(L4MarketDataProbeCommand, UnusableCommandLinesAreRefused) {
    const std::vector<std::string> valid{"--probe-network", "mainnet", "--probe-coin", "BTC"};
    // Appends to a line that is valid by itself, so the added option is the only possible reason
    // for refusal. Adding --probe-network again therefore shows that a repeated option is refused.
    const auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> options = valid;
        options.insert(options.end(), extra.begin(), extra.end());
        return line(options);
    };
    // Several entries sit just past a limit: 129 characters of coin where 128 pass, 60.5 seconds
    // where 60 pass. 0x1p4 equals 16, inside the range, so only its hexadecimal form can refuse
    // it. The output path is built with an explicit length of 12 to keep its embedded NUL; without
    // it the string would end at "report" and be a usable name.
    const std::vector<std::vector<std::string>> refused{
        {},
        {"--other"},
        {"--probe-network", "mainnet", std::string(Command::kModeFlag)},
        line({"--probe-network"}),
        line({"--probe-coin", "BTC"}),
        line({"--probe-network", "mainnet"}),
        with({"--probe-network", "testnet"}),
        with({"--probe-colour", "red"}),
        with({"--probe-family", ""}),
        with({"--probe-family", "SPOT"}),
        line({"--probe-network", "Mainnet", "--probe-coin", "BTC"}),
        with({"--probe-seconds", "0.5"}),
        with({"--probe-seconds", "60.5"}),
        with({"--probe-seconds", "0x1p4"}),
        with({"--probe-seconds", "inf"}),
        with({"--probe-seconds", "nan"}),
        with({"--probe-seconds", "5s"}),
        with({"--probe-seconds", " 5"}),
        with({"--probe-deltas", "2.0"}),
        with({"--probe-deltas", "10001"}),
        with({"--probe-deltas", "0"}),
        with({"--probe-profile", "not-a-uuid"}),
        with({"--probe-output", std::string("report\0.json", 12)}),
        line({"--probe-network", "mainnet", "--probe-coin", std::string(129, 'A')}),
        line({"--probe-network", "mainnet", "--probe-coin", "BTC "}),
        line({"--probe-network", "mainnet", "--probe-coin", "\nBTC"}),
        line({"--probe-network", "mainnet", "--probe-coin", "BT\xff"}),
    };
    for (const auto& arguments : refused) {
        std::string shown;
        // Each argument is cut to 20 characters, which keeps the 129-character coin from flooding
        // the failure message.
        for (const auto& argument : arguments) shown += "[" + argument.substr(0, 20) + "]";
        EXPECT_EQ(parseFailure(arguments), Failure::invalidArguments) << shown;
    }
}

TEST(L4MarketDataProbeCommand, AcceptedCommandLinesAndTheirDefaults) {
    const Arguments defaults = Arguments::parse(line({"--probe-network", "testnet", "--probe-coin", "BTC"}));
    EXPECT_EQ(defaults.environment, NetworkEnvironment::testnet);
    EXPECT_EQ(defaults.coin, "BTC");
    EXPECT_EQ(defaults.family, MarketKey::Family::perp);
    // The first number is the count of deltas, the second the seconds per connection.
    EXPECT_EQ(defaults.options, (L4MarketDataProbe::Options{2, 20}));
    EXPECT_EQ(defaults.profileID, std::nullopt);
    EXPECT_EQ(defaults.output, std::nullopt);

    const boost::uuids::uuid id = randomUUID();
    // The options come in a different order from the other tests, the delta count has a plus sign,
    // and the coin has exactly 128 characters, the longest accepted.
    const Arguments full = Arguments::parse(line({"--probe-output", "report.json", "--probe-deltas", "+3", "--probe-seconds",
                                                  "2.5", "--probe-family", "spot", "--probe-profile", uuidText(id),
                                                  "--probe-coin", std::string(128, 'x'), "--probe-network", "mainnet"}));
    EXPECT_EQ(full.options, (L4MarketDataProbe::Options{3, 2.5}));
    EXPECT_EQ(full.family, MarketKey::Family::spot);
    EXPECT_EQ(full.profileID, id);
    // A relative output path is resolved against the working directory during parsing.
    EXPECT_EQ(full.output, std::filesystem::current_path() / "report.json");
    // A value that looks like an option is a value; decimal forms of the seconds.
    EXPECT_EQ(Arguments::parse(line({"--probe-network", "mainnet", "--probe-coin", "--probe-family"})).coin,
              "--probe-family");
    // Both limits, 1 and 60, are inclusive. "+.5e1" is 0.5 times 10, so 5, and "6." needs no digit
    // after the point.
    for (const auto& [text, seconds] : {std::pair{"1", 1.0}, std::pair{"60", 60.0}, std::pair{"1e1", 10.0},
                                        std::pair{"+.5e1", 5.0}, std::pair{"6.", 6.0}}) {
        EXPECT_EQ(Arguments::parse(line({"--probe-network", "mainnet", "--probe-coin", "BTC", "--probe-seconds", text}))
                      .options.secondsPerConnection,
                  seconds)
            << text;
    }
}

// The steps share one rig and build on each other: each leaves the earlier stages in order so that
// the next stage is the one to fail. Reordering them changes which failure is reached.
TEST(L4MarketDataProbeCommand, FailuresBeforeTheProbe) {
    CommandRig rig;
    // Nothing stored: no profile for the network.
    EXPECT_EQ(rig.evaluate(argumentsFor()).failure, Failure::missingProfile);

    // A profile of the other network, asked for by its id.
    const MarketDataProfile testnet = commandProfile(NetworkEnvironment::testnet);
    rig.select(testnet);
    Arguments byID = argumentsFor();
    // The arguments still name mainnet. The id does exist in the store, so this shows that a
    // profile is refused when its network differs from the one requested.
    byID.profileID = testnet.id;
    EXPECT_EQ(rig.evaluate(byID).failure, Failure::missingProfile);

    // From here mainnet has a selected profile and a token, so the following failures come from
    // later stages than the profile lookup.
    rig.select(rig.profile);
    // A coin that names only a spot market, asked for as a perpetual.
    EXPECT_EQ(rig.evaluate(argumentsFor("PURR/USDC")).failure, Failure::marketUnavailable);
    EXPECT_EQ(rig.evaluate(argumentsFor("DOGE")).failure, Failure::marketUnavailable);

    Command::Services unsupported = rig.services();
    // Changes only this copy. The profile and coin are usable, which leaves the platform flag as
    // the cause of the failure.
    unsupported.supported = false;
    EXPECT_EQ(onMainThread(Command::evaluate(argumentsFor(), unsupported)).failure, Failure::unavailablePlatform);

    // The venue fails the catalog: a transport failure.
    rig.venue.script(R"({"type":"metaAndAssetCtxs"})", test::HTTPTestReply::json("{}", 500));
    // The coin is the default BTC and the profile is in place, so the status 500 for one of the
    // catalog requests is what fails. No probe ran, hence no report.
    const Command::Output failed = rig.evaluate(argumentsFor());
    EXPECT_EQ(failed.failure, Failure::transportFailure);
    EXPECT_FALSE(failed.passed);
    EXPECT_FALSE(failed.report.has_value());

    // A damaged document: invalid settings.
    rig.settings->setString(MarketDataProfileStore::kSettingsKey, "{\"version\":1,");
    // The venue is still set to answer 500, yet the settings failure is the one reported: the
    // stored profiles are read before the catalog is requested.
    EXPECT_EQ(rig.evaluate(argumentsFor()).failure, Failure::invalidSettings);
}

// The program's probe mode over a settings file that is not JSON: invalid settings (not a missing
// profile), and the file stays as it was for the workstation to set aside.
TEST(L4MarketDataProbeCommand, TheProgramReportsADamagedSettingsFileAsInvalidSettingsAndLeavesIt) {
    // This test runs the built program itself, so the environment must give its path; without it
    // the test fails rather than being skipped.
    const QByteArray executable = qgetenv("VT_VELTRANEX");
    ASSERT_FALSE(executable.isEmpty()) << "VT_VELTRANEX names the veltranex program";
    // A random name keeps parallel or repeated runs from sharing a folder.
    const auto config = std::filesystem::temp_directory_path() / ("vt-probe-config-" + uuidText(randomUUID()));
    const auto settings = config / "VeltraneX" / "settings.json";
    std::filesystem::create_directories(settings.parent_path());
    const std::string damaged = "{\"marketDataProfiles.v1\": \"{\\\"version\\\": 1";
    std::ofstream(settings, std::ios::binary) << damaged;
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points the child at the temporary settings, so it neither reads nor touches those of the
    // user running the tests.
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(config.string()));
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    probe.setProcessEnvironment(environment);
    probe.start(QString::fromLocal8Bit(executable),
                {QString::fromUtf8(Command::kModeFlag.data(), static_cast<qsizetype>(Command::kModeFlag.size())),
                 "--probe-network", "mainnet", "--probe-coin", "BTC"});
    ASSERT_TRUE(probe.waitForFinished(60000));
    const std::string out = probe.readAllStandardOutput().toStdString();
    // The file and the folder listing are collected before the folder is deleted, and the
    // expectations come after, so a failed expectation does not leave the folder behind.
    const std::string left = readFile(settings);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(settings.parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    std::filesystem::remove_all(config);
    EXPECT_EQ(probe.exitCode(), 1) << out;
    EXPECT_NE(out.find("\"invalidSettings\""), std::string::npos) << out;
    EXPECT_EQ(out.find("missingProfile"), std::string::npos) << out;
    EXPECT_EQ(left, damaged);
    // The folder must hold this one name: the probe may not rename the damaged file or put a copy
    // beside it.
    EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
}

TEST(L4MarketDataProbeCommand, APassedRunWritesTheFileAndStandardOutput) {
    test::L4StreamReply reply;
    reply.messages = completeRound();
    reply.holdOpen = true;
    CommandRig rig(reply);
    // Must precede the run; without a selected profile and its token the command would end in a
    // failure before connecting.
    rig.select(rig.profile);
    const auto folder = std::filesystem::temp_directory_path() / ("vt-probe-" + uuidText(randomUUID()));
    std::filesystem::create_directories(folder);
    const auto path = folder / "report.json";

    const int status = rig.run(line({"--probe-network", "mainnet", "--probe-coin", "BTC", "--probe-output", path.string()}));
    const std::string file = readFile(path);
    std::filesystem::remove_all(folder);
    EXPECT_EQ(status, 0) << rig.standardOutput;
    ASSERT_FALSE(file.empty());
    EXPECT_NE(file.back(), '\n');
    // The two outputs carry the same document; only standard output gets a closing newline.
    EXPECT_EQ(rig.standardOutput, file + "\n");
    // The provider records a token per call, so two entries mean two connections, matching the two
    // rounds in the report.
    EXPECT_EQ(rig.provider->tokens(), (std::vector<std::string>{"provider-token", "provider-token"}));

    const JSONValue document = JSONValue::parse(file);
    EXPECT_EQ(document["passed"], JSONValue(true));
    // A passed run leaves the key out altogether, and a missing key reads as an empty JSONValue.
    // The search for "null" further down confirms that it is not written as null.
    EXPECT_EQ(document["failure"], JSONValue());
    EXPECT_EQ(document["bundleVersion"], JSONValue(applicationVersion()));
    EXPECT_EQ(document["report"]["rounds"].array().size(), 2u);
    EXPECT_EQ(document["report"]["source"]["profileID"], JSONValue(uuidText(rig.profile.id)));
    EXPECT_EQ(document["report"]["market"], MarketKey(NetworkEnvironment::mainnet, MarketKey::Family::perp, "", 0, "BTC").toJSON());

    // The encoding: keys in order at every level, dates in UTC whole seconds, upper-case identifiers,
    // no null.
    EXPECT_EQ(file.find("null"), std::string::npos);
    const std::regex date(R"re("(generatedAt|startedAt|completedAt)" : "([^"]*)")re");
    int dates = 0;
    for (auto it = std::sregex_iterator(file.begin(), file.end(), date); it != std::sregex_iterator(); ++it, ++dates) {
        EXPECT_TRUE(std::regex_match((*it)[2].str(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << (*it)[2];
    }
    // The count guards the loop above: if the pattern matched nothing, no date would be checked
    // and the loop would pass silently.
    EXPECT_EQ(dates, 3);
    const std::regex identifier(R"re("(profileID|connectionID)" : "([^"]*)")re");
    int identifiers = 0;
    for (auto it = std::sregex_iterator(file.begin(), file.end(), identifier); it != std::sregex_iterator();
         ++it, ++identifiers) {
        const std::string text = (*it)[2];
        // Parsing and printing again must give the same text, which catches wrong letter case.
        // Text that does not parse is compared with an empty string and so fails.
        EXPECT_EQ(parseUUIDText(text).has_value() ? uuidText(*parseUUIDText(text)) : "", text);
    }
    EXPECT_EQ(identifiers, 3);
    // Each object's keys ascend: members are lines "<indent>"key" : ...", an object's members share an
    // indent, and a closing brace ends the object at its indent.
    std::vector<std::pair<std::size_t, std::string>> open;  // indent and last key per open object
    std::size_t position = 0;
    while (position < file.size()) {
        // The file has no final newline, so for the last line find() returns npos and the minimum
        // falls back to the file's size.
        const std::size_t end = std::min(file.find('\n', position), file.size());
        const std::string text = file.substr(position, end - position);
        position = end + 1;
        // Deeper entries are dropped when the indent shrinks. After members at indent 4, a brace
        // at indent 2 removes their entry, so the next object at indent 4 starts afresh. A blank
        // line gives npos, larger than any indent, and drops nothing.
        const std::size_t indent = text.find_first_not_of(' ');
        while (!open.empty() && open.back().first > indent) open.pop_back();
        if (indent != std::string::npos && text[indent] == '"' && text.find("\" : ") != std::string::npos) {
            // For a line with four spaces and then "passed", the quotes are at 4 and 11, so the
            // key has 11 - 4 - 1 = 6 characters.
            const std::string key = text.substr(indent + 1, text.find('"', indent + 1) - indent - 1);
            if (!open.empty() && open.back().first == indent) {
                // Strictly less, so a key repeated within one object fails as well as one out of
                // order.
                EXPECT_LT(open.back().second, key);
                open.back().second = key;
            } else {
                open.emplace_back(indent, key);
            }
        }
    }
}

// The probe itself succeeds here, and the only obstacle is an output folder that does not exist.
TEST(L4MarketDataProbeCommand, AReportThatCannotBeWrittenIsSaidOnStandardOutputOnly) {
    test::L4StreamReply reply;
    reply.messages = completeRound();
    reply.holdOpen = true;
    CommandRig rig(reply);
    rig.select(rig.profile);
    const auto missing = std::filesystem::temp_directory_path() / ("vt-missing-" + uuidText(randomUUID()));
    const int status = rig.run(
        line({"--probe-network", "mainnet", "--probe-coin", "BTC", "--probe-output", (missing / "report.json").string()}));
    EXPECT_EQ(status, 1);
    // The command must not create the missing folder to make the write succeed.
    EXPECT_FALSE(std::filesystem::exists(missing));
    ASSERT_FALSE(rig.standardOutput.empty());
    EXPECT_EQ(rig.standardOutput.back(), '\n');
    const JSONValue document = JSONValue::parse(rig.standardOutput);
    EXPECT_EQ(document["failure"], JSONValue("reportWriteFailed"));
    EXPECT_EQ(document["passed"], JSONValue(false));
    // The inner result stays true, because the probe passed; the outer one is false, because the
    // requested file was not delivered.
    EXPECT_EQ(document["report"]["passed"], JSONValue(true));
}

// No profile is stored, yet the failure is invalidArguments: parsing comes before any lookup. The
// flag is spelled out here, which also pins its text.
TEST(L4MarketDataProbeCommand, RefusedArgumentsMakeOneDocumentWithoutAReport) {
    CommandRig rig;
    EXPECT_EQ(rig.run({"--l4-market-data-probe", "--probe-network"}), 1);
    const JSONValue document = JSONValue::parse(rig.standardOutput);
    EXPECT_EQ(document["failure"], JSONValue("invalidArguments"));
    EXPECT_EQ(document["passed"], JSONValue(false));
    EXPECT_EQ(document["report"], JSONValue());
    EXPECT_EQ(document["schemaVersion"], JSONValue(1));
    EXPECT_EQ(document["generatedAt"], JSONValue("2023-11-14T22:13:20Z"));
    // Encoding a second time gives the same bytes because the manual clock has not moved, so
    // generatedAt is equal in both.
    EXPECT_EQ(rig.standardOutput, Command::encode(Command::output(Failure::invalidArguments, std::nullopt, *rig.clock)) + "\n");
}

// The recognisable token of the leak test.
constexpr const char* kLeakToken = "VTLEAKCHECK-7f3a91c2-token";

// The child's part of the next test, in a process of its own with gRPC's tracing at its most verbose:
// the process is prepared as the program's probe mode prepares itself, the token is read from the real
// Secret Service, and the provider rejects it.
void runWithARejectedToken(const std::string& folder) {
    // Comes first, so that the keyring, the test servers and the gRPC calls below all start with
    // the diagnostics already silenced.
    Command::silenceLibraryDiagnostics();
    auto& keyring = test::PrivateSecretService::shared();
    // A fatal assertion only leaves this function, but the child's test is then marked failed, and
    // the parent sees that in its exit code.
    ASSERT_TRUE(keyring.reset()) << keyring.failure();
    test::L4StreamReply reply;
    reply.statusCode = 16;  // UNAUTHENTICATED
    reply.statusMessage = "token rejected";
    CommandRig rig(reply, std::make_shared<SecretServiceStore>());
    // Stores the token through the same credentials object that the command later reads it from.
    rig.select(rig.profile, kLeakToken);
    Command::Services services = rig.services();
    services.standardOutput = nullptr;  // the process's own standard output
    const int status = onMainThread(Command::run(
        line({"--probe-network", "mainnet", "--probe-coin", "BTC", "--probe-output", folder + "/report.json"}), services));
    EXPECT_EQ(status, 1);
    // The token did travel: the provider saw it.
    EXPECT_EQ(rig.provider->tokens(), std::vector<std::string>{kLeakToken});
}

TEST(L4MarketDataProbeCommand, TheTokenReachesNoOutputFileOrLog) {
    // The test plays two roles. With the variable set this process is the child and does the real
    // run; without it, it is the parent, which starts the child and searches what it left behind.
    if (const char* childFolder = std::getenv("VT_PROBE_LEAK_FOLDER")) {
        runWithARejectedToken(childFolder);
        return;
    }
    const auto folder = std::filesystem::temp_directory_path() / ("vt-leak-" + uuidText(randomUUID()));
    std::filesystem::create_directories(folder);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VT_PROBE_LEAK_FOLDER", QString::fromStdString(folder.string()));
    // Tracing is requested through the environment before the child starts, so a quiet standard
    // error shows that the command's silencing prevails over these settings.
    environment.insert("GRPC_TRACE", "all");
    environment.insert("GRPC_VERBOSITY", "DEBUG");
    environment.insert("GRPC_STACKTRACE_MINLOGLEVEL", "DEBUG");
    environment.insert("G_MESSAGES_DEBUG", "all");
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    child.setProcessEnvironment(environment);
    // Starts this same test program, filtered to this one test. The folder variable sends the
    // child into the branch above, so it does not start a further process.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=L4MarketDataProbeCommand.TheTokenReachesNoOutputFileOrLog"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const std::string out = child.readAllStandardOutput().toStdString();
    const std::string err = child.readAllStandardError().toStdString();
    const std::string report = readFile(folder / "report.json");
    std::filesystem::remove_all(folder);
    EXPECT_EQ(child.exitCode(), 0) << out << err;
    // A filter that matches no test also exits with 0. Asking for one passed test rules that out,
    // for instance after this test is renamed.
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    // Shows that the run got as far as the provider's rejection; without that, the missing token
    // below would prove nothing.
    EXPECT_NE(report.find("\"authenticationFailed\""), std::string::npos) << report;
    EXPECT_EQ(out.find(kLeakToken), std::string::npos);
    EXPECT_EQ(err.find(kLeakToken), std::string::npos);
    // No library text at all may appear, not merely no token, so this also fails if the silencing
    // stops working while the token happens to stay out of the log.
    EXPECT_EQ(err.find("gRPC"), std::string::npos) << err;
    EXPECT_EQ(err.find("protobuf"), std::string::npos) << err;
    EXPECT_EQ(report.find(kLeakToken), std::string::npos);
}

} // namespace
} // namespace veltrane
