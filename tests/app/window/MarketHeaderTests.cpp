// The market header: its figures, the statistics that fit the width, and the crossfade of a market
// switch, on a real workspace (loopback venue) and real widgets on the offscreen platform.

#include <memory>
#include <vector>

#include <QAbstractButton>
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/app/ApplicationFixture.h"
#include "tests/app/ContentWindow.h"
#include "tests/app/LayoutCheck.h"
#include "tests/app/WorkspaceStateFixture.h"
#include "VeltraneApp/design/CoinIconLoader.h"
#include "VeltraneApp/design/MarketBadges.h"
#include "VeltraneApp/design/MarketCrossfade.h"
#include "VeltraneApp/design/Metric.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneApp/design/NumericTextLabel.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "tests/support/HTTPTestServer.h"
#include "tests/support/TestCertificates.h"
#include "VeltraneApp/design/CoinIcon.h"
#include "VeltraneApp/window/MarketHeaderSurface.h"
#include "VeltraneApp/window/MarketHeaderView.h"
#include "VeltraneApp/workspace/WorkspaceSelectionCommands.h"

namespace veltrane {
namespace {

using Surface = MarketHeaderSurface;
// What the header shows for a figure whose value is absent or cannot be read. It is distinct from
// an empty optional, which means the figure does not apply to the market.
const QString kDash = QString::fromUtf8("\u2014");

// A perpetual named by its coin, with USDC as collateral; that collateral is where the "-USDC" in
// the expected titles comes from.
Market perp(std::string coin, std::int64_t maxLeverage = 50) {
    Market market;
    // The coin is copied here because the next line moves the parameter away. With the two
    // swapped, this field would be read from a moved-from string.
    market.coin = coin;
    market.symbol = std::move(coin);
    market.maxLeverage = maxLeverage;
    market.kind = Market::Kind::perp;
    market.collateralSymbol = "USDC";
    return market;
}

// Starts from a perp, so the collateral and a maximum leverage of 50 carry over. The coin becomes
// "@1" while the symbol keeps the readable name, so a title of "PURR/USDC" can come only from the
// symbol.
Market spot(std::string symbol) {
    Market market = perp(symbol);
    market.coin = "@1";
    market.kind = Market::Kind::spot;
    return market;
}

// The figures are strings, so a test can also pass text that is no number. Open interest and the
// oracle price are fixed, which is why the rows below all expect an oracle of 100.5.
AssetContext contextOf(std::string price, std::string previous, std::string volume,
                       std::optional<std::string> funding = "0.0001") {
    AssetContext context;
    context.markPx = std::move(price);
    context.prevDayPx = std::move(previous);
    context.dayNtlVlm = std::move(volume);
    context.funding = std::move(funding);
    context.openInterest = "10";
    context.oraclePx = "100.5";
    return context;
}

// A coin-logo server on loopback that has no logos: the icons keep their placeholders.
struct NoLogos {
    NoLogos() {
        server.setHandler([](const test::HTTPTestRequest&) {
            test::HTTPTestReply reply;
            reply.status = 404;
            return reply;
        });
    }
    // The test authority that issued the server's certificate is added as a trust anchor. Without
    // it the TLS handshake would fail and the loader would never get as far as the 404.
    static HTTPTransport transport() {
        HTTPTransportOptions options;
        options.extraTrustAnchorPEM = test::TestCertificateAuthority::shared().certificatePEM();
        options.clock = std::make_shared<ManualClock>();
        return HTTPTransport(options);
    }
    // Declared before the loader because members are built in this order: the loader's initializer
    // asks the server for its URL. Destruction runs in reverse, so the loader is gone before the
    // server stops.
    test::HTTPTestServer server{test::HTTPTestServer::Options{test::TestCertificateAuthority::shared().issue({"localhost"})}};
    CoinIconLoader loader{MainExecutor::main(), transport(), server.url("/"), std::make_shared<ManualClock>()};
};

TEST(MarketHeaderSurface, FiguresWithAndWithoutAMarketAndAContext) {
    InMemorySettingsStore store;
    NumberFormattingPreferences numbers(store);

    // With no market, open interest and funding are empty optionals, while the other figures fall
    // back to the dash and the title to a general word.
    const Surface::Figures none = Surface::figures(std::nullopt, std::nullopt, numbers);
    EXPECT_EQ(none.title, QStringLiteral("Markets"));
    EXPECT_EQ(none.price, kDash);
    EXPECT_EQ(none.change, kDash);
    EXPECT_FALSE(none.falling);
    EXPECT_EQ(none.volume, kDash);
    EXPECT_EQ(none.oracle, kDash);
    EXPECT_FALSE(none.openInterest);
    EXPECT_FALSE(none.funding);

    // A perp without a context does have open interest and funding, so both are present as a dash
    // until values come.
    const Surface::Figures waiting = Surface::figures(perp("BTC"), std::nullopt, numbers);
    EXPECT_EQ(waiting.title, QStringLiteral("BTC-USDC"));
    EXPECT_EQ(waiting.openInterest, kDash);
    EXPECT_EQ(waiting.funding, kDash);

    // The context carries both open interest "10" and funding "0.0001", yet neither appears: the
    // market's kind decides this, not the data.
    const Surface::Figures pair = Surface::figures(spot("PURR"), contextOf("2", "1", "10"), numbers);
    EXPECT_EQ(pair.title, QStringLiteral("PURR/USDC"));
    EXPECT_FALSE(pair.openInterest);
    EXPECT_FALSE(pair.funding);
}

TEST(MarketHeaderSurface, FiguresOfALiveContext) {
    InMemorySettingsStore store;
    NumberFormattingPreferences numbers(store);
    struct Row {
        AssetContext context;
        QString volume;
        QString change;
        bool falling;
        QString funding;
    };
    // The change is measured against the previous day's price: 110 after 100 is 10 / 100 =
    // +10.00%, and 100 after 200 is -50.00%. Funding is a fraction shown as a percentage, so
    // -0.00125 gives -0.1250%. A previous price of zero or one that is no number gives +0.00%
    // instead of a division by zero, unreadable volume counts as $0, and missing or "nan" funding
    // becomes the dash.
    const std::vector<Row> rows = {
        {contextOf("100", "100", "1500000000"), QStringLiteral("$1.50B"), QStringLiteral("+0.00%"), false,
         QStringLiteral("0.0100%")},
        {contextOf("100", "200", "2500000"), QStringLiteral("$2.50M"), QStringLiteral("-50.00%"), true,
         QStringLiteral("0.0100%")},
        {contextOf("110", "100", "12300", "-0.00125"), QStringLiteral("$12.3K"), QStringLiteral("+10.00%"), false,
         QStringLiteral("-0.1250%")},
        {contextOf("100", "0", "999", std::nullopt), QStringLiteral("$999"), QStringLiteral("+0.00%"), false, kDash},
        {contextOf("100", "x", "not a number", "nan"), QStringLiteral("$0"), QStringLiteral("+0.00%"), false, kDash},
    };
    for (const Row& row : rows) {
        // The expected volume differs from row to row, so it tells which row failed.
        SCOPED_TRACE(row.volume.toStdString());
        const Surface::Figures figures = Surface::figures(perp("BTC"), row.context, numbers);
        EXPECT_EQ(figures.volume, row.volume);
        EXPECT_EQ(figures.change, row.change);
        EXPECT_EQ(figures.falling, row.falling);
        EXPECT_EQ(figures.funding, row.funding);
        EXPECT_EQ(figures.oracle, QStringLiteral("100.5"));
    }
}

TEST(MarketHeaderSurface, ANarrowingWindowDropsTheOracleFirstThenOpenInterestAndFunding) {
    NoLogos logos;
    InMemorySettingsStore store;
    NumberFormattingPreferences numbers(store);
    Surface surface(perp("BTC"), contextOf("64000", "63000", "1500000000"), {}, numbers, ColorScheme::light,
                    ColorSchemeContrast::standard, 1, nullptr, &logos.loader);
    surface.show();
    std::vector<Surface::Statistics> seen;
    // Shrinks in steps of 10 so that no stage is jumped over. A stage is recorded when it differs
    // from the last one, so the exact comparison below also fails if the header flickers back to a
    // wider stage on the way down.
    for (int width = 1400; width >= 400; width -= 10) {
        surface.resize(width, surface.height());
        // The layout is applied through events, so they must run before the statistics or the
        // widget geometry are read.
        test::settleEvents();
        if (seen.empty() || seen.back() != surface.statistics()) seen.push_back(surface.statistics());
    }
    EXPECT_EQ(seen, (std::vector{Surface::Statistics::all, Surface::Statistics::withoutOracle,
                                 Surface::Statistics::volumeOnly}));
    // The loop has ended at a width of 400, where volume is the one statistic left.
    EXPECT_TRUE(surface.volumeMetric()->isVisible());
    EXPECT_FALSE(surface.openInterestMetric()->isVisible());
    EXPECT_FALSE(surface.oracleMetric()->isVisible());
    EXPECT_EQ(surface.height(), 88);
    // Narrower than the market, its price and the volume need, the volume goes too, then the side
    // padding halves and the coin icon goes; the title ends in "…"; the price is never cut.
    for (int width = 390; width >= 200; width -= 10) {
        SCOPED_TRACE(width);
        surface.resize(width, surface.height());
        test::settleEvents();
        // A label at least as wide as its size hint has room for its whole text, which is how the
        // test knows the price is not cut.
        EXPECT_GE(surface.priceLabel()->width(), surface.priceLabel()->sizeHint().width());
        // The labels may sit inside nested widgets, so both are mapped into the surface's
        // coordinates before they are compared.
        const QRect price(surface.priceLabel()->mapTo(&surface, QPoint(0, 0)), surface.priceLabel()->size());
        // QRect::right() is left + width - 1, so a label that ends flush with the edge gives
        // exactly width - 1.
        EXPECT_LE(price.right(), surface.width() - 1);
        const QRect title(surface.titleLabel()->mapTo(&surface, QPoint(0, 0)), surface.titleLabel()->size());
        EXPECT_LT(title.right(), price.left());
    }
    EXPECT_FALSE(surface.volumeMetric()->isVisible());
    EXPECT_TRUE(surface.compact());
    EXPECT_FALSE(surface.coinIcon()->isVisible());
    // Growing back must undo each reduction; none of them may stick once there is room again.
    surface.resize(1400, surface.height());
    test::settleEvents();
    EXPECT_FALSE(surface.compact());
    EXPECT_TRUE(surface.coinIcon()->isVisible());
    EXPECT_TRUE(surface.oracleMetric()->isVisible());
}

TEST(MarketHeaderSurface, TheMarketTitleIsPlainTextAndABuilderPerpShowsItsExchange) {
    NoLogos logos;
    InMemorySettingsStore store;
    NumberFormattingPreferences numbers(store);
    // The coin has an exchange prefix and the symbol, set next, does not. The title is expected to
    // follow the symbol, while the "xyz" badge can come only from the coin.
    Market builder = perp("xyz:<b>GOLD</b>", 20);
    builder.symbol = "<b>GOLD</b>";
    builder.assetID = 110'000;
    Surface surface(builder, std::nullopt, {}, numbers, ColorScheme::dark, ColorSchemeContrast::standard, 1, nullptr,
                    &logos.loader);
    // Qt labels detect rich text by default and would render this symbol as bold. With plain text
    // the tags appear as typed.
    EXPECT_EQ(surface.titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(surface.titleLabel()->text(), QStringLiteral("<b>GOLD</b>-USDC"));
    EXPECT_EQ(MarketBadges::badges(builder), (std::vector<std::string>{"20\u00D7", "xyz"}));
    EXPECT_EQ(MarketBadges::badges(spot("PURR")), std::vector<std::string>{"SPOT"});
    EXPECT_EQ(MarketBadges::badges(perp("BTC", 40)), std::vector<std::string>{"40\u00D7"});
}

// A new price of the same figure length rolls its changed digits up into place while the digits that
// stay do not move; the roll ends after its 0.22 s. Any other change shows at once.
TEST(NumericTextLabel, ChangedDigitsRollAndTheRestStays) {
    const auto label = std::make_unique<NumericTextLabel>();
    // In a fixed-width face the digits share one advance, so the unchanged part ends at the same x
    // in all three images.
    label->setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 21));
    label->resize(200, 40);
    label->setText(QStringLiteral("3,141.50"));
    label->show();
    const QImage before = label->grab().toImage();
    label->setNumericText(QStringLiteral("3,141.75"));
    // The text is the new price from the first moment of the roll; only the painting lags behind.
    EXPECT_EQ(label->text(), QStringLiteral("3,141.75"));
    ASSERT_TRUE(label->rolling());
    // The test feeds in the time itself: 110 ms is half of the 220 ms roll. The wide bounds leave
    // room for an easing curve.
    label->advanceRoll(110);
    EXPECT_GT(label->rollProgress(), 0.2);
    EXPECT_LT(label->rollProgress(), 0.8);
    const QImage middle = label->grab().toImage();
    label->advanceRoll(220);
    EXPECT_FALSE(label->rolling());
    const QImage after = label->grab().toImage();
    // "3,141." stays put: its pixels are those of both ends; the last two digits are between.
    const int stay = QFontMetrics(label->font()).horizontalAdvance(QStringLiteral("3,141."));
    EXPECT_EQ(middle.copy(0, 0, stay, 40), before.copy(0, 0, stay, 40));
    EXPECT_EQ(middle.copy(0, 0, stay, 40), after.copy(0, 0, stay, 40));
    // The middle image must differ from both ends. Equal to either one, it would mean the digits
    // had jumped instead of rolling.
    EXPECT_NE(middle.copy(stay, 0, 200 - stay, 40), after.copy(stay, 0, 200 - stay, 40));
    EXPECT_NE(middle.copy(stay, 0, 200 - stay, 40), before.copy(stay, 0, 200 - stay, 40));

