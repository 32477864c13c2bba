#include "wallet/WalletConnectProvider.h"

#include "platform/ApplicationConfiguration.h"
#include "support/ASCII.h"

namespace veltrane {

std::string_view walletConnectProjectID() { return ApplicationConfiguration::shared().walletConnectProjectID.text; }
std::string_view walletConnectRelayURL() { return ApplicationConfiguration::shared().walletConnectRelayURL.text; }

bool isWalletConnectProjectID(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text) {
        if (!isASCIIHexDigit(c)) return false;
    }
    return true;
}

// Empty: the wallet service then makes native providers over its own preferences
// (nativeWalletConnectFactory), which refuse every call without a configured project identifier.
WalletConnectProviderFactory defaultWalletConnectProviderFactory() { return {}; }

} // namespace veltrane
