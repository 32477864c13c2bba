#include "VeltraneApp/platform/NativeKeychainAccess.h"

#include "VeltraneApp/platform/SecretServiceStore.h"

#include <cstdlib>

namespace veltrane {

std::string_view NativeKeychainAccess::groupName() { return SecretServiceStore::kSchemaName; }

std::optional<std::string> NativeKeychainAccess::group() {
    try {
        // A search for an item nobody writes: it answers without unlocking or prompting, and fails
        // promptly as unavailable without a bus, without a service or past the time limit. It moves no
        // secret, so it opens no encrypted session and exchanges no keys.
        SecretServiceStore store(SecretServiceStore::Options{kTimeLimit});
        (void)store.contains("xyz.veltrane.veltranex.keychain-check", "group");
        return std::string(groupName());
    } catch (const SecretStoreError& error) {
        // An error the service itself raised still shows that it answers.
        if (error.errorCase() == SecretStoreError::Case::failed) return std::string(groupName());
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::string> NativeKeychainAccess::groupWithoutAsking() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0') return std::nullopt;
    return std::string(groupName());
}

} // namespace veltrane
