// The market-data settings pane, offscreen and driven with QTest, over the real settings service: the
// profile store on an in-memory settings document, a token store that keeps tokens in memory and can
// hold a save (so an operation stays busy), the market data service on a stand-in main thread, and a
// stand-in for the workspace's gate. The run writes PNGs of the pane (light and dark, 100 % and 200 %
// text) into build/<preset>/screenshots/settings/.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneApp/marketdata/MarketDataSettingsGate.h"
#include "VeltraneApp/marketdata/MarketDataSettingsService.h"
#include "VeltraneApp/settings/MarketDataSettingsView.h"
#include "VeltraneApp/shell/SettingsLayout.h"
#include "VeltraneCore/marketdata/MarketDataProfileStore.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/app/LayoutCheck.h"
#include "tests/app/MarketDataServiceFixture.h"

namespace veltrane {
namespace {

using Access = MarketDataServiceTestAccess;
using Issue = MarketDataSettingsIssue;
using Snapshot = MarketDataProfileStore::Snapshot;
using View = MarketDataSettingsView;

using test::kProviderDomains;
const QString kBuiltIn = QStringLiteral("Built-in L2");
// A distinctive text, so that a test can search the settings document and the issue label for a
// leaked token.
const QString kPaneToken = QStringLiteral("tok-Pane_1");

// Each call makes a new random id, so two calls with the same node differ as profiles although
// their host is equal. Node 1 on mainnet gives node1.main.l4provider.test, and node 3 on testnet
// gives node3.trial.l4provider.test.
MarketDataProfile settingsProfile(int node, NetworkEnvironment environment = NetworkEnvironment::mainnet) {
    const std::string host = "node" + std::to_string(node) +
                             (environment == NetworkEnvironment::mainnet ? ".main.l4provider.test" : ".trial.l4provider.test");
    return MarketDataProfile{randomUUID(), ProviderL4Configuration(environment, host, kProviderDomains)};
}

// The text by which the picker lists a profile: the host with its port, as in
// node7.main.l4provider.test:10000.
QString authorityOf(const MarketDataProfile& profile) {
    return QString::fromStdString(profile.configuration.authority());
}

View::Options optionsOf(ColorScheme scheme, double scale = 1, bool adding = false) {
    View::Options options;
    options.scheme = scheme;
    options.scale = scale;
    options.adding = adding;
    return options;
}

QColor textColour(const QWidget* widget) { return widget->palette().color(QPalette::WindowText); }

// The workspace's answers, set by the test.
class StandInGate final : public MarketDataSettingsGate {
public:
    // The notifier works on the rig's own frames, so a change of the gate reaches the pane when
    // those frames are flushed.
    explicit StandInGate(FrameChanges& frames) : changes_(frames) {}
    bool canRequestWalletOperation() const override { return canRequest; }
    bool presentationShowing() const override { return presenting; }
    ChangeNotifier& gateChanges() override { return changes_; }

    // Sets both answers before announcing, so a listener never sees one new and one old value.
    // Writing the fields directly would announce nothing.
    void set(bool canRequestNow, bool presentingNow) {
        canRequest = canRequestNow;
        presenting = presentingNow;
        changes_.markChanged();
    }

    bool canRequest = true;
    bool presenting = false;

private:
    ChangeNotifier changes_;
};

// Tokens in memory; the next save can be held (after the test sees it waiting) until the test lets go.
class HeldTokens final : public MarketDataCredentialStoring {
public:
    // Finds no token, not even one in saved; the tests read that map directly instead.
    Task<std::optional<ProviderL4Credential>> load(MarketDataProfile) override { co_return std::nullopt; }
    Task<void> save(std::string token, MarketDataProfile profile) override {
        if (hold) {
            OneShot<Unit> waiting = *hold;
            // Cleared before the wait, so one hold stops one save and a later save passes straight
            // through.
            hold.reset();
            // True just while a save is suspended. Tests wait for it to know that the operation
            // has really reached the store and that the service is busy.
            holding = true;
            co_await waiting.wait();
            holding = false;
        }
        // Recorded after the wait, so a held save has stored nothing yet.
        saved[profile.id] = std::move(token);
    }
    Task<void> remove(MarketDataProfile profile) override {
        saved.erase(profile.id);
        co_return;
    }

    std::optional<OneShot<Unit>> hold;
    // The rig's copy of the same shot. The save consumes hold when it starts, so release() needs
    // this one to let it go on.
    std::optional<OneShot<Unit>> held;
    bool holding = false;
    std::map<boost::uuids::uuid, std::string> saved;
};

// Everything the pane needs, wired as in use: the pane reads the settings service and the gate,
// and the service writes profiles, tokens and the market data service. The market fixture is
// declared first because the gate is built on its frames. A test normally calls store(), then
// show(), then acts through click(), choose() and type().
struct PaneRig {
    test::MarketDataServiceFixture market;
    std::shared_ptr<InMemorySettingsStore> preferences = std::make_shared<InMemorySettingsStore>();
    std::shared_ptr<MarketDataProfileStore> profiles = std::make_shared<MarketDataProfileStore>(preferences, kProviderDomains);
    std::shared_ptr<HeldTokens> tokens = std::make_shared<HeldTokens>();
    StandInGate gate{market.frames};
    std::unique_ptr<MarketDataSettingsService> settings;
    std::unique_ptr<View> pane;

