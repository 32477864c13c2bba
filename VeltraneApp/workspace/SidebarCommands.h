#pragma once

// The market sidebar's one command that reaches beyond its pieces: opening a row's market ends a
// placement, keeps the readout of the position left behind, switches the streams, resets the draft and
// records the market among the recent ones. The workspace's selection commands
// (WorkspaceSelectionCommands) carry it out; the sidebar's views get it among their pieces. (The market
// palette and the watch-an-account panel the sidebar's buttons open are the router's overlays.)

namespace veltrane {

struct Market;

class SidebarCommands {
public:
    virtual ~SidebarCommands() = default;

    // Makes `market` the selected one; selecting the selected market only closes an open panel.
    virtual void select(const Market& market) = 0;
};

} // namespace veltrane
