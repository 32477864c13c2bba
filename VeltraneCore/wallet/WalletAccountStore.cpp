/*
 * Keeps the account list, the forgotten addresses and the selected address of a network as three
 * separate texts in the preferences. load() brings them together: it filters the stored list by
 * validity, by the forgotten set and for repeats, or falls back to the selection when no list is
 * stored. Addresses are matched in ASCII lower case. Without preferences, reads come back empty
 * and writes do nothing.
 */
#include "VeltraneCore/wallet/WalletAccountStore.h"

#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/support/Unicode.h"
#include "VeltraneCore/text/l10n/Common.h"

namespace veltrane {

JSONValue SavedWalletAccount::toJSON() const {
    JSONValue::Object members{{"id", JSONValue(asciiUppercased(uuidText(id)))},
                              {"address", JSONValue(address)},
                              {"name", JSONValue(name)}};
    // An unset flag is left out rather than written as false, so unset and false stay distinct
    // when the account is read back.
    if (watchOnly) members.emplace_back("watchOnly", JSONValue(*watchOnly));
    return JSONValue(std::move(members));
}

namespace {

// One account object, strictly: every required member present with its type, or nothing.
std::optional<SavedWalletAccount> decodeAccount(const JSONValue& value) {
    if (value.kind() != JSONValue::Kind::object) return std::nullopt;
    const auto id = value["id"].string();
    const auto address = value["address"].string();
    const auto name = value["name"].string();
    if (!id || !address || !name) return std::nullopt;
    const auto uuid = parseUUIDText(*id);
    if (!uuid) return std::nullopt;
    SavedWalletAccount account{*uuid, std::string(*address), std::string(*name), std::nullopt};
    const JSONValue& watchOnly = value["watchOnly"];
    // A missing or null flag reads as unset, but one of another type fails the account, and
    // through decodeDocument() the whole list.
    if (!watchOnly.isNull()) {
        const auto flag = watchOnly.bool_();
        if (!flag) return std::nullopt;
        account.watchOnly = *flag;
    }
    return account;
}

// Gives nothing for text that does not parse or has the wrong shape. An empty accounts array is
// valid and gives an empty list, which load() treats differently from no stored list.
std::optional<std::vector<SavedWalletAccount>> decodeDocument(std::string_view text) {
    JSONValue document;
    try {
        document = JSONValue::parse(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (document.kind() != JSONValue::Kind::object) return std::nullopt;
    const JSONValue& version = document["version"];
    const JSONValue& accounts = document["accounts"];
    // Both kinds are settled here, before the array is walked and the integer is dereferenced
    // further down.
    if (version.kind() != JSONValue::Kind::integer || accounts.kind() != JSONValue::Kind::array) return std::nullopt;
    std::vector<SavedWalletAccount> out;
    for (const auto& element : accounts.array()) {
        auto account = decodeAccount(element);
        if (!account) return std::nullopt;  // one bad account makes the document unusable
        out.push_back(std::move(*account));
    }
    if (*version.int64() != 1) return std::nullopt;
    return out;
}

} // namespace

// For mainnet this is "wallet.accounts.v1.mainnet". Lists already stored are found by this exact
// text, so changing it would hide them.
std::string WalletAccountStore::accountsKey(NetworkEnvironment environment) {
    return "wallet.accounts.v1." + std::string(rawValue(environment));
}

std::string WalletAccountStore::forgottenKey(NetworkEnvironment environment) {
    return "wallet.accounts.forgotten.v1." + std::string(rawValue(environment));
}

std::string WalletAccountStore::selectedKey(NetworkEnvironment environment) {
    return "wallet.selected." + std::string(rawValue(environment));
}

// Counts user-visible characters, not bytes, so a cut never splits one. Each entry of ends is the
// byte offset just past a character: for a two-byte "é" followed by "ab" they are 2, 3 and 4, and
// a cut to 2 characters keeps the first 3 bytes. For a name that is not empty, characters must be
// at least 1.
std::string WalletAccountStore::cutName(std::string_view name, std::size_t characters) {
    const auto ends = graphemeClusterEnds(name);
    if (ends.size() <= characters) return std::string(name);
    return std::string(name.substr(0, ends[characters - 1]));
}

std::set<std::string, std::less<>> WalletAccountStore::forgotten(NetworkEnvironment environment) const {
    std::set<std::string, std::less<>> out;
    if (!preferences_) return out;
    const auto text = preferences_->string(forgottenKey(environment));
    if (!text) return out;
    try {
        const auto list = JSONValue::parse(*text);
        for (const auto& element : list.array()) {
            // An entry that is not a string is skipped and the others still count, unlike the
            // account list, where one bad account drops everything.
            if (const auto address = element.string()) out.emplace(*address);
        }
    } catch (const std::exception&) {
        return {};
    }
    return out;
}

std::optional<std::string> WalletAccountStore::selected(NetworkEnvironment environment) const {
    if (!preferences_) return std::nullopt;
    const auto text = preferences_->string(selectedKey(environment));
    if (!text) return std::nullopt;
    // Lowered on reading as well as in select(), so a value stored in mixed case still matches.
    // Validity is left to load().
    return asciiLowercased(*text);
}

std::vector<SavedWalletAccount> WalletAccountStore::load(NetworkEnvironment environment) const {
    const auto forgottenAddresses = forgotten(environment);
    if (!preferences_) return {};
    const auto stored = preferences_->string(accountsKey(environment));
    if (stored) {
        // The size is tested before parsing, so an oversized text costs no decoding work.
        if (stored->size() > kMaximumDocumentBytes) return {};
        const auto accounts = decodeDocument(*stored);
        if (!accounts) return {};
        std::vector<SavedWalletAccount> kept;
        for (const auto& account : *accounts) {
            // An account with an invalid address is dropped by itself; only faults in the
            // document's structure discard the whole list.
            if (!Address::isValid(account.address)) continue;
            const std::string address = asciiLowercased(account.address);
            if (forgottenAddresses.contains(address)) continue;
            bool repeated = false;
            // Compares lowered addresses, so two entries differing only in letter case count as
            // one wallet. The first keeps its place, id and name.
            for (const auto& earlier : kept) repeated = repeated || earlier.address == address;
            if (repeated) continue;
            kept.push_back({account.id, address, cutName(account.name), account.watchOnly});
        }
        // Returned even when nothing was kept: a stored list, however empty, rules out the
        // fallback to the selection below.
        return kept;
    }
    // Nothing stored yet: a lone selection from before the account list stands for one wallet.
    const auto selection = selected(environment);
    if (!selection || forgottenAddresses.contains(*selection) || !Address::isValid(*selection)) return {};
    // The account made here is not stored, so each call gives it a new random id until a list is
    // saved.
    return {SavedWalletAccount{randomUUID(), *selection, L10n::Common::wallet(), std::nullopt}};
}

// Uses preferences_ without testing it, so callers must have done so, as remember() and forget()
// do. The given set replaces the stored one entirely.
void WalletAccountStore::writeForgotten(const std::set<std::string, std::less<>>& addresses,
                                        NetworkEnvironment environment) {
    JSONValue::Array list;
    for (const auto& address : addresses) list.push_back(JSONValue(address));
    preferences_->setString(forgottenKey(environment), JSONValue(std::move(list)).write());
}

// Undoes forget() for one address so that load() stops filtering it out. It does not add an
// account to the list, and it does not restore a selection that forget() removed.
void WalletAccountStore::remember(std::string_view address, NetworkEnvironment environment) {
    if (!preferences_) return;
    auto addresses = forgotten(environment);
    if (const auto found = addresses.find(asciiLowercased(address)); found != addresses.end()) addresses.erase(found);
    writeForgotten(addresses, environment);
}

void WalletAccountStore::save(const std::vector<SavedWalletAccount>& accounts, NetworkEnvironment environment) {
    if (!preferences_) return;
    JSONValue::Array list;
    for (const auto& account : accounts) list.push_back(account.toJSON());
    const JSONValue document(JSONValue::Object{{"version", JSONValue(1)}, {"accounts", JSONValue(std::move(list))}});
    std::string text;
    // The text is finished before the preferences are touched, so when writing it throws, the list
    // stored earlier stays in place.
    try {
        text = document.write();
    } catch (const std::exception&) {
        return;  // nothing is written rather than half a document
    }
    preferences_->setString(accountsKey(environment), std::move(text));
}

// Leaves the saved account list as it is and relies on load() to hide the address. Its name and id
// therefore return after remember(), unless save() has replaced the list meanwhile.
void WalletAccountStore::forget(std::string_view address, NetworkEnvironment environment) {
    if (!preferences_) return;
    const std::string lowered = asciiLowercased(address);
    auto addresses = forgotten(environment);
    addresses.insert(lowered);
    writeForgotten(addresses, environment);
    // The selection is removed only when it is this very address; forgetting another wallet leaves
    // it alone.
    if (const auto current = selected(environment); current && *current == lowered) {
        preferences_->remove(selectedKey(environment));
    }
}

void WalletAccountStore::select(std::string_view address, NetworkEnvironment environment) {
    // An invalid address is ignored, which leaves the earlier selection standing. Whether the
    // address is in the account list is not checked.
    if (!preferences_ || !Address::isValid(address)) return;
    preferences_->setString(selectedKey(environment), asciiLowercased(address));
}

} // namespace veltrane
