// The trading session panel over the real trading-session service (real core session, private keyring,
// loopback venue, scripted wallet), offscreen with real widgets and QTest clicks, in virtual time; its
// screenshots (light and dark, 100 % and 200 % text) go to build/<preset>/screenshots/session/.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "VeltraneApp/design/ActionButton.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneApp/session/TradingSessionPanel.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/app/ContentWindow.h"
#include "tests/app/LayoutCheck.h"
#include "tests/app/SessionFlowFixture.h"

namespace veltrane {
namespace {

using test::HTTPTestHold;
using test::HTTPTestReply;
using test::kChain;
using test::kOtherOwner;
using test::kOwner;
using test::ScriptedBuilderFees;
using test::SessionFlowFixture;
using Outcome = test::ScriptedAuthenticator::Outcome;

using test::kHour;
using test::kMonth;

QString qt(const std::string& text) { return QString::fromStdString(text); }

// A test first makes the service, through connect(), activeSession() or makeFlowService(), and
// then calls show(), which dereferences it. The panel is a member of the derived struct, so it is
// destroyed before the base and the service it refers to.
struct PanelFixture : SessionFlowFixture {
    std::unique_ptr<TradingSessionPanel> panel;
    // Counts calls of the callback that show(true) hands to the panel.
    int enableRequests = 0;

