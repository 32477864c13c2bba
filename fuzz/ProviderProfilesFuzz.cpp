// The stored provider-profile document, as the settings hand it back (a damaged or hand-edited
// settings file included). It is refused only with the store's documented errors, and a document that
// loads saves again and loads back as the same snapshot.

#include "VeltraneCore/marketdata/MarketDataProfileStore.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "fuzz/FuzzSupport.h"

#include <memory>
#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    const ProviderL4Domains domains{".main.l4provider.test", ".trial.l4provider.test"};
    auto settings = std::make_shared<InMemorySettingsStore>();
    settings->setString(MarketDataProfileStore::kSettingsKey, std::string(fuzz::text(data, size)));
    MarketDataProfileStore store(settings, domains);
    std::optional<MarketDataProfileStore::Snapshot> loaded;
    fuzz::refusedOnlyByDocumentedErrors([&] { loaded = store.load(); });
    if (!loaded) return 0;
    fuzz::check(loaded->profiles.size() <= MarketDataProfileStore::kMaximumProfiles, "too many profiles loaded");
    store.save(*loaded);
    fuzz::check(store.load() == *loaded, "a loaded snapshot does not save and load back equal");
    return 0;
}
