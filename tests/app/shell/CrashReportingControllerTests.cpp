// Crash reporting's decisions: the start-up gate, the start-once state machine and the hand-over of
// the workspace context, against a reporter that records what it was asked.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VeltraneApp/shell/CrashReportingController.h"
#include "VeltraneCore/support/SettingsStore.h"

namespace veltrane {
namespace {

// Writes each call down as one string in the order it arrives, so a test compares the whole
// sequence at once. A missing call, an extra one or a wrong order all fail the same comparison.
class RecordingReporter final : public CrashReportCollecting {
public:
    void setCollectionEnabled(bool enabled) override { calls.push_back(enabled ? "collection on" : "collection off"); }
    void deleteUnsentReports() override { calls.push_back("delete unsent"); }
    void recordStart() override { calls.push_back("start"); }
    void updateContext(const CrashReportContext& context) override {
        // The string carries the connection and nothing else of the context. Two contexts that
        // differ just in their other fields would look the same here, which is why the tests use
        // contexts with different connections.
        calls.push_back("context " + std::string(crashReportName(context.connection)));
    }

    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

// Ties a controller to a factory that can fail a chosen number of times. The factory captures this
// and reads failures and madeAttempts, which are initialised after controller, so it must run
// after construction is over, and a Harness must stay where it was built.
struct Harness {
    explicit Harness(bool permitted = true, int failuresBeforeReporter = 0)
        : controller(permitted, [this]() -> std::shared_ptr<CrashReportCollecting> {
              ++madeAttempts;
              // The attempt is counted before the comparison. With failures at 1, the first call
              // sees 1 <= 1 and returns null, and the second sees 2 <= 1 and hands out the
              // reporter.
              if (madeAttempts <= failures) return nullptr;
              // The harness keeps its own reference to this reporter, so a test can read the calls
              // even when the controller never took it.
              return reporter;
          }),
          failures(failuresBeforeReporter) {}

