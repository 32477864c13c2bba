#pragma once

// The colours every settings pane is drawn with: the scheme's background and text for the pane and its
// controls, and a faint line for the dividers between groups of rows.

class QCheckBox;
class QFrame;
class QWidget;

namespace veltrane {

struct Palette;

void applySettingsPanePalette(QWidget* pane, const Palette& colors);
void applySettingsDividerPalette(QFrame* divider, const Palette& colors);
// A checkbox of a settings pane: its box grows with the text scale and keeps a visible outline on a
// dark pane.
void applySettingsCheckBoxStyle(QCheckBox* box, const Palette& colors, double scale);

} // namespace veltrane
