// The saved wallet accounts and the forgotten list as the settings hand them back (a damaged or
// hand-edited settings file included). Reading never throws and keeps only clean accounts, and a list
// that loads saves and loads back the same.

#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/wallet/WalletAccountStore.h"
#include "fuzz/FuzzSupport.h"

#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    const auto net = NetworkEnvironment::mainnet;
    const std::string text(fuzz::text(data, size));
    auto settings = std::make_shared<InMemorySettingsStore>();
    settings->setString(WalletAccountStore::accountsKey(net), text);
    settings->setString(WalletAccountStore::forgottenKey(net), text);
    WalletAccountStore store(settings);
    const auto loaded = store.load(net);
    for (const auto& account : loaded) {
        fuzz::check(Address::isValid(account.address), "a loaded account has a malformed address");
        fuzz::check(account.address == asciiLowercased(account.address), "a loaded address is not lower case");
    }
    settings->remove(WalletAccountStore::forgottenKey(net));
    store.save(loaded, net);
    fuzz::check(store.load(net) == loaded, "a loaded list does not save and load back equal");
    return 0;
}