    TradingSessionService& connect() {
        wallet.connect(kOwner, kChain);
        return makeFlowService();
    }
    // Replaces an earlier panel, if there is one. Without withEnable the callback stays an empty
    // function, which is how the panel is told that there is no setup flow to hand over to.
    // Pending events are processed so that visibility and sizes can be checked straight away.
    TradingSessionPanel& show(bool withEnable = false, bool heading = true, ColorScheme scheme = ColorScheme::light,
                              double scale = 1) {
        std::function<void()> enable;
        if (withEnable) enable = [this] { ++enableRequests; };
        panel = std::make_unique<TradingSessionPanel>(*service, heading, std::nullopt, enable, scheme,
                                                      ColorSchemeContrast::standard, scale, clock);
        panel->resize(520, 900);
        panel->show();
        QApplication::processEvents();
        return *panel;
    }
    // The service's announcements reach the panel at the next frame.
    void frame() {
        // The flush has to come first: it delivers the service's changes to the panel, and the
        // event pass then handles the widget work they cause.
        frames.flush();
        QApplication::processEvents();
    }
    // Null when the panel has no such part, which the tests read as "not shown". Look a part up
    // again after a frame or refresh instead of keeping the pointer, since the panel may have
    // replaced the widget.
    QWidget* part(const char* name) const { return panel->part(QString::fromLatin1(name)); }
    // Gives an empty string both for a missing part and for one that is not a label, so absence is
    // tested with part() and not with this.
    QString textOf(const char* name) const {
        auto* label = qobject_cast<QLabel*>(part(name));
        return label ? label->text() : QString();
    }
    // Reads the palette, not the pixels. A missing part gives an invalid QColor, which equals none
    // of the expected colours, so the comparison fails instead of crashing.
    QColor colorOf(const char* name) const {
        QWidget* w = part(name);
        return w ? w->palette().color(QPalette::WindowText) : QColor();
    }
    // A session of kOwner saved for `duration` and resumed.
    SessionApproval activeSession(std::uint64_t duration = kMonth) {
        // The order matters: the record is saved before the service is made, and the venue lists
        // the agent before resume() looks it up. A failed resume is reported but does not end the
        // calling test.
        const auto recovery = saveRecord(kOwner, kChain, duration);
        wallet.connect(kOwner, kChain);
        makeFlowService();
        list(kOwner, {recovery.approval});
        EXPECT_TRUE(run(service->resume(false)));
        return recovery.approval;
    }
};

// Each row brings a fresh fixture into one state before the panel exists, so this checks the first
// drawing of the badge and not its updates.
TEST(SessionPanelBadge, TheBadgeFollowsTheState) {
    const ColorScheme scheme = ColorScheme::dark;
    const struct {
        const char* name;
        std::function<void(PanelFixture&)> setUp;
        const char* badge;
        QColor color;
    } cases[] = {
        {"inactive", [](PanelFixture& f) { f.connect(); }, "INACTIVE", TradingSessionPanel::red(scheme)},
        {"prepared", [](PanelFixture& f) { f.connect(); f.run(f.service->prepare()); }, "PREPARED",
         TradingSessionPanel::amber(scheme)},
        {"active", [](PanelFixture& f) { f.activeSession(); }, "ACTIVE", TradingSessionPanel::green(scheme)},
        {"active state on another wallet",
         [](PanelFixture& f) {
             // The session still belongs to kOwner while the wallet is now another one, so the
             // badge must not claim it as active.
             f.activeSession();
             f.wallet.connect(kOtherOwner, kChain);
         },
         "INACTIVE", TradingSessionPanel::red(scheme)},
        {"expired",
         [](PanelFixture& f) {
             // Ticks to validUntil itself: the session has expired at that very instant, not one
             // step after it.
             const auto a = f.activeSession(kHour);
             f.service->tick(a.validUntil);
         },
         "EXPIRED", TradingSessionPanel::red(scheme)},
        {"unverified",
         [](PanelFixture& f) {
             f.connect();
             f.run(f.service->prepare());
             // A 502 does not tell whether the venue took the approval. The state is therefore
             // unverified, in amber, and not a plain failure. The answer is scripted before
             // authorize() sends the post.
             f.answerPosts("{}", 502);
             f.run(f.service->authorize(false));
         },
         "UNVERIFIED", TradingSessionPanel::amber(scheme)},
    };
    for (const auto& c : cases) {
        PanelFixture f;
        ASSERT_TRUE(f.keyringReady);
        c.setUp(f);
        f.show(false, true, scheme);
        EXPECT_EQ(f.textOf("statusBadge"), QString::fromLatin1(c.badge)) << c.name;
        EXPECT_EQ(f.colorOf("statusBadge"), c.color) << c.name;
    }
}

// The setups cover both the row and its lock column, because the two appear independently: with
// nothing saved the row is there to revoke, but there is nothing to lock or unlock.
TEST(SessionPanelSections, OneMainSectionAndTheLockRowWhereItBelongs) {
    const struct {
        const char* name;
        std::function<void(PanelFixture&)> setUp;
        const char* section;
        bool lockRow;
        bool lockColumn;
    } cases[] = {
        {"nothing", [](PanelFixture& f) { f.connect(); }, "sessionControls", true, false},
        {"resumable", [](PanelFixture& f) {
             // Saved but not resumed: there is no authority yet, so the controls stay the main
             // section, while the lock column already has something to unlock.
             f.saveRecord(kOwner, kChain, kMonth);
             f.connect();
         }, "sessionControls", true, true},
        {"preview", [](PanelFixture& f) { f.connect(); f.run(f.service->prepare()); }, "approvalSection", false, false},
        {"preview with an authority",
         [](PanelFixture& f) {
             // A preview takes precedence over the active authority: the approval section replaces
             // the authority section and the lock row goes too.
             f.activeSession();
             f.run(f.service->prepareRevocation());
         },
         "approvalSection", false, false},
        {"authority", [](PanelFixture& f) { f.activeSession(); }, "authoritySection", true, true},
        {"pending revocation",
         [](PanelFixture& f) {
             // The marker of an unfinished revocation is written to the preferences, under a key
             // made of environment and owner, before connect() makes the service that reads it.
             SessionApproval marker = TradingSession::revocation(kOwner, kChain, NetworkEnvironment::mainnet, 5);
             marker.id = randomUUID();
             f.preferences->values["trading.revocationPending.mainnet." + kOwner] = marker.toJSON().write();
             f.connect();
         },
         "checkRevocation", false, false},
    };
    const char* sections[] = {"sessionControls", "approvalSection", "authoritySection", "checkRevocation"};
    for (const auto& c : cases) {
        PanelFixture f;
        ASSERT_TRUE(f.keyringReady);
        c.setUp(f);
        f.show();
        for (const char* s : sections) {
            // An authority is the one case with two sections, since renewing needs the controls as
            // well. For "authority" both sessionControls and authoritySection are expected; for
            // "nothing", sessionControls alone.
            const bool expected = std::string(s) == c.section ||
                                  (std::string(s) == "sessionControls" && std::string(c.section) == "authoritySection");
            EXPECT_EQ(f.part(s) != nullptr, expected) << c.name << " " << s;
        }
        EXPECT_EQ(f.part("lockAndRevokeRow") != nullptr, c.lockRow) << c.name;
        EXPECT_EQ(f.part("lockColumn") != nullptr, c.lockColumn) << c.name;
        // Wherever the row exists it can revoke, even when it has no lock column.
        if (c.lockRow) { EXPECT_NE(f.part("revokeColumn"), nullptr) << c.name; }
    }
}

TEST(SessionPanelApproval, BusyCancelAndTheDetailsDisclosure) {
    PanelFixture f;
    f.connect();
    ScriptedBuilderFees fees;
    f.service->setBuilderFees(fees.fees());
    f.run(f.service->prepare());
    auto& panel = f.show();
    // A copy, because the service replaces its preview further down and the old id and agent
    // address are still needed for comparison.
    const SessionApproval first = *f.service->preview();

    // The details: the typed data, pretty-printed with sorted keys, open at first, 220 points high.
    auto* box = qobject_cast<QScrollArea*>(f.part("authorizationDetails"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->height(), 220);
    const QString data = f.textOf("authorizationData");
    // The spaces are part of the expected format: two of indentation and one before the colon.
    EXPECT_TRUE(data.contains(QStringLiteral("\n  \"domain\" : {"))) << data.toStdString();
    EXPECT_TRUE(data.contains(qt(first.agentAddress)));
    EXPECT_EQ(data.toStdString(), TradingSessionPanel::authorizationData(first));
    EXPECT_EQ(f.textOf("approvalTitle"), QStringLiteral("Authorize a trading session"));
    EXPECT_NE(f.part("expiryLine"), nullptr);

    // Closed by the user, they stay closed for the same preview...
    QTest::mouseClick(f.part("authorizationDetailsToggle"), Qt::LeftButton);
    EXPECT_FALSE(panel.authorizationDetailsExpanded());
    // A redraw for the same preview must not reopen what the user closed.
    panel.refresh();
    EXPECT_FALSE(f.part("authorizationDetails")->isVisible());
    // ...and a new preview opens them again.
    EXPECT_TRUE(f.service->cancelPendingApproval());
    f.run(f.service->prepare());
    f.frame();
    // Guards the premise: if the preview kept its id, the details opening again would show nothing
    // about new previews.
    ASSERT_NE(f.service->preview()->id, first.id);
    EXPECT_TRUE(panel.authorizationDetailsExpanded());
    EXPECT_TRUE(f.part("authorizationDetails")->isVisible());

    // Cancel fades to 0.45 and refuses while the fee approval is being posted.
    fees.submitting = true;
    // Setting the flag announces nothing, so the panel is refreshed by hand here and again after
    // the flag is cleared.
    panel.refresh();
    auto* cancel = qobject_cast<QAbstractButton*>(f.part("cancelApproval"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(cancel->isEnabled());
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(cancel->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_DOUBLE_EQ(fade->opacity(), 0.45);
    fees.submitting = false;
    panel.refresh();
    // Looked up again, as the refresh may have built a new button.
    cancel = qobject_cast<QAbstractButton*>(f.part("cancelApproval"));
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_DOUBLE_EQ(qobject_cast<QGraphicsOpacityEffect*>(cancel->graphicsEffect())->opacity(), 1.0);

    // Approving: while the wallet holds its answer the button waits, in amber, disabled.
    OneShot<Unit> release;
    // The wallet's answer waits for this one-shot, which keeps the approval in progress for as
    // long as the button is being examined.
    f.wallet.signHold = release;
    QTest::mouseClick(f.part("approveInWallet"), Qt::LeftButton);
    // Runs what is ready without waiting. The click's work goes as far as the wallet's held
    // signature and stops there, so the service is still busy.
    f.loop.poll();
    ASSERT_TRUE(f.service->busy());
    f.frame();
    auto* approve = qobject_cast<ActionButton*>(f.part("approveInWallet"));
    ASSERT_NE(approve, nullptr);
    EXPECT_EQ(approve->text(), QStringLiteral("Awaiting approve in wallet..."));
    EXPECT_EQ(approve->color(), TradingSessionPanel::amber(ColorScheme::light));
    EXPECT_FALSE(approve->isEnabled());
    release.complete(Unit{});
    // Lets the approval finish, so that no work is left pending when the fixture is destroyed.
    ASSERT_TRUE(f.loop.runUntil([&] { return !f.service->busy(); }));
}

// With a callback given, the button only calls it. The session service stays untouched: no
// operation begins and the user is not asked to unlock anything.
TEST(SessionPanelControls, EnableTradingHandsOverAndStartsNothing) {
    PanelFixture f;
    f.connect();
    f.show(true);
    auto* primary = qobject_cast<QAbstractButton*>(f.part("primaryAction"));
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->accessibleName(), QStringLiteral("Enable trading"));
    // The icon belongs to the button that renews an authorization, not to this one.
    EXPECT_EQ(f.part("touchidIcon"), nullptr);
    QTest::mouseClick(primary, Qt::LeftButton);
    // Gives work started by mistake a chance to run; without this turn the checks for "nothing
    // happened" could pass too early.
    f.loop.poll();
    EXPECT_EQ(f.enableRequests, 1);
    EXPECT_FALSE(f.service->managing());
    EXPECT_FALSE(f.service->busy());
    EXPECT_EQ(f.authenticator->asked, 0);
}

TEST(SessionPanelControls, TheDurationPickerListsTheSixDurations) {
    PanelFixture f;
    f.connect();
    f.show();
    auto* picker = qobject_cast<QComboBox*>(f.part("durationPicker"));
    ASSERT_NE(picker, nullptr);
    ASSERT_EQ(picker->count(), 6);
    const char* labels[] = {"1 hour", "1 day", "7 days", "1 month (30 days)", "3 months (90 days)", "6 months (180 days)"};
    // The order counts as well as the texts, because the choice below is made by index.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(picker->itemText(i), QString::fromLatin1(labels[i]));
    EXPECT_EQ(picker->currentText(), QStringLiteral("1 month (30 days)"));
    picker->setCurrentIndex(2);
    // QComboBox emits activated only for a choice by the user, not for setCurrentIndex, so the
    // test sends the signal itself.
    Q_EMIT picker->activated(2);
    // Index 2 is "7 days": 7 × 86,400,000 ms = 604,800,000 ms. The same number is stored as
    // decimal text under a key for this environment and owner, so each wallet keeps its own
    // choice.
    EXPECT_EQ(f.service->duration(), 604'800'000u);
    EXPECT_EQ(f.preferences->values["trading.duration.mainnet." + kOwner], "604800000");
}

TEST(SessionPanelControls, AnAuthorityRenewsAndLocksWithTheirSymbols) {
    PanelFixture f;
    f.activeSession();
    f.show();
    auto* primary = qobject_cast<QAbstractButton*>(f.part("primaryAction"));
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->accessibleName(), QStringLiteral("Renew authorization"));
    auto* icon = qobject_cast<SymbolImage*>(f.part("touchidIcon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->name(), QStringLiteral("touchid"));
    // The icon is decoration: the button's accessible name already says what it does.
    EXPECT_TRUE(icon->property("accessibilityHidden").toBool());
    // The name alone does not prove that a picture exists, so the symbol set is asked for both
    // symbols.
    EXPECT_TRUE(SymbolIcons::contains(QStringLiteral("touchid")));
    EXPECT_TRUE(SymbolIcons::contains(QStringLiteral("xmark.shield")));
    auto* lock = qobject_cast<QAbstractButton*>(f.part("lockOrUnlock"));
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->accessibleName(), QStringLiteral("Lock trading"));
    QTest::mouseClick(lock, Qt::LeftButton);
    // Locking takes effect within the click, with no turn of the loop. The panel's own button
    // changes only after the next frame.
    EXPECT_FALSE(f.service->active());
    f.frame();
    lock = qobject_cast<QAbstractButton*>(f.part("lockOrUnlock"));
    // Locking ends the session but keeps the saved record, so the same button now offers to unlock
    // it.
    EXPECT_EQ(lock->accessibleName(), QStringLiteral("Unlock saved authorization"));
}

TEST(SessionPanelDetail, SuppressedTextsAndColours) {
    {
        // "Trading enabled…" after a resume: no line.
        PanelFixture f;
        f.activeSession();
        // Checked first, so that the missing line below means the text was suppressed and not that
        // there was none.
        ASSERT_EQ(f.service->detail(), "Trading enabled. Authorization is saved securely on this computer.");
        f.show();
        EXPECT_EQ(f.part("detailLine"), nullptr);
        // "Local signing ended…" after locking: no line.
        f.service->end();
        f.frame();
        ASSERT_TRUE(f.service->detail().has_value());
        EXPECT_EQ(f.part("detailLine"), nullptr);
    }
    {
        // "Checking saved trading authorization…" while a resume looks the agent up: no line.
        PanelFixture f;
        const auto recovery = f.saveRecord(kOwner, kChain, kMonth);
        f.connect();
        auto hold = std::make_shared<HTTPTestHold>();
        // The venue holds its answer to the agent lookup, which keeps the resume at its "Checking"
        // text until the release.
        f.venue.script(SessionFlowFixture::agentsRequest(kOwner),
                       HTTPTestReply::held(hold, HTTPTestReply::json("[" + SessionFlowFixture::agent(recovery.approval) + "]")));
        f.show();
        auto resuming = f.start([&]() -> Task<void> { co_await f.service->resume(false); });
        // The text is already set when start() returns, before the loop has turned once.
        ASSERT_EQ(f.service->detail(), "Checking saved trading authorization\u2026");
        f.frame();
        EXPECT_EQ(f.part("detailLine"), nullptr);
        hold->release();
        // The resume must finish before this block ends and takes the fixture with it.
        ASSERT_TRUE(f.loop.runUntil([&] { return resuming.isFinished(); }));
    }
    {
        // Any other text shows, muted; in amber while unverified; always as plain text.
        PanelFixture f;
        f.connect();
        // The scripted refusal makes prepare() end with a cancellation text, an example of a
        // detail that the panel does not suppress.
        f.authenticator->outcome = Outcome::dismiss;
        f.run(f.service->prepare());
        f.show();
        EXPECT_EQ(f.textOf("detailLine"), QStringLiteral("Trading unlock was canceled."));
        // Left to its default, a QLabel would render text that looks like markup instead of
        // showing it as written.
        EXPECT_EQ(qobject_cast<QLabel*>(f.part("detailLine"))->textFormat(), Qt::PlainText);
        EXPECT_EQ(f.colorOf("detailLine"), (Palette{ColorScheme::light}.muted()));
        f.authenticator->outcome = Outcome::approve;
        f.run(f.service->prepare());
        // The status is "ok" but the response type is not the expected one, so this too counts as
        // unverified and not as success.
        f.answerPosts(R"({"status":"ok","response":{"type":"other"}})");
        f.run(f.service->authorize(false));
        f.frame();
        ASSERT_EQ(f.service->state(), SessionState::unverified);
        EXPECT_TRUE(f.textOf("detailLine").startsWith(QStringLiteral("Authorization result is unverified.")));
        EXPECT_EQ(f.colorOf("detailLine"), TradingSessionPanel::amber(ColorScheme::light));
    }
}

// The colour is worked out at each firing of the timer and not at the moment of expiry, so it can
// lag behind by up to 30 seconds.
TEST(SessionPanelExpiry, TheLineTurnsRedOnTheThirtySecondSchedule) {
    PanelFixture f;
    const auto approval = f.activeSession(kHour);
    auto& panel = f.show();
    ASSERT_NE(panel.expiryTimer(), nullptr);
    EXPECT_TRUE(panel.expiryTimer()->isActive());
    EXPECT_EQ(panel.expiryTimer()->interval(), 30'000);
    EXPECT_TRUE(f.textOf("expiryLine").startsWith(QStringLiteral("Expires ")));
    EXPECT_EQ(f.colorOf("expiryLine"), TradingSessionPanel::green(ColorScheme::light));
    // The instant passes between two firings; the next firing draws it red.
    f.clock->advance(std::chrono::milliseconds(approval.validUntil - f.now()));
    EXPECT_EQ(f.colorOf("expiryLine"), TradingSessionPanel::green(ColorScheme::light));
    panel.refreshExpiry();
    EXPECT_EQ(f.colorOf("expiryLine"), TradingSessionPanel::red(ColorScheme::light));
}

TEST(SessionPanelControls, EnablingFollowsBusyLockAndWallet) {
    {
        PanelFixture f;
        // Without a wallet there is no owner to act for, so the controls and the lock row are both
        // disabled.
        f.wallet.current.reset();
        f.makeFlowService();
        f.show();
        EXPECT_FALSE(f.part("sessionControls")->isEnabled());
        EXPECT_FALSE(f.part("lockAndRevokeRow")->isEnabled());
    }
    {
        PanelFixture f;
        f.activeSession();
        f.service->suspend();
        f.show();
        EXPECT_FALSE(f.part("sessionControls")->isEnabled());
        // A Qt widget inside a disabled parent is disabled too. The row must therefore stay
        // enabled for Revoke to work, and the lock button is switched off on its own: a suspended
        // session can still be revoked.
        EXPECT_TRUE(f.part("lockAndRevokeRow")->isEnabled());
        EXPECT_FALSE(f.part("lockOrUnlock")->isEnabled());
        EXPECT_TRUE(f.part("revoke")->isEnabled());
    }
}

// MARK: Screenshots

TEST(SessionPanelScreenshots, EveryStateInBothSchemesAndSizes) {
    const QString folder = test::screenshotFolder(QStringLiteral("session"));
    if (folder.isEmpty()) GTEST_SKIP() << "no screenshot folder";
    const struct {
        const char* name;
        std::function<void(PanelFixture&)> setUp;
    } shots[] = {
        {"enable", [](PanelFixture& f) { f.connect(); }},
        {"approval-details", [](PanelFixture& f) { f.connect(); f.run(f.service->prepare()); }},
        {"active-renewal",
         [](PanelFixture& f) {
             const auto a = f.activeSession(kHour);
             // One minute (60,000 ms) before the end: the session is still active but close to its
             // expiry.
             f.service->tick(a.validUntil - 60'000);
         }},
        {"unverified",
         [](PanelFixture& f) {
             f.connect();
             f.run(f.service->prepare());
             f.answerPosts("{}", 502);
             f.run(f.service->authorize(false));
         }},
        {"revocation-check",
         [](PanelFixture& f) {
             SessionApproval marker = TradingSession::revocation(kOwner, kChain, NetworkEnvironment::mainnet, 5);
             marker.id = randomUUID();
             f.preferences->values["trading.revocationPending.mainnet." + kOwner] = marker.toJSON().write();
             f.connect();
         }},
    };
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 2.0}) {
            for (const auto& shot : shots) {
                PanelFixture f;
                ASSERT_TRUE(f.keyringReady);
                shot.setUp(f);
                // Declared after the fixture and so destroyed before it; the panel placed inside
                // refers to the fixture's service and clock.
                QWidget window;
                auto* content = new QWidget;
                auto* layout = new QVBoxLayout(content);
                layout->setContentsMargins(25, 25, 25, 25);
                // Built directly and not through show(), because here the panel sits in a padded
                // layout and is given the owner explicitly.
                auto* panel = new TradingSessionPanel(*f.service, true, kOwner, nullptr, scheme,
                                                      ColorSchemeContrast::standard, scale, f.clock);
                layout->addWidget(panel);
                layout->addStretch(1);
                test::fillWithContent(window, content, scheme);
                // At scale 1 the width of 570 less two margins of 25 leaves 520, the width show()
                // uses. At scale 2 the window is 1140 by 1640 while the margins stay at 25.
                window.resize(static_cast<int>(570 * scale), static_cast<int>(820 * scale));
                window.show();
                QApplication::processEvents();
                // For example panel-enable-dark-200.png: state, scheme and text size in percent
                // keep the files from overwriting one another.
                const QString file = QStringLiteral("%1/panel-%2-%3-%4.png")
                                         .arg(folder, QString::fromLatin1(shot.name),
                                              scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                              QString::number(static_cast<int>(scale * 100)));
                // An EXPECT, so that one bad image is reported by its file name and the remaining
                // ones are still made.
                EXPECT_TRUE(test::saveChecked(window, file)) << file.toStdString();
            }
        }
    }
}

} // namespace
} // namespace veltrane
