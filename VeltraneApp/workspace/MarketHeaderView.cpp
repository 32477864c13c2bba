/*
 * Ties a header widget to its workspace, number preferences, colour scheme, contrast and text
 * scale, all received at construction; of these, the code here changes only the scale afterwards.
 */
#include "workspace/MarketHeaderView.h"

#include "workspace/Workspace.h"

namespace veltrane {

MarketHeaderView::MarketHeaderView(Workspace& workspace, NumberFormattingPreferences& numbers, ColorScheme scheme,
                                   ColorSchemeContrast contrast, double scale, QWidget* parent)
    : QWidget(parent), workspace_(workspace), numbers_(numbers), scheme_(scheme), contrast_(contrast),
      scale_(scale) {}
MarketHeaderView::~MarketHeaderView() = default;
void MarketHeaderView::setReduceMotion(bool) {}
void MarketHeaderView::setSceneActive(bool) {}
void MarketHeaderView::follow() {}
void MarketHeaderView::openPalette() {}
void MarketHeaderView::applyWorkspaceTextScale(double scale) { scale_ = scale; }

} // namespace veltrane
