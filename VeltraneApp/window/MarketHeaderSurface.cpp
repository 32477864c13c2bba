#include "VeltraneApp/window/MarketHeaderSurface.h"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>

#include "VeltraneApp/design/CoinIcon.h"
#include "VeltraneApp/design/MarketBadges.h"
#include "VeltraneApp/design/Metric.h"
#include "VeltraneApp/design/NumericTextLabel.h"
#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneCore/design/Format.h"
#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/text/l10n/Common.h"

namespace veltrane {
namespace {

constexpr double kRowSpacing = 23;
constexpr double kHorizontalPadding = 22;

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QColor rgb(double red, double green, double blue) {
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue));
}

// A button that draws only its label (the market column), fading it while pressed.
class PlainButton final : public QAbstractButton {
public:
    explicit PlainButton(QWidget* parent) : QAbstractButton(parent) { setCursor(Qt::PointingHandCursor); }

    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    void paintEvent(QPaintEvent*) override {}
    void nextCheckState() override {}
};

// A one-line plain text that, short of room, ends in "…" rather than pushing its neighbours out of the
// header: as wide as its text when there is room, down to the ellipsis when there is not.
class ElidingLabel final : public QLabel {
public:
    ElidingLabel() {
        setTextFormat(Qt::PlainText);
        setWordWrap(false);
    }
    QSize minimumSizeHint() const override {
        const QSize whole = QLabel::minimumSizeHint();
        return {std::min(whole.width(), fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) + 1), whole.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect room = contentsRect();
        painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
    }
};

} // namespace

// The statistics that fit the width, right-aligned: every metric spaced 22 apart; without the oracle
// 18 apart; or the volume alone. Laid out by hand, so that choosing never changes the row's own size
// bounds (which would make the header lay itself out again).
class MarketStatisticsRow final : public QWidget {
public:
    MarketStatisticsRow(std::vector<Metric*> group, Metric* oracle, double scale, QWidget* parent)
        : QWidget(parent), group_(std::move(group)), oracle_(oracle), scale_(scale) {
        // It takes only what the market and its price leave: the statistics give way before the title.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    void setScale(double scale) {
        scale_ = scale;
        updateGeometry();
        arrange();
    }

    // The metrics of the statistics group that are shown for this market (the others stay hidden).
    void setGroupCount(std::size_t count) {
        groupCount_ = count;
        updateGeometry();
        arrange();
    }

    MarketHeaderSurface::Statistics statistics() const { return statistics_; }

    QSize sizeHint() const override {
        return {widthOf(candidate(MarketHeaderSurface::Statistics::all)), metricHeight()};
    }
    // Narrower than the volume, the row shows nothing, so that the market and its price keep their room.
    QSize minimumSizeHint() const override { return {0, metricHeight()}; }

    void arrange() {
        using Statistics = MarketHeaderSurface::Statistics;
        statistics_ = Statistics::volumeOnly;
        for (const Statistics choice : {Statistics::all, Statistics::withoutOracle}) {
            if (widthOf(candidate(choice)) <= width()) {
                statistics_ = choice;
                break;
            }
        }
        auto shown = candidate(statistics_);
        if (widthOf(shown) > width()) shown.clear();
        for (Metric* metric : group_) metric->hide();
        oracle_->hide();
        const int spacing = qRound(workspaceLength(statistics_ == Statistics::all ? 22 : 18, scale_));
        int x = width() - widthOf(shown);
        for (Metric* metric : shown) {
            const QSize hint = metric->sizeHint();
            metric->setGeometry(x, (height() - hint.height()) / 2, hint.width(), hint.height());
            metric->show();
            x += hint.width() + spacing;
        }
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        arrange();
    }

private:
    static constexpr double kLeadingGap = kRowSpacing;

    std::vector<Metric*> candidate(MarketHeaderSurface::Statistics choice) const {
        std::vector<Metric*> metrics(group_.begin(), group_.begin() + static_cast<std::ptrdiff_t>(groupCount_));
        if (choice == MarketHeaderSurface::Statistics::volumeOnly) metrics.resize(std::min<std::size_t>(1, metrics.size()));
        if (choice == MarketHeaderSurface::Statistics::all) metrics.push_back(oracle_);
        return metrics;
    }

