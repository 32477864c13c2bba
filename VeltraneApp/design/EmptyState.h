#pragma once

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

#include <QWidget>

class QLabel;
class QScrollArea;

namespace veltrane {

// Fills a pane that has nothing to show: an icon, a title and a detail text. It takes the first of three
// layouts that fits the pane's height: the icon centred above the texts, the icon beside them, and that
// row again inside a vertical scroll view.
class EmptyState : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    enum class Layout { full, compact, scrolling };

    // `symbol` names an icon of the desktop's icon theme; without one only the texts show.
    EmptyState(const QString& symbol, const QString& title, const QString& detail, ColorScheme scheme,
               ColorSchemeContrast contrast = ColorSchemeContrast::standard, double scale = 1,
               QWidget* parent = nullptr);

    Layout currentLayout() const { return layout_; }
    void setColorScheme(ColorScheme scheme, ColorSchemeContrast contrast = ColorSchemeContrast::standard);
    void applyWorkspaceTextScale(double scale) override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The parts of the layout in use, for tests: its icon and its title.
    QLabel* visibleIcon() const;
    QLabel* visibleTitle() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Parts {
        QWidget* root = nullptr;
        QLabel* icon = nullptr;
        QLabel* title = nullptr;
        QLabel* detail = nullptr;
        QWidget* message = nullptr;
    };

    Parts makeFull();
    Parts makeCompact();
    QWidget* makeMessage(Parts& parts, Qt::Alignment alignment);
    QLabel* makeIcon();
    void restyle();
    void place();
    int neededHeight(QWidget* content, int width) const;

    QString symbol_;
    QString title_;
    QString detail_;
    Palette colors_;
    double scale_;
    Parts full_;
    Parts compact_;
    Parts scrolled_;
    QScrollArea* scroll_;
    Layout layout_ = Layout::full;
};

} // namespace veltrane
