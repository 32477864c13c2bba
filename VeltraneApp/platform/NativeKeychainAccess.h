#pragma once

// The application's group in the desktop's secret store, or none: the one place that decides whether
// the features that keep secrets across launches (the trading session, WalletConnect's own storage,
// the remembered dashboard) have a store to keep them in. A desktop has no signed bundle, team or
// entitlement to check; what counts is whether a Secret Service answers on the session bus within a
// short bound, asked without any prompt. Evaluated anew on every read (a keyring started later is found
// on the next one), from any thread; never throws, and never launches a bus.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

class NativeKeychainAccess {
public:
    NativeKeychainAccess() = delete;

    // How long one read waits for the Secret Service.
    static constexpr std::chrono::milliseconds kTimeLimit{1000};
    // The group: the schema name every item of the application carries.
    static std::string_view groupName();

    // groupName() when a Secret Service answers, none otherwise. It asks the bus: never on the main
    // thread.
    static std::optional<std::string> group();
    // groupName() when a Secret Service may be there (the process has a session bus to find one on),
    // none otherwise; asks nothing, so the application decides with it as it starts, on the main
    // thread. Whether the service then answers, each operation tells (unavailable when it does not).
    static std::optional<std::string> groupWithoutAsking();
};

} // namespace veltrane
