#include "signing/WalletPage.h"

#include "support/JSONValue.h"
#include "text/L10n.h"

#include <string_view>

namespace veltrane {

extern const std::string_view walletPageTemplate;

std::string walletPageHTML() {
    const JSONValue texts(JSONValue::Object{
        {"anActionIsAwaitingYourWalletApproval", L10n::WalletPage::anActionIsAwaitingYourWalletApproval()},
        {"approved", L10n::WalletPage::approved()},
        {"approveTheNetworkSwitchInYourWallet", L10n::WalletPage::approveTheNetworkSwitchInYourWallet()},
        {"approveTheSignatureInYourWallet", L10n::WalletPage::approveTheSignatureInYourWallet()},
        {"approveTheTransactionInYourWallet", L10n::WalletPage::approveTheTransactionInYourWallet()},
        {"browserWallet", L10n::WalletPage::browserWallet()},
        {"chooseAWalletFirst", L10n::WalletPage::chooseAWalletFirst()},
        {"chooseYourWalletToConnect", L10n::WalletPage::chooseYourWalletToConnect()},
        {"connect", L10n::WalletPage::connect()},
        {"connectedReturnToVeltranex", L10n::WalletPage::connectedReturnToVeltranex()},
        {"depositNetworkDetailsAreMissing", L10n::WalletPage::depositNetworkDetailsAreMissing()},
        {"heading", L10n::WalletPage::heading()},
        {"initialStatus", L10n::WalletPage::initialStatus()},
        {"intro", L10n::WalletPage::intro()},
        {"networkChangedReturnToVeltranexToReviewTheDeposit", L10n::WalletPage::networkChangedReturnToVeltranexToReviewTheDeposit()},
        {"noEthereumAccountReturned", L10n::WalletPage::noEthereumAccountReturned()},
        {"noWalletExtensionFoundOpenThisPageInA", L10n::WalletPage::noWalletExtensionFoundOpenThisPageInA()},
        {"openThisWalletPageUsingConnectWalletInVeltranex", L10n::WalletPage::openThisWalletPageUsingConnectWalletInVeltranex()},
        {"pageTitle", L10n::WalletPage::pageTitle()},
        {"providerLabel", L10n::WalletPage::providerLabel()},
        {"reconnectWallet", L10n::WalletPage::reconnectWallet()},
        {"reject", L10n::WalletPage::reject()},
        {"rejectedByUser", L10n::WalletPage::rejectedByUser()},
        {"requestAlreadyReviewed", L10n::WalletPage::requestAlreadyReviewed()},
        {"requestExpired", L10n::WalletPage::requestExpired()},
        {"requestRejected", L10n::WalletPage::requestRejected()},
        {"review", L10n::WalletPage::review()},
        {"security", L10n::WalletPage::security()},
        {"signatureReturnedToVeltranexTheAppWillPrepareAny", L10n::WalletPage::signatureReturnedToVeltranexTheAppWillPrepareAny()},
        {"signingAccountChangedReconnect", L10n::WalletPage::signingAccountChangedReconnect()},
        {"signingChainChangedReconnect", L10n::WalletPage::signingChainChangedReconnect()},
        {"theNativeWalletSessionIsNoLongerAvailableReconnect", L10n::WalletPage::theNativeWalletSessionIsNoLongerAvailableReconnect()},
        {"thisWalletCannotSignVeltraneOrdersDirectlyOnThe", L10n::WalletPage::thisWalletCannotSignVeltraneOrdersDirectlyOnThe()},
        {"transactionHashReturnedToVeltranexCheckDepositStatusIn", L10n::WalletPage::transactionHashReturnedToVeltranexCheckDepositStatusIn()},
        {"transactionWalletOrChainDoesNotMatchTheApproved", L10n::WalletPage::transactionWalletOrChainDoesNotMatchTheApproved()},
        {"unsupportedWalletRequest", L10n::WalletPage::unsupportedWalletRequest()},
        {"waitingForWallet", L10n::WalletPage::waitingForWallet()},
        {"walletAccountChainOrConnectionChangedConnectAgainTo", L10n::WalletPage::walletAccountChainOrConnectionChangedConnectAgainTo()},
        {"walletAccountOrNetworkDoesNotMatchTheApproved", L10n::WalletPage::walletAccountOrNetworkDoesNotMatchTheApproved()},
        {"walletPermissionAccountOrChainChangedYourNativeDashboard", L10n::WalletPage::walletPermissionAccountOrChainChangedYourNativeDashboard()},
        {"walletRequestFailed", L10n::WalletPage::walletRequestFailed()},
        {"walletReturnedAnInvalidChain", L10n::WalletPage::walletReturnedAnInvalidChain()},
    });
    // Inside the script element only "<" could end it early; JSON allows the escape in its strings.
    std::string json;
    for (char c : texts.write()) {
        if (c == '<') json += "\\u003c";
        else json += c;
    }
    std::string page(walletPageTemplate);
    const std::string_view marker = "/*TEXTS*/";
    const auto at = page.find(marker);
    if (at != std::string::npos) page.replace(at, marker.size(), json);
    return page;
}

} // namespace veltrane
