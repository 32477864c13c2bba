#pragma once

// The user's provider profiles of both networks and the selected profile per network, kept as one JSON
// document in the settings under "marketDataProfiles.v1". Tokens are never part of it (they live in the
// secret store, keyed by the profile). The store keeps no copy: every load reads the settings, every
// save replaces the document; a document that fails to load is left as it is until a save replaces it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "VeltraneCore/l4/ProviderL4Configuration.h"
#include "VeltraneCore/marketdata/MarketDataProfile.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/SettingsStore.h"

namespace veltrane {

class MarketDataProfileStore;

// What the settings service and the probe hold of the store.
class MarketDataProfileStoring {
public:
    struct Snapshot {
        // Every saved profile of both networks, in the order they were added.
        std::vector<MarketDataProfile> profiles;
        // The selected profile per network; a network without an entry uses the built-in feed.
        std::map<NetworkEnvironment, boost::uuids::uuid> selected;

        // At most 32 profiles (capacityExceeded), unique ids and every selection naming a profile of
        // its own network (invalidStore), tested in that order. Throws MarketDataProfileError.
        void validate() const;

        // The selected profile of the network: the first profile with the selected id and that network.
        std::optional<MarketDataProfile> profile(NetworkEnvironment environment) const;

        // {"profiles": [...], "selected": [network, id, network, id, ...]} (pairs in no fixed order).
        JSONValue toJSON() const;
        // "selected" of odd length, or a pair that is not a network and a UUID text, is a JSONError; for
        // a network named twice the later pair wins. Profiles read as MarketDataProfile::fromJSON.
        static Snapshot fromJSON(const JSONValue& value, const ProviderL4Domains& domains);

        bool operator==(const Snapshot&) const = default;
    };

    virtual ~MarketDataProfileStoring() = default;

    // The stored snapshot; the empty snapshot when nothing is stored. Throws MarketDataProfileError, the
    // JSON reading error of a damaged document, or the configuration error of a stored endpoint.
    virtual Snapshot load() const = 0;
    // Validates and replaces the stored snapshot; writes nothing when it throws MarketDataProfileError.
    virtual void save(const Snapshot& snapshot) = 0;
};

class MarketDataProfileStore final : public MarketDataProfileStoring {
public:
    using Snapshot = MarketDataProfileStoring::Snapshot;

    static constexpr std::string_view kSettingsKey = "marketDataProfiles.v1";
    static constexpr std::int64_t kVersion = 1;
    static constexpr std::size_t kMaximumProfiles = 32;
    static constexpr std::size_t kMaximumDocumentBytes = 65'536;

    // The settings of the provider's domains per network (a dot and the domain every endpoint host of
    // that network must end with), and the domains used while they are not set.
    static constexpr std::string_view kMainnetDomainKey = "marketDataProvider.mainnetDomain";
    static constexpr std::string_view kTestnetDomainKey = "marketDataProvider.testnetDomain";
    static constexpr std::string_view kDefaultMainnetDomain = ".veltrane-mainnet.quiknode.pro";
    static constexpr std::string_view kDefaultTestnetDomain = ".veltrane-testnet.quiknode.pro";

    // The provider's domains as the settings give them.
    static ProviderL4Domains domains(const SettingsStore& preferences);

    // Reads and writes `preferences`; stored endpoints are validated against `domains`.
    MarketDataProfileStore(std::shared_ptr<SettingsStore> preferences, ProviderL4Domains domains);

    const std::shared_ptr<SettingsStore>& preferences() const noexcept { return preferences_; }

    // A document longer than 65,536 bytes is refused (capacityExceeded) before it is read. The whole
    // snapshot is read before the document's own version is checked (unsupportedVersion), then
    // validated.
    Snapshot load() const override;
    // Validates, encodes {"version": 1, "snapshot": ...} and stores it durably; an encoding longer than
    // 65,536 bytes is refused (capacityExceeded) and nothing is written, and a write the settings could
    // not keep is notSaved (the settings hold the earlier document again).
    void save(const Snapshot& snapshot) override;

private:
    std::shared_ptr<SettingsStore> preferences_;
    ProviderL4Domains domains_;
};

} // namespace veltrane
