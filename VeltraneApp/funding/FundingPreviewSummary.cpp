/*
 * Lays out a funding preview as a headline amount and route, the receiving address, fee and
 * received rows, and a details section that folds. The summary's constructor does the work in one
 * pass: it picks the CCTP or the transfer branch from the preview's variant, and both build their
 * parts with the same small lambdas. Nothing here reads the preview again later, so a changed
 * preview needs a new summary. The details section alone decides whether its lines are visible,
 * and detailTexts reads those same widgets back as text.
 */
#include "VeltraneApp/funding/FundingPreviewSummary.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "VeltraneApp/design/Metric.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/funding/FundingAddressViews.h"
#include "VeltraneApp/funding/FundingService.h"
#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/FundingPanel.h"
#include "VeltraneCore/text/l10n/Labels.h"

namespace veltrane {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Integer USDC units are divided by this to get whole USDC, so 1,500,000 units become 1.5.
const Decimal kMillion(1'000'000);

// A tinted rounded block around an address display, padded 14 points.
class AddressBlock final : public QWidget {
public:
    // The display arrives without a parent and is adopted here, so it is deleted together with the
    // block.
    AddressBlock(FundingAddressDisplay* display, ColorScheme scheme, ColorSchemeContrast contrast, double scale)
        : display_(display), colors_{scheme, contrast} {
        setObjectName(QStringLiteral("fundingAddressBlock"));
        auto* layout = new QHBoxLayout(this);
        applyWorkspacePadding(layout, workspaceAllEdges, 14, scale);
        display->setParent(this);
        layout->addWidget(display);
    }
    FundingAddressDisplay* display() const { return display_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The tint is the text colour at 4.5 percent opacity, so it follows the scheme and
        // contrast without a colour of its own.
        fillRounded(painter, rect(), 8, withOpacity(colors_.text(), 0.045));
    }

private:
    FundingAddressDisplay* display_;
    Palette colors_;
};

} // namespace

// NaN has no digits to format, so it is caught first and shown as the shared unavailable figure.
// Other values keep up to 38 significant digits, so a tiny fee such as 0.000123 is not rounded
// away to zero.
std::string fundingFigure(const Decimal& value, NumberFormattingStyle style) {
    if (value.isNaN()) return std::string(kUnavailableFigure);
    return NumberDisplay{style}.significant(value, DigitRange{1, 38});
}

// MARK: Row

FundingSummaryRow::FundingSummaryRow(const QString& title, const QString& value, bool emphasized, ColorScheme scheme,
                                     ColorSchemeContrast contrast, double scale, QWidget* parent)
    : QWidget(parent), emphasized_(emphasized) {
    setObjectName(QStringLiteral("fundingSummaryRow"));
    const Palette colors{scheme, contrast};
    auto* row = new WorkspaceHStack(Qt::AlignTop, 16, scale, this);
    title_ = plainTextLabel(this);
    title_->setText(title);
    setTextColor(title_, colors.muted());
    value_ = plainTextLabel(this);
    value_->setText(value);
    value_->setWordWrap(true);
    value_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    value_->setTextInteractionFlags(Qt::NoTextInteraction);
    setTextColor(value_, colors.text());
    // With word wrap on, the Minimum height policy makes the label's hint a floor, so a long value
    // takes more lines instead of being squeezed and cut off.
    value_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    row->addWidget(title_, 0, Qt::AlignTop);
    row->addStretch(1);
    row->addWidget(value_, 0, Qt::AlignTop);
    // Fonts are set through the same method that later scale changes use, so both paths give the
    // same result. It reads the emphasis flag, which the initializer list has already set.
    applyWorkspaceTextScale(scale);
}

// An unchanged value is left alone, so a caller may repeat the same text on every update.
void FundingSummaryRow::setValue(const QString& value) {
    if (value_->text() != value) value_->setText(value);
}

void FundingSummaryRow::applyWorkspaceTextScale(double scale) {
    title_->setFont(workspaceFont(12, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
    value_->setFont(
        monospacedDigitFont(12, emphasized_ ? WorkspaceFontWeight::semibold : WorkspaceFontWeight::regular, scale));
}

// MARK: Details

FundingDetails::FundingDetails(ColorScheme scheme, ColorSchemeContrast contrast, double scale, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("fundingDetails"));
    auto* stack = new WorkspaceVStack(Qt::Alignment(), 14, scale, this);
    button_ = new FundingSymbolButton(q(L10n::FundingPanel::details()), QStringLiteral("chevron.down"), scheme,
                                      contrast, scale, this);
    button_->setObjectName(QStringLiteral("fundingDetailsButton"));
    stack->addWidget(button_, 0);
    stack->setAlignment(button_, Qt::AlignLeft);
    // The state changes before the callback runs, so a listener already sees the lines shown or
    // hidden. Only a click reports; calling setExpanded from code stays silent.
    connect(button_, &QPushButton::clicked, this, [this] {
        setExpanded(!expanded_);
        if (onToggle) onToggle(expanded_);
    });
    refresh();
}

// Lines may be added in either state, as each takes the current one. The list holds plain pointers
// while the parent owns the widgets, so a line must not be deleted on its own while this section
// lives.
void FundingDetails::addLine(QWidget* line) {
    line->setParent(this);
    static_cast<QBoxLayout*>(layout())->addWidget(line);
    lines_.push_back(line);
    // Must come after the line has its parent: showing a widget that has none would open it as a
    // separate window.
    line->setVisible(expanded_);
}

void FundingDetails::setExpanded(bool expanded) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    refresh();
}