    int metricHeight() const {
        int tallest = oracle_->sizeHint().height();
        for (const Metric* metric : group_) tallest = std::max(tallest, metric->sizeHint().height());
        return tallest;
    }

    // With the gap that parts the row from the price, which goes with the last metric.
    int widthOf(const std::vector<Metric*>& metrics) const {
        if (metrics.empty()) return 0;
        const bool withOracle = std::find(metrics.begin(), metrics.end(), oracle_) != metrics.end();
        const int spacing = qRound(workspaceLength(withOracle ? 22 : 18, scale_));
        int total = qRound(workspaceLength(kLeadingGap, scale_)) + spacing * static_cast<int>(metrics.size() - 1);
        for (const Metric* metric : metrics) total += metric->sizeHint().width();
        return total;
    }

    std::vector<Metric*> group_;
    Metric* oracle_;
    double scale_;
    std::size_t groupCount_ = 1;
    MarketHeaderSurface::Statistics statistics_ = MarketHeaderSurface::Statistics::all;
};

MarketHeaderSurface::Figures MarketHeaderSurface::figures(const std::optional<Market>& market,
                                                          const std::optional<AssetContext>& context,
                                                          const NumberFormattingPreferences& numbers) {
    const QString none = fromUtf8(std::string(kUnavailableFigure));
    const bool perp = market && market->kind == Market::Kind::perp;
    Figures figures;
    figures.title = market ? fromUtf8(market->title()) : fromUtf8(L10n::Common::markets());
    if (!context) {
        figures.price = figures.change = figures.volume = figures.oracle = none;
        if (perp) figures.openInterest = figures.funding = none;
        return figures;
    }
    const NumberDisplay display{numbers.selection()};
    figures.price = fromUtf8(display.price(context->price()));
    const double change = context->change();
    figures.change = fromUtf8(Format::signedNumber(numbers, change, "%"));
    figures.falling = change < 0;
    figures.volume = QStringLiteral("$") + fromUtf8(Format::compact(numbers, decimalTextValue(context->dayNtlVlm)));
    if (perp) {
        figures.openInterest = QStringLiteral("$") + fromUtf8(Format::compact(numbers, context->oiUSD()));
        const auto funding = context->funding ? parseDouble(*context->funding) : std::nullopt;
        const double percent = funding ? *funding * 100 : NAN;
        figures.funding = std::isfinite(percent)
                              ? fromUtf8(display.number(percent, DigitRange{4, 4})) + QStringLiteral("%")
                              : none;
    }
    figures.oracle = fromUtf8(Format::number(numbers, context->oraclePx));
    return figures;
}

QColor MarketHeaderSurface::background(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? rgb(0.067, 0.073, 0.078) : rgb(0.97, 0.964, 0.95);
}

QColor MarketHeaderSurface::rising(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? rgb(0.51, 0.73, 0.64) : rgb(0.17, 0.45, 0.34);
}

QColor MarketHeaderSurface::falling(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? rgb(0.80, 0.52, 0.49) : rgb(0.66, 0.28, 0.24);
}

