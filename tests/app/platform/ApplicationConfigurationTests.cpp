// The application's configuration files: which files are read in which order, which value wins, what
// a damaged file or a wrong member does, and the one sentence that says what to set when WalletConnect
// cannot be used.

#include "VeltraneApp/platform/ApplicationConfiguration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "VeltraneApp/wallet/WalletConnectSetup.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/support/ScopedEnvironment.h"

namespace veltrane {
namespace {

namespace fs = std::filesystem;

// Two different identifiers of 32 hexadecimal digits, so the one that comes out of a read tells
// which source supplied it.
const std::string kIDA = "0123456789abcdef0123456789abcdef";
const std::string kIDB = "fedcba9876543210fedcba9876543210";

// A scratch directory that lives as long as the object. The random UUID in its name keeps tests
// that run at the same time out of each other's files.
class Folders {
public:
    Folders() : root(fs::temp_directory_path() / ("vt-configuration-" + uuidText(randomUUID()))) {
        fs::create_directories(root);
    }
    ~Folders() {
        // The overload taking an error code reports a failed removal there instead of throwing,
        // since an exception leaving a destructor would end the test program.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Writes the text as the file `name` (a file of that name in a folder of its own) and returns it.
    fs::path write(const std::string& name, const std::string& text) {
        // write("user", ...) yields root/user/VeltraneX/configuration.json, so one Folders can
        // hold several files that differ only in their parent folder. A second call with the same
        // name replaces the first text.
        const fs::path file = root / name / "VeltraneX" / "configuration.json";
        fs::create_directories(file.parent_path());
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before the caller gets the path to read.
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    fs::path root;
};

TEST(ApplicationConfiguration, TheUsersFileWinsKeyByKeyOverTheSystemsAndTheBuildsDefaults) {
    struct Case {
        const char* name;
        std::optional<std::string> user;    // the user's file, none: no file
        std::optional<std::string> system;  // the system's file
        std::string expectedProjectID;
        std::string expectedRelay;
        int projectFrom;  // 0 the build, 1 the user's file, 2 the system's
    };
    const std::string userBoth = R"({"VTWalletConnectProjectID":")" + kIDA + R"(","VTWalletConnectRelayURL":"wss://user.test"})";
    const std::string systemBoth = R"({"VTWalletConnectProjectID":")" + kIDB + R"(","VTWalletConnectRelayURL":"wss://system.test"})";
    const std::vector<Case> cases{
        {"no files: the build's options, the public relay", std::nullopt, std::nullopt, "", "wss://relay.walletconnect.org", 0},
        {"the user's file over the system's", userBoth, systemBoth, kIDA, "wss://user.test", 1},
        {"the system's file alone", std::nullopt, systemBoth, kIDB, "wss://system.test", 2},
        {"a key the user's file lacks comes from the system's", R"({"VTWalletConnectRelayURL":"wss://user.test"})", systemBoth,
         kIDB, "wss://user.test", 2},
        {"a damaged user file is skipped", R"({"VTWalletConnectProjectID":)", systemBoth, kIDB, "wss://system.test", 2},
        {"a member that is not text is skipped", R"({"VTWalletConnectProjectID":12345})", systemBoth, kIDB, "wss://system.test", 2},
        {"a file that is not an object is skipped", R"(["x"])", std::nullopt, "", "wss://relay.walletconnect.org", 0},
        {"surrounding white space is dropped", R"({"VTWalletConnectProjectID":"  )" + kIDA + R"(\n"})", std::nullopt, kIDA,
         "wss://relay.walletconnect.org", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, or a file written by an earlier case would still be there
        // when a later one expects none.
        Folders folders;
        // Without a text the path is passed on all the same, so the read also has to step over
        // files that do not exist.
        const fs::path user = c.user ? folders.write("user", *c.user) : folders.root / "user" / "VeltraneX" / "configuration.json";
        const fs::path system = c.system ? folders.write("system", *c.system) : folders.root / "none" / "configuration.json";
        // The order of the list is the precedence, first file strongest. The two empty strings are
        // the build's identifier and relay, and an empty relay gives way to the public one.
        const auto configuration = ApplicationConfiguration::read({user, system}, "", "");
        EXPECT_EQ(configuration.walletConnectProjectID.text, c.expectedProjectID);
        EXPECT_EQ(configuration.walletConnectRelayURL.text, c.expectedRelay);
        // A value that no file supplied has no source, so case 0 expects an empty optional.
        const std::optional<fs::path> from = c.projectFrom == 1 ? std::optional(user) : c.projectFrom == 2 ? std::optional(system) : std::nullopt;
        EXPECT_EQ(configuration.walletConnectProjectID.source, from);
    }
}

TEST(ApplicationConfiguration, TheBuildsOptionsAreTheDefaultsAndAnOverLongFileIsNotRead) {
    Folders folders;
    // The object is valid and JSON allows white space after it, so only the size can rule the file
    // out: 63 bytes of object and 65536 spaces make 65599. Were it read, kIDA would win over the
    // build's kIDB.
    const fs::path big = folders.write("user", R"({"VTWalletConnectProjectID":")" + kIDA + "\"}" + std::string(64 * 1024, ' '));
    const auto configuration = ApplicationConfiguration::read({big}, kIDB, "wss://build.test");
    EXPECT_EQ(configuration.walletConnectProjectID.text, kIDB);
    EXPECT_EQ(configuration.walletConnectRelayURL.text, "wss://build.test");
    EXPECT_FALSE(configuration.walletConnectProblem());
    EXPECT_FALSE(walletConnectSetupSentence(configuration));
}

TEST(ApplicationConfiguration, WhatKeepsWalletConnectOffIsOneSentenceNamingTheKeyAndTheFile) {
    Folders folders;
    // With the scratch folder as HOME, paths below it are shown with ~, and the expected sentences
    // need not contain the random folder name.
    const test::ScopedVariable home("HOME", folders.root.c_str());
    const fs::path user = folders.root / ".config" / "VeltraneX" / "configuration.json";
    // Nothing set: the sentence names the key and the user's own file, as the user writes its path.
    auto configuration = ApplicationConfiguration::read({user}, "", "");
    EXPECT_EQ(walletConnectSetupSentence(configuration),
              "WalletConnect is off: set \u201cVTWalletConnectProjectID\u201d to your WalletConnect project id (32 "
              "hexadecimal digits) in ~/.config/VeltraneX/configuration.json.");
    // A malformed identifier: the file it came from.
    const fs::path system = folders.write("etc", R"({"VTWalletConnectProjectID":"not-an-id"})");
    // The user's file still does not exist, so the identifier comes from the second path, and the
    // sentence names that file rather than the user's own.
    configuration = ApplicationConfiguration::read({user, system}, "", "");
    EXPECT_EQ(walletConnectSetupSentence(configuration),
              "WalletConnect is off: set \u201cVTWalletConnectProjectID\u201d to your WalletConnect project id (32 "
              "hexadecimal digits) in ~/etc/VeltraneX/configuration.json.");
    // A relay address that is not a plain wss:// address.
    const fs::path relay = folders.write("relay", R"({"VTWalletConnectProjectID":")" + kIDA +
                                                      R"(","VTWalletConnectRelayURL":"https://relay.test"})");
    // The identifier is well formed here, which leaves the relay as the only obstacle to report.
    configuration = ApplicationConfiguration::read({relay}, "", "");
    EXPECT_EQ(walletConnectSetupSentence(configuration),
              "WalletConnect is off: \u201cVTWalletConnectRelayURL\u201d in ~/relay/VeltraneX/configuration.json "
              "must be a wss:// address without a query.");
    // In order: no host, a query, a user part, a space, the unencrypted scheme, and a path with no
    // host before it.
    for (const char* refused : {"wss://", "wss://relay.test/?auth=1", "wss://user@relay.test", "wss://relay test",
                                "ws://relay.test", "wss:///path"}) {
        EXPECT_FALSE(ApplicationConfiguration::isRelayURL(refused)) << refused;
    }
    // A port and a path are allowed, and the host may be a numeric address.
    for (const char* accepted : {"wss://relay.walletconnect.org", "wss://127.0.0.1:8443/relay"}) {
        EXPECT_TRUE(ApplicationConfiguration::isRelayURL(accepted)) << accepted;
    }
}

TEST(ApplicationConfiguration, TheUsersFolderComesFirstThenEachSystemFolder) {
    {
        const test::ScopedVariable config("XDG_CONFIG_HOME", "/home/someone/.cfg");
        const test::ScopedVariable dirs("XDG_CONFIG_DIRS", "/etc/xdg/xdg-desktop:relative:/etc/xdg");
        // The entry "relative" is dropped because it is not an absolute path, and the other two
        // keep their order behind the user's folder.
        EXPECT_EQ(ApplicationConfiguration::standardFiles(),
                  (std::vector<fs::path>{"/home/someone/.cfg/VeltraneX/configuration.json",
                                         "/etc/xdg/xdg-desktop/VeltraneX/configuration.json",
                                         "/etc/xdg/VeltraneX/configuration.json"}));
    }
    {
        const test::ScopedVariable config("XDG_CONFIG_HOME", nullptr);
        const test::ScopedVariable home("HOME", "/home/someone");
        const test::ScopedVariable dirs("XDG_CONFIG_DIRS", nullptr);
        // Without the two XDG variables the user's folder is .config below HOME and the system
        // list is /etc/xdg alone.
        EXPECT_EQ(ApplicationConfiguration::standardFiles(),
                  (std::vector<fs::path>{"/home/someone/.config/VeltraneX/configuration.json",
                                         "/etc/xdg/VeltraneX/configuration.json"}));
    }
}

} // namespace
} // namespace veltrane
