// The isolated-margin panel over the real service: which block it shows, the form's rules, the shared
// wallet-operation guard, the review surface's figures, the result review and its two buttons, the
// status line's tone, a whole adjustment through the panel's buttons, and the workspace's opening
// of the panel from a position.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QLineEdit>

#include <gtest/gtest.h>

#include "VeltraneApp/activity/PositionsTableModel.h"
#include "tests/app/ActivityFixture.h"
#include "tests/app/MarginPanelFixture.h"

namespace veltrane {
namespace {

using Access = IsolatedMarginServiceTestAccess;
using test::MarginFixture;
using test::MarginPanelWorld;
using test::kOwner;

// Has the shape of an address and differs from kOwner, which is all these tests need from it.
const std::string kOther = "0x1111111111111111111111111111111111111111";

// An intent on a state read from an account holding `position`, for the review surface.
IsolatedMarginIntent intentOn(const std::string& positionJSON, const std::string& amount, bool adding,
                              NetworkEnvironment environment = NetworkEnvironment::mainnet) {
    const Market eth("ETH", "ETH", 1, 4, 25, Market::Kind::perp, false, std::nullopt, std::nullopt, std::nullopt, false,
                     std::nullopt, std::nullopt);
    // The withdrawable 5000 is what the surface later shows as available to add, "5.000" in the
    // dot and comma style.
    const AccountState account = AccountState::fromJSON(JSONValue::parse(
        R"({"assetPositions":[)" + positionJSON +
        R"(],"marginSummary":{"accountValue":"1000","totalMarginUsed":"0","totalNtlPos":"0"},"withdrawable":"5000","time":7})"));
    const IsolatedMarginState state(kOwner, eth, account, "default", MarginTable(25, {{Decimal(0), 25}}));
    return IsolatedMarginIntent(state, amount, adding, environment, WalletConnection::make(kOwner, 42161, randomUUID()), 0);
}

// Long 0.1 ETH at 3,000 with leverage 5: value 300, raw USD -200, so margin equity 100.
std::string smallLong(const std::string& size = "0.1", const std::string& value = "300", const std::string& raw = "-200") {
    // The defaults describe a long. For a short, pass a negative size and a positive raw USD, for
    // example -0.1 and 400, which again gives a margin equity of 400 - 300 = 100.
    return R"({"type":"oneWay","position":{"coin":"ETH","szi":")" + size + R"(","entryPx":"3000","positionValue":")" + value +
           R"(","unrealizedPnl":"0","returnOnEquity":"0","marginUsed":"100","leverage":{"type":"isolated","value":5,"rawUsd":")" +
           raw + R"("}}})";
}

TEST(IsolatedMarginReviewSurface, Figures) {
    const auto removing = IsolatedMarginReviewSurface::figures(intentOn(smallLong(), "12.5", false),
                                                               NumberFormattingStyle::commaDot);
    EXPECT_EQ(removing.title, "ETH-USDC");
    EXPECT_EQ(removing.side, "LONG · 5×");
    // The sign is U+2212, the typographic minus, not the ASCII hyphen, so a comparison with
    // "-12.5" would fail.
    EXPECT_EQ(removing.change, "\u221212.5 USDC");
    EXPECT_EQ(removing.equity, "100");
    // Equity after the change is 100 - 12.5 = 87.5. Adding goes the other way: 100 + 1000.5 =
    // 1100.5 in the second case below.
    EXPECT_EQ(removing.after, "87.5");
    EXPECT_EQ(removing.availableTitle, "Available to remove");
    EXPECT_EQ(removing.owner, kOwner);
    EXPECT_EQ(removing.network, "Mainnet");
    // Only the presence of a price is checked here, not its value.
    EXPECT_NE(removing.liquidation, "—");

    // A short on testnet with the other number style, so side, direction, network and separators
    // all differ from the first case.
    const auto adding = IsolatedMarginReviewSurface::figures(
        intentOn(smallLong("-0.1", "300", "400"), "1000.5", true, NetworkEnvironment::testnet),
        NumberFormattingStyle::dotComma);
    EXPECT_EQ(adding.side, "SHORT · 5×");
    EXPECT_EQ(adding.change, "+1000.5 USDC");  // the amount as typed, not formatted again
    EXPECT_EQ(adding.after, "1.100,5");
    EXPECT_EQ(adding.availableTitle, "Available to add");
    EXPECT_EQ(adding.available, "5.000");
    EXPECT_EQ(adding.network, "Testnet");

    // A size of zero reads as a short, and a table that finds no price shows the placeholder.
    IsolatedMarginIntent flat = intentOn(smallLong(), "1", true);
    // Changed on the finished intent, so the surface is tested on a state that did not come from
    // reading an account.
    flat.state.signedSize = Decimal(0);
    const auto none = IsolatedMarginReviewSurface::figures(flat, NumberFormattingStyle::commaDot);
    EXPECT_EQ(none.side, "SHORT · 5×");
    EXPECT_EQ(none.liquidation, "—");
    IsolatedMarginIntent noMark = intentOn(smallLong(), "1", true);
    // The size is still 0.1 here, so a mark of zero is enough by itself to leave the liquidation
    // price out.
    noMark.state.mark = Decimal(0);
    EXPECT_EQ(IsolatedMarginReviewSurface::figures(noMark, NumberFormattingStyle::commaDot).liquidation, "—");
}

