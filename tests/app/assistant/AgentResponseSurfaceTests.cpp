// The assistant's reply surface, its position summary and its command rows as real widgets offscreen,
// driven with QTest input; the screenshots (light and dark, 100 % and 200 % text) go to
// build/<preset>/screenshots/assistant/.

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "VeltraneApp/assistant/AgentCommandRow.h"
#include "VeltraneApp/assistant/AgentPositionSummary.h"
#include "VeltraneApp/assistant/AgentResponseSurface.h"
#include "VeltraneApp/design/CoinIcon.h"
#include "VeltraneApp/design/Metric.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "tests/app/ContentWindow.h"
#include "tests/app/LayoutCheck.h"
#include "tests/support/DecimalText.h"

namespace veltrane {
namespace {

using test::dec;

// Builds replies, contexts and readouts by hand, puts them into real widgets and checks text,
// colours, enabled state and size. A reply supplies the answer, the metrics and the proposed
// action; a context supplies the readout, the permissions to prepare and view, and the
// explanation. SurfaceTest::make wires each surface to the fixture's commands list, so a row that
// runs leaves an entry there and an empty list proves that nothing ran. Further tests build the
// position summary or a single command row alone, and the last one renders whole surfaces to image
// files.
Position position(const std::string& coin = "ETH", const std::string& size = "-0.5") {
    Position p;
    p.coin = coin;
    // The minus sign makes this a short, which is why the liquidation price below lies above the
    // entry. At the default mark of 2,100 the distance is (2,600 - 2,100) / 2,100, or 23.8%.
    p.szi = size;
    p.entryPx = "2000";
    p.liquidationPx = "2600";
    p.positionValue = "1000";
    p.unrealizedPnl = "12.5";
    p.returnOnEquity = "0.1";
    p.marginUsed = "50";
    p.leverage = Leverage("cross", 20, std::nullopt);
    return p;
}

AgentReply reply(std::vector<AgentMetric> metrics, bool withPosition, std::optional<AgentAction> action = std::nullopt,
                 std::optional<std::string> address = "0x1a2b000000000000000000000000000000009a0b") {
    AgentReply r;
    r.id = "r1";
    r.question = "Reduce my ETH position by 25%.";
    r.answer = "Prepare to reduce the ETH position by 25%. Next, review and edit the order entry before execution.";
    r.metrics = std::move(metrics);
    // The reply's position does not bring a context with it; a test that wants the summary and the
    // command rows passes both.
    if (withPosition) r.position = position();
    r.action = std::move(action);
    r.accountAddress = std::move(address);
    r.source = "Query snapshot";
    r.startedAt = 10;
    return r;
}

AgentPositionContext context(bool canPrepare, bool canView, std::optional<std::string> explanation = std::nullopt,
                             double mark = 2100) {
    AgentPositionContext c;
    // canPrepare also stands for freshness: when it is false the readout gets no mark and is
    // flagged as not fresh. The mark argument then has no effect, so context(false, true, kStale,
    // 1975) still yields no liquidation distance.
    c.readout = PositionReadout(position(), canPrepare ? std::optional<double>(mark) : std::nullopt, canPrepare);
    c.canPrepare = canPrepare;
    c.canView = canView;
    c.explanation = std::move(explanation);
    return c;
}

// The surface gets this text through the context and has to show it unchanged; the tests compare
// the label with the same constant.
const std::string kStale =
    "This query snapshot is older than 15 seconds. Run the query again before preparing an action.";

// Keeps the order of commandRows(), so comparing the list checks the order of the rows as well as
// their wording.
std::vector<std::string> titles(const AgentResponseSurface& surface) {
    std::vector<std::string> out;
    for (const AgentCommandRow* row : surface.commandRows()) out.push_back(row->title().toStdString());
    return out;
}

// The titles of the grid's cells as (row, column, title).
std::vector<std::string> cells(const AgentResponseSurface& surface) {
    std::vector<std::string> out;
    // A surface without a grid gives an empty list, the same value the cases use to say that no
    // grid is expected.
    if (surface.metricGrid() == nullptr) return out;
    // The casts are unchecked: the grid widget must have a QGridLayout and each of its items must
    // be a Metric. Changing either type in the surface means changing this helper too.
    auto* grid = static_cast<QGridLayout*>(surface.metricGrid()->layout());
    // Walks the items in layout order, so the expected lists must name the cells in that order as
    // well as with the right row and column.
    for (int i = 0; i < grid->count(); ++i) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        const auto* metric = static_cast<Metric*>(grid->itemAt(i)->widget());
        out.push_back(std::to_string(row) + "," + std::to_string(column) + " " +
                      metric->titleLabel()->text().toStdString());
    }
    return out;
}

struct SurfaceTest : ::testing::Test {
    // Must stay ahead of numbers, which is constructed from it; members are initialised in the
    // order of their declaration.
    InMemorySettingsStore store;
    NumberFormattingPreferences numbers{store};
    std::vector<AgentPositionCommand> commands;

