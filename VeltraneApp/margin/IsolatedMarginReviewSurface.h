#pragma once

// The read-only summary of one prepared isolated-margin adjustment: the market with the position's
// side and leverage, the signed change, the margin equity now and after, the estimated liquidation
// price after the change and what may still be added or removed, the snapshot's account and network.
// Amounts come from the intent's decimals; only the liquidation price becomes a double, inside the
// price format. It changes nothing and starts nothing. Main thread only.

#include <string>

#include <QWidget>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/ticket/TicketParts.h"
#include "VeltraneCore/design/NumberFormattingStyle.h"
#include "VeltraneCore/signing/IsolatedMarginIntent.h"

class QLabel;

namespace veltrane {

class Metric;

class IsolatedMarginReviewSurface : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    // Every text the surface shows for an intent, in the user's number style.
    struct Figures {
        std::string title;        // the market's title
        std::string side;         // "LONG · 5×"
        std::string change;       // "+12.5 USDC" or "−12.5 USDC"
        std::string equity;       // current margin equity
        std::string after;        // estimated margin equity after the change
        std::string liquidation;  // estimated liquidation price after the change, or "—"
        std::string availableTitle;
        std::string available;
        std::string owner;
        std::string network;
        bool operator==(const Figures&) const = default;
    };

    static Figures figures(const IsolatedMarginIntent& intent, NumberFormattingStyle style);

    IsolatedMarginReviewSurface(IsolatedMarginIntent intent, NumberFormattingStyle style, ColorScheme scheme,
                                ColorSchemeContrast contrast, double scale, QWidget* parent = nullptr);

    const IsolatedMarginIntent& intent() const { return intent_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* sideLabel() const { return side_; }
    QLabel* changeLabel() const { return change_; }
    Metric* equityMetric() const { return equity_; }
    Metric* afterMetric() const { return after_; }
    Metric* liquidationMetric() const { return liquidation_; }
    Metric* availableMetric() const { return available_; }
    QLabel* noteLabel() const { return note_; }
    QLabel* ownerLabel() const { return owner_; }
    QLabel* networkLabel() const { return network_; }

    void applyWorkspaceTextScale(double scale) override;

private:
    IsolatedMarginIntent intent_;
    Palette colors_;
    ScaledFonts fonts_;
    QLabel* title_ = nullptr;
    QLabel* side_ = nullptr;
    QLabel* change_ = nullptr;
    Metric* equity_ = nullptr;
    Metric* after_ = nullptr;
    Metric* liquidation_ = nullptr;
    Metric* available_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* owner_ = nullptr;
    QLabel* network_ = nullptr;
};

} // namespace veltrane