// One open panel is taken through form, preview and review by changing the service alone. No
// button is pressed, so each change of block comes from the service's state.
TEST(IsolatedMarginPanel, TheServiceAloneChoosesTheBlock) {
    MarginPanelWorld f;
    IsolatedMarginPanel* panel = f.open();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->state(), IsolatedMarginPanel::State::form);

    // Without a market the form still renders, with removal unavailable.
    EXPECT_EQ(panel->titleLabel()->text(), "Select an isolated position");
    EXPECT_EQ(panel->noteLabel()->text(), "Removing margin is unavailable for this market.");
    EXPECT_FALSE(panel->removeButton()->isEnabled());
    EXPECT_FALSE(panel->previewButton()->isEnabled());
    EXPECT_FALSE(panel->stopButton()->isVisible());
    EXPECT_FALSE(panel->statusLabel()->isVisible());

    // Gives the service a position while the panel is already open. After settling, the panel has
    // picked it up without being opened again.
    f.m.open();
    f.settle();
    EXPECT_EQ(panel->titleLabel()->text(), "ETH-USDC");
    EXPECT_TRUE(panel->removeButton()->isEnabled());
    EXPECT_EQ(panel->noteLabel()->text(),
              "Removing margin reduces the buffer against liquidation. The current transfer limits are checked before "
              "signing and submission.");
    EXPECT_TRUE(panel->previewButton()->isEnabled());

    // Puts the preview straight into the service, with no wallet or venue involved. The 87.5 below
    // is the equity of 100 less the 12.5 removed.
    Access::setPreview(f.s(), intentOn(smallLong(), "12.5", false));
    f.settle();
    EXPECT_EQ(panel->state(), IsolatedMarginPanel::State::preview);
    ASSERT_NE(panel->surface(), nullptr);
    EXPECT_TRUE(panel->surface()->isVisible());
    EXPECT_EQ(panel->surface()->afterMetric()->valueLabel()->text(), "87.5");
    EXPECT_EQ(panel->confirmButton()->text(), "Confirm in main wallet");

    // An unverified outcome wins over the preview.
    Access::setUnverified(f.s(), std::nullopt, std::nullopt);
    f.settle();
    EXPECT_EQ(panel->state(), IsolatedMarginPanel::State::review);
    EXPECT_FALSE(panel->previewBlock()->isVisible());
    EXPECT_EQ(panel->reviewCoinLabel()->text(), "Position");
    EXPECT_EQ(panel->reviewOwnerLabel()->text(), "");
    EXPECT_TRUE(panel->viewPositionsButton()->isEnabled());
    EXPECT_TRUE(panel->reviewedButton()->isEnabled());
}

