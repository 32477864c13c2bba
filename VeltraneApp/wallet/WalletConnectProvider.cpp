#include "wallet/WalletConnectProvider.h"

#include "signing/WalletError.h"
#include "support/ASCII.h"
#include "text/l10n/NativeWalletConnect.h"

#ifndef VT_WALLETCONNECT_PROJECT_ID
#define VT_WALLETCONNECT_PROJECT_ID ""
#endif
#ifndef VT_WALLETCONNECT_RELAY_URL
#define VT_WALLETCONNECT_RELAY_URL ""
#endif

namespace veltrane {

std::string_view walletConnectProjectID() { return VT_WALLETCONNECT_PROJECT_ID; }
std::string_view walletConnectRelayURL() { return VT_WALLETCONNECT_RELAY_URL; }

bool isWalletConnectProjectID(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text) {
        if (!isASCIIHexDigit(c)) return false;
    }
    return true;
}

namespace {

[[noreturn]] void refuse() {
    throw WalletError::invalid(L10n::NativeWalletConnect::walletconnectIsNotConfiguredForThisBuildUseABrowser());
}

} // namespace

Task<std::string> UnconfiguredWalletConnect::pair(NetworkEnvironment) { refuse(); co_return std::string(); }

Task<std::optional<WalletConnection>> UnconfiguredWalletConnect::resume(std::string, NetworkEnvironment) {
    refuse();
    co_return std::nullopt;
}

std::vector<std::string> UnconfiguredWalletConnect::savedAddresses(NetworkEnvironment) { refuse(); }

Task<WalletSignature> UnconfiguredWalletConnect::sign(JSONValue, WalletConnection) {
    refuse();
    co_return WalletSignature{};
}

Task<std::string> UnconfiguredWalletConnect::sendTransaction(WalletTransaction, WalletConnection) {
    refuse();
    co_return std::string();
}

Task<WalletConnection> UnconfiguredWalletConnect::switchNetwork(EVMDepositNetwork, WalletConnection connection) {
    refuse();
    co_return connection;
}

Task<void> UnconfiguredWalletConnect::requireConnection(WalletConnection) {
    refuse();
    co_return;
}

Task<void> UnconfiguredWalletConnect::stop(bool) { co_return; }

// Empty: the wallet service then makes native providers over its own preferences
// (nativeWalletConnectFactory), which refuse with the same text in a build without a project identifier.
WalletConnectProviderFactory defaultWalletConnectProviderFactory() { return {}; }

} // namespace veltrane