    // The callback captures the fixture and the surface is handed its numbers, so a surface must
    // not outlive the test that made it.
    std::unique_ptr<AgentResponseSurface> make(const AgentReply& r, std::optional<AgentPositionContext> c,
                                               ColorScheme scheme = ColorScheme::light, double scale = 1) {
        auto surface = std::make_unique<AgentResponseSurface>(
            r, std::move(c), [this](AgentPositionCommand command) { commands.push_back(command); }, numbers, scheme,
            ColorSchemeContrast::standard, scale);
        surface->resize(420, surface->sizeHint().height());
        return surface;
    }
};

// With a position, the metrics titled Position value, Unrealized PnL and Liquidation distance are
// left out because the summary already has them. The rest close up into two columns: Entry comes
// fourth in the reply and would sit at 1,1, but with the other three gone it moves to 0,0. The
// match is exact, so "position value" in lower case stays in the grid.
TEST_F(SurfaceTest, TheGridShowsOnlyWhatTheSummaryDoesNotShow) {
    const std::vector<AgentMetric> four = {
        {"Position value", "$1,000.00"}, {"Unrealized PnL", "+$12.50"}, {"Liquidation distance", "23.8%"}, {"Entry", "2,000"}};
    struct Case {
        const char* name;
        std::vector<AgentMetric> metrics;
        bool withContext;
        std::vector<std::string> cells;
    };
    for (const Case& c : {
             Case{"no position: every metric", {{"Open interest", "1,520.5"}, {"24h volume", "$5.0M"}, {"Mark", "2,000"}},
                  false, {"0,0 Open interest", "0,1 24h volume", "1,0 Mark"}},
             Case{"position: only the fourth", four, true, {"0,0 Entry"}},
             Case{"no context: all four", four, false,
                  {"0,0 Position value", "0,1 Unrealized PnL", "1,0 Liquidation distance", "1,1 Entry"}},
             Case{"letter case counts", {{"position value", "$1"}}, true, {"0,0 position value"}},
             Case{"nothing else: no grid", {four[0], four[1], four[2]}, true, {}},
         }) {
        SCOPED_TRACE(c.name);
        auto surface = make(reply(c.metrics, c.withContext), c.withContext ? std::optional(context(true, true)) : std::nullopt);
        EXPECT_EQ(cells(*surface), c.cells);
        // When the filter leaves nothing, the grid must be missing altogether rather than present
        // and empty, which could leave a gap in the stack.
        EXPECT_EQ(surface->metricGrid() == nullptr, c.cells.empty());
        auto* stack = static_cast<QVBoxLayout*>(surface->layout());
        if (c.withContext && c.cells.empty()) {
            // The caption follows the summary directly.
            EXPECT_EQ(stack->indexOf(surface->sourceLabel()), stack->indexOf(surface->summary()) + 1);
        }
        // Without a position: no explanation, no summary, no commands.
        EXPECT_EQ(surface->summary() != nullptr, c.withContext);
        // The command rows come and go with the position, since without one there is nothing to
        // reduce, protect or view.
        EXPECT_EQ(surface->commandRows().empty(), !c.withContext);
        EXPECT_TRUE(surface->explanationLabel()->isHidden());
    }
}

// A shortened address is its first six characters, an ellipsis and its last four. The parts are
// cut without regard to length: "0xabc" has only five characters, so it appears whole and is
// followed by its own last four, "xabc". Without an address the caption is the source alone, with
// no separator.
TEST_F(SurfaceTest, TheSourceCaptionShortensTheAddress) {
    struct Case {
        std::optional<std::string> address;
        std::string caption;
    };
    for (const Case& c : {Case{std::nullopt, "Query snapshot"}, Case{"0xabc", "Query snapshot \u00B7 0xabc\u2026xabc"},
                          Case{"0x1a2b000000000000000000000000000000009a0b", "Query snapshot \u00B7 0x1a2b\u20269a0b"}}) {
        SCOPED_TRACE(c.caption);
        auto surface = make(reply({}, false, std::nullopt, c.address), std::nullopt);
        EXPECT_EQ(surface->sourceLabel()->text().toStdString(), c.caption);
        // The static function must give the same caption as the label, without needing a widget.
        EXPECT_EQ(AgentResponseSurface::sourceCaption(reply({}, false, std::nullopt, c.address)), c.caption);
    }
}

// A proposed action replaces the two general rows, Reduce 25% and Set Stop Loss, with one row that
// prepares it; View Position closes the list either way. A reduction holds a fraction and its
// title a percentage, so 0.125 reads 12.5% and 0.5 reads 50% without spare decimals. A fraction
// that is not a number becomes a dash in front of the percent sign.
TEST_F(SurfaceTest, TheCommandRowsFollowTheProposedAction) {
    const Position p = position();
    struct Case {
        const char* name;
        std::optional<AgentAction> action;
        std::vector<std::string> titles;
    };
    for (const Case& c : {
             Case{"half", AgentAction{AgentAction::Reduce{p, dec("0.5")}}, {"Prepare 50% reduction", "View Position"}},
             Case{"none", std::nullopt, {"Reduce 25%", "Set Stop Loss", "View Position"}},
             Case{"an eighth", AgentAction{AgentAction::Reduce{p, dec("0.125")}}, {"Prepare 12.5% reduction", "View Position"}},
             Case{"not a number", AgentAction{AgentAction::Reduce{p, Decimal::nan()}}, {"Prepare \u2014% reduction", "View Position"}},
             Case{"take profit", AgentAction{AgentAction::Protection{p, OrderKind::takeProfit, "1800"}}, {"Prepare Take Profit", "View Position"}},
             Case{"stop loss", AgentAction{AgentAction::Protection{p, OrderKind::stop, "2400"}}, {"Prepare Stop Loss", "View Position"}},
             Case{"reversal", AgentAction{AgentAction::Reverse{p}}, {"Prepare Reversal", "View Position"}},
         }) {
        SCOPED_TRACE(c.name);
        auto surface = make(reply({}, true, c.action), context(true, true));
        EXPECT_EQ(titles(*surface), c.titles);
        const QString firstSymbol = surface->commandRows().front()->symbol();
        // The symbol sets a row that carries out the proposal apart from the general reduce row
        // shown when there is none.
        EXPECT_EQ(firstSymbol, c.action ? QStringLiteral("arrow.turn.down.right") : QStringLiteral("minus.circle"));
        EXPECT_EQ(surface->commandRows().back()->symbol(), QStringLiteral("arrow.up.right"));
        for (AgentCommandRow* row : surface->commandRows()) {
            // The accessible name must follow the title, so that a screen reader announces the
            // same command that is drawn.
            EXPECT_EQ(row->accessibleName(), row->title());
        }
    }
}

TEST_F(SurfaceTest, AStaleReplyDimsThePreparingRowsButStillViewsThePosition) {
    auto surface = make(reply({}, true), context(false, true, kStale));
    surface->show();
    EXPECT_FALSE(surface->explanationLabel()->isHidden());
    EXPECT_EQ(surface->explanationLabel()->text().toStdString(), kStale);
    const auto& rows = surface->commandRows();
    // Asserted rather than expected, because the lines below index the rows directly.
    ASSERT_EQ(rows.size(), 3u);
    // Each way to run a row is tried: the mouse, Space and Return. Barring only the mouse would
    // leave the command within reach of the keyboard.
    for (AgentCommandRow* row : {rows[0], rows[1]}) {
        EXPECT_FALSE(row->isEnabled());
        QTest::mouseClick(row, Qt::LeftButton);
        row->setFocus();
        QTest::keyClick(row, Qt::Key_Space);
        QTest::keyClick(row, Qt::Key_Return);
    }
    EXPECT_TRUE(commands.empty());
    QTest::mouseClick(rows[2], Qt::LeftButton);
    // Comparing the whole list also proves that the click ran the command once, not twice.
    EXPECT_EQ(commands, std::vector<AgentPositionCommand>{AgentPositionCommand::viewPosition});
    // The stale snapshot shows its values, not fresh: muted profit and loss, no distance.
    EXPECT_EQ(surface->summary()->pnlLabel()->color(), Palette{ColorScheme::light}.muted());
    // The distance needs a mark, and context() passes none when canPrepare is false, so a dash
    // stands in its place.
    EXPECT_EQ(surface->summary()->distanceMetric()->valueLabel()->text(), QStringLiteral("\u2014"));
}

TEST_F(SurfaceTest, AChangedContextUpdatesTheSurfaceInPlace) {
    auto surface = make(reply({{"Entry", "2,000"}}, true), context(true, true));
    surface->show();
    // Copied before the context changes, so that the comparisons below can tell updated widgets
    // from rebuilt ones. Rebuilding would lose focus, hover and any pointer held by a caller.
    const std::vector<AgentCommandRow*> rows = surface->commandRows();
    AgentPositionSummary* summary = surface->summary();
    QWidget* grid = surface->metricGrid();
    EXPECT_TRUE(surface->explanationLabel()->isHidden());
    for (AgentCommandRow* row : rows) EXPECT_TRUE(row->isEnabled());

    const std::string changed = "The observed account changed. Run the query again.";
    // Here canView is false too, so unlike a stale snapshot this also disables the View Position
    // row.
    surface->setContext(context(false, false, changed));
    EXPECT_EQ(surface->commandRows(), rows);
    EXPECT_EQ(surface->summary(), summary);
    EXPECT_EQ(surface->metricGrid(), grid);
    EXPECT_FALSE(surface->explanationLabel()->isHidden());
    EXPECT_EQ(surface->explanationLabel()->text().toStdString(), changed);
    for (AgentCommandRow* row : rows) EXPECT_FALSE(row->isEnabled());

    // The disabled state must not stick: a good context hides the explanation again and brings the
    // same rows back to life.
    surface->setContext(context(true, true));
    EXPECT_TRUE(surface->explanationLabel()->isHidden());
    QTest::mouseClick(rows[0], Qt::LeftButton);
    // The reply proposes no action, so the first row is the general one and runs reduce25.
    EXPECT_EQ(commands, std::vector<AgentPositionCommand>{AgentPositionCommand::reduce25});
}

TEST_F(SurfaceTest, TheAnswerIsPlainSelectableTextThatGrowsWithItsDocument) {
    AgentReply r = reply({}, false);
    // The tags must come out as typed characters; read as rich text they would vanish from
    // toPlainText(). The run of 600 letters has no space to break at, so the view has to wrap
    // inside a word.
    r.answer = "<b>not bold</b>\n" + std::string(600, 'x');
    auto surface = make(r, std::nullopt);
    surface->show();
    QTextEdit* answer = surface->answerView();
    EXPECT_TRUE(answer->isReadOnly());
    EXPECT_EQ(answer->toPlainText().toStdString(), r.answer);
    EXPECT_TRUE(answer->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(answer->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(answer->frameShape(), QFrame::NoFrame);
    // The scroll bar is off, so the view must be as tall as its document or the last line would be
    // cut. The document's height can be fractional, hence the rounding up.
    EXPECT_EQ(answer->height(), static_cast<int>(std::ceil(answer->document()->size().height())));
    const QTextBlockFormat format = answer->document()->firstBlock().blockFormat();
    // LineDistanceHeight adds the given amount between lines, here 6 pixels, instead of fixing the
    // height of the line itself.
    EXPECT_EQ(format.lineHeightType(), QTextBlockFormat::LineDistanceHeight);
    EXPECT_EQ(format.lineHeight(), 6);
    // Narrower, the text wraps onto more lines and the view follows.
    const int wide = answer->height();
    surface->resize(200, surface->height());
    // The new height may depend on posted layout events, so these are run before it is measured.
    QApplication::processEvents();
    EXPECT_GT(answer->height(), wide);
}

// MARK: Position summary

PositionReadout readout() {
    // A fresh long in profit with each figure present except the leverage; the cases below start
    // from it and change only the fields they are about.
    PositionReadout r;
    r.coin = "ETH";
    r.side = PositionReadout::Side::long_;
    r.pnl = dec("12.5");
    r.accountFresh = true;
    r.notional = dec("1000");
    r.size = dec("0.5");
    // The distance is already a percentage, not a fraction: 12.34 is shown as 12.3%.
    r.risk = PositionReadout::Distance{12.34};
    return r;
}

// Profit and loss takes its colour from sign and freshness together: a gain or loss is coloured
// only when the account is fresh, while zero and a missing amount are muted. The distance turns to
// the loss colour below 5 and stays muted from 5 upward.
TEST_F(SurfaceTest, TheSummaryReadsSideProfitAndDistance) {
    const QColor gain = AgentPositionSummary::gainColor(ColorScheme::light);
    const QColor loss = AgentPositionSummary::lossColor(ColorScheme::light);
    const QColor muted = Palette{ColorScheme::light}.muted();
    // The colours are pinned to numbers here once; the cases below compare with the same functions
    // and would not notice a changed shade themselves.
    EXPECT_EQ(gain, QColor::fromRgbF(0.17f, 0.45f, 0.34f));
    EXPECT_EQ(AgentPositionSummary::lossColor(ColorScheme::dark), QColor::fromRgbF(0.80f, 0.52f, 0.49f));

    struct Side {
        PositionReadout::Side side;
        std::optional<std::int64_t> leverage;
        const char* text;
    };
    // The leverage is added to the side only when it is known, so a long without one reads just
    // LONG.
    for (const Side& c : {Side{PositionReadout::Side::short_, 20, "SHORT 20\u00D7"},
                          Side{PositionReadout::Side::unavailable, std::nullopt, "\u2014"},
                          Side{PositionReadout::Side::long_, std::nullopt, "LONG"}}) {
        PositionReadout r = readout();
        r.side = c.side;
        r.leverage = c.leverage;
        EXPECT_EQ(AgentPositionSummary::sideText(r).toStdString(), c.text);
    }

    struct Pnl {
        const char* name;
        std::optional<const char*> amount;
        bool fresh;
        const char* text;
        QColor color;
    };
    // The sign comes before the dollar sign and the loss uses the true minus character, so -3.456
    // reads as a minus and $3.46, rounded to cents. Staleness changes the colour but not the text.
    for (const Pnl& c : {Pnl{"fresh gain", "12.5", true, "+$12.50", gain},
                         Pnl{"fresh loss", "-3.456", true, "\u2212$3.46", loss},
                         Pnl{"not fresh", "12.5", false, "+$12.50", muted},
                         Pnl{"exactly zero", "0", true, "$0.00", muted},
                         Pnl{"absent", std::nullopt, true, "\u2014", muted}}) {
        SCOPED_TRACE(c.name);
        PositionReadout r = readout();
        r.pnl = c.amount ? std::optional(dec(*c.amount)) : std::nullopt;
        r.accountFresh = c.fresh;
        AgentPositionSummary summary(r, numbers, ColorScheme::light, ColorSchemeContrast::standard, 1);
        EXPECT_EQ(summary.pnlLabel()->text().toStdString(), c.text);
        EXPECT_EQ(summary.pnlLabel()->color(), c.color);
    }

    struct Distance {
        const char* name;
        PositionReadout::Risk risk;
        const char* text;
        QColor color;
    };
    // The colour follows the raw value and not the rounded text: 4.99 and 5.0 both read 5.0%, yet
    // only 4.99 is in the loss colour. A negative distance, with the liquidation price already
    // passed, counts as below the line and here keeps a plain hyphen. A value that is not a number
    // reads as a dash, as do the two states without a distance.
    for (const Distance& c : {Distance{"just under", PositionReadout::Distance{4.99}, "5.0%", loss},
                              Distance{"at the line", PositionReadout::Distance{5.0}, "5.0%", muted},
                              Distance{"passed", PositionReadout::Distance{-1.2}, "-1.2%", loss},
                              Distance{"not a number", PositionReadout::Distance{std::nan("")}, "\u2014", muted},
                              Distance{"not reported", PositionReadout::NotReported{}, "\u2014", muted},
                              Distance{"unavailable", PositionReadout::Unavailable{}, "\u2014", muted}}) {
        SCOPED_TRACE(c.name);
        PositionReadout r = readout();
        r.risk = c.risk;
        AgentPositionSummary summary(r, numbers, ColorScheme::light, ColorSchemeContrast::standard, 1);
        EXPECT_EQ(summary.distanceMetric()->valueLabel()->text().toStdString(), c.text);
        EXPECT_EQ(summary.distanceColor(), c.color);
    }
}

// The title joins the coin and USDC into the market name, while the icon gets the bare coin.
TEST_F(SurfaceTest, TheSummaryNamesTheMarketAndShowsItsFigures) {
    PositionReadout r = readout();
    // A missing size blanks only its own figure; the position value beside it is still shown.
    r.size.reset();
    AgentPositionSummary summary(r, numbers, ColorScheme::light, ColorSchemeContrast::standard, 1);
    EXPECT_EQ(summary.titleLabel()->text(), QStringLiteral("ETH-USDC"));
    EXPECT_EQ(summary.coinIcon()->symbol(), QStringLiteral("ETH"));
    EXPECT_EQ(summary.positionMetric()->titleLabel()->text(), QStringLiteral("Position"));
    EXPECT_EQ(summary.positionMetric()->valueLabel()->text(), QStringLiteral("$1,000.00"));
    EXPECT_EQ(summary.sizeMetric()->titleLabel()->text(), QStringLiteral("Size"));
    EXPECT_EQ(summary.sizeMetric()->valueLabel()->text(), QStringLiteral("\u2014"));
    EXPECT_EQ(summary.distanceMetric()->titleLabel()->text(), QStringLiteral("Liq distance"));
    EXPECT_EQ(summary.distanceMetric()->valueLabel()->text(), QStringLiteral("12.3%"));
}

// A figure too wide for its label first shrinks its font, down to 70% of the natural size, and is
// cut with an ellipsis only when that is not enough. So a slightly narrow label still shows the
// whole amount.
TEST_F(SurfaceTest, AVeryLargeAmountShrinksToSeventyPercentBeforeItIsCut) {
    PositionReadout r = readout();
    r.pnl = dec("123456789012.34");
    AgentPositionSummary summary(r, numbers, ColorScheme::light, ColorSchemeContrast::standard, 1);
    FittedFigureLabel* pnl = summary.pnlLabel();
    // The size hint gives the width the text needs at its natural font, and the widths below are
    // measured against it.
    const int full = pnl->sizeHint().width();
    const double natural = pnl->shownFont().pointSizeF();
    pnl->resize(full, pnl->height());
    EXPECT_DOUBLE_EQ(pnl->shownFont().pointSizeF(), natural);
    EXPECT_EQ(pnl->shownText(), pnl->text());
    // At 85% of the width a smaller font is enough, so the size lands between the floor and the
    // natural one. The multiplication comes first because 85 / 100 is zero in integers.
    pnl->resize(full * 85 / 100, pnl->height());
    EXPECT_LT(pnl->shownFont().pointSizeF(), natural);
    EXPECT_GE(pnl->shownFont().pointSizeF(), natural * 0.7);
    // A third of the width lies well below the 70% floor, so the font stops there and the end of
    // the text gives way to an ellipsis.
    pnl->resize(full / 3, pnl->height());
    EXPECT_DOUBLE_EQ(pnl->shownFont().pointSizeF(), natural * 0.7);
    EXPECT_TRUE(pnl->shownText().endsWith(QChar(0x2026)));
}

// MARK: Command row

void enter(QWidget* widget) {
    // Stands in for a real pointer. The event carries the same point in three frames, the
    // widget's, the window's and the screen's, and sendEvent delivers it before returning, so the
    // hover state can be checked at once.
    QEnterEvent event(QPointF(5, 5), widget->mapTo(widget->window(), QPointF(5, 5)), widget->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(widget, &event);
}

void leave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

TEST(AgentCommandRowTests, ADisabledRowIsInertUntilEnabledAgain) {
    int runs = 0;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* row = new AgentCommandRow(QStringLiteral("Reduce 25%"), QStringLiteral("minus.circle"), false, [&] { ++runs; },
                                    ColorScheme::light, ColorSchemeContrast::standard, 1);
    // Without motion the fill jumps to its final colour, so the checks right after enter and leave
    // do not catch it halfway.
    row->setReduceMotion(true);
    layout->addWidget(row);
    window.show();
    EXPECT_EQ(row->accessibleName(), QStringLiteral("Reduce 25%"));

    QTest::mouseClick(row, Qt::LeftButton);
    row->setFocus();
    QTest::keyClick(row, Qt::Key_Space);
    QTest::keyClick(row, Qt::Key_Return);
    EXPECT_EQ(runs, 0);
    enter(row);
    // Hover is tracked while the row is disabled but not drawn. That is why enabling the row under
    // a resting pointer lights it up below without a second enter event.
    EXPECT_TRUE(row->hovered());
    EXPECT_EQ(row->fill(), QColor(Qt::transparent));

    AgentCommandRow* same = row;
    row->setRowEnabled(true);
    EXPECT_EQ(same, row);
    EXPECT_TRUE(row->hovered());
    EXPECT_EQ(row->fill(), withOpacity(Palette{ColorScheme::light}.text(), 0.055));
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    row->setFocus();
    QTest::keyClick(row, Qt::Key_Space);
    EXPECT_EQ(runs, 2);
    // The Enter key of the number pad and the main Return key are different keys to Qt, so each is
    // tried and adds one run, from 2 to 4.
    QTest::keyClick(row, Qt::Key_Enter);
    QTest::keyClick(row, Qt::Key_Return);
    EXPECT_EQ(runs, 4);
    leave(row);
    EXPECT_EQ(row->fill(), QColor(Qt::transparent));
}

// The highlight moves only when motion is allowed and the window is active; otherwise it jumps
// straight to its end value.
TEST(AgentCommandRowTests, TheHighlightAnimatesOnlyInAnActiveWindowWithoutReducedMotion) {
    struct Case {
        const char* name;
        bool reduceMotion;
        bool active;
        bool animates;
    };
    for (const Case& c : {Case{"reduced motion", true, true, false}, Case{"inactive window", false, false, false},
                          Case{"moving", false, true, true}}) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* row = new AgentCommandRow(QStringLiteral("View Position"), QStringLiteral("arrow.up.right"), true, [] {},
                                        ColorScheme::dark, ColorSchemeContrast::standard, 1);
        row->setReduceMotion(c.reduceMotion);
        layout->addWidget(row);
        window.show();
        // The active state is a precondition of the case, so it is asserted: if activation failed,
        // the moving case would fail for a reason that has nothing to do with the row.
        if (c.active) {
            QApplication::setActiveWindow(&window);
            ASSERT_TRUE(window.isActiveWindow());
        } else {
            QApplication::setActiveWindow(nullptr);
            ASSERT_FALSE(window.isActiveWindow());
        }
        enter(row);
        EXPECT_EQ(row->animating(), c.animates);
        // Read right after the enter event: a jump is already at 1, while a running animation has
        // not got there yet.
        EXPECT_EQ(row->highlight() == 1, !c.animates);
        leave(row);
        // Leaving follows the same rule. In the moving case it arrives while the entry is still
        // under way, and the row must go on animating rather than stop.
        EXPECT_EQ(row->animating(), c.animates);
        if (!c.animates) { EXPECT_EQ(row->highlight(), 0); }
    }
}

// MARK: Screenshots

TEST_F(SurfaceTest, Screenshots) {
    const QString folder = test::screenshotFolder(QStringLiteral("assistant"));
    // Without a folder there is nowhere to write, so the test is skipped rather than failed.
    if (folder.isEmpty()) GTEST_SKIP() << "no screenshot folder";
    const Position p = position();
    // One consistent account: a short of 0.5 ETH from 2,000 with the mark at 1,975 is $12.50 in profit,
    // worth $987.50, and 31.6 % from its liquidation price of 2,600.
    std::vector<AgentMetric> positionMetrics = {{"Position value", "$987.50"},
                                                {"Unrealized PnL", "+$12.50"},
                                                {"Liquidation distance", "31.6%"},
                                                {"Entry price", "2,000"},
                                                {"Mark price", "1,975"}};
    // hoverFirst puts the pointer on the first command row before the picture is taken, so that
    // the highlight can be seen too.
    struct Shot {
        const char* name;
        AgentReply reply;
        std::optional<AgentPositionContext> context;
        bool hoverFirst;
    };
    // This reply has neither position nor address: its picture has no summary and no rows, all
    // four metrics in the grid, and a caption with the source alone.
    AgentReply openInterest = reply({{"Open interest", "1,520.5 ETH"}, {"Open interest value", "$3.00M"},
                                     {"Mark price", "1,975"}, {"24h volume", "$5.0M"}},
                                    false, std::nullopt, std::nullopt);
    openInterest.question = "What is the open interest for ETH?";
    openInterest.answer = "ETH open interest is 1,520.5 ETH, about $3.00M at the current mark.";
    openInterest.source = "Venue market context";
    // The two position shots pass five metrics, of which the summary takes three, leaving the
    // entry and mark prices in the grid. The stale shot has no action, so it shows the general
    // rows, with the preparing ones disabled.
    const std::vector<Shot> shots = {
        {"fresh-position", reply(positionMetrics, true, AgentAction{AgentAction::Reduce{p, dec("0.25")}}),
         context(true, true, std::nullopt, 1975), true},
        {"stale-position", reply(positionMetrics, true), context(false, true, kStale, 1975), false},
        {"open-interest", openInterest, std::nullopt, false},
    };
    // Two schemes, two text sizes and three shots make twelve pictures, each from a new window so
    // that no state carries over.
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 2.0}) {
            for (const Shot& shot : shots) {
                QWidget window;
                auto surface = make(shot.reply, shot.context, scheme, scale);
                // Without this the hover highlight could be caught partway, and the pictures would
                // differ from run to run.
                surface->setReduceMotion(true);
                auto* content = new QWidget;
                auto* layout = new QVBoxLayout(content);
                layout->setContentsMargins(25, 25, 25, 25);
                // release() hands the surface to the layout, which makes it a child of content.
                // The unique_ptr is empty from here on, so the surface is looked up again with
                // findChild below.
                layout->addWidget(surface.release());
                layout->addStretch(1);
                test::fillWithContent(window, content, scheme);
                // The window grows with the text, to 1040 by 1520 at 200%, so that the larger text
                // has the same relative room.
                window.resize(static_cast<int>(520 * scale), static_cast<int>(760 * scale));
                window.show();
                // The first pass lays out the window, which gives the row its place before the
                // hover event is mapped through it; the second lets the hover repaint.
                QApplication::processEvents();
                auto* shown = content->findChild<AgentResponseSurface*>();
                if (shot.hoverFirst && !shown->commandRows().empty()) enter(shown->commandRows().front());
                QApplication::processEvents();
                // Gives names such as fresh-position-dark-200.png. Passing all the parts in one
                // arg call fills the places in a single pass, so a percent sign in the folder path
                // is not taken for a placeholder.
                const QString file = QStringLiteral("%1/%2-%3-%4.png")
                                         .arg(folder, QString::fromLatin1(shot.name),
                                              scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                              QString::number(static_cast<int>(scale * 100)));
                EXPECT_TRUE(test::saveChecked(window, file)) << file.toStdString();
            }
        }
    }
}

} // namespace
} // namespace veltrane
