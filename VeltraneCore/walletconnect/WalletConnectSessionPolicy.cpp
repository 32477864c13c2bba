/*
 * Decides what a wallet session permits and interprets what the wallet reports about accounts and
 * chains. `require` is the gate before a request: it throws unless the session is live, enabled
 * and grants the method to the connection's account on its chain. The other functions compare
 * grants, read announced addresses and find the chain an event names. Chain numbers in text are
 * parsed here, and addresses from the wallet are lowered before comparison, so the address on the
 * other side must already be in lower case. No state is kept between calls.
 */
#include "VeltraneCore/walletconnect/WalletConnectSessionPolicy.h"

#include <algorithm>
#include <limits>
#include <tuple>

#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/text/l10n/NativeWalletConnect.h"

namespace veltrane::WalletConnectSessionPolicy {

// Reads a whole decimal text with an optional single sign: "+5" gives 5, "007" gives 7, and a bare
// sign, a space or any other character gives nothing. Zero and negative numbers are returned, so
// callers that need a chain id check the sign themselves.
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
        // Tests before multiplying, since signed overflow is undefined. With value
        // -922337203685477580, digit 8 passes and lands exactly on the lowest value, while digit 9
        // has the limit -922337203685477579 and is refused.
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    // The lowest value has no positive counterpart, so "9223372036854775808" is refused here,
    // though with a minus sign it was returned above.
    if (value == lowest) return std::nullopt;
    return -value;
}

bool isLive(const WalletConnectSession& session, std::int64_t nowMilliseconds) noexcept {
    // Whole seconds against milliseconds: expiry * 1000 > now holds exactly when expiry > floor(now / 1000).
    std::int64_t nowSeconds = nowMilliseconds / 1000;
    // Division truncates toward zero, so -1500 gives -1; the step down makes it the floor, -2.
    if (nowMilliseconds < 0 && nowMilliseconds % 1000 != 0) --nowSeconds;
    return session.expiry > nowSeconds;
}

