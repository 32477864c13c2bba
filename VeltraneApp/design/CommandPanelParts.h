#pragma once

// Parts the command overlays share: the close button of a panel and the plain search or question
// field drawn on the panel's own background.

#include <functional>

#include <QString>

#include "VeltraneApp/design/ColorScheme.h"

class QLineEdit;
class QObject;

namespace veltrane {

class QuietButton;

// The "xmark" button with the accessible name "Close panel": a click runs `closeOverlay` (which closes
// the overlay the panel is shown in; nothing when none is shown) while `owner`, whose overlay it is,
// is still there.
QuietButton* closePanelButton(QObject& owner, std::function<void()> closeOverlay, ColorScheme scheme,
                              ColorSchemeContrast contrast, double scale);

// A frameless text field in the panel's text colours, with its placeholder and font size in points.
QLineEdit* commandField(const QString& name, const QString& placeholder, double fontSize, ColorScheme scheme,
                        ColorSchemeContrast contrast, double scale);

} // namespace veltrane
