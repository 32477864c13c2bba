/*
 * The profile list and the selected profile of each network are kept as one JSON document under a
 * single settings key. Loading goes from size check to parsing, reading the snapshot, checking the
 * version and validating; saving validates, serialises, checks the size and then writes durably.
 * No snapshot is cached, so each load reads the settings again, and each save replaces the whole
 * document, including profiles the caller left out.
 */
#include "VeltraneCore/marketdata/MarketDataProfileStore.h"

#include <set>
#include <string>
#include <utility>

#include "VeltraneCore/marketdata/MarketDataSource.h"
#include "VeltraneCore/support/JSONFields.h"

namespace veltrane {

namespace {

MarketDataProfileError profileError(MarketDataProfileError::Case c) { return MarketDataProfileError(c); }

} // namespace

void MarketDataProfileStoring::Snapshot::validate() const {
    if (profiles.size() > MarketDataProfileStore::kMaximumProfiles) {
        throw profileError(MarketDataProfileError::Case::capacityExceeded);
    }
    // Ids must be unique because a selection refers to its profile by id; insert reports false in
    // second when the id is already there.
    std::set<boost::uuids::uuid> ids;
    for (const MarketDataProfile& profile : profiles) {
        if (!ids.insert(profile.id).second) {
            throw profileError(MarketDataProfileError::Case::invalidStore);
        }
    }
    // Both id and network must match: a testnet selection naming a mainnet profile is refused. A
    // network without a selection is valid, and so is an empty snapshot.
    for (const auto& [environment, id] : selected) {
        bool found = false;
        for (const MarketDataProfile& profile : profiles) {
            found = found || (profile.id == id && profile.configuration.environment() == environment);
        }
        if (!found) {
            throw profileError(MarketDataProfileError::Case::invalidStore);
        }
    }
}

std::optional<MarketDataProfile> MarketDataProfileStoring::Snapshot::profile(NetworkEnvironment environment) const {
    const auto selection = selected.find(environment);
    if (selection == selected.end()) {
        return std::nullopt;
    }
    for (const MarketDataProfile& profile : profiles) {
        if (profile.id == selection->second && profile.configuration.environment() == environment) {
            return profile;
        }
    }
    // Reached only when the snapshot was not validated, since validate refuses a selection without
    // a matching profile.
    return std::nullopt;
}

JSONValue MarketDataProfileStoring::Snapshot::toJSON() const {
    JSONValue::Array list;
    list.reserve(profiles.size());
    for (const MarketDataProfile& profile : profiles) {
        list.push_back(profile.toJSON());
    }
    JSONValue::Array pairs;
    // The selection is written as a flat array that alternates network and id, so two selected
    // networks give four elements. fromJSON relies on this order.
    for (const auto& [environment, id] : selected) {
        pairs.push_back(veltrane::toJSON(environment));
        pairs.push_back(uuidJSON(id));
    }
    return JSONValue(JSONValue::Object{{"profiles", JSONValue(std::move(list))}, {"selected", JSONValue(std::move(pairs))}});
}

MarketDataProfileStoring::Snapshot MarketDataProfileStoring::Snapshot::fromJSON(const JSONValue& value,
                                                                               const ProviderL4Domains& domains) {
    json::requireObject(value, "the provider profiles");
    const JSONValue& list = json::requireMember(value, "profiles");
    if (list.kind() != JSONValue::Kind::array) {
        throw JSONError::typeMismatch("an array for \"profiles\"", list);
    }
    // Only the shape is checked while reading; duplicate ids, the number of profiles and dangling
    // selections are left to validate. One unreadable profile fails the whole snapshot, so a
    // partial list is not returned.
    Snapshot snapshot;
    for (const JSONValue& element : list.array()) {
        snapshot.profiles.push_back(MarketDataProfile::fromJSON(element, domains));
    }
    const JSONValue& pairs = json::requireMember(value, "selected");
    if (pairs.kind() != JSONValue::Kind::array) {
        throw JSONError::typeMismatch("an array for \"selected\"", pairs);
    }
    const auto elements = pairs.array();
    // An even length is what keeps elements[i + 1] inside the array in the loop below.
    if (elements.size() % 2 != 0) {
        throw JSONError::dataCorrupted("The profile selection does not pair each network with a profile");
    }
    for (std::size_t i = 0; i < elements.size(); i += 2) {
        const NetworkEnvironment environment = elements[i].decode<NetworkEnvironment>();
        // If a network appears twice, the later pair replaces the earlier one and no error is
        // raised.
        snapshot.selected.insert_or_assign(environment, uuidFromJSON(elements[i + 1], "selected profile"));
    }
    return snapshot;
}

ProviderL4Domains MarketDataProfileStore::domains(const SettingsStore& preferences) {
    // The defaults apply separately, so one network can use a stored domain while the other uses
    // its default. The settings are read at the time of this call; a store built from the result
    // keeps those domains even if the settings change later.
    return ProviderL4Domains{preferences.string(kMainnetDomainKey).value_or(std::string(kDefaultMainnetDomain)),
                             preferences.string(kTestnetDomainKey).value_or(std::string(kDefaultTestnetDomain))};
}

MarketDataProfileStore::MarketDataProfileStore(std::shared_ptr<SettingsStore> preferences, ProviderL4Domains domains)
    : preferences_(std::move(preferences)), domains_(std::move(domains)) {}

MarketDataProfileStore::Snapshot MarketDataProfileStore::load() const {
    // A missing document is the normal state before the first save and gives an empty snapshot,
    // not an error.
    const std::optional<std::string> document = preferences_->string(kSettingsKey);
    if (!document) {
        return Snapshot{};
    }
    // Checked before parsing, so an oversized document costs no parsing work. A document of
    // exactly the maximum size is still accepted.
    if (document->size() > kMaximumDocumentBytes) {
        throw profileError(MarketDataProfileError::Case::capacityExceeded);
    }
    const JSONValue record = JSONValue::parse(*document);
    json::requireObject(record, "the provider profile document");
    // The whole snapshot is read before the document's own version is looked at.
    const std::int64_t version = json::requireInt64(record, "version");
    // Because of this order, a document with another version whose snapshot also cannot be read
    // fails with the snapshot's error, not with unsupportedVersion.
    Snapshot snapshot = Snapshot::fromJSON(json::requireMember(record, "snapshot"), domains_);
    if (version != kVersion) {
        throw profileError(MarketDataProfileError::Case::unsupportedVersion);
    }
    snapshot.validate();
    return snapshot;
}

void MarketDataProfileStore::save(const Snapshot& snapshot) {
    // Validation and the size check both come before the write, so a snapshot that is refused
    // leaves the stored document untouched.
    snapshot.validate();
    std::string document =
        JSONValue(JSONValue::Object{{"version", JSONValue(kVersion)}, {"snapshot", snapshot.toJSON()}}).write();
    // The limit applies to the finished text, in bytes, and matches the one in load, so a document
    // too large to be loaded again is not written.
    if (document.size() > kMaximumDocumentBytes) {
        throw profileError(MarketDataProfileError::Case::capacityExceeded);
    }
    // Said to the caller when the disk refuses it: a profile that only memory holds would be gone at the
    // next start, and its token with it.
    if (!preferences_->setStringDurably(kSettingsKey, std::move(document))) {
        throw profileError(MarketDataProfileError::Case::notSaved);
    }
}

} // namespace veltrane
