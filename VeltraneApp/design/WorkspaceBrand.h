#pragma once

// The product's mark inside the workstation: a mint tile with a dark waveform, then the word
// "Veltrane" and a coloured "X". Everything is drawn in code and every length follows the workspace
// text scale. The status bar shows the compact form. Main thread only.

#include <QPainterPath>
#include <QRectF>
#include <QWidget>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

class QLabel;

namespace veltrane {

// The waveform on the icon's 104 × 104 grid, stretched over any rectangle.
struct BannerWaveform {
    // One open polyline through the seven grid points, mapped into `rect`.
    static QPainterPath path(const QRectF& rect);
};

// The icon: tile, inner border and waveform over whatever rectangle it is given. The unit (and with it
// the corner radii and stroke widths) follows the shorter side.
class BannerBrandIcon : public QWidget {
    Q_OBJECT
public:
    explicit BannerBrandIcon(QWidget* parent = nullptr);

    static QColor tileColor();
    static QColor innerBorderColor();
    static QColor waveformColor();
    // The unit of the grid for a rectangle of that size: the shorter side / 104.
    static double unit(const QSizeF& size);
    // Draws the three layers into `rect`.
    static void draw(QPainter& painter, const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class WorkspaceBrand : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    struct Metrics {
        double spacing;
        double iconSize;
        double fontSize;
        double tracking;
        bool operator==(const Metrics&) const = default;
    };

    WorkspaceBrand(bool compact, ColorScheme scheme, double scale = 1, QWidget* parent = nullptr);

    bool compact() const { return compact_; }
    static Metrics metricsFor(bool compact);
    // The colour of the "X" in the scheme.
    static QColor markColor(ColorScheme scheme);

    BannerBrandIcon* icon() const { return icon_; }
    QLabel* word() const { return word_; }
    QLabel* mark() const { return mark_; }

    void applyWorkspaceTextScale(double scale) override;

private:
    bool compact_;
    WorkspaceHStack* stack_;
    WorkspaceHStack* wordStack_;
    BannerBrandIcon* icon_;
    QLabel* word_;
    QLabel* mark_;
};

} // namespace veltrane
