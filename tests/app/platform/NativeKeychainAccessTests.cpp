// The application's secret-store group follows the Secret Service on the session bus, read anew each
// time: a real gnome-keyring on a private bus, stopped and started again, and no bus at all.

#include "VeltraneApp/platform/NativeKeychainAccess.h"
#include "tests/support/PrivateSecretService.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace veltrane {
using test::ScopedVariable;

TEST(NativeKeychainAccess, FollowsTheSecretServiceOnEveryRead) {
    auto& keyring = test::PrivateSecretService::shared();
    ASSERT_TRUE(keyring.reset()) << keyring.failure();
    const std::string group(NativeKeychainAccess::groupName());
    EXPECT_EQ(NativeKeychainAccess::group(), group);
    keyring.stopKeyring();
    EXPECT_EQ(NativeKeychainAccess::group(), std::nullopt);
    ASSERT_TRUE(keyring.reset()) << keyring.failure();  // a keyring started later
    EXPECT_EQ(NativeKeychainAccess::group(), group);
}

TEST(NativeKeychainAccess, NoSessionBusMeansNoGroup) {
    const auto empty = std::filesystem::temp_directory_path() / "vt-no-bus-keychain";
    std::filesystem::create_directories(empty);
    const ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    const ScopedVariable runtime("XDG_RUNTIME_DIR", empty.c_str());
    EXPECT_EQ(NativeKeychainAccess::group(), std::nullopt);
}

} // namespace veltrane
