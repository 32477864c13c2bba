#pragma once

// The user's saved wallet accounts of each network (wallets that have been connected and watch-only
// addresses), the addresses the user has forgotten and the selected address, in the settings store.
// Per network <net> ("mainnet" or "testnet") three keys, never shared between networks:
//   "wallet.accounts.v1.<net>"            the account document, a JSON object as text:
//                                         {"version": 1, "accounts": [{"id", "address", "name", "watchOnly"?}]}
//   "wallet.accounts.forgotten.v1.<net>"  the forgotten addresses (lower case), a JSON array as text
//   "wallet.selected.<net>"               the selected address, lower case
// Reading cleans what it finds (bad, forgotten and repeated addresses dropped, addresses lower-cased,
// names cut to 80 characters) and never writes; the cleaned list reaches the store when it is saved.
// Without a settings store every read is empty and every write is ignored. Used on the main thread.

#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/SettingsStore.h"

#include <boost/uuid/uuid.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

class JSONValue;

struct SavedWalletAccount {
    boost::uuids::uuid id{};
    std::string address;  // "0x" and 40 hex digits, lower case after a load
    std::string name;     // at most 80 characters after a load
    std::optional<bool> watchOnly;

    bool operator==(const SavedWalletAccount&) const = default;

    // "id" (upper-case hyphenated UUID), "address", "name", and "watchOnly" when present.
    JSONValue toJSON() const;
};

class WalletAccountStore {
public:
    static constexpr std::size_t kMaximumDocumentBytes = 1'048'576;
    static constexpr std::size_t kNameCharacters = 80;

    explicit WalletAccountStore(std::shared_ptr<SettingsStore> preferences) : preferences_(std::move(preferences)) {}

    std::vector<SavedWalletAccount> load(NetworkEnvironment environment) const;
    // The stored selected address, lower-cased; its form is not checked.
    std::optional<std::string> selected(NetworkEnvironment environment) const;
    std::set<std::string, std::less<>> forgotten(NetworkEnvironment environment) const;

    // Takes the address (lower-cased) off the forgotten list; the list is written back in any case.
    void remember(std::string_view address, NetworkEnvironment environment);
    // Writes the whole list as given.
    void save(const std::vector<SavedWalletAccount>& accounts, NetworkEnvironment environment);
    // Puts the address (lower-cased) on the forgotten list and drops the selection when it is that address.
    void forget(std::string_view address, NetworkEnvironment environment);
    // Stores the address lower-cased when it is "0x" and 40 hex digits; ignores anything else.
    void select(std::string_view address, NetworkEnvironment environment);

    static std::string accountsKey(NetworkEnvironment environment);
    static std::string forgottenKey(NetworkEnvironment environment);
    static std::string selectedKey(NetworkEnvironment environment);

    // The first `characters` user-perceived characters of a name.
    static std::string cutName(std::string_view name, std::size_t characters = kNameCharacters);

private:
    void writeForgotten(const std::set<std::string, std::less<>>& addresses, NetworkEnvironment environment);

    std::shared_ptr<SettingsStore> preferences_;
};

} // namespace veltrane
