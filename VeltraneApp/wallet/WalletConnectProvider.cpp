#include "wallet/WalletConnectProvider.h"

#include "support/ASCII.h"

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

// Empty: the wallet service then makes native providers over its own preferences
// (nativeWalletConnectFactory), which refuse every call in a build without a project identifier.
WalletConnectProviderFactory defaultWalletConnectProviderFactory() { return {}; }

} // namespace veltrane