    // A held save is let go first and run to its end, since the service must not go away in the
    // middle of an operation. The pane goes before the settings service it was built on.
    ~PaneRig() {
        release();
        pane.reset();
        settings.reset();
    }

    void store(const Snapshot& snapshot) { profiles->save(snapshot); }

    // Lets a test give the service other provider domains; the profile store keeps the standard
    // ones. It has to be called before show(), which otherwise opens the service with the
    // defaults.
    MarketDataSettingsService& open(ProviderL4Domains domains = kProviderDomains) {
        settings = std::make_unique<MarketDataSettingsService>(market.s(), profiles, tokens, std::move(domains),
                                                               market.frames);
        return *settings;
    }

    // Opens the service if the test has not, so profiles meant to be there at the start must be
    // stored before this call. The main executor in the options is replaced by the fixture's loop.
    View& show(View::Options options = {}) {
        if (!settings) open();
        options.main = market.loop.executor();
        // Copied first because the options are moved into the pane before the size is worked out.
        // A scale of 2 gives a pane of 1280 by 1400.
        const double scale = options.scale;
        pane = std::make_unique<View>(*settings, gate, std::move(options));
        pane->resize(qRound(640 * scale), qRound(700 * scale));
        pane->show();
        settle();
        return *pane;
    }

    // Runs what is queued and announces this frame's changes.
    void settle() {
        // The order matters: queued tasks may mark changes, the flush announces them to the pane,
        // and Qt then handles the events that the pane's updates caused.
        market.loop.poll();
        market.frames.flush();
        QCoreApplication::processEvents();
    }
    bool runUntil(const std::function<bool()>& done) {
        const bool reached = market.loop.runUntil([&] {
            // Flushed at every check, since a plain loop turn does not announce frame changes and
            // the pane would lag behind the service.
            market.frames.flush();
            return done();
        });
        QCoreApplication::processEvents();
        return reached;
    }

    // Holds the next token save until release().
    void holdNextSave() {
        OneShot<Unit> gateShot;
        // Both members get copies that share one state: the save takes the first, and release()
        // completes the second.
        tokens->hold = gateShot;
        tokens->held = gateShot;
    }
    void release() {
        // Does nothing when no save was held or it was already released, so the destructor can
        // call it in every case.
        if (tokens->held) {
            tokens->held->complete(Unit{});
            tokens->held.reset();
            // Waits for the whole operation, not just the save, so the work that follows the save
            // is finished too.
            if (settings) runUntil([&] { return !settings->busy(); });
        }
    }

