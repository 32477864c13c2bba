#pragma once

// A compact panel for one open perpetual position that offers to close 25, 50, 75 or 100 % of it at
// market or with a limit order. Every choice shows the exact quantity its order would close; one that
// cannot be prepared is disabled, drawn faded, with the reason as its tooltip. Pressing an enabled
// choice reports (percentage, limit) to the owner, which goes on to an editable order, its preview
// and its confirmation; an owner that protects positions also gets "TP/SL" for the whole position.
// The picker submits and stores nothing.

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneCore/design/PositionCloseChoices.h"

#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QSpacerItem;

namespace veltrane {

class QuietButton;

class PositionClosePicker : public QWidget, public WorkspaceTextScaled {
public:
    using OnChoose = std::function<void(int percentage, bool limit)>;

    static constexpr double panelWidth = 310;
    static constexpr double padding = 16;
    static constexpr double rowLabelWidth = 42;
    // The faded look of a choice that cannot be prepared.
    static constexpr double disabledOpacity = 0.4;

    PositionClosePicker(Position position, Market market, OnChoose onChoose, Palette palette, double scale,
                        QWidget* parent = nullptr);

    // A new position value (after an account update) prepares every choice again.
    void setPosition(Position position);
    // Offers "TP/SL" under the choices, which reports to `onProtect` (the owner opens the whole
    // position's take-profit/stop-loss editor); none without one.
    void setOnProtect(std::function<void()> onProtect);
    QuietButton* protectButton() const { return protect_; }

    const PositionCloseChoices& choices() const { return choices_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* sideLabel() const { return side_; }
    QLabel* footerLabel() const { return footer_; }
    // The choice button of a percentage (25, 50, 75, 100) in the market or limit row: a quiet button,
    // never selected, whose label shows the percentage over the quantity.
    QuietButton* choiceButton(int percentage, bool limit) const;
    // The opaque background: white in the light scheme, a dark grey in the dark one.
    static QColor background(ColorScheme scheme);

    void applyWorkspaceTextScale(double scale) override;

private:
    struct ChoiceView {
        QuietButton* button = nullptr;
        WorkspaceVStack* lines = nullptr;
        QLabel* percentage = nullptr;
        QLabel* size = nullptr;
    };

    void present(const PositionCloseChoices& choices);

    Position position_;
    Market market_;
    OnChoose onChoose_;
    std::function<void()> onProtect_;
    QuietButton* protect_ = nullptr;
    Palette palette_;
    PositionCloseChoices choices_;
    QLabel* title_;
    QLabel* side_;
    QLabel* footer_;
    QSpacerItem* headerSpace_ = nullptr;
    std::array<QLabel*, 2> rowLabels_{};
    std::array<std::array<ChoiceView, 4>, 2> views_{};
};

} // namespace veltrane
