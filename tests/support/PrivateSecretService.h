#pragma once

// A real Secret Service for tests: a private D-Bus session bus and a throwaway gnome-keyring on it,
// started as child processes of the test with every folder they use (home, data, config, runtime) in a
// temporary directory, the default keyring created and unlocked with a throwaway password. Nothing of
// the user's own session is touched.
//
// There is one per test process, started on first use and ended with the process: from then on it is
// the process's session bus (DBUS_SESSION_BUS_ADDRESS), so the code under test finds it as it finds the
// user's. (GLib keeps one connection to the session bus per process, so the bus itself must outlive
// every test.) Each test resets it to a fresh, empty, unlocked keyring first.
//
// Starting never throws: when a child cannot start, `reset()` is false and `failure()` says why, so a
// test fails saying so:
//
//     auto& keyring = test::PrivateSecretService::shared();
//     ASSERT_TRUE(keyring.reset()) << keyring.failure();

#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>

namespace veltrane::test {

// Counts the encrypted sessions that clients open with the Secret Service on a bus (its OpenSession
// calls: each one a key exchange), as a bus monitor sees them.
class SecretSessionCounter {
public:
    // Starts monitoring the bus at that address; `started()` is false when the bus refused.
    explicit SecretSessionCounter(const std::string& busAddress);
    ~SecretSessionCounter();
    SecretSessionCounter(const SecretSessionCounter&) = delete;
    SecretSessionCounter& operator=(const SecretSessionCounter&) = delete;

    bool started() const noexcept;
    // The sessions opened since the start, counted once the monitor has seen everything sent on the bus
    // before this call (a marker sent now has reached it, within a bound); -1 when it cannot tell.
    int opened();

    struct State;

private:
    std::string address_;
    std::unique_ptr<State> state_;
};

class PrivateSecretService {
public:
    static PrivateSecretService& shared();

    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;

    // A new keyring daemon with an empty default keyring, unlocked (also after a lock or a stop).
    // False when the bus or the keyring could not start.
    bool reset();

    // Why the bus or the keyring did not start ("" when they did).
    const std::string& failure() const noexcept { return failure_; }

    // The private bus's address, for a child process's DBUS_SESSION_BUS_ADDRESS.
    const std::string& busAddress() const noexcept { return address_; }
    const std::filesystem::path& directory() const noexcept { return directory_; }

    // Locks the default keyring, as a desktop does when the screen locks; unlocking it again would
    // need the user. False when the service refused.
    bool lockDefaultKeyring();

    // Stops the keyring daemon, leaving the bus without a Secret Service.
    void stopKeyring();
    // Freezes the keyring daemon (SIGSTOP): it keeps its name on the bus and answers nothing, as a hung
    // keyring does; resumeKeyring() lets it go on (SIGCONT). False when there is no keyring daemon.
    bool pauseKeyring();
    bool resumeKeyring();

    // How many items (locked or not) carry these two attributes; -1 when the service did not answer.
    int itemCount(const std::string& service, const std::string& account);

private:
    PrivateSecretService();
    ~PrivateSecretService();

    void startBus();
    void startKeyring();

    std::string failure_;
    std::filesystem::path directory_;
    std::string address_;
    pid_t bus_ = -1;
    pid_t keyring_ = -1;
};

} // namespace veltrane::test
