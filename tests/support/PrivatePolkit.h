#pragma once

// Debian's own polkit daemon on a private system bus, for tests of device-owner authentication against
// the real authority rather than a stand-in.
//
// The test starts a dbus-daemon of its own (listening only in a temporary folder) and /usr/lib/polkit-1/
// polkitd on it, in a private mount namespace in which the test's own folders are bound over polkit's
// rule folders (/etc/polkit-1/rules.d, /usr/share/polkit-1/rules.d) and its action folder
// (/usr/share/polkit-1/actions). So polkitd knows exactly the application's action (the file
// resources/xyz.veltrane.veltranex.policy, or nothing when the test wants it unregistered) and one rule
// that answers for it as the test says; the machine's own polkit configuration is never touched, and the
// namespace ends with the daemon. As root that is `unshare -m`; as another user `unshare --map-auto
// --map-root-user -m` (which needs subordinate ids: the uidmap package and an entry in /etc/subuid).
//
// polkit authorises root for every registered action without reading any rule. So, when the test
// program runs as root (as CI does) and the caller is to be answered by the rule, the harness runs the
// running test once more in a child process (tests/support/ChildProcess.h) that becomes the ordinary
// user "nobody" before its body talks to polkit; the parent only checks how the child ended. A body
// written for this harness therefore reads:
//
//     test::PrivatePolkit polkit({.answer = test::PrivatePolkit::Answer::refuse});
//     ASSERT_TRUE(polkit.ready()) << polkit.failure();
//     if (polkit.ranInChild()) return;  // as root: the body below ran in the child, as "nobody"
//     auto bus = QDBusConnection::connectToBus(QString::fromStdString(polkit.busAddress()), "polkit-test");
//     PolkitDeviceAuthenticator authenticator(bus);
//     ... evaluate, expect the refusal ...
//
// Everything the body does before the harness is made runs in both processes; everything after it runs
// in the child only (as "nobody", with HOME set to a fresh folder of its own and XDG_RUNTIME_DIR unset:
// start other private services, such as PrivateSecretService, after the harness). When nobody cannot
// enter the source tree's tests/ folder (a clone in root's 0700 home), the child reads a copy of its
// fixtures and browser driver in a temporary folder instead (testsFolder() names it), or the test
// fails at once saying why. A body that does not
// mind root's blanket grant (say, a test that only needs a registered action granted) passes
// `.ordinaryCaller = false` and runs in the test process itself.
//
// Starting never throws: when something cannot start, ready() is false and failure() says why.

#include <filesystem>
#include <string>
#include <sys/types.h>

#include "tests/support/ChildProcess.h"

namespace veltrane::test {

class PrivatePolkit {
public:
    // What the rule answers for the application's action.
    enum class Answer {
        grant,     // polkit.Result.YES
        refuse,    // polkit.Result.NO
        askOwner,  // polkit.Result.AUTH_SELF: a password through an authentication agent, of which the
                   // private bus has none, so polkit answers with a challenge nobody can take
    };

    struct Options {
        Answer answer = Answer::grant;
        // False: polkitd is given no action file, so the application's action is not registered.
        bool actionInstalled = true;
        // True: as root, the body runs in a child as "nobody" (see above).
        bool ordinaryCaller = true;
    };

    // The action the application ships.
    static constexpr const char* kActionID = "xyz.veltrane.veltranex.unlock-trading";

    explicit PrivatePolkit(Options options);
    PrivatePolkit() : PrivatePolkit(Options{}) {}
    ~PrivatePolkit();

    PrivatePolkit(const PrivatePolkit&) = delete;
    PrivatePolkit& operator=(const PrivatePolkit&) = delete;

    // The bus and polkitd run and polkitd owns its name there (in the child: the parent's do).
    bool ready() const noexcept { return failure_.empty(); }
    const std::string& failure() const noexcept { return failure_; }

    // In the parent of a child run: the body has run in the child and its outcome was checked here
    // (a failed child fails the test with its output). The body returns at once.
    bool ranInChild() const noexcept { return ranInChild_; }
    // That child's run (only meaningful when ranInChild()).
    const ChildRun& childRun() const noexcept { return childRun_; }

    // The private system bus's address, for QDBusConnection::connectToBus or DBUS_SYSTEM_BUS_ADDRESS.
    const std::string& busAddress() const noexcept { return address_; }

    // polkitd's own output so far (what it loaded, why it stopped), for a failing test's message.
    std::string daemonLog() const;

private:
    void start(const Options& options);
    void startBus();
    void startDaemon(const Options& options);
    bool daemonOwnsName();
    void becomeOrdinaryUser();
    // The tests/ folder as nobody can read it: the tree's own, or a copy made here; empty (with
    // failure_ set) when neither is possible.
    std::string testsFolderForOrdinaryUser();

    std::string failure_;
    std::filesystem::path directory_;
    std::filesystem::path testsCopy_;
    std::string address_;
    pid_t bus_ = -1;
    pid_t daemon_ = -1;
    bool ranInChild_ = false;
    ChildRun childRun_;
};

} // namespace veltrane::test
