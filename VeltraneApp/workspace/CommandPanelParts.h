#pragma once

// Parts the command overlays share: the close button of a panel and the plain search or question
// field drawn on the panel's own background.

#include <QString>

#include "VeltraneApp/design/ColorScheme.h"

class QLineEdit;

namespace veltrane {

class QuietButton;
class Workspace;

// The "xmark" button with the accessible name "Close panel": closes the workspace's overlay (nothing
// when none is shown).
QuietButton* closePanelButton(Workspace& workspace, ColorScheme scheme, ColorSchemeContrast contrast, double scale);

// A frameless text field in the panel's text colours, with its placeholder and font size in points.
QLineEdit* commandField(const QString& name, const QString& placeholder, double fontSize, ColorScheme scheme,
                        ColorSchemeContrast contrast, double scale);

} // namespace veltrane
