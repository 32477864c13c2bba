/*
 * Builds checked wallet identities, refuses work when the current identity differs from the one
 * held, and turns access states into text and back, with rawValue as the one table for both
 * directions.
 */
#include "VeltraneCore/signing/WalletConnection.h"

#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"

namespace veltrane {

WalletConnection WalletConnection::make(std::string_view address, std::uint64_t chainID, const boost::uuids::uuid& id) {
    if (!Address::isValid(address) || chainID == 0 || chainID > static_cast<std::uint64_t>(INT64_MAX)) {
        throw WalletError::invalid("Invalid wallet connection");
    }
    // Equality compares the address as text, so two spellings of one address must be folded to the
    // same letters here.
    return WalletConnection(id, asciiLowercased(address), chainID);
}

void WalletConnection::requireCurrent(const std::optional<WalletConnection>& current) const {
    // An absent connection counts as changed.
    if (!current || !(*current == *this)) {
        throw WalletError::invalid("Wallet connection changed. Create a new preview and approve again.");
    }
}

std::string_view rawValue(WalletAccessState state) {
    switch (state) {
    case WalletAccessState::watchOnly: return "watchOnly";
    case WalletAccessState::walletConnected: return "walletConnected";
    case WalletAccessState::authenticated: return "authenticated";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return {};
}

std::optional<WalletAccessState> parseWalletAccessState(std::string_view text) {
    for (WalletAccessState s : {WalletAccessState::watchOnly, WalletAccessState::walletConnected,
                                WalletAccessState::authenticated}) {
        if (rawValue(s) == text) return s;
    }
    return std::nullopt;
}

} // namespace veltrane