// Each row is one reason to hold back a wallet operation. It is switched on and off against both
// blocks, since the form's preview button and the preview's confirm button each have to obey the
// same guard.
TEST(IsolatedMarginPanel, TheWalletOperationGuard) {
    struct Row {
        const char* name;
        // The flag lets one row both raise and lift its condition, so the test can show that the
        // buttons come back.
        std::function<void(MarginPanelWorld&, bool)> set;
    };
    const std::vector<Row> rows{
        {"margin busy", [](MarginPanelWorld& f, bool on) { Access::setBusy(f.s(), on, false); }},
        {"execution busy", [](MarginPanelWorld& f, bool on) { f.fakes.execution->busy_ = on; }},
        {"transfer busy", [](MarginPanelWorld& f, bool on) { f.fakes.transfers->busy_ = on; }},
        {"session busy", [](MarginPanelWorld& f, bool on) { f.session->isBusy = on; }},
        {"another account watched",
         [](MarginPanelWorld& f, bool on) {
             // Here "on" means watching another address than kOwner. Going back to kOwner opens
             // the guard again.
             AccountServiceTestAccess::setWatched(f.workspace().account(), on ? kOther : kOwner, {});
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MarginPanelWorld f;
        f.m.open();
        IsolatedMarginPanel* panel = f.open();
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(IsolatedMarginPanel::walletOperationAllowed(f.workspace().walletServices()));
        EXPECT_TRUE(panel->previewButton()->isEnabled());
        row.set(f, true);
        // The fakes' busy flags are plain assignments that announce nothing, so the panel has to
        // be told to look again.
        panel->refresh();
        EXPECT_FALSE(IsolatedMarginPanel::walletOperationAllowed(f.workspace().walletServices()));
        EXPECT_FALSE(panel->previewButton()->isEnabled());
        row.set(f, false);
        // Set while the guard is open. The confirm button is first seen enabled, so its later
        // disabling can only come from the row's condition.
        Access::setPreview(f.s(), intentOn(smallLong(), "1", true));
        panel->refresh();
        EXPECT_TRUE(panel->confirmButton()->isEnabled());
        row.set(f, true);
        panel->refresh();
        EXPECT_FALSE(panel->confirmButton()->isEnabled());
    }
}

TEST(IsolatedMarginPanel, TheStatusLineIsAmberOnlyWhileTheOutcomeIsUnverified) {
    MarginPanelWorld f;
    IsolatedMarginPanel* panel = f.open();
    ASSERT_NE(panel, nullptr);
    // The expected colors are taken from the light scheme, so the comparison holds only while the
    // panel is drawn in that scheme too.
    const Palette colors{ColorScheme::light};
    Access::setDetail(f.s(), "Approval expired.");
    f.settle();
    EXPECT_TRUE(panel->statusLabel()->isVisible());
    EXPECT_EQ(panel->statusLabel()->text(), "Approval expired.");
    EXPECT_EQ(test::labelColor(panel->statusLabel()), colors.muted());
    Access::setUnverified(f.s(), kOwner, "ETH");
    f.settle();
    EXPECT_EQ(test::labelColor(panel->statusLabel()), colors.caution());
    // A QLabel guesses the format by default and would render text that looks like HTML as markup.
    // Plain text shows the service's message character for character.
    EXPECT_EQ(panel->statusLabel()->textFormat(), Qt::PlainText);
}

// The button leads to the account under review: it watches that owner, selects the positions tab,
// shows the activity area and closes the overlay. With no known owner the watched account stays as
// it was.
TEST(IsolatedMarginPanel, ViewingPositionsAndBalances) {
    struct Row {
        const char* name;
        std::optional<std::string> reviewOwner;
        std::string watchedAfter;
    };
    const std::vector<Row> rows{
        {"another account", kOther, kOther},
        {"the watched account", kOwner, kOwner},
        {"no account", std::nullopt, kOwner},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MarginPanelWorld f;
        // Both settings start opposite to what is expected afterwards, so only the click can have
        // brought them there.
        f.workspace().panels().setActivity(ActivityTab::orders);
        f.workspace().panels().setShowActivity(false);
        // Set before opening, so that the panel starts in the review block, where the button is.
        Access::setUnverified(f.s(), row.reviewOwner, "ETH");
        IsolatedMarginPanel* panel = f.open();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->reviewCoinLabel()->text(), "ETH");
        f.click(panel->viewPositionsButton());
        EXPECT_EQ(f.workspace().account().address(), row.watchedAfter);
        EXPECT_EQ(f.workspace().panels().activity(), ActivityTab::positions);
        EXPECT_TRUE(f.workspace().panels().showActivity());
        EXPECT_EQ(f.workspace().router().overlay(), std::nullopt);
        // The review stays until it is acknowledged.
        EXPECT_TRUE(f.s().unknown());
    }
}

// Follows one removal through the real buttons. Two holds stop the venue's answers, one during the
// preview and one during the post, so the panel's busy states can be examined before each step
// finishes.
TEST(IsolatedMarginPanel, AnAdjustmentThroughThePanel) {
    MarginPanelWorld f;
    f.m.open();
    IsolatedMarginPanel* panel = f.open();
    ASSERT_NE(panel, nullptr);
    f.click(panel->removeButton());
    EXPECT_FALSE(f.s().adding());
    panel->amountField()->setFocus();
    // The amount field wraps a line edit, and the keys have to go to that inner editor to be taken
    // as typing.
    QTest::keyClicks(panel->amountField()->findChild<QLineEdit*>(), "12.5");
    f.settle();
    EXPECT_EQ(f.s().amount(), "12.5");

    // The preview reads the account state, so this hold stops it halfway. It has to be in place
    // before the click, or the answer could arrive before the busy state is seen.
    auto hold = f.m.world.hold("clearinghouseState");
    f.click(panel->previewButton());
    ASSERT_TRUE(f.m.held(*hold));
    f.settle();
    EXPECT_EQ(panel->previewButton()->text(), "Checking position…");
    EXPECT_FALSE(panel->directionRow()->isEnabled());
    EXPECT_FALSE(panel->amountField()->isEnabled());
    EXPECT_TRUE(panel->stopButton()->isVisible());
    // Done stays enabled during a preview, as nothing has been signed yet and the user may still
    // leave.
    EXPECT_TRUE(panel->doneButton()->isEnabled());
    hold->release();
    ASSERT_TRUE(f.runUntil([&] { return !f.s().busy(); }));
    ASSERT_EQ(panel->state(), IsolatedMarginPanel::State::preview) << f.s().detail().value_or("");
    EXPECT_EQ(panel->surface()->changeLabel()->text(), "\u221212.5 USDC");
    // The 10× comes from the fixture's own position, not from smallLong, which uses 5×.
    EXPECT_EQ(panel->surface()->sideLabel()->text(), "LONG · 10×");

    // Holds the post itself, after the signature. The adjustment may now take effect, so Edit and
    // Done are both disabled, unlike during the preview.
    auto post = f.m.world.hold("updateIsolatedMargin");
    f.click(panel->confirmButton());
    ASSERT_TRUE(f.m.held(*post));
    f.settle();
    EXPECT_EQ(panel->confirmButton()->text(), "Awaiting wallet…");
    EXPECT_FALSE(panel->confirmButton()->isEnabled());
    EXPECT_FALSE(panel->editButton()->isEnabled());
    EXPECT_FALSE(panel->doneButton()->isEnabled());
    post->release();
    ASSERT_TRUE(f.runUntil([&] { return !f.s().busy(); }));
    // The acknowledged adjustment uses up its preview, so the panel returns to the form and the
    // same intent cannot be confirmed twice.
    EXPECT_EQ(panel->state(), IsolatedMarginPanel::State::form);
    EXPECT_EQ(panel->statusLabel()->text(), "Margin adjustment acknowledged. Check the refreshed position.");
    EXPECT_EQ(f.m.posts(), 1u);
    // The outcome is recorded in the workspace's events.
    const auto& events = f.fakes.events->events();
    // Stops the test here when nothing was recorded, because front() on an empty vector is
    // undefined.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().title, "Margin adjustment");
    EXPECT_EQ(events.front().detail, "Margin adjustment acknowledged. Check the refreshed position.");
}

TEST(IsolatedMarginPanel, ClosingThePanelDropsAPendingPreview) {
    MarginPanelWorld f;
    f.m.open();
    IsolatedMarginPanel* panel = f.open();
    ASSERT_NE(panel, nullptr);
    Access::setPreview(f.s(), intentOn(smallLong(), "1", true));
    f.settle();
    f.click(panel->doneButton());
    EXPECT_EQ(f.workspace().router().overlay(), std::nullopt);
    // A preview belongs to the panel that showed it. Leaving it in the service would let a later
    // opening confirm figures the user had turned away from.
    EXPECT_FALSE(f.s().preview());
    // The review of an unverified outcome stays for the next opening.
    Access::setUnverified(f.s(), kOwner, "ETH");
    // The earlier pointer belonged to the overlay that was just closed, so the panel is fetched
    // again and not reused.
    panel = f.open();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->state(), IsolatedMarginPanel::State::review);
    // Acknowledging changes the block within the same open panel, and the status line then asks
    // for a new preview.
    f.click(panel->reviewedButton());
    EXPECT_EQ(panel->state(), IsolatedMarginPanel::State::form);
    EXPECT_EQ(panel->statusLabel()->text(), "Review recorded. Prepare a new margin preview before another adjustment.");
}