    struct Case {
        const char* name;
        QString next;
        bool rolls;
        bool reduceMotion;
        bool visible;
    };
    // Each case breaks one condition of a roll: "31,415.00" has nine characters against eight, the
    // second does not ask for a roll, the third has motion reduced and the fourth is hidden.
    const std::vector<Case> cases = {
        {"another length", QStringLiteral("31,415.00"), true, false, true},
        {"another figure", QStringLiteral("2,718.28"), false, false, true},
        {"less motion", QStringLiteral("2,718.28"), true, true, true},
        {"hidden", QStringLiteral("2,718.28"), true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        label->setReduceMotion(c.reduceMotion);
        label->setVisible(c.visible);
        // Puts the same starting figure back, so a case does not depend on the one before it.
        label->setText(QStringLiteral("3,141.50"));
        label->setNumericText(c.next, c.rolls);
        EXPECT_EQ(label->text(), c.next);
        EXPECT_FALSE(label->rolling());
    }
}

// In the header, a new mark of the same market rolls; another market's price replaces it.
TEST(MarketHeaderSurface, ANewPriceRollsAndAnotherMarketsPriceDoesNot) {
    InMemorySettingsStore store;
    NumberFormattingPreferences numbers(store);
    Surface surface(perp("BTC"), contextOf("100.5", "100", "1000"), [] {}, numbers, ColorScheme::light);
    surface.resize(900, 88);
    surface.show();
    // Same market and same length, "100.5" to "100.7", so the last digit rolls.
    surface.setValues(perp("BTC"), contextOf("100.7", "100", "1000"));
    EXPECT_TRUE(surface.priceLabel()->rolling());
    // Runs well past the 220 ms, so the next check cannot be confused by a roll left over from
    // this price.
    surface.priceLabel()->advanceRoll(1000);
    // The length is again five characters, so the other market is the one thing that can prevent a
    // roll here.
    surface.setValues(perp("ETH"), contextOf("100.9", "100", "1000"));
    EXPECT_FALSE(surface.priceLabel()->rolling());
    surface.setReduceMotion(true);
    // From "100.9" to "101.1" in one market would normally roll; here only the reduced motion
    // stops it.
    surface.setValues(perp("ETH"), contextOf("101.1", "100", "1000"));
    EXPECT_FALSE(surface.priceLabel()->rolling());
    EXPECT_EQ(surface.priceLabel()->text(), QStringLiteral("101.1"));
}

TEST(MarketBadges, BadgesThatDoNotFitSideBySideAreStacked) {
    Market builder = perp("xyz:GOLD", 20);
    builder.assetID = 110'000;
    MarketBadges badges(builder, ColorScheme::light);
    badges.show();
    badges.resize(badges.sizeHint());
    EXPECT_FALSE(badges.stacked());
    // The minimum width is too narrow for both badges in a row, and heightForWidth supplies the
    // taller height that stacking needs.
    badges.resize(badges.minimumSizeHint().width(), badges.heightForWidth(badges.minimumSizeHint().width()));
    EXPECT_TRUE(badges.stacked());
    EXPECT_GT(badges.labels()[1]->y(), badges.labels()[0]->y());
}

TEST(MarketCrossfade, OpacitiesAndShiftsOfTheStagedFade) {
    using Layers = MarketCrossfadeLayers;
    // The arguments are outgoing and incoming progress, whether the new content is ready, whether
    // the old one shows, whether the fade is staged, and whether motion is allowed.
    const auto layers = [](double outgoing, double incoming, bool ready, bool shows, bool stages, bool moves) {
        return MarketCrossfadeSurface::layers({outgoing, incoming, ready, shows, stages}, moves);
    };
    // In a staged fade the old content leaves in the first half and the new arrives in the second.
    // At 0.25 the old is at 1 - 0.25 / 0.5 = 0.5 and the new still at 0. The shifts span 4 over
    // the whole fade: the new has 4 * 0.75 = 3 left to go and the old has moved by -1.
    EXPECT_EQ(layers(0.25, 0.25, true, true, true, true), (Layers{0, 0.5, 3, -1}));
    EXPECT_EQ(layers(0.5, 0.5, true, true, true, true).outgoingOpacity, 0);
    // Halfway through the second half: (0.75 - 0.5) / 0.5 = 0.5. Without stages, as in the next
    // check, opacity equals the progress of 0.75.
    EXPECT_EQ(layers(0.75, 0.75, true, true, true, true).incomingOpacity, 0.5);
    EXPECT_EQ(layers(1, 0.75, true, true, false, true).incomingOpacity, 0.75);
    EXPECT_EQ(layers(1, 0, false, true, true, true).incomingOpacity, 1) << "content that is not ready shows";
    EXPECT_EQ(layers(0.25, 0.25, true, true, true, false), (Layers{1, 0, 0, 0})) << "no motion: the new at once";
    // Progress that is not a number counts as finished, so the new content is fully shown and the
    // old has made its full shift of -4.
    EXPECT_EQ(layers(NAN, NAN, true, true, true, true), (Layers{1, 0, 0, -4}));
}

// MARK: - The header on a workspace

struct HeaderRig : test::WorkspaceStateFixture {
    HeaderRig() {
        Workspace& w = buildOnFile({"BTC", "ETH"});
        // The contexts are set before the header is built, so its first surface already has
        // prices.
        MarketAccess::setContexts(w.market(), {{"BTC", contextOf("64000", "63000", "1500000000")},
                                               {"ETH", contextOf("3000", "3100", "2500000")}});
        header = std::make_unique<MarketHeaderView>(w, numbers, ColorScheme::light, ColorSchemeContrast::standard,
                                                    1, nullptr, &logos.loader);
        header->resize(1200, 88);
        header->show();
        frame();
    }
    // Runs the queued frame work and then the events that follow from it. Call it after changing
    // the workspace and before looking at the header.
    void frame() {
        frames.flush();
        test::settleEvents();
    }

