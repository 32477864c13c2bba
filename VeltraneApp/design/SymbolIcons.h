#pragma once

// The small monochrome symbols the views draw beside texts and on buttons ("gearshape", "xmark",
// "sidebar.left", ...): SVG drawings of our own, compiled in as Qt resources under ":/Symbols/", each
// drawn in one colour given by the caller. A name the registry does not know gives a null image (the
// view shows no image), never a failure.

#include <cstddef>

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "VeltraneApp/shell/WorkspaceTypography.h"

namespace veltrane {

class SymbolIcons {
public:
    SymbolIcons() = delete;

    // Every symbol the registry holds, sorted.
    static QStringList names();
    static bool contains(const QString& name);

    // The symbol drawn in `color` in a square of `points` logical pixels at `devicePixelRatio`; a null
    // pixmap for an unknown name or a size below one pixel.
    static QPixmap pixmap(const QString& name, const QColor& color, double points, double devicePixelRatio);
    // An icon that draws the symbol in `color` at whatever size it is asked for; a null icon for an
    // unknown name.
    static QIcon icon(const QString& name, const QColor& color);

    // The parsed drawings kept for painting (one per symbol and opaque colour), at most kCachedDrawings.
    static constexpr std::size_t kCachedDrawings = 96;
    static std::size_t cachedDrawings();
};

// A symbol shown like a text character: a square the height of a workspace font of `size` points,
// scaled with the text, drawn in `color`. Takes no clicks of its own.
class SymbolImage : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT

public:
    SymbolImage(const QString& name, double size, const QColor& color, double scale, QWidget* parent = nullptr);

    QString name() const { return name_; }
    QColor color() const { return color_; }
    // The side of the square in points at 100 %.
    double size() const { return size_; }
    void setName(const QString& name);
    void setColor(const QColor& color);
    void applyWorkspaceTextScale(double scale) override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    double size_;
    QColor color_;
    double scale_ = 1;
};

} // namespace veltrane
