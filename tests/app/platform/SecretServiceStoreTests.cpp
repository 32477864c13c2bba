// The secret store on a real Secret Service (a private bus with a throwaway gnome-keyring): items by
// service and account, binary values, replacement, deletion, every way of being unavailable without
// waiting for the user, and which calls exchange keys (a bus monitor counts the encrypted sessions).

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VeltraneApp/platform/NativeKeychainAccess.h"
#include "VeltraneApp/platform/SecretServiceStore.h"
#include "tests/support/PrivateSecretService.h"
#include "tests/support/ScopedEnvironment.h"

namespace veltrane {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::optional<SecretStoreError::Case> refusal(const std::function<void()>& call) {
    try {
        call();
    } catch (const SecretStoreError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

using test::ScopedVariable;

TEST(SecretServiceStore, KeepsOneItemPerServiceAndAccount) {
    auto& keyring = test::PrivateSecretService::shared();
    ASSERT_TRUE(keyring.reset()) << keyring.failure();
    SecretServiceStore store;
    EXPECT_EQ(store.read("service.one", "account"), std::nullopt);
    store.write("service.one", "account", bytes("first"), "Test item");
    store.write("service.one", "account", bytes("second"), "Test item");
    store.write("service.one", "other", bytes("other"), "Test item");
    store.write("service.two", "account", bytes("elsewhere"), "Test item");
    EXPECT_EQ(keyring.itemCount("service.one", "account"), 1);
    EXPECT_EQ(store.read("service.one", "account")->text(), "second");
    EXPECT_EQ(store.read("service.one", "other")->text(), "other");
    EXPECT_EQ(store.read("service.two", "account")->text(), "elsewhere");
    store.remove("service.one", "account");
    store.remove("service.one", "account");
    EXPECT_EQ(keyring.itemCount("service.one", "account"), 0);
    EXPECT_EQ(store.read("service.one", "account"), std::nullopt);
    EXPECT_EQ(store.read("service.one", "other")->text(), "other");
}

TEST(SecretServiceStore, ValuesAreBytesNotText) {
    auto& keyring = test::PrivateSecretService::shared();
    ASSERT_TRUE(keyring.reset()) << keyring.failure();
    SecretServiceStore store;
    const std::vector<std::uint8_t> value{0x00, 0xff, 0xc3, 0x28, 0x0a, 0x20};
    store.write("service", "binary", value, "Test item");
    const auto read = store.read("service", "binary");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(std::vector<std::uint8_t>(read->bytes().begin(), read->bytes().end()), value);
}

TEST(SecretServiceStore, ALockedKeyringIsUnavailableWithoutAPrompt) {
    auto& keyring = test::PrivateSecretService::shared();
    ASSERT_TRUE(keyring.reset()) << keyring.failure();
    SecretServiceStore store;
    store.write("service", "account", bytes("secret"), "Test item");
    ASSERT_TRUE(keyring.lockDefaultKeyring());
    EXPECT_EQ(refusal([&] { store.read("service", "account"); }), SecretStoreError::Case::unavailable);
    EXPECT_EQ(refusal([&] { store.write("service", "account", bytes("new"), "Test item"); }),
              SecretStoreError::Case::unavailable);
    // Finding items needs no unlocking: a locked item is there, and the service still answers.
    EXPECT_TRUE(store.contains("service", "account"));
    EXPECT_EQ(NativeKeychainAccess::group(), std::string(NativeKeychainAccess::groupName()));
}

TEST(SecretServiceStore, OnlyReadsAndWritesExchangeKeys) {
    // What the application asks on its main thread as it starts (whether a Secret Service answers, and
    // whether a remembered item is there) opens no encrypted session, so it waits for no key exchange;
    // the reads and writes, made off the main thread, open one each.
    auto& keyring = test::PrivateSecretService::shared();
    ASSERT_TRUE(keyring.reset()) << keyring.failure();
    test::SecretSessionCounter sessions(keyring.busAddress());
    ASSERT_TRUE(sessions.started());
    SecretServiceStore store;
    EXPECT_EQ(NativeKeychainAccess::group(), std::string(NativeKeychainAccess::groupName()));
    EXPECT_FALSE(store.contains("service", "account"));
    store.remove("service", "account");
    EXPECT_EQ(sessions.opened(), 0);
    store.write("service", "account", bytes("secret"), "Test item");
    EXPECT_EQ(sessions.opened(), 1);
    EXPECT_EQ(store.read("service", "account")->text(), "secret");
    EXPECT_EQ(sessions.opened(), 2);
    EXPECT_TRUE(store.contains("service", "account"));
    store.remove("service", "account");
    EXPECT_EQ(keyring.itemCount("service", "account"), 0);
    EXPECT_EQ(sessions.opened(), 2);
}

TEST(SecretServiceStore, NoBusOrNoServiceIsUnavailable) {
    {
        // No session bus in the environment and no bus socket in the runtime folder: nothing is
        // launched, the store is unavailable.
        const auto empty = std::filesystem::temp_directory_path() / "vt-no-bus";
        std::filesystem::create_directories(empty);
        const ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
        const ScopedVariable runtime("XDG_RUNTIME_DIR", empty.c_str());
        SecretServiceStore store;
        EXPECT_EQ(refusal([&] { store.read("service", "account"); }), SecretStoreError::Case::unavailable);
        EXPECT_EQ(refusal([&] { store.remove("service", "account"); }), SecretStoreError::Case::unavailable);
    }
    {
        // A bus without a Secret Service (and none it could start).
        auto& keyring = test::PrivateSecretService::shared();
        ASSERT_TRUE(keyring.reset()) << keyring.failure();
        keyring.stopKeyring();
        SecretServiceStore store;
        EXPECT_EQ(refusal([&] { store.write("service", "account", bytes("x"), "Test item"); }),
                  SecretStoreError::Case::unavailable);
        EXPECT_EQ(refusal([&] { store.read("service", "account"); }), SecretStoreError::Case::unavailable);
    }
}

} // namespace
} // namespace veltrane
