// The account tables' building blocks, the position close picker, the unified account summary and the
// open-interest status in the design gallery.

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "VeltraneApp/design/OpenInterestStatusView.h"
#include "VeltraneApp/design/PositionCloseButtons.h"
#include "VeltraneApp/design/PositionClosePicker.h"
#include "VeltraneApp/design/PositionTableRow.h"
#include "VeltraneApp/design/PositionTableValue.h"
#include "VeltraneApp/design/UnifiedAccountSummary.h"
#include "VeltraneApp/design/gallery/Gallery.h"
#include "VeltraneCore/support/SettingsStore.h"

namespace veltrane {
namespace {

Palette paletteFor(ColorScheme scheme) { return Palette{scheme, ColorSchemeContrast::standard}; }

// A panel on the scheme's pane background.
QWidget* panel(ColorScheme scheme) {
    // Has no parent, so whoever receives the panel owns it. Without the automatic fill, a plain
    // child widget would not paint the Window colour set below.
    auto* widget = new QWidget;
    widget->setAutoFillBackground(true);
    QPalette colours = widget->palette();
    colours.setColor(QPalette::Window, paletteFor(scheme).background());
    colours.setColor(QPalette::WindowText, paletteFor(scheme).text());
    widget->setPalette(colours);
    return widget;
}

Market ethPerp() {
    Market market;
    market.coin = "ETH";
    market.symbol = "ETH";
    market.assetID = 1;
    market.sizeDecimals = 2;
    // Two size decimals make 0.01, the size the close picker entry uses, a single step in the last
    // place.
    market.maxLeverage = 25;
    return market;
}

Position position(const char* szi) {
    Position p;
    // The same coin as ethPerp, so position and market belong together in the picker.
    p.coin = "ETH";
    p.szi = szi;
    p.leverage = Leverage("cross", 5, std::nullopt);
    return p;
}

// The summary reads the user's number style; the gallery keeps one in memory for the program's life.
NumberFormattingPreferences& numberStyle() {
    // Declared before the preferences that use it: function statics are destroyed in reverse
    // order, so the store outlives them. Both are built on the first call, and the returned
    // reference meets the summary's demand that its preferences outlive the view.
    static InMemorySettingsStore store;
    static NumberFormattingPreferences preferences(store);
    return preferences;
}

// The builder captures nothing; each call creates a new widget tree for the scheme and scale it is
// given and returns it without a parent, as the builders below do too.
const GalleryRegistration tableRows{
    "Account", "PositionTableRow", [](ColorScheme scheme, double scale) -> QWidget* {
        QWidget* widget = panel(scheme);
        widget->setFixedWidth(qRound(workspaceLength(560, scale)));
        auto* rows = new QVBoxLayout(widget);
        const Palette palette = paletteFor(scheme);
        for (int line = 0; line < 2; ++line) {
            // Four column values for the four cells each pass adds: three through the lambda, then
            // either the "Close" title or the buttons.
            auto* row = new PositionTableRow(workspaceLength(8, scale), {1.4, 1, 1.6, 2.2});
            const bool header = line == 0;
            // Captures by reference, including this pass's row, so it must not be kept beyond the
            // pass.
            const auto cell = [&](const char* text, std::optional<QString> detail, std::optional<QColor> color) {
                row->addWidget(new PositionTableValue(QString::fromUtf8(text), std::move(detail), QStringLiteral(" "),
                                                      color, palette, scale));
            };
            if (header) {
                cell("Market", std::nullopt, palette.muted());
                cell("Size", std::nullopt, palette.muted());
                cell("PNL (ROE)", std::nullopt, palette.muted());
            } else {
                cell("ETH-USDC", std::nullopt, std::nullopt);
                cell("1.25", std::nullopt, std::nullopt);
                cell("+$1,204.50", QStringLiteral("(+12.4%)"), palette.positive());
            }
            if (header) {
                cell("Close", std::nullopt, palette.muted());
            } else {
                row->addWidget(new PositionCloseButtons({}, {}, paletteFor(scheme), scale));
            }
            // The cells were created without a parent; adding the row to the panel's layout makes
            // them children of the panel.
            rows->addLayout(row);
        }
        return widget;
    }};

const GalleryRegistration tableValue{
    "Account", "PositionTableValue", [](ColorScheme scheme, double scale) -> QWidget* {
        QWidget* widget = panel(scheme);
        auto* rows = new QVBoxLayout(widget);
        const Palette palette = paletteFor(scheme);
        // The same text and detail at both widths, so the room available is the only difference
        // between the two rows.
        for (const int width : {220, 70}) {
            auto* value = new PositionTableValue(QStringLiteral("-$32.10"), QStringLiteral("-4.2%"), QStringLiteral("/"),
                                                 std::nullopt, palette, scale);
            value->setFixedWidth(qRound(workspaceLength(width, scale)));
            rows->addWidget(value);
        }
        return widget;
    }};

const GalleryRegistration closeButtons{
    "Account", "PositionCloseButtons", [](ColorScheme scheme, double scale) -> QWidget* {
        QWidget* widget = panel(scheme);
        auto* rows = new QVBoxLayout(widget);
        // A column wide enough for both side by side, and one that takes one button but not two.
        for (const int width : {200, 80}) {
            auto* buttons = new PositionCloseButtons({}, {}, paletteFor(scheme), scale);
            buttons->setFixedWidth(qRound(workspaceLength(width, scale)));
            rows->addWidget(buttons);
        }
        return widget;
    }};

const GalleryRegistration closePicker{
    "Account", "PositionClosePicker", [](ColorScheme scheme, double scale) -> QWidget* {
        // Returned as it is, not wrapped in panel(), so this entry sets no pane background or text
        // colour around the picker.
        return new PositionClosePicker(position("0.01"), ethPerp(), {}, paletteFor(scheme), scale);
    }};

const GalleryRegistration summary{
    "Account", "UnifiedAccountSummary", [](ColorScheme scheme, double scale) -> QWidget* {
        // Figures are parsed from text, which keeps 0.9612 from passing through a binary
        // floating-point value. The profit and loss is the one negative figure among the five.
        UnifiedAccountReadout readout;
        readout.isAvailable = true;
        readout.ratio = Decimal::parse("0.9612");
        readout.portfolioValue = Decimal::parse("18230.4");
        readout.unrealizedPNL = Decimal::parse("-12.5");
        readout.maintenanceMargin = Decimal::parse("412.08");
        readout.leverage = Decimal::parse("3.2");
        QWidget* widget = panel(scheme);
        auto* rows = new QVBoxLayout(widget);
        // Passed as fresh, so the summary shows at opacity 1 and not at its stale 0.65.
        rows->addWidget(new UnifiedAccountSummary(readout, true, numberStyle(), paletteFor(scheme), scale));
        // The width is fixed on the panel, so the layout's margins come out of the 300 and the
        // summary gets slightly less.
        widget->setFixedWidth(qRound(workspaceLength(300, scale)));
        return widget;
    }};

const GalleryRegistration openInterest{
    "Account", "OpenInterestStatusView", [](ColorScheme scheme, double scale) -> QWidget* {
        QWidget* widget = panel(scheme);
        auto* rows = new QVBoxLayout(widget);
        // Three of the four combinations: neither flag, at the cap, and at the cap with expired
        // set. Expired without the cap has no row.
        for (const auto& [atCap, expired] : {std::pair{false, false}, std::pair{true, false}, std::pair{true, true}}) {
            rows->addWidget(new OpenInterestStatusView(atCap, expired, paletteFor(scheme), scale));
        }
        widget->setFixedWidth(qRound(workspaceLength(300, scale)));
        return widget;
    }};

} // namespace
} // namespace veltrane
