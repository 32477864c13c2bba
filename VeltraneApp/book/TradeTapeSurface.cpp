#include "VeltraneApp/book/TradeTapeSurface.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

#include "VeltraneApp/book/BookStyle.h"
#include "VeltraneApp/book/TradeTapeStyle.h"
#include "VeltraneApp/design/GlyphLine.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/MarketViews.h"

namespace veltrane {

namespace {

QFont plainFont(double size, WorkspaceFontWeight weight, double scale) {
    return workspaceFont(size, weight, WorkspaceFontDesign::default_, scale);
}

// SwiftUI's default spacing between the header's items.
constexpr double kSpacing = 8;

} // namespace

// The status dot: buy green while live, muted otherwise; its spoken label is the stream's state.
class TradeTapeSurface::Dot final : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) {}
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(rect()));
    }
};

// The limited-coverage warning: an amber triangle with a tooltip.
class TradeTapeSurface::Warning final : public QWidget {
public:
    explicit Warning(QWidget* parent) : QWidget(parent) {
        setToolTip(plainToolTip(bookText(L10n::MarketViews::liveTradeAlertsHaveLimitedCoverageDelayedTradesMayBe())));
        setAccessibleName(bookText(L10n::MarketViews::liveTradeAlertsHaveLimitedCoverage()));
    }
    QColor color;
    double size = 10;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        drawWarningTriangle(painter, QRectF(rect()), size, color);
    }
};

TradeTapeSurface::TradeTapeSurface(BookViewEnvironment environment, const NumberFormattingPreferences& numbers,
                                   std::shared_ptr<const ChartDateFormat> dates, QWidget* parent)
    : QWidget(parent), environment_(environment), numbers_(numbers) {
    setObjectName(QStringLiteral("tradeTapeSurface"));
    rows_ = new TradeTapeRows(environment_, numbers_, std::move(dates), this);
    // The rows' Tab stop is named by the tape's title, as the title reads above them.
    rows_->viewport()->setAccessibleName(bookText(L10n::Common::recentTrades()));
    dot_ = new Dot(this);
    dot_->setObjectName(QStringLiteral("tapeStatusDot"));
    place();
}

TradeTapeSurface::~TradeTapeSurface() = default;

QWidget* TradeTapeSurface::statusDot() const { return dot_; }

QWidget* TradeTapeSurface::warning() const { return warning_; }

double TradeTapeSurface::contentWidth() const { return std::max(0.0, width() - 30 * environment_.scale); }

QString TradeTapeSurface::sizeTitle() const { return bookText(L10n::MarketViews::size(inputs_.tokenSymbol)); }

void TradeTapeSurface::setInputs(Inputs inputs) {
    // Followed on every frame of the service: a frame that changed nothing of the tape costs nothing.
    const bool same = inputs.trades.sharesStorageWith(inputs_.trades) &&
                      inputs.explorerURLs.sharesStorageWith(inputs_.explorerURLs) && inputs.live == inputs_.live &&
                      inputs.status == inputs_.status && inputs.caption == inputs_.caption &&
                      inputs.sizeDecimals == inputs_.sizeDecimals && inputs.alertsLimited == inputs_.alertsLimited &&
                      inputs.tokenSymbol == inputs_.tokenSymbol;
    if (same) {
        // The rows still look at the number style, which changes without a new tape.
        rows_->setInputs({inputs_.trades, contentWidth(), inputs_.sizeDecimals, inputs_.explorerURLs});
        return;
    }
    // Mostly only trades (and their links) arrived: the header and the column titles stay as drawn,
    // and only the rows draw again.
    const bool sameHeader = inputs.live == inputs_.live && inputs.status == inputs_.status &&
                            inputs.caption == inputs_.caption && inputs.sizeDecimals == inputs_.sizeDecimals &&
                            inputs.alertsLimited == inputs_.alertsLimited && inputs.tokenSymbol == inputs_.tokenSymbol &&
                            inputs.trades.empty() == inputs_.trades.empty();
    if (sameHeader) {
        inputs_.trades = std::move(inputs.trades);
        inputs_.explorerURLs = std::move(inputs.explorerURLs);
        rows_->setInputs({inputs_.trades, contentWidth(), inputs_.sizeDecimals, inputs_.explorerURLs});
        return;
    }
    inputs_ = std::move(inputs);
    if (inputs_.alertsLimited && warning_ == nullptr) {
        warning_ = new Warning(this);
        warning_->setObjectName(QStringLiteral("tapeCoverageWarning"));
        warning_->show();
    } else if (!inputs_.alertsLimited && warning_ != nullptr) {
        delete warning_;
        warning_ = nullptr;
    }
    dot_->setAccessibleName(bookText(inputs_.status));
    place();
    update();
}

void TradeTapeSurface::setEnvironment(BookViewEnvironment environment) {
    if (environment == environment_) return;
    environment_ = environment;
    rows_->setEnvironment(environment_);
    place();
    update();
}

