/*
 * Turns account texts, namespaces and peer metadata into checked values, and writes namespaces and
 * metadata back as JSON. Reading is strict about the shape of the namespace map, where one bad
 * entry fails the whole read, and lenient about single texts and accounts, which are dropped while
 * the rest is kept. Account texts pass through `readTexts` and then `WalletConnectAccount::parse`,
 * so the limits of both apply. The functions share no state.
 */
#include "VeltraneCore/walletconnect/WalletConnectSession.h"

#include <algorithm>

#include "VeltraneCore/support/OutsideText.h"

namespace veltrane {

namespace {

bool isPartCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool isPart(std::string_view part) {
    return !part.empty() && part.size() <= 128 && std::all_of(part.begin(), part.end(), isPartCharacter);
}

JSONValue textArray(const auto& texts) {
    JSONValue::Array array;
    for (const auto& text : texts) array.emplace_back(text);
    return JSONValue(std::move(array));
}

// Method, event and chain names: short protocol words, never shown beyond a bound.
std::vector<std::string> readTexts(const JSONValue& value) {
    std::vector<std::string> texts;
    for (const auto& item : value.array()) {
        if (const auto text = item.string(); text && !text->empty() && text->size() <= 128) texts.emplace_back(*text);
    }
    return texts;
}

} // namespace

std::optional<WalletConnectAccount> WalletConnectAccount::parse(std::string_view text) {
    const auto first = text.find(':');
    if (first == std::string_view::npos) return std::nullopt;
    const auto second = text.find(':', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    // For "eip155:1:0xab" the colons are at 6 and 8, giving "eip155", "1" and "0xab". The last
    // part takes everything after the second colon, so a fourth part leaves a colon in the address
    // and `isPart` refuses it.
    WalletConnectAccount account{std::string(text.substr(0, first)), std::string(text.substr(first + 1, second - first - 1)),
                                 std::string(text.substr(second + 1))};
    if (!isPart(account.namespace_) || !isPart(account.reference) || !isPart(account.address)) return std::nullopt;
    return account;
}

std::vector<WalletConnectAccount> WalletConnectSession::accounts() const {
    std::vector<WalletConnectAccount> all;
    for (const auto& [key, space] : namespaces) all.insert(all.end(), space.accounts.begin(), space.accounts.end());
    return all;
}

namespace WalletConnectJSON {

JSONValue namespaces(const WalletConnectNamespaces& namespaces) {
    JSONValue::Object object;
    for (const auto& [key, space] : namespaces) {
        JSONValue::Object members;
        // Accounts and chains are left out when empty, while events and methods are written even
        // as empty arrays.
        if (!space.accounts.empty()) {
            JSONValue::Array accounts;
            for (const auto& account : space.accounts) accounts.emplace_back(account.text());
            members.emplace_back("accounts", JSONValue(std::move(accounts)));
        }
        if (!space.chains.empty()) members.emplace_back("chains", textArray(space.chains));
        members.emplace_back("events", textArray(space.events));
        members.emplace_back("methods", textArray(space.methods));
        object.emplace_back(key, JSONValue(std::move(members)));
    }
    return JSONValue(std::move(object));
}

std::optional<WalletConnectNamespaces> readNamespaces(const JSONValue& value) {
    if (value.kind() != JSONValue::Kind::object) return std::nullopt;
    WalletConnectNamespaces namespaces;
    for (const auto& [key, member] : value.object()) {
        // Keys follow the same rule as account parts. One bad key or non-object member rejects the
        // map, not just that entry.
        if (!isPart(key) || member.kind() != JSONValue::Kind::object) return std::nullopt;
        WalletConnectNamespace space;
        space.chains = readTexts(member["chains"]);
        // `parse` alone takes up to 128 characters for each part, but `readTexts` has already
        // dropped any account text longer than 128 in total.
        for (const auto& text : readTexts(member["accounts"])) {
            if (auto account = WalletConnectAccount::parse(text)) space.accounts.push_back(std::move(*account));
        }
        for (auto& method : readTexts(member["methods"])) space.methods.insert(std::move(method));
        for (auto& event : readTexts(member["events"])) space.events.insert(std::move(event));
        // `emplace` does not overwrite, so if a key came twice the first entry would stay.
        namespaces.emplace(key, std::move(space));
    }
    return namespaces;
}

JSONValue metadata(const WalletConnectPeerMetadata& metadata) {
    return JSONValue(JSONValue::Object{{"description", JSONValue(metadata.description)},
                                       {"icons", textArray(metadata.icons)},
                                       {"name", JSONValue(metadata.name)},
                                       {"url", JSONValue(metadata.url)}});
}

// Has no failure result: a missing or non-text member is read as an empty text.
WalletConnectPeerMetadata readMetadata(const JSONValue& value) {
    WalletConnectPeerMetadata metadata;
    metadata.name = OutsideText::name(value["name"].string().value_or(""));
    metadata.description = OutsideText::message(value["description"].string().value_or(""));
    metadata.url = OutsideText::message(value["url"].string().value_or(""));
    for (const auto& icon : value["icons"].array()) {
        // The limit counts icons that were kept; entries that are not texts are skipped without
        // using up a place.
        if (metadata.icons.size() == 4) break;
        if (const auto text = icon.string()) metadata.icons.push_back(OutsideText::message(*text));
    }
    return metadata;
}

} // namespace WalletConnectJSON

} // namespace veltrane
