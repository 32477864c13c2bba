/*
 * Paints the brand icon from coordinates on a square grid and sets it beside two text labels in
 * nested stacks. The static draw lays tile, border and waveform over one another in that order,
 * and the widget's paint event only hands it the widget's own rectangle. The lockup's constructor
 * builds the children first and then calls applyWorkspaceTextScale, which sets icon size and
 * fonts; later scale changes take the same path, with metrics looked up again from the stored
 * compact flag. The mark's colour is set once, from the scheme given at construction.
 */
#include "VeltraneApp/design/WorkspaceBrand.h"

#include <array>

#include <QLabel>
#include <QPainter>
#include <QPen>

namespace veltrane {

namespace {

constexpr double kGrid = 104;
// y grows downwards: 32 and 27 are the peaks, 75 is the trough, and 54 is the level where the line
// starts and ends.
constexpr std::array<QPointF, 7> kWaveform{QPointF(20, 54), QPointF(31, 54), QPointF(39, 32), QPointF(50, 75),
                                           QPointF(62, 27), QPointF(73, 54), QPointF(85, 54)};

QColor rgb255(int r, int g, int b, double opacity = 1) {
    QColor color = QColor::fromRgb(r, g, b);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

} // namespace

QPainterPath BannerWaveform::path(const QRectF& rect) {
    const auto map = [&rect](const QPointF& grid) {
        // Each axis scales on its own, so a rectangle that is not square stretches the wave: in
        // 208 × 104 at the origin, (20, 54) lands at (40, 54).
        return QPointF(rect.x() + rect.width() * grid.x() / kGrid, rect.y() + rect.height() * grid.y() / kGrid);
    };
    QPainterPath path;
    path.moveTo(map(kWaveform.front()));
    for (std::size_t i = 1; i < kWaveform.size(); ++i) path.lineTo(map(kWaveform[i]));
    return path;
}

BannerBrandIcon::BannerBrandIcon(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QString());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QColor BannerBrandIcon::tileColor() { return rgb255(151, 252, 227); }
QColor BannerBrandIcon::innerBorderColor() { return rgb255(224, 255, 241, 0.4); }
QColor BannerBrandIcon::waveformColor() { return rgb255(20, 37, 31); }

double BannerBrandIcon::unit(const QSizeF& size) { return std::min(size.width(), size.height()) / kGrid; }

void BannerBrandIcon::draw(QPainter& painter, const QRectF& rect) {
    const double u = unit(rect.size());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(rect, 26 * u, 26 * u);
    painter.fillPath(tile, tileColor());

    // The stroke is one unit wide on a path inset by one unit, so it covers 0.5 to 1.5 units from
    // the tile's edge. Radius 25 is the tile's 26 less that inset, which keeps the corners
    // concentric.
    QPen border(innerBorderColor(), u, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    border.setMiterLimit(10);
    painter.setPen(border);
    // Also needed for the waveform below: with a brush set, drawPath would fill the area its open
    // line encloses.
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(u, u, -u, -u), 25 * u, 25 * u);

    QPen wave(waveformColor(), 6 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    wave.setMiterLimit(10);
    painter.setPen(wave);
    painter.drawPath(BannerWaveform::path(rect));
    painter.restore();
}

void BannerBrandIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    draw(painter, QRectF(rect()));
}

WorkspaceBrand::Metrics WorkspaceBrand::metricsFor(bool compact) {
    return compact ? Metrics{6, 18, 11, -0.2} : Metrics{10, 28, 17, -0.5};
}

QColor WorkspaceBrand::markColor(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? rgb255(158, 217, 191) : rgb255(43, 115, 87);
}

WorkspaceBrand::WorkspaceBrand(bool compact, ColorScheme scheme, double scale, QWidget* parent)
    : QWidget(parent), compact_(compact) {
    const Metrics metrics = metricsFor(compact);
    stack_ = new WorkspaceHStack(Qt::AlignVCenter, metrics.spacing, scale, this);
    icon_ = new BannerBrandIcon(this);
    stack_->add(icon_);
    // With no spacing of its own, the "X" follows the word directly, while the outer stack's
    // spacing separates only icon and words.
    wordStack_ = new WorkspaceHStack(Qt::AlignVCenter, 0, scale);
    // Shown as written: the word and the mark are fixed texts of the product.
    word_ = new QLabel(QStringLiteral("Veltrane"), this);
    word_->setTextFormat(Qt::PlainText);
    mark_ = new QLabel(QStringLiteral("X"), this);
    mark_->setTextFormat(Qt::PlainText);
    QPalette markPalette = mark_->palette();
    markPalette.setColor(QPalette::WindowText, markColor(scheme));
    mark_->setPalette(markPalette);
    wordStack_->add(word_);
    wordStack_->add(mark_);
    stack_->add(wordStack_);
    // One element for assistive technology: the lockup reads as the product's name.
    setAccessibleName(QStringLiteral("VeltraneX"));
    for (QWidget* child : {static_cast<QWidget*>(icon_), static_cast<QWidget*>(word_), static_cast<QWidget*>(mark_)}) {
        child->setAccessibleName(QString());
        child->setFocusPolicy(Qt::NoFocus);
    }
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Must come last, as it uses both stacks, the icon and both labels.
    applyWorkspaceTextScale(scale);
}

void WorkspaceBrand::applyWorkspaceTextScale(double scale) {
    const Metrics metrics = metricsFor(compact_);
    stack_->applyWorkspaceTextScale(scale);
    wordStack_->applyWorkspaceTextScale(scale);
    applyWorkspaceFrame(icon_, WorkspaceFrame::fixed(metrics.iconSize, metrics.iconSize), scale);
    QFont font = workspaceFont(metrics.fontSize, WorkspaceFontWeight::semibold, WorkspaceFontDesign::default_, scale);
    applyWorkspaceTracking(font, metrics.tracking, scale);
    word_->setFont(font);
    mark_->setFont(font);
    icon_->update();
}

} // namespace veltrane
