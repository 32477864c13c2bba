/*
 * Turns a market into a list of short texts, each text into a child label, and places the labels
 * by hand without a layout object. A change of texts or scale makes the labels anew, while a
 * resize only places the existing ones. The row and stack sizes are computed from the labels' own
 * hints and serve the size hints, the height for a width and the placement alike, so the space a
 * parent layout grants matches what is drawn.
 */
#include "VeltraneApp/design/MarketBadges.h"

#include <algorithm>

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "VeltraneApp/design/Metric.h"
#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneCore/text/l10n/Common.h"

namespace veltrane {
namespace {

// Sizes at scale 1. The spacing, paddings and font size go through the workspace scale where they
// are used; the corner radius is used as it stands.
constexpr double kSpacing = 4;
constexpr double kHorizontalPadding = 5;
constexpr double kVerticalPadding = 2;
constexpr double kCornerRadius = 5;
constexpr double kFontSize = 9;

// One badge: its text inside the padding, on a rounded fill.
class Badge final : public QLabel {
public:
    Badge(const QString& text, QColor fill, QWidget* parent) : QLabel(parent), fill_(fill) {
        // By default QLabel guesses the format, and a name containing tags would be rendered as
        // markup.
        setTextFormat(Qt::PlainText);
        setText(text);
        setAlignment(Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        painter.fillPath(shape, fill_);
        // Only one painter may be active on a widget, and QLabel opens its own to draw the text,
        // so this one has to end first. The fill must come before the text or it would cover it.
        painter.end();
        QLabel::paintEvent(event);
    }

private:
    QColor fill_;
};

} // namespace

MarketBadges::MarketBadges(const Market& market, ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                           QWidget* parent)
    : QWidget(parent), market_(market), colors_{scheme, contrast}, scale_(scale) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    rebuild();
}

std::vector<std::string> MarketBadges::badges(const Market& market) {
    // A spot market gets a single badge and its leverage is not looked at. A perpetual with a
    // maximum of 20 gives "20×", followed by the exchange's name if a builder deployed it.
    if (market.kind == Market::Kind::spot) return {L10n::Common::spot2()};
    std::vector<std::string> texts{std::to_string(market.maxLeverage) + "\u00D7"};
    if (market.isBuilderPerp()) texts.push_back(market.perpDex());
    return texts;
}

void MarketBadges::setMarket(const Market& market) {
    if (market == market_) return;
    // The texts are compared before market_ is overwritten. A market that differs only in other
    // fields is stored, but its labels stay as they are.
    const bool sameBadges = badges(market) == badges(market_);
    market_ = market;
    if (!sameBadges) rebuild();
}

void MarketBadges::applyWorkspaceTextScale(double scale) {
    scale_ = scale;
    rebuild();
}

void MarketBadges::rebuild() {
    // Deletes the labels at once, so pointers taken earlier from labels() are invalid after a
    // rebuild.
    for (QLabel* label : labels_) delete label;
    labels_.clear();
    const auto padding =
        workspacePadding(workspaceHorizontalEdges, kHorizontalPadding, scale_) +
        workspacePadding(workspaceVerticalEdges, kVerticalPadding, scale_);
    for (const std::string& text : badges(market_)) {
        auto* badge = new Badge(QString::fromStdString(text), colors_.marketBadgeBackground(), this);
        badge->setFont(monospacedDigitFont(kFontSize, WorkspaceFontWeight::medium, scale_));
        badge->setContentsMargins(padding.toMargins());
        setTextColor(badge, colors_.marketBadgeText());
        // A child created after its parent is on screen stays hidden until it is shown explicitly.
        badge->show();
        labels_.push_back(badge);
    }
    updateGeometry();
    // updateGeometry() brings a resize only if the parent layout changes this widget's size, so
    // the new labels are placed here in any case.
    arrange();
}

QSize MarketBadges::rowSize() const {
    const int spacing = qRound(workspaceLength(kSpacing, scale_));
    int width = 0;
    int height = 0;
    for (const QLabel* label : labels_) {
        const QSize hint = label->sizeHint();
        width += hint.width();
        height = std::max(height, hint.height());
    }
    // There is one gap fewer than there are badges: widths 24 and 40 with a spacing of 4 give 68.
    // Without the check an empty list would count as minus one gap.
    if (!labels_.empty()) width += spacing * static_cast<int>(labels_.size() - 1);
    return {width, height};
}

QSize MarketBadges::stackSize() const {
    const int spacing = qRound(workspaceLength(kSpacing, scale_));
    int width = 0;
    int height = 0;
    for (const QLabel* label : labels_) {
        const QSize hint = label->sizeHint();
        width = std::max(width, hint.width());
        height += hint.height();
    }
    if (!labels_.empty()) height += spacing * static_cast<int>(labels_.size() - 1);
    return {width, height};
}

QSize MarketBadges::sizeHint() const { return rowSize(); }

// The stack's size as the minimum lets a layout make the widget narrower than the row, which is
// when the badges stack.
QSize MarketBadges::minimumSizeHint() const { return stackSize(); }

int MarketBadges::heightForWidth(int width) const {
    // With a row 68 wide, a width of 68 gets the row's height and 67 the stack's. arrange()
    // switches at the same width, and the two tests have to stay in step.
    return width >= rowSize().width() ? rowSize().height() : stackSize().height();
}

void MarketBadges::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

// The container draws nothing itself; the labels are widgets that paint themselves.
void MarketBadges::paintEvent(QPaintEvent*) {}

void MarketBadges::arrange() {
    // The row when it fits the width given, else one badge under the other, leading-aligned.
    stacked_ = width() < rowSize().width();
    const int spacing = qRound(workspaceLength(kSpacing, scale_));
    const int rowHeight = rowSize().height();
    int x = 0;
    int y = 0;
    for (QLabel* label : labels_) {
        const QSize hint = label->sizeHint();
        if (stacked_) {
            label->setGeometry(0, y, hint.width(), hint.height());
            y += hint.height() + spacing;
        } else {
            // In a row, a lower badge is centred on the tallest: 12 high in a row of 16 starts at
            // 2.
            label->setGeometry(x, (rowHeight - hint.height()) / 2, hint.width(), hint.height());
            x += hint.width() + spacing;
        }
    }
}

} // namespace veltrane