MarketHeaderSurface::MarketHeaderSurface(std::optional<Market> market, std::optional<AssetContext> context,
                                         std::function<void()> onOpen, NumberFormattingPreferences& numbers,
                                         ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                                         QWidget* parent, CoinIconLoader* coinIcons)
    : QWidget(parent), numbers_(numbers), market_(std::move(market)), context_(std::move(context)),
      onOpen_(std::move(onOpen)), scheme_(scheme), contrast_(contrast), scale_(scale), coinIcons_(coinIcons) {
    setObjectName(QStringLiteral("marketHeader"));
    const Palette colors{scheme_, contrast_};

    // The market button: icon, title and chevron over the badges; it opens the market palette.
    button_ = new PlainButton(this);
    button_->setObjectName(QStringLiteral("marketButton"));
    // Named for what it is; the market it shows is its description.
    button_->setAccessibleName(QString::fromStdString(L10n::Common::market()));
    connect(button_, &QAbstractButton::clicked, this, [this] {
        if (onOpen_) onOpen_();
    });
    // It narrows down to its title's ellipsis when the header is short of width.
    button_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* column = new WorkspaceVStack(Qt::AlignLeading, 5, scale_, button_);
    auto* titleRow = new WorkspaceHStack(Qt::AlignVCenter, 7, scale_);
    icon_ = new CoinIcon(QString(), 28, scale_, nullptr, coinIcons_);
    title_ = new ElidingLabel;
    title_->setObjectName(QStringLiteral("marketTitle"));
    setTextColor(title_, colors.text());
    chevron_ = new SymbolImage(QStringLiteral("chevron.down"), 10, colors.text(), scale_);
    titleRow->add(icon_);
    titleRow->add(title_);
    titleRow->add(chevron_);
    titleRow->addStretch();
    column->add(titleRow);
    badges_ = new MarketBadges(market_.value_or(Market{}), scheme_, contrast_, scale_);
    column->add(badges_);
    for (QWidget* part : {static_cast<QWidget*>(icon_), static_cast<QWidget*>(title_),
                          static_cast<QWidget*>(chevron_), static_cast<QWidget*>(badges_)}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // The price block.
    auto* priceBlock = new QWidget(this);
    marketColumn_ = priceBlock;
    auto* prices = new WorkspaceVStack(Qt::AlignLeading, 5, scale_, priceBlock);
    price_ = new NumericTextLabel();
    price_->setObjectName(QStringLiteral("marketPrice"));
    change_ = new ElidingLabel;
    change_->setObjectName(QStringLiteral("marketChange"));
    prices->add(price_);
    prices->add(change_);

    // The statistics.
    const QString none = fromUtf8(std::string(kUnavailableFigure));
    volume_ = new Metric(fromUtf8(L10n::Common::value24hVolume()), none, std::nullopt, scheme_, contrast_, scale_);
    openInterest_ = new Metric(fromUtf8(L10n::Common::openInterest()), none, std::nullopt, scheme_, contrast_, scale_);
    funding_ = new Metric(fromUtf8(L10n::Common::funding1h()), none, std::nullopt, scheme_, contrast_, scale_);
    oracle_ = new Metric(fromUtf8(L10n::Common::oracle()), none, std::nullopt, scheme_, contrast_, scale_);
    statisticsRow_ = new MarketStatisticsRow({volume_, openInterest_, funding_}, oracle_, scale_, this);
    for (Metric* metric : {volume_, openInterest_, funding_, oracle_}) metric->setParent(statisticsRow_);

    // The statistics row keeps its own gap before its first metric, which goes when none of them fits.
    auto* row = new WorkspaceHStack(Qt::AlignVCenter, 0, scale_, this);
    auto* marketAndPrice = new WorkspaceHStack(Qt::AlignVCenter, kRowSpacing, scale_);
    marketAndPrice->add(button_);
    marketAndPrice->add(priceBlock);
    row->add(marketAndPrice);
    row->add(statisticsRow_, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, colors.text());
    setPalette(palette);
    applyScale();
    refresh();
}

MarketHeaderSurface::~MarketHeaderSurface() = default;

MarketHeaderSurface::Statistics MarketHeaderSurface::statistics() const { return statisticsRow_->statistics(); }

void MarketHeaderSurface::setValues(std::optional<Market> market, std::optional<AssetContext> context) {
    if (market == market_ && context == context_) return;
    market_ = std::move(market);
    context_ = std::move(context);
    refresh();
}

void MarketHeaderSurface::setReduceMotion(bool reduceMotion) { price_->setReduceMotion(reduceMotion); }

void MarketHeaderSurface::refresh() {
    const Figures next = figures(market_, context_, numbers_);
    // Each frame's figures set again only the texts that changed.
    const auto put = [](QLabel* label, const QString& text) {
        if (label->text() != text) label->setText(text);
    };
    // A new price of the same market rolls; another market's replaces it.
    price_->setNumericText(next.price, next.title == figures_.title);
    put(title_, next.title);
    put(change_, next.change);
    volume_->setValue(next.volume);
    const bool perp = next.openInterest.has_value();
    if (perp) {
        openInterest_->setValue(*next.openInterest);
        funding_->setValue(next.funding.value_or(QString()));
    }
    oracle_->setValue(next.oracle);
    if (next.falling != figures_.falling || figures_.title.isEmpty()) setTextColor(change_, next.falling ? falling(scheme_) : rising(scheme_));
    const bool perpChanged = perp != figures_.openInterest.has_value() || figures_.title.isEmpty();
    figures_ = next;

    icon_->setVisible(market_.has_value() && !compact_);
    badges_->setVisible(market_.has_value());
    if (market_) {
        const std::string& symbol = market_->isBuilderPerp() ? market_->coin : market_->symbol;
        if (icon_->symbol() != fromUtf8(symbol)) icon_->setSymbol(fromUtf8(symbol));
        badges_->setMarket(*market_);
    }
    if (perpChanged) statisticsRow_->setGroupCount(perp ? 3 : 1);
    else statisticsRow_->arrange();
    fitWidth();
}

void MarketHeaderSurface::applyWorkspaceTextScale(double scale) {
    scale_ = scale;
    applyScale();
}

void MarketHeaderSurface::applyScale() {
    QFont title = workspaceFont(21, WorkspaceFontWeight::semibold, WorkspaceFontDesign::default_, scale_);
    applyWorkspaceTracking(title, -0.7, scale_);
    title_->setFont(title);
    price_->setFont(monospacedDigitFont(21, WorkspaceFontWeight::medium, scale_));
    change_->setFont(monospacedDigitFont(11, WorkspaceFontWeight::medium, scale_));
    applyWorkspacePadding(layout(), workspaceHorizontalEdges, compact_ ? kHorizontalPadding / 2 : kHorizontalPadding, scale_);
    applyWorkspacePadding(layout(), workspaceVerticalEdges, 0, scale_);
    // The price is never cut: the market's title gives way before it.
    price_->setMinimumWidth(price_->sizeHint().width());
    applyWorkspaceFrame(this, WorkspaceFrame::fixed(std::nullopt, kHeight), scale_);
    statisticsRow_->setScale(scale_);
    updateGeometry();
}

QSize MarketHeaderSurface::sizeHint() const {
    return {QWidget::sizeHint().width(), qRound(workspaceLength(kHeight, scale_))};
}

QSize MarketHeaderSurface::minimumSizeHint() const {
    return {QWidget::minimumSizeHint().width(), qRound(workspaceLength(kHeight, scale_))};
}

// Narrower than the market and its price need with the full padding, the header closes its side
// padding to half and leaves the coin icon out, so that the title keeps what room there is. Worked out
// from the parts' own sizes, which the choice does not change, so it never goes back and forth.
void MarketHeaderSurface::fitWidth() {
    const auto length = [this](double points) { return qRound(workspaceLength(points, scale_)); };
    const int needed = 2 * length(kHorizontalPadding) + icon_->sizeHint().width() + length(7) +
                       title_->sizeHint().width() + length(7) + chevron_->sizeHint().width() + length(kRowSpacing) +
                       marketColumn_->sizeHint().width();
    const bool compact = width() > 0 && width() < needed;
    price_->setMinimumWidth(price_->sizeHint().width());
    if (compact == compact_) return;
    compact_ = compact;
    icon_->setVisible(market_.has_value() && !compact_);
    applyWorkspacePadding(layout(), workspaceHorizontalEdges, compact_ ? kHorizontalPadding / 2 : kHorizontalPadding, scale_);
}

void MarketHeaderSurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitWidth();
}

void MarketHeaderSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background(scheme_));
}

} // namespace veltrane
