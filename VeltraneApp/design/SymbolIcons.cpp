#include "VeltraneApp/design/SymbolIcons.h"

#include <cmath>
#include <map>

#include <QCache>
#include <QCoreApplication>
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

// Parsed drawings, one per symbol and colour, as the views paint them on every frame they repaint:
// parsing the SVG again each time cost more than drawing it. The colours are a scheme's few, but a
// colour may also be worked out (a fade, a mix), so the cache is bounded and forgets the least used.
// Views paint on the main thread only.
QCache<QString, QSvgRenderer>& renderers() {
    static QCache<QString, QSvgRenderer>* const cache = [] {
        auto* made = new QCache<QString, QSvgRenderer>(static_cast<qsizetype>(SymbolIcons::kCachedDrawings));
        // Emptied with the application, not after it: a renderer holds fonts and paths of Qt's own.
        qAddPostRoutine([] { renderers().clear(); });
        return made;
    }();
    return *cache;
}

// The parsed drawing of `name` in the opaque form of `color`, or null when it does not parse.
QSvgRenderer* rendererFor(const QString& name, const QByteArray& drawing, const QColor& color) {
    const QByteArray rgb = color.name(QColor::HexRgb).toLatin1();
    const QString key = name + QLatin1Char('|') + QLatin1String(rgb);
    QCache<QString, QSvgRenderer>& cache = renderers();
    if (QSvgRenderer* found = cache.object(key)) return found;
    QByteArray tinted = drawing;
    tinted.replace("currentColor", rgb);
    auto* renderer = new QSvgRenderer(tinted);
    if (!renderer->isValid()) {
        delete renderer;
        return nullptr;
    }
    // The cache owns the renderer from here (and would delete one it cannot take).
    cache.insert(key, renderer);
    return cache.object(key);
}

// The drawing in `color` (its opacity applied by the painter), scaled into `target`.
void renderSymbol(QPainter& painter, const QString& name, const QByteArray& drawing, const QColor& color,
                  const QRectF& target) {
    QSvgRenderer* renderer = rendererFor(name, drawing, color);
    if (renderer == nullptr) return;
    painter.save();
    painter.setOpacity(painter.opacity() * color.alphaF());
    renderer->render(&painter, target);
    painter.restore();
}

class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(QString name, QByteArray drawing, QColor color)
        : name_(std::move(name)), drawing_(std::move(drawing)), color_(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor color = color_;
        if (mode == QIcon::Disabled) color.setAlphaF(color.alphaF() * 0.45f);
        const double side = std::min(rect.width(), rect.height());
        renderSymbol(*painter, name_, drawing_, color,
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
    QIconEngine* clone() const override { return new SymbolIconEngine(name_, drawing_, color_); }

private:
    QString name_;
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

std::size_t SymbolIcons::cachedDrawings() { return static_cast<std::size_t>(renderers().size()); }

QPixmap SymbolIcons::pixmap(const QString& name, const QColor& color, double points, double devicePixelRatio) {
    const auto found = drawings().find(name);
    if (found == drawings().end() || !std::isfinite(points) || !std::isfinite(devicePixelRatio)) return {};
    const int pixels = static_cast<int>(std::lround(points * devicePixelRatio));
    if (pixels < 1 || pixels > 4096) return {};
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderSymbol(painter, name, found->second, color, QRectF(0, 0, pixels, pixels));
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon SymbolIcons::icon(const QString& name, const QColor& color) {
    const auto found = drawings().find(name);
    if (found == drawings().end()) return {};
    return QIcon(new SymbolIconEngine(name, found->second, color));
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
    renderSymbol(painter, name_, found->second, color_, QRectF((width() - side) / 2, (height() - side) / 2, side, side));
}

} // namespace veltrane