void require(std::string_view method, const WalletConnection& connection, const WalletConnectSession& session,
             const std::set<std::string>& disabledTopics, std::int64_t nowMilliseconds) {
    const auto allows = [&] {
        if (!isLive(session, nowMilliseconds) || disabledTopics.contains(session.topic)) return false;
        for (const auto& [key, space] : session.namespaces) {
            // The method and the account must come from the same namespace entry; a method granted
            // in one does not extend to accounts of another.
            if (!space.methods.contains(std::string(method))) continue;
            for (const auto& account : space.accounts) {
                if (account.namespace_ != "eip155") continue;
                const auto chain = reference(account.reference);
                // The sign is checked before the cast, which would turn -1 into a huge unsigned
                // number.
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

namespace {

// The approved accounts of a namespace as a set, addresses in lower case.
std::set<std::tuple<std::string, std::string, std::string>> accountSet(const WalletConnectNamespace& space) {
    std::set<std::tuple<std::string, std::string, std::string>> accounts;
    for (const auto& account : space.accounts) {
        accounts.emplace(account.namespace_, account.reference, asciiLowercased(account.address));
    }
    return accounts;
}

std::optional<std::int64_t> positive(std::optional<std::int64_t> value) {
    if (value && *value > 0) return value;
    return std::nullopt;
}

// "0x" followed by 1 to 15 hexadecimal digits (a chain id fits well within that).
std::optional<std::int64_t> hexadecimal(std::string_view text) {
    // The upper limit of 17 characters leaves 15 digits, or 60 bits, so the loop below cannot
    // overflow and needs no check. "0x89" gives 8 * 16 + 9 = 137.
    if (text.size() < 3 || text.size() > 17 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text.substr(2)) {
        int digit = 0;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

// "eip155:137", "0x89" and "137" all give 137; zero and negative numbers give nothing.
std::optional<std::int64_t> chainText(std::string_view text) {
    if (text.starts_with("eip155:")) return positive(reference(text.substr(7)));
    if (text.starts_with("0x") || text.starts_with("0X")) return positive(hexadecimal(text));
    return positive(reference(text));
}

} // namespace

// Order, repeats and the letter case of addresses make no difference, and events are not compared.
// Chain references are compared as text, so "1" and "01" differ. With equal sizes, finding each
// key of `before` in `after` proves the keys equal.
bool sameGrant(const WalletConnectNamespaces& before, const WalletConnectNamespaces& after) {
    if (before.size() != after.size()) return false;
    for (const auto& [key, space] : before) {
        const auto other = after.find(key);
        if (other == after.end()) return false;
        const std::set<std::string> chains(space.chains.begin(), space.chains.end());
        const std::set<std::string> otherChains(other->second.chains.begin(), other->second.chains.end());
        if (chains != otherChains || space.methods != other->second.methods) return false;
        if (accountSet(space) != accountSet(other->second)) return false;
    }
    return true;
}

// Only the first entry counts, whether a plain address or a full account text.
bool namesAccount(const JSONValue& data, std::string_view address) {
    const auto& list = data.array();
    if (list.empty()) return false;
    const auto first = list.front().string();
    if (!first) return false;
    std::string_view text = *first;
    if (text.starts_with("eip155:")) {
        const auto account = WalletConnectAccount::parse(text);
        if (!account) return false;
        return asciiLowercased(account->address) == address;
    }
    return asciiLowercased(text) == address;
}

std::optional<std::vector<std::string>> announcedAddresses(const JSONValue& data) {
    if (data.kind() != JSONValue::Kind::array) return std::nullopt;
    std::vector<std::string> addresses;
    for (const auto& entry : data.array()) {
        // The limit is on addresses kept, so skipped and repeated entries do not use it up.
        if (addresses.size() == kMaximumAnnounced) break;
        const auto text = entry.string();
        if (!text) continue;
        std::string_view address = *text;
        if (address.starts_with("eip155:")) {
            const auto account = WalletConnectAccount::parse(address);
            if (!account) continue;
            // `account` ends with this block, so a view into it would dangle; the address is taken
            // from the tail of `text` instead. In "eip155:1:0xab", 13 characters less 4 gives the
            // start, 9.
            address = text->substr(text->size() - account->address.size());
        }
        if (!Address::isValid(address)) continue;
        std::string lowered = asciiLowercased(address);
        if (std::find(addresses.begin(), addresses.end(), lowered) == addresses.end()) addresses.push_back(std::move(lowered));
    }
    return addresses;
}

bool announces(const WalletConnectSession& session, std::string_view address) {
    // No announcement yet allows every address, whereas an announced empty list allows none.
    if (!session.announced) return true;
    return std::find(session.announced->begin(), session.announced->end(), address) != session.announced->end();
}

std::optional<std::int64_t> eventChain(const JSONValue& data, const std::optional<std::string>& chainId) {
    if (data.kind() != JSONValue::Kind::string) {
        // A number decides the result alone: zero or below gives nothing, without trying
        // `chainId`. A text that does not read as a chain does fall back to it.
        if (const auto number = data.int64()) return positive(*number);
    }
    if (const auto text = data.string()) {
        if (const auto chain = chainText(*text)) return chain;
    }
    if (chainId) return chainText(*chainId);
    return std::nullopt;
}

bool holdsChain(const WalletConnectSession& session, std::int64_t chain) {
    // `accounts()` returns a new vector on each call, so it is held here for both iterators to
    // belong to the same one.
    const auto accounts = session.accounts();
    return std::any_of(accounts.begin(), accounts.end(), [&](const WalletConnectAccount& account) {
        return account.namespace_ == "eip155" && reference(account.reference) == chain;
    });
}

// Matches accounts as `require` does, but checks neither expiry nor methods. The address is
// returned in the session's own letter case, not lowered.
std::optional<std::string> accountAddress(const WalletConnectSession& session, const WalletConnection& connection) {
    for (const auto& account : session.accounts()) {
        if (account.namespace_ != "eip155") continue;
        const auto chain = reference(account.reference);
        if (!chain || *chain <= 0 || static_cast<std::uint64_t>(*chain) != connection.chainID()) continue;
        if (asciiLowercased(account.address) == connection.address()) return account.address;
    }
    return std::nullopt;
}

} // namespace veltrane::WalletConnectSessionPolicy
