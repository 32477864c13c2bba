#pragma once

// The market header of the workspace window's centre column: the selected market's header, and
// during a market switch the header of the market left behind, fading out over the first half of the
// switch before the new one fades in (the crossfade). A timeframe switch leaves the header alone.
// Clicking the market name opens the market palette; clicking the fading old header does nothing. It
// follows the market data service's publications (at most once per display frame). Main thread only.

#include <QWidget>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

namespace veltrane {

class CoinIconLoader;
class MarketCrossfade;
class MarketHeaderSurface;
class NumberFormattingPreferences;
class Workspace;

class MarketHeaderView : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT

public:
    MarketHeaderView(Workspace& workspace, NumberFormattingPreferences& numbers, ColorScheme scheme,
                     ColorSchemeContrast contrast = ColorSchemeContrast::standard, double scale = 1,
                     QWidget* parent = nullptr, CoinIconLoader* coinIcons = nullptr);
    ~MarketHeaderView() override;

    // The desktop's reduce-motion preference and whether the window is active (both stop the fade).
    void setReduceMotion(bool reduceMotion);
    void setSceneActive(bool active);

    MarketCrossfade* crossfade() const { return crossfade_; }
    // The live header, and the one of the market left behind while the switch shows it (else null).
    MarketHeaderSurface* incoming() const { return incoming_; }
    MarketHeaderSurface* outgoing() const { return outgoing_; }

    // Reads the service again (also done on each of its changes).
    void follow();
    // The market palette's action: opens it, or leaves it open.
    void openPalette();

    void applyWorkspaceTextScale(double scale) override;

private:
    Workspace& workspace_;
    NumberFormattingPreferences& numbers_;
    ColorScheme scheme_;
    ColorSchemeContrast contrast_;
    double scale_;
    CoinIconLoader* coinIcons_;
    MarketCrossfade* crossfade_ = nullptr;
    MarketHeaderSurface* incoming_ = nullptr;
    MarketHeaderSurface* outgoing_ = nullptr;
    bool reduceMotion_ = false;
};

} // namespace veltrane