    std::shared_ptr<RecordingReporter> reporter = std::make_shared<RecordingReporter>();
    CrashReportingController controller;
    int failures;
    int madeAttempts = 0;
};

// The two contexts differ in all three fields, so a field that is dropped or mixed up shows in the
// test of the keys.
const CrashReportContext kLive{false, ConnectionState::live, false};
const CrashReportContext kStale{true, ConnectionState::stale, true};

TEST(CrashReportingGate, OnlyExactlyOneDisablesAndAnyDoubleHyphenArgumentDoes) {
    struct Case {
        const char* what;
        // The transparent comparator lets find take a string_view directly, without building a
        // std::string for the lookup.
        std::map<std::string, std::string, std::less<>> environment;
        std::vector<std::string> arguments;
        // Passed in as a plain value, so the other rows can expect permission although they run
        // inside a test program.
        bool testHost;
        bool permitted;
    };
    // The variable is compared as a whole: "1" disables, while " 1", "yes" and the empty string do
    // not. An argument counts when it starts with two hyphens, so "--" alone disables but "x--y"
    // and "-v" do not. The first argument is checked like the rest, as the row with "--veltranex"
    // shows.
    const std::vector<Case> cases{
        {"nothing set", {}, {"/usr/bin/veltranex"}, false, true},
        {"\"1\"", {{"VT_DISABLE_CRASH_REPORTING", "1"}}, {"/usr/bin/veltranex"}, false, false},
        {"\"0\"", {{"VT_DISABLE_CRASH_REPORTING", "0"}}, {"/usr/bin/veltranex"}, false, true},
        {"\"yes\"", {{"VT_DISABLE_CRASH_REPORTING", "yes"}}, {"/usr/bin/veltranex"}, false, true},
        {"\"true\"", {{"VT_DISABLE_CRASH_REPORTING", "true"}}, {"/usr/bin/veltranex"}, false, true},
        {"empty", {{"VT_DISABLE_CRASH_REPORTING", ""}}, {"/usr/bin/veltranex"}, false, true},
        {"\" 1\"", {{"VT_DISABLE_CRASH_REPORTING", " 1"}}, {"/usr/bin/veltranex"}, false, true},
        {"a double-hyphen argument", {}, {"/usr/bin/veltranex", "--release-smoke-test"}, false, false},
        {"a bare double hyphen", {}, {"/usr/bin/veltranex", "--"}, false, false},
        {"the program path counts", {}, {"--veltranex"}, false, false},
        {"one hyphen does not", {}, {"/usr/bin/veltranex", "-v", "x--y"}, false, true},
        {"a test program", {}, {"/usr/bin/veltranex"}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An unset variable gives nullopt and an empty one gives an empty string. The gate has to
        // permit reporting in both cases, so both are passed to it as they are.
        const auto environment = [&](std::string_view name) -> std::optional<std::string> {
            const auto found = c.environment.find(name);
            if (found == c.environment.end()) return std::nullopt;
            return found->second;
        };
        EXPECT_EQ(crashReportingPermitted(environment, c.arguments, c.testHost), c.permitted);
    }
    // This program carries the mark itself, the condition that the last row passes in as testHost.
    EXPECT_TRUE(CrashReportingTestHost::marked());
}

// Switching off before a reporter exists must not create one. Contexts that arrive meanwhile are
// held, each replacing the one before, so the stale one is never pushed.
TEST(CrashReportingController, OffAtLaunchThenOnStartsTheReporterAndPushesTheLatestContext) {
    Harness h;
    h.controller.setEnabled(false);
    h.controller.updateContext(kStale);
    h.controller.updateContext(kLive);
    EXPECT_EQ(h.madeAttempts, 0);
    EXPECT_FALSE(h.controller.active());

    h.controller.setEnabled(true);
    EXPECT_TRUE(h.controller.active());
    // The order is part of the check: collection is turned on before the start is recorded, and
    // the held context follows once the reporter runs.
    EXPECT_EQ(h.reporter->calls, (Calls{"collection on", "start", "context live"}));
}

// A reporter is made and started at most once in a run. After the switch-off, the two later calls
// with true leave no trace: no second attempt, no "collection on" and no second start.
TEST(CrashReportingController, OnOffOnChangesNothingUntilTheNextLaunch) {
    Harness h;
    h.controller.setEnabled(true);
    h.controller.setEnabled(false);
    h.controller.setEnabled(true);
    h.controller.setEnabled(true);
    EXPECT_EQ(h.madeAttempts, 1);
    EXPECT_EQ(h.reporter->calls, (Calls{"collection on", "start", "collection off", "delete unsent"}));
}

// A context is compared with the last one pushed, not with all earlier ones. Live, live, stale,
// live therefore gives three pushes, the second live being dropped and the last one sent.
TEST(CrashReportingController, OneContextTwiceIsPushedOnceAndAgainAfterASwitchOff) {
    Harness h;
    h.controller.setEnabled(true);
    h.controller.updateContext(kLive);
    h.controller.updateContext(kLive);
    h.controller.updateContext(kStale);
    h.controller.updateContext(kLive);
    EXPECT_EQ(h.reporter->calls, (Calls{"collection on", "start", "context live", "context stale", "context live"}));

    // Off in this run: collection stops, but the next context still reaches the reporter.
    h.reporter->calls.clear();
    h.controller.setEnabled(false);
    // Live was also the last context pushed before the switch-off, yet it goes out again, so
    // switching off forgets what was pushed. The second call is dropped as a repeat.
    h.controller.updateContext(kLive);
    h.controller.updateContext(kLive);
    EXPECT_EQ(h.reporter->calls, (Calls{"collection off", "delete unsent", "context live"}));
}

// A failed attempt must not use up the single start. The context given before it also has to
// survive the failure and the switch-off, since it is pushed after the second attempt succeeds.
TEST(CrashReportingController, AReporterThatCannotBeMadeIsTriedAgainAtTheNextSwitchOn) {
    Harness h(true, 1);
    h.controller.updateContext(kLive);
    h.controller.setEnabled(true);
    EXPECT_FALSE(h.controller.active());
    h.controller.setEnabled(false);
    // With no reporter made, the switch-off has nothing to tell: neither "collection off" nor
    // "delete unsent" appears.
    EXPECT_TRUE(h.reporter->calls.empty());

    h.controller.setEnabled(true);
    EXPECT_EQ(h.madeAttempts, 2);
    EXPECT_TRUE(h.controller.active());
    EXPECT_EQ(h.reporter->calls, (Calls{"collection on", "start", "context live"}));
}

// Without permission the controller does not even call the factory, so madeAttempts stays 0
// whatever the switch says.
TEST(CrashReportingController, ARunThatMayNotReportIgnoresEverything) {
    Harness h(false);
    h.controller.updateContext(kLive);
    h.controller.setEnabled(true);
    h.controller.setEnabled(false);
    EXPECT_EQ(h.madeAttempts, 0);
    EXPECT_FALSE(h.controller.active());
    EXPECT_TRUE(h.reporter->calls.empty());
}

TEST(CrashReportingController, TheContextSetsItsThreeKeys) {
    // Vector equality fixes the order of the fields as well as their keys and values. A first
    // member of false reads as "l2", and true as "l4" below.
    EXPECT_EQ(kLive.fields(), (std::vector<CrashReportField>{{"book_mode", std::string("l2")},
                                                            {"market_connection", std::string("live")},
                                                            {"chart_expanded", false}}));
    EXPECT_EQ(kStale.fields(), (std::vector<CrashReportField>{{"book_mode", std::string("l4")},
                                                             {"market_connection", std::string("stale")},
                                                             {"chart_expanded", true}}));
    const std::vector<std::pair<ConnectionState, std::string_view>> names{
        {ConnectionState::offline, "offline"}, {ConnectionState::connecting, "connecting"},
        {ConnectionState::live, "live"}, {ConnectionState::reconnecting, "reconnecting"},
        {ConnectionState::stale, "stale"}};
    for (const auto& [state, name] : names) EXPECT_EQ(crashReportName(state), name);
}

TEST(CrashReportingPreferences, OnUnlessFalseIsStoredAndOnlyAChangeIsStoredAndReported) {
    // Reporting is off for the stored text "false" alone. A missing value, "0" and the empty
    // string all read as on.
    for (const auto& [stored, enabled] : std::vector<std::pair<std::optional<std::string>, bool>>{
             {std::nullopt, true}, {"true", true}, {"false", false}, {"0", true}, {"", true}}) {
        InMemorySettingsStore store;
        if (stored) store.setString("privacy.crashReportingEnabled", *stored);
        EXPECT_EQ(CrashReportingPreferences(store, nullptr).enabled(), enabled) << stored.value_or("(none)");
    }

    InMemorySettingsStore store;
    std::vector<bool> changes;
    CrashReportingPreferences preferences(store, [&](bool value) { changes.push_back(value); });
    // Nothing is stored yet and the default is on, so this is no change: the store stays empty and
    // the callback is not called.
    preferences.setEnabled(true);
    EXPECT_EQ(store.string("privacy.crashReportingEnabled"), std::nullopt);
    preferences.setEnabled(false);
    preferences.setEnabled(false);
    EXPECT_EQ(store.string("privacy.crashReportingEnabled"), "false");
    preferences.setEnabled(true);
    EXPECT_EQ(store.string("privacy.crashReportingEnabled"), "true");
    // Four calls leave two reports, because the first true and the second false each match the
    // value already in force.
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
}

} // namespace
} // namespace veltrane
