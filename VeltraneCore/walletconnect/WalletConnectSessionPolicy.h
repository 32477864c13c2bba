#pragma once

// Whether a settled WalletConnect session still lets the application ask for one method on behalf of a
// wallet connection: the session has not expired, the user or the wallet has not ended it, and one of
// its namespaces grants the method together with the connection's account on the connection's chain.
// Pure: the caller hands in the session as the client reports it, the disabled topics and the time.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "signing/WalletConnection.h"
#include "walletconnect/WalletConnectSession.h"

namespace veltrane::WalletConnectSessionPolicy {

// An account reference read as a decimal integer: an optional "+" or "-" followed by digits only,
// within the signed 64-bit range; absent for anything else.
std::optional<std::int64_t> reference(std::string_view text) noexcept;

// Whether the session's expiry (seconds since 1970) lies after `nowMilliseconds` on the wall clock.
bool isLive(const WalletConnectSession& session, std::int64_t nowMilliseconds) noexcept;

// Throws WalletError::invalid "This wallet session does not allow <method> on the selected chain.
// Reconnect to approve it." unless the session is live, its topic is not disabled, and a namespace
// holds both the method and an "eip155" account of the connection's chain and (lower-cased) address.
void require(std::string_view method, const WalletConnection& connection, const WalletConnectSession& session,
             const std::set<std::string>& disabledTopics, std::int64_t nowMilliseconds);

} // namespace veltrane::WalletConnectSessionPolicy