void TradeTapeSurface::setDates(std::shared_ptr<const ChartDateFormat> dates) { rows_->setDates(std::move(dates)); }

void TradeTapeSurface::applyWorkspaceTextScale(double scale) {
    BookViewEnvironment next = environment_;
    next.scale = scale;
    setEnvironment(next);
}

void TradeTapeSurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void TradeTapeSurface::place() {
    const double s = environment_.scale;
    const Palette colors{environment_.scheme, environment_.contrast};
    // Header items from the right: the dot, the warning, then the caption (painted).
    double right = width() - 15 * s;
    const double middle = headerHeight * s / 2;
    dot_->color = inputs_.live ? BookColors::bid(environment_.scheme) : colors.muted();
    dot_->setGeometry(QRectF(right - 4 * s, middle - 2 * s, 4 * s, 4 * s).toAlignedRect());
    dot_->update();
    right -= 4 * s + kSpacing * s;
    if (warning_ != nullptr) {
        warning_->color = BookColors::warning(environment_.scheme);
        warning_->size = 10 * s;
        warning_->setGeometry(QRectF(right - 12 * s, middle - 6 * s, 12 * s, 12 * s).toAlignedRect());
        warning_->update();
    }

    const double top = (headerHeight + titlesHeight) * s;
    const double body = std::max(0.0, height() - top);
    const bool shows = !inputs_.trades.empty();
    rows_->setVisible(shows);
    rows_->setGeometry(QRectF(0, top, width(), body).toAlignedRect());
    rows_->setInputs({inputs_.trades, contentWidth(), inputs_.sizeDecimals, inputs_.explorerURLs});
}

void TradeTapeSurface::paintEvent(QPaintEvent* event) {
    const double s = environment_.scale;
    // The rows draw over this surface: when only they changed, the header and titles above them are
    // not in the region and stay as they are (and so do their painted runs).
    if (!inputs_.trades.empty() && event->rect().top() >= (headerHeight + titlesHeight) * s) return;
    QPainter painter(this);
    painted_.clear();
    const Palette colors{environment_.scheme, environment_.contrast};
    const double inset = 15 * s;
    const double W = contentWidth();
    const auto draw = [&](const QRectF& box, Qt::Alignment alignment, const QString& text, const QFont& face,
                          double minimumScale) {
        const QRectF run = drawFittedText(painter, box, alignment, text, face, minimumScale);
        if (!run.isEmpty()) painted_.push_back({text, run, workspaceFontPixelSize(face)});
    };

    // Header: the title on the left, the caption right-aligned before the icons.
    const QRectF header(inset, 0, std::max(0.0, width() - 2 * inset), headerHeight * s);
    const QFont title = plainFont(12, WorkspaceFontWeight::semibold, s);
    painter.setPen(colors.text());
    draw(header, Qt::AlignLeft | Qt::AlignVCenter, bookText(L10n::Common::recentTrades()), title, 1.0);
    const double titleWidth = GlyphLine(title).width(bookText(L10n::Common::recentTrades()));
    double icons = 4 * s + kSpacing * s;
    if (warning_ != nullptr) icons += 12 * s + kSpacing * s;
    const QRectF caption = header.adjusted(std::min(header.width(), titleWidth + kSpacing * s), 0, -icons, 0);
    painter.setPen(colors.muted());
    draw(caption, Qt::AlignRight | Qt::AlignVCenter, bookText(inputs_.caption),
         plainFont(10, WorkspaceFontWeight::regular, s), 1.0);

    // Column titles, kept as far from their column's edges as the rows' texts below them.
    const QFont small = plainFont(10, WorkspaceFontWeight::regular, s);
    const QRectF titles(inset, headerHeight * s, W, titlesHeight * s);
    const double gap = kTapeTextInset * s;
    const auto column = [&](double left, double width) {
        return QRectF(titles.left() + left + gap, titles.top(), std::max(0.0, width - 2 * gap), titles.height());
    };
    draw(column(0, 0.4 * W), Qt::AlignLeft | Qt::AlignVCenter, bookText(L10n::Common::price()), small, 1.0);
    draw(column(0.4 * W, 0.27 * W), Qt::AlignRight | Qt::AlignVCenter, sizeTitle(), small, 0.7);
    draw(column(0.67 * W, std::max(0.0, 0.33 * W - 20 * s)), Qt::AlignRight | Qt::AlignVCenter,
         bookText(L10n::Common::time()), small, 1.0);

    if (inputs_.trades.empty()) {
        const double top = (headerHeight + titlesHeight) * s;
        const QRectF body(0, top, width(), std::max(0.0, height() - top));
        drawFittedText(painter, body, Qt::AlignCenter, bookText(L10n::Common::waitingForTrades()),
                       plainFont(11, WorkspaceFontWeight::regular, s), 1.0);
    }
}

} // namespace veltrane
