#pragma once

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

#include <QLabel>

namespace veltrane {

// The heading of a group: the title in capitals, small, semibold and tracked, in `muted`.
class SectionCaption : public QLabel, public WorkspaceTextScaled {
    Q_OBJECT
public:
    SectionCaption(const QString& title, ColorScheme scheme,
                   ColorSchemeContrast contrast = ColorSchemeContrast::standard, double scale = 1,
                   QWidget* parent = nullptr);

    QString title() const { return title_; }
    void setTitle(const QString& title);
    void setColorScheme(ColorScheme scheme, ColorSchemeContrast contrast = ColorSchemeContrast::standard);
    void applyWorkspaceTextScale(double scale) override;

private:
    QString title_;
};

} // namespace veltrane
