#pragma once

// One WalletConnect v2 wallet session as the wallet service drives it: pairing a wallet, resuming a
// saved session, checking that the connection is still good, signing typed data, sending a reviewed
// transaction, moving to another approved chain and stopping. Providers live on the main thread and
// report what their session does through `onEvent`, there too. Every failure is a WalletError (or the
// calling task's cancellation), which the wallet service passes on unchanged.
//
// The project identifier and the relay address come from the application's configuration file, the
// build options being the defaults (ApplicationConfiguration); without a project identifier the
// providers refuse every call.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeltraneCore/signing/WalletBridge.h"
#include "VeltraneCore/signing/WalletConnection.h"
#include "VeltraneCore/signing/WalletSignature.h"
#include "VeltraneCore/signing/WalletTransaction.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

class WalletConnectProvider {
public:
    virtual ~WalletConnectProvider() = default;

    // connected(connection, name) when the session is approved or restored and whenever its connection
    // changes, failed(message) when it ends or expires, disconnected; on the main thread.
    std::function<void(const WalletEvent&)> onEvent;

    // Proposes a session for the network and returns the pairing URI at once; the wallet answers later
    // through onEvent.
    virtual Task<std::string> pair(NetworkEnvironment environment) = 0;
    // Activates the saved session of the address and network; none when there is no such session.
    virtual Task<std::optional<WalletConnection>> resume(std::string address, NetworkEnvironment environment) = 0;
    // The addresses of the saved, unexpired sessions of the network, in the provider's order.
    virtual Task<std::vector<std::string>> savedAddresses(NetworkEnvironment environment) = 0;
    virtual Task<WalletSignature> sign(JSONValue typedData, WalletConnection connection) = 0;
    // The lower-case transaction hash.
    virtual Task<std::string> sendTransaction(WalletTransaction transaction, WalletConnection connection) = 0;
    // Moves the connection to the network's chain when the session already allows it.
    virtual Task<WalletConnection> switchNetwork(EVMDepositNetwork network, WalletConnection connection) = 0;
    // Returns only while the session is live and its connection equals the given one.
    virtual Task<void> requireConnection(WalletConnection connection) = 0;
    // With `preserveSession` the wallet's session stays saved for a later resume; never throws.
    virtual Task<void> stop(bool preserveSession) = 0;
};

using WalletConnectProviderFactory = std::function<std::shared_ptr<WalletConnectProvider>()>;

// The WalletConnect project identifier ("" when none is configured) and relay address (the public
// relay when none is configured), as configured for this installation.
std::string_view walletConnectProjectID();
std::string_view walletConnectRelayURL();
// True when the identifier is 32 hexadecimal digits.
bool isWalletConnectProjectID(std::string_view text);

// The factory the wallet service uses when it is given none.
WalletConnectProviderFactory defaultWalletConnectProviderFactory();

} // namespace veltrane
