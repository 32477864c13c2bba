#pragma once

// What the assistant panel is made with: the assistant, the panel's commands, the store the number
// style is read from when the panel is given none, the notifier on which the workspace announces its
// changes, the services whose change draws the reply's position context again (the watched account,
// the market catalog and the execution service, each taken only if it announces changes), the
// draft's error (why a prepared order is refused) and the closing of the panel's overlay.
//
// Plain references and calls, handed out when the panel is made; each outlives the panel.

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QObject;

namespace veltrane {

class AgentCommands;
class ChangeNotifier;
class SettingsStore;
class WorkspaceAgent;

struct AgentPieces {
    ChangeNotifier& changes;
    WorkspaceAgent& agent;
    AgentCommands& commands;
    SettingsStore& preferences;
    std::vector<QObject*> contextSources;
    std::function<std::optional<std::string>()> draftError;
    // Closes the shown overlay (nothing when none is shown).
    std::function<void()> closePanel;
};

} // namespace veltrane