    NoLogos logos;
    NumberFormattingPreferences numbers{*store};
    // Declared last so that it is destroyed first: it was given the number preferences and the
    // logo loader above, and the workspace of the base class.
    std::unique_ptr<MarketHeaderView> header;
};

TEST(MarketHeaderView, ShowsTheSelectedMarketAndOpensThePaletteFromItsName) {
    HeaderRig r;
    Workspace& w = r.workspace();
    EXPECT_EQ(r.header->incoming()->titleLabel()->text(), QStringLiteral("BTC-USDC"));
    EXPECT_EQ(r.header->incoming()->priceLabel()->text(), QStringLiteral("64,000"));
    EXPECT_EQ(r.header->outgoing(), nullptr);
    QTest::mouseClick(r.header->incoming()->marketButton(), Qt::LeftButton);
    EXPECT_EQ(w.router().overlay(), Overlay::markets);
    QTest::mouseClick(r.header->incoming()->marketButton(), Qt::LeftButton);
    EXPECT_EQ(w.router().overlay(), Overlay::markets) << "the open palette stays open";
}

TEST(MarketHeaderView, ATimeframeSwitchLeavesTheHeaderAloneAndAMarketSwitchFadesIt) {
    HeaderRig r;
    Workspace& w = r.workspace();
    // Picks whichever timeframe is not current, so that this is a real switch whatever the
    // workspace starts with.
    w.selectionCommands().setTimeframe(w.market().candles().timeframe() == Timeframe::h1 ? Timeframe::m15 : Timeframe::h1);
    r.frame();
    // These two assertions prove that the candles are in the middle of a transition. Otherwise the
    // header checks below would pass without testing anything.
    ASSERT_TRUE(w.market().candles().previousPresentation());
    ASSERT_LT(w.market().candles().visualTransition().outgoingProgress, 1);
    EXPECT_EQ(r.header->outgoing(), nullptr);
    EXPECT_EQ(r.header->crossfade()->layers().incomingOpacity, 1);
    EXPECT_TRUE(r.header->incoming()->isVisible());

    w.selectionCommands().select(r.marketOf("ETH"));
    r.frame();
    ASSERT_EQ(w.market().candles().transitionKind(), MarketVisualTransition::Kind::market);
    // Asserted, not just expected, because the next line dereferences the pointer.
    ASSERT_NE(r.header->outgoing(), nullptr);
    EXPECT_EQ(r.header->outgoing()->titleLabel()->text(), QStringLiteral("BTC-USDC"));
    EXPECT_EQ(r.header->incoming()->titleLabel()->text(), QStringLiteral("ETH-USDC"));
    EXPECT_EQ(r.header->crossfade()->layers().incomingOpacity, 0);
    EXPECT_GT(r.header->crossfade()->layers().outgoingOpacity, 0.9);
    // The fading old header takes no click, and the new one is not there to take it yet.
    QTest::mouseClick(r.header->windowHandle(), Qt::LeftButton, {}, QPoint(60, 30));
    EXPECT_EQ(w.router().overlay(), std::nullopt);

    // Reduced motion takes effect in the middle of the fade, with no new frame: the old header
    // disappears and the new one is fully shown at once.
    r.header->setReduceMotion(true);
    EXPECT_FALSE(r.header->crossfade()->showsOutgoingNow());
    EXPECT_EQ(r.header->crossfade()->layers().incomingOpacity, 1);
}

// MARK: - Screenshots

TEST(MarketHeaderView, ScreenshotsInBothSchemesAtTwoTextSizes) {
    // Screenshots are made on request: without a folder the test is skipped, not failed.
    const QString folder = test::screenshotFolder(QStringLiteral("workspace-sheets"));
    if (folder.isEmpty()) GTEST_SKIP() << "no screenshot folder named";
    NoLogos logos;
    InMemorySettingsStore store;
    NumberFormattingPreferences numbers(store);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 2.0}) {
            for (const int width : {1100, 560}) {
                Surface surface(perp("BTC", 40), contextOf("64012.5", "63000", "1534000000", "0.0000125"), {},
                                numbers, scheme, ColorSchemeContrast::standard, scale, nullptr, &logos.loader);
                // Width and height grow with the text scale, so the header has the same relative
                // room at both sizes: 1100 x 88 becomes 2200 x 176 at scale 2.
                surface.resize(qRound(width * scale), qRound(88 * scale));
                surface.show();
                test::settleEvents();
                // The name holds the unscaled width and the scale in percent, for example
                // "header-dark-200-560.png", so the eight combinations do not overwrite one
                // another.
                const QString name = QStringLiteral("header-%1-%2-%3.png")
                                         .arg(QLatin1String(scheme == ColorScheme::dark ? "dark" : "light"))
                                         .arg(qRound(scale * 100))
                                         .arg(width);
                ASSERT_TRUE(test::saveChecked(surface, folder + QLatin1Char('/') + name));
            }
        }
    }
}

} // namespace
} // namespace veltrane