// MARK: Opening from a position

Position positionOf(const std::string& json) {
    // The array holds exactly the one position passed in, so index 0 exists for well-formed input.
    // The result is returned by value, copied before the temporary account state is destroyed.
    return AccountState::fromJSON(JSONValue::parse(R"({"assetPositions":[)" + json +
                                                   R"(],"marginSummary":{"accountValue":"1","totalMarginUsed":"0","totalNtlPos":"0"},"withdrawable":"1","time":7})"))
        .assetPositions[0]
        .position;
}

// The first row meets every condition for opening. Each of the others breaks one of them, and the
// command has to refuse without touching the overlay or preparing the service.
TEST(IsolatedMarginOpening, OnlyAnIsolatedPositionOpensThePanel) {
    struct Row {
        const char* name;
        std::string position;
        std::function<void(MarginPanelWorld&)> arrange;
        bool opens;
    };
    const std::vector<Row> rows{
        {"isolated", test::isolatedETH(), {}, true},
        {"cross", test::isolatedETH("1", 10, "cross"), {}, false},
        {"stale position data", test::isolatedETH(),
         [](MarginPanelWorld& f) {
             // Puts the same state back with only the last argument changed to false, so the
             // position is still present but no longer counts as current.
             AccountServiceTestAccess::setState(f.workspace().account(), f.workspace().account().state(), false);
         },
         false},
        {"another account watched", test::isolatedETH(),
         [](MarginPanelWorld& f) { AccountServiceTestAccess::setWatched(f.workspace().account(), kOther, {}); }, false},
        {"market not in the catalog", test::isolatedETH(),
         [](MarginPanelWorld& f) { MarketDataServiceTestAccess::setMarkets(f.workspace().market(), {}); }, false},
        {"unverified outcome", test::isolatedETH(),
         [](MarginPanelWorld& f) { Access::setUnverified(f.s(), kOwner, "ETH"); }, false},
        {"something presented", test::isolatedETH(),
         [](MarginPanelWorld& f) { f.workspace().router().setOverlay(Overlay::account); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MarginPanelWorld f;
        const Position position = positionOf(row.position);
        // Done before the row's own arrangement, which then upsets one thing in a workspace that
        // would otherwise allow the opening.
        AccountServiceTestAccess::setState(f.workspace().account(), test::stateWith({position}), true);
        // Rows without an arrangement hold an empty function, and calling one would throw
        // std::bad_function_call.
        if (row.arrange) row.arrange(f);
        // Read after the arrangement, because one row already presents the account overlay. A
        // refusal has to leave that overlay in place, not merely avoid opening the margin panel.
        const auto overlay = f.workspace().router().overlay();
        EXPECT_EQ(f.workspace().activityCommands().prepareIsolatedMargin(position), row.opens);
        EXPECT_EQ(f.workspace().router().overlay(), row.opens ? std::optional(Overlay::margin) : overlay);
        // A refused command must not leave a half-prepared position in the service, which a later
        // opening of the panel would show.
        EXPECT_EQ(f.s().canPrepare(), row.opens);
        if (row.opens) { EXPECT_EQ(f.s().market()->coin, "ETH"); }
    }
}

TEST(IsolatedMarginOpening, ThePositionsMenuOffersItOnIsolatedRowsOnly) {
    MarginPanelWorld f;
    Position isolated = positionOf(test::isolatedETH());
    Position cross = positionOf(test::isolatedETH("2", 10, "cross"));
    // Both positions are built from the same ETH text, so the cross one is renamed to keep the two
    // rows on different coins.
    cross.coin = "BTC";
    AccountServiceTestAccess::setState(f.workspace().account(), test::stateWith({cross, isolated}), true);
    ActivityContext context(f.workspace().activityPieces(), f.numbers, Palette{ColorScheme::light});
    PositionsTableModel model(context);
    // The model is filled by this call. Its rows follow the order of the positions in the state:
    // the cross one is row 0 and the isolated one row 1.
    model.refresh();
    ASSERT_EQ(model.rowCount(), 2);
    // Every row offers the position's TP/SL; only the isolated one its margin.
    ASSERT_EQ(model.menu(0).size(), 1u);
    EXPECT_EQ(model.menu(0)[0].title, "TP/SL");
    const auto items = model.menu(1);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, "TP/SL");
    EXPECT_EQ(items[1].title, "Isolated margin");
    EXPECT_TRUE(items[1].enabled);
    // Runs the menu entry as a click would. It has to lead to the same result as the opening
    // command above: the margin overlay shown and the service ready to prepare.
    items[1].action();
    EXPECT_EQ(f.workspace().router().overlay(), Overlay::margin);
    EXPECT_TRUE(f.s().canPrepare());
}

} // namespace
} // namespace veltrane