// Derives the button's text, symbol and accessible texts and the visibility of the lines from the
// one expanded flag, so they cannot disagree.
void FundingDetails::refresh() {
    const QString text = q(expanded_ ? L10n::FundingPanel::hideDetails() : L10n::FundingPanel::details());
    button_->setText(text);
    button_->setSymbol(expanded_ ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"));
    button_->setAccessibleName(text);
    button_->setAccessibleDescription(text);
    // The two titles can differ in width, so the layout is told to ask for the button's size
    // again.
    button_->updateGeometry();
    for (QWidget* line : lines_) line->setVisible(expanded_);
}

// MARK: Summary

FundingPreviewSummary::FundingPreviewSummary(const FundingPreview& preview, NumberFormattingStyle style,
                                             ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                                             QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("fundingPreviewSummary"));
    const Palette colors{scheme, contrast};
    auto* stack = new WorkspaceVStack(Qt::Alignment(), 20, scale, this);

    const auto headline = [&](const std::string& amount, const std::string& token, const std::string& route) {
        auto* box = new QWidget(this);
        auto* lines = new WorkspaceVStack(Qt::Alignment(), 8, scale, box);
        amount_ = plainTextLabel(box);
        amount_->setObjectName(QStringLiteral("fundingPreviewAmount"));
        amount_->setText(q(amount + " " + token));
        amount_->setFont(monospacedDigitFont(28, WorkspaceFontWeight::semibold, scale));
        setTextColor(amount_, colors.text());
        // One line, shrinking to 0.7 of its size when it does not fit the sheet's content width.
        const double available = workspaceLength(480 - 48, scale);
        // The floor is 28 * 0.7 = 19.6, so the sizes tried are 28, 27 and so on down to 20. At 20
        // the next step would be 19, below the floor, so the second test accepts 20 even when the
        // text is still too wide. The trial font and the available width use the same scale, which
        // keeps the comparison fair.
        for (double size = 28; size >= 28 * 0.7; size -= 1) {
            const QFont trial = monospacedDigitFont(size, WorkspaceFontWeight::semibold, scale);
            if (QFontMetricsF(trial).horizontalAdvance(amount_->text()) <= available || size - 1 < 28 * 0.7) {
                amount_->setFont(trial);
                break;
            }
        }
        route_ = fundingText(q(route), 12, colors.muted(), scale, box);
        route_->setObjectName(QStringLiteral("fundingPreviewRoute"));
        lines->addWidget(amount_);
        lines->addWidget(route_);
        stack->addWidget(box);
    };
    const auto address = [&](const std::string& title, const std::string& value) -> QWidget* {
        return new AddressBlock(new FundingAddressDisplay(q(title), q(value), scheme, contrast, scale), scheme,
                                contrast, scale);
    };
    // Rows and address blocks are created without a parent and get one when a layout or the
    // details section takes them, so each result must be added somewhere.
    const auto row = [&](const std::string& title, const std::string& value, bool emphasized) {
        return new FundingSummaryRow(q(title), q(value), emphasized, scheme, contrast, scale);
    };
    const auto networkLabel = [](NetworkEnvironment environment) {
        return environment == NetworkEnvironment::testnet ? L10n::Labels::networkEnvironmentTestnet()
                                                          : L10n::Labels::networkEnvironmentMainnet();
    };
    const auto sourceLabel = [](FundingSource source) {
        return source == FundingSource::spot ? L10n::Labels::fundingSourceSpot() : L10n::Labels::fundingSourcePerp();
    };

    // Created before the branches but placed by them, because the rows have to follow the headline
    // and the address.
    auto* group = new QWidget(this);
    auto* rows = new WorkspaceVStack(Qt::Alignment(), 10, scale, group);
    details_ = new FundingDetails(scheme, contrast, scale);

    if (const auto* cctp = std::get_if<FundingPreview::CCTP>(&preview.value)) {
        const CCTPDepositIntent& intent = cctp->intent;
        const EVMDepositNetwork network = intent.route().network();
        headline(intent.amount(), "USDC", L10n::FundingPanel::veltrane(network.name));
        stack->addWidget(address(L10n::Common::receivingVeltraneAccount(), intent.owner()));
        const Decimal fee = Decimal(intent.feeUnits()) / kMillion;
        // Subtracts in integer units before dividing, so 10,000,000 units with a fee of 2,500 give
        // exactly 9.9975 USDC. The fee is the maximum, so this is what arrives when all of it is
        // charged.
        const Decimal received = Decimal(intent.units() - intent.feeUnits()) / kMillion;
        rows_.push_back(row(L10n::Common::receiveInto(), sourceLabel(intent.source()), false));
        rows_.push_back(row(L10n::Common::maximumCctpFee(), fundingFigure(fee, style) + " USDC", false));
        rows_.push_back(row(L10n::Common::networkFee(), L10n::FundingPanel::walletEstimateBeforeSending(), false));
        rows_.push_back(row(L10n::Common::estimatedReceived(), fundingFigure(received, style) + " USDC", true));
        for (auto* r : rows_) rows->addWidget(r);
        stack->addWidget(group);
        QLabel* hint = fundingText(q(L10n::FundingPanel::newAccountFeeHint()), 11, colors.muted(), scale, this);
        hint->setObjectName(QStringLiteral("fundingNewAccountHint"));
        stack->addWidget(hint);
        details_->addLine(row(L10n::Common::network(), networkLabel(intent.route().environment()), false));
        details_->addLine(row(L10n::Common::depositRoute(), L10n::Labels::fundingDepositRouteCctp(), false));
        if (intent.authorization() == CCTPAuthorization::allowance) {
            // An unknown allowance counts as -1, below any deposit, so the line announces an
            // approval rather than claiming one exists. For a deposit of 100,000,000 units, an
            // allowance of 50 is less than 100 and needs approval, while exactly 100 is already
            // enough.
            const Decimal allowance = cctp->snapshot.allowance.value_or(Decimal(-1));
            const bool approve = allowance < Decimal(intent.units()) / kMillion;
            details_->addLine(row(L10n::Common::usdcApproval(),
                                  approve ? L10n::FundingPanel::exactAmountThenDeposit()
                                          : L10n::Common::alreadyAvailable(),
                                  false));
        }
        details_->addLine(address(L10n::Common::usdcContract(), intent.route().token()));
    } else {
        // std::get throws if the variant holds anything but a transfer, so a further kind of
        // preview needs its own branch before this one.
        const auto& transfer = std::get<FundingPreview::Transfer>(preview.value);
        const FundingIntent& intent = transfer.intent;
        const bool send = intent.operation() == FundingOperation::send;
        // Any operation other than a send is described as a withdrawal, and its network name
        // follows the intent's environment.
        const std::string destination =
            send ? L10n::Common::veltraneAccount()
                 : (intent.environment() == NetworkEnvironment::mainnet ? "Arbitrum One" : "Arbitrum Sepolia");
        const std::string route = "Veltrane " + sourceLabel(intent.source()) + " \u2192 " + destination;
        headline(intent.amount(), intent.token().name(), route);
        stack->addWidget(address(L10n::Common::receivingAddress(), intent.destination()));
        // The fee and the received amount are both shown in the token being moved; the leading
        // space separates the figure from its name.
        const std::string unit = " " + intent.token().name();
        rows_.push_back(row(L10n::Common::estimatedFee(), fundingFigure(intent.estimatedFee(), style) + unit, false));
        rows_.push_back(
            row(L10n::Common::estimatedReceived(), fundingFigure(intent.estimatedReceived(), style) + unit, true));
        for (auto* r : rows_) rows->addWidget(r);
        stack->addWidget(group);
        details_->addLine(row(L10n::Common::network(), networkLabel(intent.environment()), false));
        details_->addLine(address(L10n::Common::sendingAccount(), intent.owner()));
    }
    details_->setParent(this);
    // Added after either branch has filled it, so the details section always sits last.
    stack->addWidget(details_);
}

// Gives one "title: value" text per line in the order added, whether or not the section is
// expanded. Widgets other than summary rows and address blocks are skipped, so a new kind of line
// needs a case here to appear.
std::vector<std::string> FundingPreviewSummary::detailTexts() const {
    std::vector<std::string> texts;
    for (QWidget* line : details_->lines()) {
        if (auto* r = dynamic_cast<FundingSummaryRow*>(line)) {
            texts.push_back((r->titleLabel()->text() + QStringLiteral(": ") + r->valueLabel()->text()).toStdString());
        } else if (auto* block = dynamic_cast<AddressBlock*>(line)) {
            texts.push_back(
                (block->display()->titleLabel()->text() + QStringLiteral(": ") + block->display()->value()).toStdString());
        }
    }
    return texts;
}

} // namespace veltrane
