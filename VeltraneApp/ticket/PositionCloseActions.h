#pragma once

// The close cell of one position: "Market" and "Limit", each preparing the ticket to close the entire
// position with that kind of order. A press places nothing; the user reviews and submits from the
// ticket. The cell is disabled while a preparation would rest on doubtful state (a wallet operation
// running, a sheet shown, account or position data missing or stale, a zero size, no perpetual market
// of the coin) and follows every change of that state. Main thread only.

#include <QWidget>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneCore/venue/Position.h"

namespace veltrane {

class PositionCloseButtons;
class TicketWorkspace;

class PositionCloseActions : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    PositionCloseActions(TicketWorkspace& workspace, Position position, ColorScheme scheme,
                         ColorSchemeContrast contrast, double scale, QWidget* parent = nullptr);

    const Position& position() const { return position_; }
    void setPosition(Position position);
    PositionCloseButtons* buttons() const { return buttons_; }
    // Whether the cell may prepare a close now (both buttons share it).
    bool closeEnabled() const;
    void refresh();

    void applyWorkspaceTextScale(double scale) override;

private:
    void prepare(bool limit);

    TicketWorkspace& workspace_;
    Position position_;
    PositionCloseButtons* buttons_;
};

} // namespace veltrane