    void click(QWidget* button) {
        // A failed assertion here leaves this helper and not the test, which goes on with the
        // failure recorded. A click on a disabled button has no effect, so callers see a refused
        // action in the state that follows.
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    // Chooses a picker entry as the user does, with the keyboard.
    void choose(int index) {
        QComboBox* picker = pane->picker();
        // Moves one entry per key press: from 1 to 0 takes one Up, and from 0 to 2 takes two Down.
        // The limit of 40 ends the loop if the picker ignores the keys, for example when it is
        // disabled, and the assertion then reports it.
        for (int step = 0; step < 40 && picker->currentIndex() != index; ++step) {
            QTest::keyClick(picker, picker->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
        }
        ASSERT_EQ(picker->currentIndex(), index);
        settle();
    }
    void type(QLineEdit* field, const QString& text) {
        // Adds to what the field already holds, so a test that wants to replace the text clears
        // the field first.
        QTest::keyClicks(field, text);
        settle();
    }
    void finish() {
        // Returns at once when nothing is running, so it can also follow actions that start no
        // operation.
        ASSERT_TRUE(runUntil([&] { return !settings->busy(); }));
        settle();
    }
};

// MARK: - Opening and choosing

TEST(MarketDataSettingsView, OpensOnTheProfileInUseOtherwiseOnBuiltInL2) {
    // The same three profiles are stored in both runs; the selection alone decides where the pane
    // opens.
    for (const bool active : {true, false}) {
        SCOPED_TRACE(active);
        PaneRig r;
        const MarketDataProfile first = settingsProfile(1);
        const MarketDataProfile second = settingsProfile(2);
        // The testnet profile must not appear: the mainnet picker holds the built-in entry and two
        // profiles, three entries and not four.
        r.store(Snapshot{{first, second, settingsProfile(3, NetworkEnvironment::testnet)},
                         active ? std::map<NetworkEnvironment, boost::uuids::uuid>{{NetworkEnvironment::mainnet, second.id}}
                                : std::map<NetworkEnvironment, boost::uuids::uuid>{}});
        View& pane = r.show();
        EXPECT_EQ(pane.networkName()->text(), QStringLiteral("Mainnet"));
        // Built-in first, then the network's profiles in stored order.
        ASSERT_EQ(pane.picker()->count(), 3);
        EXPECT_EQ(pane.picker()->itemText(0), kBuiltIn);
        EXPECT_EQ(pane.picker()->itemText(1), authorityOf(first));
        EXPECT_EQ(pane.picker()->itemText(2), authorityOf(second));
        EXPECT_EQ(pane.picker()->currentText(), active ? authorityOf(second) : kBuiltIn);
        EXPECT_EQ(pane.selectedID(), active ? std::optional(second.id) : std::nullopt);
        EXPECT_EQ(pane.sourceExplanation()->text(),
                  active ? QStringLiteral("Individual orders with pseudonymous wallet attribution. Queue order has not been verified.")
                         : QStringLiteral("Aggregated price levels from the built-in Veltrane feed. No provider token required."));
        EXPECT_EQ(pane.newTokenRow()->isVisible(), active);
        EXPECT_TRUE(pane.addSourceButton()->isVisible());
        // Disabled in both runs because the picker opens on the source already in use, so there is
        // nothing to switch to.
        EXPECT_FALSE(pane.useSourceButton()->isEnabled());
        EXPECT_FALSE(pane.endpointRow()->isVisible());
        EXPECT_FALSE(pane.settingsIssueRow()->isVisible());
    }
}

TEST(MarketDataSettingsView, BuiltInL2ChosenWhileAProfileIsActiveEnablesUseThisSourceWhichReturnsToTheBuiltInFeed) {
    PaneRig r;
    const MarketDataProfile profile = settingsProfile(1);
    r.store(Snapshot{{profile}, {{NetworkEnvironment::mainnet, profile.id}}});
    View& pane = r.show();
    // The stored selection is applied when the service opens, before the user touches the pane.
    ASSERT_EQ(r.market.s().bookGate().l4Profile(), std::optional(profile));
    EXPECT_FALSE(pane.useSourceButton()->isEnabled());

    r.choose(0);
    EXPECT_EQ(pane.selectedID(), std::nullopt);
    EXPECT_TRUE(pane.useSourceButton()->isEnabled());
    // The picker only chooses.
    EXPECT_EQ(r.market.s().bookGate().l4Profile(), std::optional(profile));

    r.click(pane.useSourceButton());
    EXPECT_FALSE(r.market.s().bookGate().l4Profile());
    // The built-in source has no stored id of its own. It is in use when the network has no entry
    // in selected, so the map ends up empty.
    EXPECT_TRUE(r.profiles->load().selected.empty());
    EXPECT_FALSE(pane.useSourceButton()->isEnabled());
    EXPECT_EQ(pane.picker()->currentText(), kBuiltIn);
}

TEST(MarketDataSettingsView, TheConnectionIssueShowsOnlyWhileThePickerShowsTheSourceInUseAndNotWhileAdding) {
    PaneRig r;
    const MarketDataProfile active = settingsProfile(1);
    const MarketDataProfile other = settingsProfile(2);
    r.store(Snapshot{{active, other}, {{NetworkEnvironment::mainnet, active.id}}});
    View& pane = r.show();
    // Puts the issue straight into the market data service, so no provider connection has to fail.
    // The pane hears of it at the settle() that follows.
    Access::setIssue(r.market.s(), L4ConnectionIssue(L4ConnectionIssue::Case::authenticationFailed));
    r.settle();
    const QString sentence = QStringLiteral("The L4 provider rejected the token. Update it in source settings.");
    EXPECT_TRUE(pane.connectionIssueLabel()->isVisible());
    EXPECT_EQ(pane.connectionIssueLabel()->text(), sentence);
    EXPECT_EQ(pane.connectionIssueLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(pane.connectionRetryButton()->isVisible());

    // Entry 2 is the other profile, 0 the built-in source and 1 the active profile. The issue
    // belongs to the active one and must come back when that is chosen again.
    r.choose(2);
    EXPECT_FALSE(pane.connectionIssueLabel()->isVisible());
    EXPECT_FALSE(pane.connectionRetryButton()->isVisible());
    r.choose(0);
    EXPECT_FALSE(pane.connectionIssueLabel()->isVisible());
    r.choose(1);
    EXPECT_TRUE(pane.connectionIssueLabel()->isVisible());

    // The picker still stands on the active profile here, so it is the adding form that hides the
    // issue, and cancelling brings it back.
    r.click(pane.addSourceButton());
    EXPECT_FALSE(pane.connectionIssueLabel()->isVisible());
    EXPECT_FALSE(pane.connectionRetryButton()->isVisible());
    EXPECT_FALSE(pane.useSourceButton()->isVisible());
    r.click(pane.cancelButton());
    EXPECT_TRUE(pane.connectionIssueLabel()->isVisible());

    // Retry restarts the provider stream, which starts without an issue.
    r.click(pane.connectionRetryButton());
    EXPECT_FALSE(r.market.s().bookGate().l4ConnectionIssue());
    EXPECT_FALSE(pane.connectionIssueLabel()->isVisible());
}

TEST(MarketDataSettingsView, AfterRemovingTheActiveProfileThePickerFallsBackToTheSourceInUse) {
    PaneRig r;
    const MarketDataProfile active = settingsProfile(1);
    const MarketDataProfile other = settingsProfile(2);
    r.store(Snapshot{{active, other}, {{NetworkEnvironment::mainnet, active.id}}});
    // Stored beforehand so that the test can tell that removing the profile deletes its token as
    // well.
    r.tokens->saved[active.id] = "tok-old";
    View& pane = r.show();
    // Text left in the token editor must not survive the profile it was meant for; it is checked
    // again after the removal.
    r.type(pane.newTokenField(), kPaneToken);

    r.click(pane.removeSourceButton());
    r.finish();
    EXPECT_FALSE(r.market.s().bookGate().l4Profile());
    EXPECT_EQ(r.profiles->load(), (Snapshot{{other}, {}}));
    EXPECT_FALSE(r.tokens->saved.count(active.id));
    EXPECT_EQ(pane.selectedID(), std::nullopt);
    EXPECT_EQ(pane.picker()->currentText(), kBuiltIn);
    // Three entries before the removal, two after it: the built-in source and the other profile.
    EXPECT_EQ(pane.picker()->count(), 2);
    EXPECT_TRUE(pane.newTokenField()->text().isEmpty());
    EXPECT_FALSE(pane.newTokenRow()->isVisible());
}

// MARK: - Issues and the gate

TEST(MarketDataSettingsView, MissingProfileShowsTheChangedConfigurationSentenceWithoutRetry) {
    PaneRig r;
    const MarketDataProfile kept = settingsProfile(1);
    const MarketDataProfile gone = settingsProfile(2);
    r.store(Snapshot{{kept, gone}, {}});
    View& pane = r.show();
    // Entry 2 is the profile that is about to vanish, after the built-in source and the kept one.
    r.choose(2);
    // Removed elsewhere while the pane still lists it.
    r.store(Snapshot{{kept}, {}});
    // The store was changed behind the service's back, so the stale entry can still be chosen. The
    // service finds the profile missing when it tries to use it, and the built-in source stays in
    // use.
    r.click(pane.useSourceButton());
    ASSERT_EQ(r.settings->issue(), std::optional(Issue::missingProfile));
    EXPECT_TRUE(pane.settingsIssueRow()->isVisible());
    EXPECT_EQ(pane.settingsIssueLabel()->text(),
              QStringLiteral("This configuration changed. Reopen the source settings and try again."));
    EXPECT_EQ(pane.settingsIssueLabel()->textFormat(), Qt::PlainText);
    // Trying again could not bring the profile back, so this issue comes without the retry button
    // that unreadable settings get.
    EXPECT_FALSE(pane.settingsRetryButton()->isVisible());
    EXPECT_FALSE(r.market.s().bookGate().l4Profile());
}

TEST(MarketDataSettingsView, UnreadableSettingsShowRetryWhichReadsTheStoreAgain) {
    PaneRig r;
    // Well-formed JSON with a version that the store does not accept. It has to be written before
    // show(), because the service reads the settings when it opens.
    r.preferences->setString(MarketDataProfileStore::kSettingsKey, "{\"version\": 7}");
    View& pane = r.show();
    ASSERT_EQ(r.settings->issue(), std::optional(Issue::unreadableSettings));
    EXPECT_TRUE(pane.settingsIssueRow()->isVisible());
    EXPECT_EQ(pane.settingsIssueLabel()->text(),
              QStringLiteral("Saved source settings could not be read. The built-in source remains available."));
    EXPECT_TRUE(pane.settingsRetryButton()->isVisible());

    const MarketDataProfile profile = settingsProfile(1);
    // Replaces the whole unreadable document. The pane keeps showing the issue until Retry makes
    // the service read the store again.
    r.store(Snapshot{{profile}, {}});
    r.click(pane.settingsRetryButton());
    EXPECT_FALSE(r.settings->issue());
    EXPECT_FALSE(pane.settingsIssueRow()->isVisible());
    EXPECT_EQ(pane.picker()->count(), 2);
}

TEST(MarketDataSettingsView, TheWholePaneIsDisabledWhileTheWorkspaceGateSaysNo) {
    struct Case {
        bool canRequest;
        bool presenting;
        bool enabled;
    };
    PaneRig r;
    const MarketDataProfile profile = settingsProfile(1);
    r.store(Snapshot{{profile}, {{NetworkEnvironment::mainnet, profile.id}}});
    View& pane = r.show();
    // The pane is enabled only when a wallet operation may be requested and nothing is being
    // presented. The allowing pair comes last, so the pane must also recover after being disabled.
    for (const Case c : {Case{false, false, false}, Case{true, true, false}, Case{false, true, false},
                         Case{true, false, true}}) {
        SCOPED_TRACE(::testing::Message() << c.canRequest << c.presenting);
        r.gate.set(c.canRequest, c.presenting);
        r.settle();
        EXPECT_EQ(pane.isEnabled(), c.enabled);
        for (QWidget* control : std::initializer_list<QWidget*>{pane.picker(), pane.newTokenField(),
                                                                pane.removeSourceButton(), pane.addSourceButton()}) {
            // A Qt child counts as disabled when its parent is, so this shows that the gate
            // reaches the controls. Those listed here would otherwise be enabled for an active
            // profile.
            EXPECT_EQ(control->isEnabled(), c.enabled);
        }
    }
}

// MARK: - Enablement

TEST(MarketDataSettingsView, ControlsAreEnabledAsTheTableSays) {
    enum Control { picker, use, connectionRetry, endpoint, token, save, cancel, newToken, update, remove, add, settingsRetry };
    // Indexed by Control, so the names must stay in the order of the enumerators.
    const char* names[] = {"picker", "use",      "connectionRetry", "endpoint", "token", "save",
                           "cancel", "newToken", "update",          "remove",   "add",   "settingsRetry"};
    const auto widget = [](View& pane, Control control) -> QWidget* {
        switch (control) {
        case picker: return pane.picker();
        case use: return pane.useSourceButton();
        case connectionRetry: return pane.connectionRetryButton();
        case endpoint: return pane.endpointField();
        case token: return pane.tokenField();
        case save: return pane.saveAndUseButton();
        case cancel: return pane.cancelButton();
        case newToken: return pane.newTokenField();
        case update: return pane.updateTokenButton();
        case remove: return pane.removeSourceButton();
        case add: return pane.addSourceButton();
        case settingsRetry: return pane.settingsRetryButton();
        }
        return nullptr;
    };
    const MarketDataProfile inUse = settingsProfile(1);
    const MarketDataProfile saved = settingsProfile(2);
    // Shared by all the cases: the picker holds the built-in source at 0, the profile in use at 1
    // and the saved one at 2.
    const Snapshot two{{inUse, saved}, {{NetworkEnvironment::mainnet, inUse.id}}};

    struct Case {
        const char* name;
        std::function<void(PaneRig&)> setUp;
        // Lists just the controls that the pane shows in that state, because the loop also
        // requires each of them to be visible. A control left out is not checked.
        std::map<Control, bool> enabled;
    };
    // The connection retry button is visible only with an issue, so cases that check it set one
    // first.
    const auto withIssue = [](PaneRig& r) {
        Access::setIssue(r.market.s(), L4ConnectionIssue(L4ConnectionIssue::Case::transportFailure));
        r.settle();
    };
    // An empty text types nothing, which leaves that field as the form opened it.
    const auto adding = [](PaneRig& r, const QString& endpointText, const QString& tokenText) {
        r.click(r.pane->addSourceButton());
        r.type(r.pane->endpointField(), endpointText);
        r.type(r.pane->tokenField(), tokenText);
    };
    const std::vector<Case> cases{
        {"the source in use chosen", [&](PaneRig& r) { withIssue(r); },
         {{picker, true}, {use, false}, {connectionRetry, true}, {newToken, true}, {update, false}, {remove, true}, {add, true}}},
        {"another profile chosen", [&](PaneRig& r) { r.choose(2); },
         {{use, true}, {newToken, true}, {update, false}, {remove, true}, {add, true}}},
        {"built-in chosen", [&](PaneRig& r) { r.choose(0); }, {{use, true}, {add, true}}},
        {"a token typed", [&](PaneRig& r) { r.type(r.pane->newTokenField(), QStringLiteral("t")); },
         {{update, true}, {remove, true}}},
        {"adding, nothing typed", [&](PaneRig& r) { adding(r, {}, {}); },
         {{picker, true}, {endpoint, true}, {token, true}, {save, false}, {cancel, true}}},
        {"adding, endpoint only", [&](PaneRig& r) { adding(r, QStringLiteral("node9.main.l4provider.test"), {}); },
         {{save, false}, {cancel, true}}},
        {"adding, token only", [&](PaneRig& r) { adding(r, {}, kPaneToken); }, {{save, false}}},
        {"adding, both typed", [&](PaneRig& r) { adding(r, QStringLiteral("node9.main.l4provider.test"), kPaneToken); },
         {{save, true}, {cancel, true}}},
        // The texts as typed, not trimmed.
        {"adding, spaces typed", [&](PaneRig& r) { adding(r, QStringLiteral(" "), QStringLiteral(" ")); }, {{save, true}}},
        {"unreadable settings",
         [&](PaneRig& r) {
             // Broken JSON. The service has already read its settings by the time set-up runs, so
             // reload() is needed to make it notice.
             r.preferences->setString(MarketDataProfileStore::kSettingsKey, "[");
             r.settings->reload();
             r.settle();
         },
         {{settingsRetry, true}}},
        {"busy while adding",
         [&](PaneRig& r) {
             adding(r, QStringLiteral("node9.main.l4provider.test"), kPaneToken);
             r.holdNextSave();
             r.click(r.pane->saveAndUseButton());
             // The controls may be checked only once the save is suspended; before that the
             // operation might not have started.
             ASSERT_TRUE(r.runUntil([&] { return r.tokens->holding; }));
             r.settle();
         },
         {{picker, false}, {endpoint, false}, {token, false}, {save, false}, {cancel, false}}},
        {"busy in the token editor",
         [&](PaneRig& r) {
             withIssue(r);
             r.type(r.pane->newTokenField(), kPaneToken);
             // The token is typed before the operation starts, so Update is shown to be disabled
             // by the busy service and not by an empty field.
             r.holdNextSave();
             // Started elsewhere: the pane only sees the service busy.
             TaskHandle::spawn(r.market.loop.executor(), [task = r.settings->replaceToken(saved.id, "tok-2")]() mutable
                               -> Task<void> { co_await std::move(task); });
             ASSERT_TRUE(r.runUntil([&] { return r.tokens->holding; }));
             r.settle();
         },
         {{picker, false},
          {use, false},
          {connectionRetry, false},
          {newToken, false},
          {update, false},
          {remove, false},
          {add, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaneRig r;
        r.store(two);
        View& pane = r.show();
        c.setUp(r);
        // The pane as a whole stays enabled, so each disabled control below is disabled by its own
        // rule and not through its parent.
        EXPECT_TRUE(pane.isEnabled());
        for (const auto& [control, enabled] : c.enabled) {
            SCOPED_TRACE(names[control]);
            QWidget* w = widget(pane, control);
            EXPECT_TRUE(w->isVisible());
            EXPECT_EQ(w->isEnabled(), enabled);
        }
        // Compared with the service and not with a fixed value, so one check covers the idle and
        // the busy cases. A save still held here is released when the rig is destroyed.
        EXPECT_EQ(pane.busyRow()->isVisible(), r.settings->busy());
    }
}

// MARK: - Adding and tokens

TEST(MarketDataSettingsView, SaveAndUseAddsActivatesAndLeavesTheFormAndAFailureKeepsTheEndpoint) {
    PaneRig r;
    const MarketDataProfile existing = settingsProfile(1);
    r.store(Snapshot{{existing}, {}});
    View& pane = r.show();
    EXPECT_EQ(pane.endpointField()->placeholderText(), QStringLiteral("your-endpoint.main.l4provider.test:10000"));

    // A saved endpoint: the form stays with the endpoint typed, the token gone.
    r.click(pane.addSourceButton());
    r.type(pane.endpointField(), authorityOf(existing));
    r.type(pane.tokenField(), kPaneToken);
    r.click(pane.saveAndUseButton());
    // Checked before finish(): the token leaves the field when it is sent, whatever the outcome of
    // the operation.
    EXPECT_TRUE(pane.tokenField()->text().isEmpty());
    r.finish();
    EXPECT_EQ(r.settings->issue(), std::optional(Issue::duplicateEndpoint));
    // After a failure the form stays open with the endpoint kept, so the user corrects it and
    // types just the token again.
    EXPECT_TRUE(pane.adding());
    EXPECT_EQ(pane.endpointField()->text(), authorityOf(existing));
    EXPECT_EQ(pane.settingsIssueLabel()->text(),
              QStringLiteral("This endpoint is already saved. Select it to update its token."));

    // type() adds to the field, so the rejected endpoint has to go first.
    pane.endpointField()->clear();
    // The spaces around the host are dropped and the port is filled in: this text is saved as
    // node7.main.l4provider.test and listed as node7.main.l4provider.test:10000.
    r.type(pane.endpointField(), QStringLiteral(" node7.main.l4provider.test "));
    r.type(pane.tokenField(), kPaneToken);
    r.click(pane.saveAndUseButton());
    r.finish();
    ASSERT_TRUE(r.market.s().bookGate().l4Profile());
    const MarketDataProfile added = *r.market.s().bookGate().l4Profile();
    EXPECT_EQ(added.configuration.host(), "node7.main.l4provider.test");
    // The token is stored under the new profile's id, which the service chose, so the test takes
    // it from the profile now in use.
    EXPECT_EQ(r.tokens->saved.at(added.id), kPaneToken.toStdString());
    EXPECT_FALSE(pane.adding());
    EXPECT_EQ(pane.selectedID(), std::optional(added.id));
    EXPECT_EQ(pane.picker()->currentText(), QStringLiteral("node7.main.l4provider.test:10000"));
    EXPECT_FALSE(pane.settingsIssueRow()->isVisible());
}

TEST(MarketDataSettingsView, WithoutAProviderSuffixTheEndpointHasNoExample) {
    EXPECT_EQ(View::endpointPlaceholder(".trial.l4provider.test"), QStringLiteral("your-endpoint.trial.l4provider.test:10000"));
    EXPECT_TRUE(View::endpointPlaceholder("").isEmpty());
    PaneRig r;
    // The mainnet suffix is empty and the pane opens on mainnet, so there is nothing to build an
    // example from. The form still opens, with an empty placeholder.
    r.open(ProviderL4Domains{"", ".trial.l4provider.test"});
    View& pane = r.show(optionsOf(ColorScheme::light, 1, true));
    EXPECT_TRUE(pane.endpointRow()->isVisible());
    EXPECT_TRUE(pane.endpointField()->placeholderText().isEmpty());
}

TEST(MarketDataSettingsView, TheTokenIsMaskedAndClearedWhenThePickerChangesWhenSentAndWhenThePaneHides) {
    const MarketDataProfile active = settingsProfile(1);
    const MarketDataProfile other = settingsProfile(2);
    struct Case {
        const char* name;
        // Chooses the field under test: the add form's token field when true, the token editor of
        // the active profile when false.
        bool adding;
        std::function<void(PaneRig&)> act;
    };
    const std::vector<Case> cases{
        {"picker changes", false, [](PaneRig& r) { r.choose(2); }},
        {"update token", false, [](PaneRig& r) { r.click(r.pane->updateTokenButton()); }},
        {"pane hides", false, [](PaneRig& r) { r.pane->hide(); }},
        {"save and use", true,
         [](PaneRig& r) {
             r.type(r.pane->endpointField(), QStringLiteral("node8.main.l4provider.test"));
             r.click(r.pane->saveAndUseButton());
         }},
        {"cancel", true, [](PaneRig& r) { r.click(r.pane->cancelButton()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaneRig r;
        r.store(Snapshot{{active, other}, {{NetworkEnvironment::mainnet, active.id}}});
        View& pane = r.show();
        if (c.adding) r.click(pane.addSourceButton());
        // Taken after the form was opened, since typing and clicking need a visible field.
        QLineEdit* field = c.adding ? pane.tokenField() : pane.newTokenField();
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(field->inputMethodHints().testFlag(Qt::ImhSensitiveData));
        EXPECT_TRUE(field->inputMethodHints().testFlag(Qt::ImhNoPredictiveText));
        r.type(field, kPaneToken);
        // The field itself returns the plain text; the password echo mode masks just what is
        // drawn.
        EXPECT_EQ(field->text(), kPaneToken);
        c.act(r);
        // Both fields are checked before finish(), so clearing must happen with the action itself
        // and not when an operation ends.
        EXPECT_TRUE(pane.tokenField()->text().isEmpty());
        EXPECT_TRUE(pane.newTokenField()->text().isEmpty());
        r.finish();
        // Sent only to the token store: never into the settings document or an issue.
        const std::string document = r.preferences->string(MarketDataProfileStore::kSettingsKey).value_or("");
        // Read after finish(), so anything that the operation wrote to the settings is included in
        // the search.
        EXPECT_EQ(document.find(kPaneToken.toStdString()), std::string::npos);
        EXPECT_FALSE(pane.settingsIssueLabel()->text().contains(kPaneToken));
    }
}

// MARK: - Look

TEST(MarketDataSettingsView, WarningsAreCautionAmberAndRemoveSourceIsBoldDestructiveRed) {
    struct Case {
        ColorScheme scheme;
        QColor caution;
        QColor destructive;
    };
    const Case cases[] = {
        {ColorScheme::dark, QColor::fromRgbF(0.76f, 0.62f, 0.39f), QColor::fromRgbF(0.80f, 0.52f, 0.49f)},
        {ColorScheme::light, QColor::fromRgbF(0.52f, 0.36f, 0.13f), QColor::fromRgbF(0.66f, 0.28f, 0.24f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scheme == ColorScheme::dark ? "dark" : "light");
        // The colour functions are checked on their own first, so a wrong colour can be told from
        // a widget that uses the wrong one.
        EXPECT_EQ(View::cautionColor(c.scheme), c.caution);
        EXPECT_EQ(View::destructiveColor(c.scheme), c.destructive);
        PaneRig r;
        const MarketDataProfile profile = settingsProfile(1);
        r.store(Snapshot{{profile}, {{NetworkEnvironment::mainnet, profile.id}}});
        View& pane = r.show(optionsOf(c.scheme));
        // No issue is set in this test; the label's colour comes from its palette and can be read
        // while the label has nothing to report.
        EXPECT_EQ(textColour(pane.connectionIssueLabel()), c.caution);
        EXPECT_EQ(textColour(pane.settingsIssueLabel()), c.caution);
        EXPECT_EQ(textColour(pane.sourceExplanation()), (Palette{c.scheme, ColorSchemeContrast::standard}.muted()));
        EXPECT_EQ(pane.removeSourceButton()->look().label, c.destructive);
        EXPECT_EQ(pane.removeSourceButton()->font().weight(), QFont::Bold);
        // The neighbouring button keeps the ordinary text colour, so the red marks the destructive
        // action alone.
        EXPECT_EQ(pane.updateTokenButton()->look().label, (Palette{c.scheme, ColorSchemeContrast::standard}.text()));
        EXPECT_EQ(pane.removeSourceButton()->size(), SecondaryButton::Size::compact);
        // The pixel sizes hold for the default scale of 1 that optionsOf() passes here.
        EXPECT_DOUBLE_EQ(workspaceFontPixelSize(pane.sourceExplanation()->font()), 11);
        EXPECT_DOUBLE_EQ(workspaceFontPixelSize(pane.endpointField()->font()), 12);
        EXPECT_TRUE(QFontInfo(pane.endpointField()->font()).fixedPitch());
    }
}

// MARK: - Screenshots

// Writes the pane as the user sees it, for review; nothing when the run names no folder.
void writeScreenshot(View& pane, const QString& name) {
    const QByteArray root = qgetenv("VT_SCREENSHOTS_DIR");
    if (root.isEmpty()) return;
    const QString folder = QString::fromLocal8Bit(root) + QStringLiteral("/settings");
    ASSERT_TRUE(QDir().mkpath(folder));
    const int width = pane.width();
    // Fits the height to the content at the unchanged width, so nothing is cut off at large text
    // sizes. heightForWidth() gives -1 for a widget whose height does not depend on its width, and
    // the size hint is used then.
    pane.resize(width, pane.heightForWidth(width) > 0 ? pane.heightForWidth(width) : pane.sizeHint().height());
    // Lets the layout follow the resize before the picture is taken.
    QCoreApplication::processEvents();
    ASSERT_TRUE(test::saveChecked(pane, folder + QLatin1Char('/') + name + QStringLiteral(".png")));
}

TEST(MarketDataSettingsView, ScreenshotsInBothSchemesAtTwoTextSizes) {
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 2.0}) {
            // Keeps the four variants in separate files: dark at scale 2 ends in -dark-200, light
            // at scale 1 in -light-100.
            const QString suffix = QString::fromLatin1(scheme == ColorScheme::dark ? "-dark-" : "-light-") +
                                   QString::number(qRound(scale * 100));
            {
                // A profile in use with a connection issue, its token editor, and a settings issue.
                PaneRig r;
                const MarketDataProfile active = settingsProfile(1);
                r.store(Snapshot{{active, settingsProfile(22)}, {{NetworkEnvironment::mainnet, active.id}}});
                View& pane = r.show(optionsOf(scheme, scale));
                Access::setIssue(r.market.s(), L4ConnectionIssue(L4ConnectionIssue::Case::permissionDenied));
                // Drops the second profile from the store while the picker still lists it.
                // Choosing it and pressing the use button then produces the settings issue for the
                // picture.
                r.store(Snapshot{{active}, {{NetworkEnvironment::mainnet, active.id}}});
                r.choose(2);
                r.click(pane.useSourceButton());
                // Back to the profile in use, because the connection issue is shown only for that
                // one. The settings issue remains, so both are in the picture.
                r.choose(1);
                r.type(pane.newTokenField(), kPaneToken);
                ASSERT_TRUE(pane.connectionIssueLabel()->isVisible());
                ASSERT_TRUE(pane.settingsIssueRow()->isVisible());
                writeScreenshot(pane, QStringLiteral("MarketDataSettingsView-editor") + suffix);
            }
            {
                // Adding, while the add runs.
                PaneRig r;
                View& pane = r.show(optionsOf(scheme, scale));
                r.click(pane.addSourceButton());
                r.type(pane.endpointField(), QStringLiteral("node7.main.l4provider.test"));
                r.type(pane.tokenField(), kPaneToken);
                // Keeps the add from finishing, so the busy row is still there when the pane is
                // drawn. The rig's destructor releases the save afterwards.
                r.holdNextSave();
                r.click(pane.saveAndUseButton());
                ASSERT_TRUE(r.runUntil([&] { return r.tokens->holding; }));
                r.settle();
                ASSERT_TRUE(pane.busyRow()->isVisible());
                writeScreenshot(pane, QStringLiteral("MarketDataSettingsView-adding") + suffix);
            }
        }
    }
}

} // namespace
} // namespace veltrane
