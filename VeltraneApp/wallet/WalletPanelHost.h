#pragma once

// What the wallet panels need of the workspace that presents them: its gates, the two presentation
// changes they ask for, the watch-only add and where it announces changes. The workspace's
// presentation view fills it from the workspace.

#include <functional>
#include <string>

namespace veltrane {

class ChangeNotifier;

struct WalletPanelHost {
    // A wallet operation may start now.
    std::function<bool()> canRequestWalletOperation;
    // The presentation may not be closed now.
    std::function<bool()> presentationDismissDisabled;
    // Asks the workspace to close this panel's presentation (refused while dismissal is disabled).
    std::function<void()> dismiss;
    // Replaces the WalletConnect panel with the watch-only panel.
    std::function<void()> presentWatchWallet;
    // Whether an overlay is presented, and closing it.
    std::function<bool()> overlayPresented;
    std::function<void()> closeOverlay;
    // Adds a watch-only account; the workspace closes the panel on success.
    std::function<bool(const std::string&)> addWatchOnlyWallet;
    // Announces the workspace's changes; may be null.
    ChangeNotifier* changes = nullptr;
};

} // namespace veltrane
