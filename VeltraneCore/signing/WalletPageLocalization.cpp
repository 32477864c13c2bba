/*
 * Fills the wallet page by plain text replacement, without parsing its markup. strings collects
 * the keys and texts, apply turns them into one JSON object and puts it at the marker, and
 * preferWallet rewrites one script statement to name a wallet. Both page functions work on a copy
 * and leave the page they are given untouched. They find their places by exact text, so a page in
 * which the marker or the statement is spelled differently keeps it as it was.
 */
#include "VeltraneCore/signing/WalletPageLocalization.h"

#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/text/l10n/WalletPage.h"

namespace veltrane::WalletPageLocalization {

namespace {

// Replaces from left to right in place and goes on behind the inserted text, so a replacement is
// not searched again. With "a<b" the match is at 1, six characters take its place, and the search
// resumes at 7, on the "b".
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    // An empty search text matches at every position, so the loop would never end.
    if (from.empty()) return;
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

} // namespace

// Each key equals the name of the catalog member it is read from. The pairs keep the order written
// here, and apply adds them to the object in that order.
Strings strings() {
    return {
        {"pageTitle", L10n::WalletPage::pageTitle()},
        {"heading", L10n::WalletPage::heading()},
        {"intro", L10n::WalletPage::intro()},
        {"providerLabel", L10n::WalletPage::providerLabel()},
        {"connect", L10n::WalletPage::connect()},
        {"initialStatus", L10n::WalletPage::initialStatus()},
        {"approved", L10n::WalletPage::approved()},
        {"review", L10n::WalletPage::review()},
        {"reject", L10n::WalletPage::reject()},
        {"security", L10n::WalletPage::security()},
        {"theNativeWalletSessionIsNoLongerAvailableReconnect", L10n::WalletPage::theNativeWalletSessionIsNoLongerAvailableReconnect()},
        {"chooseYourWalletToConnect", L10n::WalletPage::chooseYourWalletToConnect()},
        {"browserWallet", L10n::WalletPage::browserWallet()},
        {"openThisWalletPageUsingConnectWalletInVeltranex", L10n::WalletPage::openThisWalletPageUsingConnectWalletInVeltranex()},
        {"noWalletExtensionFoundOpenThisPageInA", L10n::WalletPage::noWalletExtensionFoundOpenThisPageInA()},
        {"walletReturnedAnInvalidChain", L10n::WalletPage::walletReturnedAnInvalidChain()},
        {"walletRequestFailed", L10n::WalletPage::walletRequestFailed()},
        {"chooseAWalletFirst", L10n::WalletPage::chooseAWalletFirst()},
        {"noEthereumAccountReturned", L10n::WalletPage::noEthereumAccountReturned()},
        {"reconnectWallet", L10n::WalletPage::reconnectWallet()},
        {"connectedReturnToVeltranex", L10n::WalletPage::connectedReturnToVeltranex()},
        {"walletAccountChainOrConnectionChangedConnectAgainTo", L10n::WalletPage::walletAccountChainOrConnectionChangedConnectAgainTo()},
        {"waitingForWallet", L10n::WalletPage::waitingForWallet()},
        {"approveTheNetworkSwitchInYourWallet", L10n::WalletPage::approveTheNetworkSwitchInYourWallet()},
        {"approveTheTransactionInYourWallet", L10n::WalletPage::approveTheTransactionInYourWallet()},
        {"approveTheSignatureInYourWallet", L10n::WalletPage::approveTheSignatureInYourWallet()},
        {"signingAccountChangedReconnect", L10n::WalletPage::signingAccountChangedReconnect()},
        {"signingChainChangedReconnect", L10n::WalletPage::signingChainChangedReconnect()},
        {"depositNetworkDetailsAreMissing", L10n::WalletPage::depositNetworkDetailsAreMissing()},
        {"transactionWalletOrChainDoesNotMatchTheApproved", L10n::WalletPage::transactionWalletOrChainDoesNotMatchTheApproved()},
        {"unsupportedWalletRequest", L10n::WalletPage::unsupportedWalletRequest()},
        {"walletAccountOrNetworkDoesNotMatchTheApproved", L10n::WalletPage::walletAccountOrNetworkDoesNotMatchTheApproved()},
        {"requestExpired", L10n::WalletPage::requestExpired()},
        {"networkChangedReturnToVeltranexToReviewTheDeposit", L10n::WalletPage::networkChangedReturnToVeltranexToReviewTheDeposit()},
        {"transactionHashReturnedToVeltranexCheckDepositStatusIn", L10n::WalletPage::transactionHashReturnedToVeltranexCheckDepositStatusIn()},
        {"signatureReturnedToVeltranexTheAppWillPrepareAny", L10n::WalletPage::signatureReturnedToVeltranexTheAppWillPrepareAny()},
        {"thisWalletCannotSignVeltraneOrdersDirectlyOnThe", L10n::WalletPage::thisWalletCannotSignVeltraneOrdersDirectlyOnThe()},
        {"requestAlreadyReviewed", L10n::WalletPage::requestAlreadyReviewed()},
        {"rejectedByUser", L10n::WalletPage::rejectedByUser()},
        {"requestRejected", L10n::WalletPage::requestRejected()},
        {"walletPermissionAccountOrChainChangedYourNativeDashboard", L10n::WalletPage::walletPermissionAccountOrChainChangedYourNativeDashboard()},
        {"anActionIsAwaitingYourWalletApproval", L10n::WalletPage::anActionIsAwaitingYourWalletApproval()},
    };
}

std::string apply(std::string_view page, const Strings& strings) {
    JSONValue::Object members;
    members.reserve(strings.size());
    for (const auto& [key, text] : strings) members.emplace_back(key, JSONValue(text));
    // The JSON is written before the escapes below go in. Were they put into the texts first, the
    // writer would escape their backslashes and a reader would get the six characters of the
    // escape instead of "<".
    std::string json = JSONValue(std::move(members)).write();
    // Inside a script element "<" could end it early, and the two separators end a line in older
    // script engines; JSON allows the escape of each in its strings.
    replaceAll(json, "<", "\\u003c");
    // The first argument is the separator character itself, the second six plain characters
    // starting with a backslash. A JSON reader turns them back into the separator, so the text
    // shown does not change.
    replaceAll(json, "\u2028", "\\u2028");
    replaceAll(json, "\u2029", "\\u2029");
    std::string out(page);
    // Runs last, on the finished JSON. As inserted text is not searched again, a text that
    // happened to contain the marker would stay as it is.
    replaceAll(out, kMarker, json);
    return out;
}

// No wallet and an empty name are different cases: without a value the statement keeps its null,
// while an empty text gives const preferredWallet="";. A plain name such as abc gives const
// preferredWallet="abc";.
std::string preferWallet(std::string_view page, const std::optional<std::string>& wallet) {
    std::string out(page);
    if (!wallet) return out;
    std::string statement = "const preferredWallet=";
    appendJSONString(statement, *wallet);
    statement += ';';
    // The search is for the null statement, so the page must still hold it; calling again on the
    // result does not swap one named wallet for another.
    replaceAll(out, kPreferredWalletStatement, statement);
    return out;
}

} // namespace veltrane::WalletPageLocalization
