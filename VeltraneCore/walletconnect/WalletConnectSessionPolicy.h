#pragma once

// Whether a settled WalletConnect session still lets the application ask for one method on behalf of a
// wallet connection: the session has not expired, the user or the wallet has not ended it, and one of
// its namespaces grants the method together with the connection's account on the connection's chain.
// Pure: the caller hands in the session as the client reports it, the disabled topics and the time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "VeltraneCore/signing/WalletConnection.h"
#include "VeltraneCore/walletconnect/WalletConnectSession.h"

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

// What a wallet announces without changing what the trader approved. Wallets send these routinely
// (a phone wallet on every return to the foreground): each is weighed against the followed session,
// and only a real change ends the connection.

// Whether two grants approve the same: the same namespace keys and, in each, the same chains, methods
// and accounts (addresses compared without case). Events may differ.
bool sameGrant(const WalletConnectNamespaces& before, const WalletConnectNamespaces& after);

// Whether the data of an "accountsChanged" event (a list whose first entry is the wallet's selected
// account, a bare address or "eip155:<chain>:<address>") names `address` (lower case) first.
bool namesAccount(const JSONValue& data, std::string_view address);

// The accounts announced by the data of an "accountsChanged" event (entries read as namesAccount
// reads them), in lower case and in the wallet's order, each once and at most kMaximumAnnounced;
// entries that are no address are left out. Absent when the data is not a list.
inline constexpr std::size_t kMaximumAnnounced = 16;
std::optional<std::vector<std::string>> announcedAddresses(const JSONValue& data);

// Whether the wallet still announces `address` (lower case) on the session: always before its first
// "accountsChanged", afterwards only while its last announcement lists the address.
bool announces(const WalletConnectSession& session, std::string_view address);

// The chain of a "chainChanged" event: its data as a number, a decimal or "0x" hexadecimal text, or an
// "eip155:<chain>" text; else the event's own chain; absent when neither reads as a positive chain.
std::optional<std::int64_t> eventChain(const JSONValue& data, const std::optional<std::string>& chainId);

// Whether the session holds an "eip155" account on that chain.
bool holdsChain(const WalletConnectSession& session, std::int64_t chain);

// The session's "eip155" account on the connection's chain and address, as the wallet wrote it
// (checksum case); absent when the session holds none.
std::optional<std::string> accountAddress(const WalletConnectSession& session, const WalletConnection& connection);

} // namespace veltrane::WalletConnectSessionPolicy
