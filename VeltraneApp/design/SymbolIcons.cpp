#include "design/SymbolIcons.h"

#include <QPainter>

namespace veltrane {

QStringList SymbolIcons::names() { return {}; }
bool SymbolIcons::contains(const QString&) { return false; }
QPixmap SymbolIcons::pixmap(const QString&, const QColor&, double, double) { return {}; }
QIcon SymbolIcons::icon(const QString&, const QColor&) { return {}; }

SymbolImage::SymbolImage(const QString& name, double size, const QColor& color, double scale, QWidget* parent)
    : QWidget(parent), name_(name), size_(size), color_(color), scale_(scale) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}
void SymbolImage::setName(const QString& name) { name_ = name; update(); }
void SymbolImage::setColor(const QColor& color) { color_ = color; update(); }
void SymbolImage::applyWorkspaceTextScale(double scale) { scale_ = scale; updateGeometry(); }
QSize SymbolImage::sizeHint() const {
    const int side = qRound(size_ * scale_);
    return {side, side};
}
void SymbolImage::paintEvent(QPaintEvent*) {}

} // namespace veltrane
