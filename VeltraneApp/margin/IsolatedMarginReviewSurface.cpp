/*
 * Turns one prepared margin intent into display strings and lays them out as a single column of
 * labels and metrics. The static figures() does the formatting from the intent and the number
 * style alone, without touching a widget. The constructor keeps its own copy of the intent, calls
 * figures() once and hands each string to a label or a metric. Nothing here computes the texts
 * again, so another intent or number style needs a new surface; only the text scale can change
 * later, through applyWorkspaceTextScale().
 */
#include "VeltraneApp/margin/IsolatedMarginReviewSurface.h"

#include <QLabel>

#include "VeltraneApp/design/Metric.h"
#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/IsolatedMarginPanel.h"
#include "VeltraneCore/text/l10n/Labels.h"

namespace veltrane {
namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// An amount with up to 38 significant digits, "—" when it is not a number.
std::string amountText(const NumberDisplay& display, const Decimal& value) {
    if (value.isNaN()) return std::string(kUnavailableFigure);
    return display.significant(value, {1, 38});
}

} // namespace

IsolatedMarginReviewSurface::Figures IsolatedMarginReviewSurface::figures(const IsolatedMarginIntent& intent,
                                                                          NumberFormattingStyle style) {
    const NumberDisplay display{style};
    const IsolatedMarginState& state = intent.state;
    Figures figures;
    figures.title = state.market.title();
    // Only a positive size reads as long, so zero would fall on the short side. A size of -2 at
    // leverage 5 gives the short word followed by " · 5×".
    figures.side = (state.signedSize.sign() > 0 ? L10n::Common::long_() : L10n::Common::short_()) + " · " +
                   std::to_string(state.position.leverage.value) + "\u00D7";
    // The sign comes from the direction flag and the amount is inserted as the intent holds it,
    // outside the number style, so the amount has to be unsigned: "12.5" while removing becomes
    // "−12.5 USDC".
    figures.change = (intent.adding ? std::string("+") : std::string("\u2212")) + intent.amount + " USDC";
    figures.equity = amountText(display, state.equity);
    figures.after = amountText(display, intent.resultingEquity());
    // A missing price and a NaN price both end as the unavailable mark. The optional is tested
    // first because the NaN test dereferences it.
    const std::optional<Decimal> liquidation = intent.liquidationPrice();
    figures.liquidation = liquidation && !liquidation->isNaN() ? display.price(liquidation->toDouble())
                                                                : std::string(kUnavailableFigure);
    // This title and the value below depend on the same flag and must switch together, or the add
    // limit would appear under the remove title.
    figures.availableTitle = intent.adding ? L10n::Common::availableToAdd() : L10n::Common::availableToRemove();
    figures.available = amountText(display, intent.adding ? state.availableToAdd : state.availableToRemove);
    figures.owner = state.owner;
    // Every value other than testnet is labelled mainnet, so a further environment would need its
    // own case here.
    figures.network = intent.environment == NetworkEnvironment::testnet ? L10n::Labels::networkEnvironmentTestnet()
                                                                        : L10n::Labels::networkEnvironmentMainnet();
    return figures;
}

IsolatedMarginReviewSurface::IsolatedMarginReviewSurface(IsolatedMarginIntent intent, NumberFormattingStyle style,
                                                         ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                                                         QWidget* parent)
    : QWidget(parent), intent_(std::move(intent)), colors_{scheme, contrast} {
    setObjectName(QStringLiteral("isolatedMarginReviewSurface"));
    fonts_.setScale(scale);
    // Reads intent_, not the parameter, which was already moved from in the initializer list.
    const Figures shown = figures(intent_, style);
    auto* column = new WorkspaceVStack({}, 14, scale, this);

    auto* header = new QWidget(this);
    auto* headerRow = new WorkspaceHStack(Qt::AlignVCenter, 8, scale, header);
    title_ = ticketLabel(fonts_, qt(shown.title), 15, WorkspaceFontWeight::semibold, colors_.text(), header);
    title_->setObjectName(QStringLiteral("marginReviewTitle"));
    headerRow->add(title_);
    headerRow->addStretch(1);
    side_ = ticketLabel(fonts_, qt(shown.side), 11, WorkspaceFontWeight::regular, colors_.text(), header);
    side_->setObjectName(QStringLiteral("marginReviewSide"));
    headerRow->add(side_);
    column->add(header);

    change_ = ticketLabel(fonts_, qt(shown.change), 27, WorkspaceFontWeight::medium, colors_.text(), this);
    change_->setObjectName(QStringLiteral("marginReviewChange"));
    // Replaces the font chosen on creation with one whose digits share one width;
    // applyWorkspaceTextScale() has to repeat this at each new scale.
    change_->setFont(monospacedDigitFont(27, WorkspaceFontWeight::medium, scale));
    column->add(change_);

    // Takes the two metric members as references to pointers and fills them directly. Capturing
    // locals by reference is fine because the lambda runs only inside this constructor.
    const auto metricRow = [&](Metric*& leading, const std::string& leadingTitle, const std::string& leadingValue,
                               Metric*& trailing, const std::string& trailingTitle, const std::string& trailingValue) {
        auto* row = new QWidget(this);
        auto* line = new WorkspaceHStack(Qt::AlignTop, 12, scale, row);
        leading = new Metric(qt(leadingTitle), qt(leadingValue), std::nullopt, scheme, contrast, scale, row);
        line->add(leading);
        line->addStretch(1);
        trailing = new Metric(qt(trailingTitle), qt(trailingValue), std::nullopt, scheme, contrast, scale, row);
        line->add(trailing);
        column->add(row);
    };
    metricRow(equity_, L10n::Common::currentMarginEquity(), shown.equity, after_, L10n::Common::estimatedAfter(),
              shown.after);
    metricRow(liquidation_, L10n::Common::estimatedLiquidation(), shown.liquidation, available_, shown.availableTitle,
              shown.available);

    note_ = wrapping(ticketLabel(fonts_,
                                 qt(L10n::IsolatedMarginPanel::liquidationIsASnapshotEstimatePricesFundingAndPositionChanges()),
                                 11, WorkspaceFontWeight::regular, colors_.text(), this));
    column->add(note_);
    owner_ = wrapping(ticketLabel(fonts_, qt(shown.owner), 10, WorkspaceFontWeight::regular, colors_.text(), this,
                                  WorkspaceFontDesign::monospaced));
    owner_->setObjectName(QStringLiteral("marginReviewOwner"));
    owner_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->add(owner_);
    network_ = ticketLabel(fonts_, qt(shown.network), 11, WorkspaceFontWeight::regular, colors_.text(), this);
    network_->setObjectName(QStringLiteral("marginReviewNetwork"));
    column->add(network_);
    // Comes last because it dereferences change_. A virtual call made during construction runs
    // this class's own override.
    applyWorkspaceTextScale(scale);
}

void IsolatedMarginReviewSurface::applyWorkspaceTextScale(double scale) {
    fonts_.apply(scale);
    // Set after fonts_.apply(), so the equal-width digits win over any font the shared set gives
    // this label.
    change_->setFont(monospacedDigitFont(27, WorkspaceFontWeight::medium, scale));
}

} // namespace veltrane
