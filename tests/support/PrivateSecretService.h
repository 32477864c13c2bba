#pragma once

// A real Secret Service for tests: a private D-Bus session bus and a throwaway gnome-keyring on it,
// started as child processes of the test with every folder they use (home, data, config, runtime) in a
// temporary directory, the default keyring created and unlocked with a throwaway password. Nothing of
// the user's own session is touched. The children end with the object (and with the test process).
//
// Starting never throws: when either child cannot start, `ready()` is false and `failure()` says why,
// so a test fails saying so:
//
//     test::PrivateSecretService keyring;
//     ASSERT_TRUE(keyring.ready()) << keyring.failure();

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace veltrane::test {

class PrivateSecretService {
public:
    PrivateSecretService();
    ~PrivateSecretService();
    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;

    bool ready() const noexcept { return failure_.empty(); }
    // Why the bus or the keyring did not start ("" when ready).
    const std::string& failure() const noexcept { return failure_; }

    // The private bus's address, for a store's options or a child's DBUS_SESSION_BUS_ADDRESS.
    const std::string& busAddress() const noexcept { return address_; }
    const std::filesystem::path& directory() const noexcept { return directory_; }

    // Locks the default keyring, as a desktop does when the screen locks; unlocking it again would
    // need the user. False when the service refused.
    bool lockDefaultKeyring();

    // Stops the keyring daemon, leaving the bus without a Secret Service.
    void stopKeyring();

private:
    void start();

    std::string failure_;
    std::filesystem::path directory_;
    std::string address_;
    pid_t bus_ = -1;
    pid_t keyring_ = -1;
};

} // namespace veltrane::test
