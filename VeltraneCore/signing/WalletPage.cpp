/*
 * Hands out the wallet page template, either as it stands or with the current texts filled in at
 * its marker.
 */
#include "VeltraneCore/signing/WalletPage.h"

#include "VeltraneCore/signing/WalletPageLocalization.h"

#include <string_view>

namespace veltrane {

extern const std::string_view walletPageTemplate;

std::string_view walletPageResource() { return walletPageTemplate; }

std::string walletPageHTML() {
    return WalletPageLocalization::apply(walletPageTemplate, WalletPageLocalization::strings());
}

} // namespace veltrane
