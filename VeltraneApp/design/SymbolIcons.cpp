#include "design/SymbolIcons.h"

#include <cmath>
#include <map>

#include <QDir>
#include <QFile>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace veltrane {
namespace {

// The drawings, read once: every symbol is small and the set is fixed at build time.
const std::map<QString, QByteArray>& drawings() {
    static const std::map<QString, QByteArray> all = [] {
        std::map<QString, QByteArray> read;
        const QDir folder(QStringLiteral(":/Symbols"));
        for (const QString& file : folder.entryList({QStringLiteral("*.svg")}, QDir::Files)) {
            QFile svg(folder.filePath(file));
            if (!svg.open(QIODevice::ReadOnly)) continue;
            read.emplace(file.chopped(4), svg.readAll());
        }
        return read;
    }();
    return all;
}

// The drawing in `color` (its opacity applied by the painter), scaled into `target`.
void renderSymbol(QPainter& painter, const QByteArray& drawing, const QColor& color, const QRectF& target) {
    QByteArray tinted = drawing;
    tinted.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(tinted);
    if (!renderer.isValid()) return;
    painter.save();
    painter.setOpacity(painter.opacity() * color.alphaF());
    renderer.render(&painter, target);
    painter.restore();
}

class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(QByteArray drawing, QColor color) : drawing_(std::move(drawing)), color_(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor color = color_;
        if (mode == QIcon::Disabled) color.setAlphaF(color.alphaF() * 0.45f);
        const double side = std::min(rect.width(), rect.height());
        renderSymbol(*painter, drawing_, color,
               QRectF(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        painter.end();
        return QPixmap::fromImage(std::move(image));
    }
    QIconEngine* clone() const override { return new SymbolIconEngine(drawing_, color_); }

private:
    QByteArray drawing_;
    QColor color_;
};

} // namespace

QStringList SymbolIcons::names() {
    QStringList all;
    for (const auto& [name, drawing] : drawings()) all.push_back(name);
    return all;
}

bool SymbolIcons::contains(const QString& name) { return drawings().count(name) != 0; }

QPixmap SymbolIcons::pixmap(const QString& name, const QColor& color, double points, double devicePixelRatio) {
    const auto found = drawings().find(name);
    if (found == drawings().end() || !std::isfinite(points) || !std::isfinite(devicePixelRatio)) return {};
    const int pixels = static_cast<int>(std::lround(points * devicePixelRatio));
    if (pixels < 1 || pixels > 4096) return {};
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderSymbol(painter, found->second, color, QRectF(0, 0, pixels, pixels));
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon SymbolIcons::icon(const QString& name, const QColor& color) {
    const auto found = drawings().find(name);
    if (found == drawings().end()) return {};
    return QIcon(new SymbolIconEngine(found->second, color));
}

SymbolImage::SymbolImage(const QString& name, double size, const QColor& color, double scale, QWidget* parent)
    : QWidget(parent), name_(name), size_(size), color_(color), scale_(scale) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolImage::setName(const QString& name) {
    if (name == name_) return;
    name_ = name;
    update();
}

void SymbolImage::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

void SymbolImage::applyWorkspaceTextScale(double scale) {
    scale_ = scale;
    updateGeometry();
    update();
}

QSize SymbolImage::sizeHint() const {
    const int side = static_cast<int>(std::ceil(workspaceLength(size_, scale_)));
    return {side, side};
}

void SymbolImage::paintEvent(QPaintEvent*) {
    const auto found = drawings().find(name_);
    if (found == drawings().end()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min<double>(width(), height());
    renderSymbol(painter, found->second, color_, QRectF((width() - side) / 2, (height() - side) / 2, side, side));
}

} // namespace veltrane
