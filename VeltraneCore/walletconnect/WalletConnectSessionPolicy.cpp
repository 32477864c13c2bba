#include "walletconnect/WalletConnectSessionPolicy.h"

#include <limits>

#include "signing/WalletError.h"
#include "support/ASCII.h"
#include "text/l10n/NativeWalletConnect.h"

namespace veltrane::WalletConnectSessionPolicy {

std::optional<std::int64_t> reference(std::string_view text) noexcept {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulated as a negative number, whose range includes the smallest value.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    if (value == lowest) return std::nullopt;
    return -value;
}

bool isLive(const WalletConnectSession& session, std::int64_t nowMilliseconds) noexcept {
    // Whole seconds against milliseconds: expiry * 1000 > now holds exactly when expiry > floor(now / 1000).
    std::int64_t nowSeconds = nowMilliseconds / 1000;
    if (nowMilliseconds < 0 && nowMilliseconds % 1000 != 0) --nowSeconds;
    return session.expiry > nowSeconds;
}

void require(std::string_view method, const WalletConnection& connection, const WalletConnectSession& session,
             const std::set<std::string>& disabledTopics, std::int64_t nowMilliseconds) {
    const auto allows = [&] {
        if (!isLive(session, nowMilliseconds) || disabledTopics.contains(session.topic)) return false;
        for (const auto& [key, space] : session.namespaces) {
            if (!space.methods.contains(std::string(method))) continue;
            for (const auto& account : space.accounts) {
                if (account.namespace_ != "eip155") continue;
                const auto chain = reference(account.reference);
                if (!chain || *chain <= 0 || static_cast<std::uint64_t>(*chain) != connection.chainID()) continue;
                if (asciiLowercased(account.address) == connection.address()) return true;
            }
        }
        return false;
    };
    if (!allows()) {
        throw WalletError::invalid(L10n::NativeWalletConnect::thisWalletSessionDoesNotAllowOnTheSelectedChain(std::string(method)));
    }
}

} // namespace veltrane::WalletConnectSessionPolicy
