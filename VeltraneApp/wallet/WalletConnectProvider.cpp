/*
 * Reads the WalletConnect settings from the shared application configuration, tests whether an
 * identifier has the right form, and turns a configuration problem into one sentence for the user.
 * The default factory at the end is an empty function.
 */
#include "VeltraneApp/wallet/WalletConnectProvider.h"

#include "VeltraneApp/platform/ApplicationConfiguration.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneApp/wallet/WalletConnectSetup.h"
#include "VeltraneCore/text/l10n/WalletConnectionPanel.h"

namespace veltrane {

// A view into the shared configuration's own string, not a copy: it must not be kept past a change
// to that text.
std::string_view walletConnectProjectID() { return ApplicationConfiguration::shared().walletConnectProjectID.text; }
std::string_view walletConnectRelayURL() { return ApplicationConfiguration::shared().walletConnectRelayURL.text; }

std::string walletConnectProjectIDSentence(const std::string& file) {
    return L10n::WalletConnectionPanel::walletconnectIsOffSetTheProjectID(file);
}

std::optional<std::string> walletConnectSetupSentence(const ApplicationConfiguration& configuration) {
    const auto problem = configuration.walletConnectProblem();
    if (!problem) return std::nullopt;
    // Any problem whose key is not the project identifier gets the relay address sentence, so a
    // new problem key needs its own branch here.
    if (problem->key == ApplicationConfiguration::Problem::Key::projectID) return walletConnectProjectIDSentence(problem->file);
    return L10n::WalletConnectionPanel::walletconnectIsOffTheRelayAddressIsInvalid(problem->file);
}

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
