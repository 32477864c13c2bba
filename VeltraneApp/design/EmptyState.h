#pragma once

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

#include <QWidget>

class QLabel;

namespace veltrane {

// Fills a pane that has nothing to show: an icon, a title and a detail text. It takes the first layout
// that fits the pane's height: the icon centred above the texts, the icon beside them, the title alone
// on one line (shortened with an ellipsis to the pane's width), and in a pane shorter than that line,
// nothing. A text it shows is always whole: a pane too short for the texts gives them up rather than
// cutting them at its edge.
class EmptyState : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    enum class Layout { full, compact, line, none };

    // `symbol` names an icon of the desktop's icon theme; without one only the texts show.
    EmptyState(const QString& symbol, const QString& title, const QString& detail, ColorScheme scheme,
               ColorSchemeContrast contrast = ColorSchemeContrast::standard, double scale = 1,
               QWidget* parent = nullptr);

    Layout currentLayout() const { return layout_; }
    void setColorScheme(ColorScheme scheme, ColorSchemeContrast contrast = ColorSchemeContrast::standard);
    void applyWorkspaceTextScale(double scale) override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The parts of the layout in use, for tests: its icon and its title (none where the layout has
    // none).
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
    // The title on one line, for a pane too short for the compact row.
    QLabel* line_;
    Layout layout_ = Layout::full;
};

} // namespace veltrane
