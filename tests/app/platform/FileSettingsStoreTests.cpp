#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include "VeltraneApp/platform/FileSettingsStore.h"
#include "VeltraneCore/marketdata/MarketDataProfileStore.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/support/ChildProcess.h"

namespace veltrane {
namespace {

namespace fs = std::filesystem;

fs::path folderOf(const QTemporaryDir& dir) { return fs::path(dir.path().toStdString()); }

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The files of a folder, by name.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

TEST(FileSettingsStore, ValuesSurviveANewStoreAndTheFileIsPrivate) {
    QTemporaryDir dir;
    const fs::path path = folderOf(dir) / "VeltraneX" / "settings.json";
    {
        FileSettingsStore store(path);
        EXPECT_EQ(store.string("workspaceTextSize"), std::nullopt);
        EXPECT_FALSE(fs::exists(path));  // nothing written until a value is
        store.setString("workspaceTextSize", "125");
        store.setString("numberFormatting", "dotComma");
        store.setString("workspaceTextSize", "150");
        store.setString("quoted", "a \"b\"\n\\ ü");
    }
    FileSettingsStore again(path);
    EXPECT_EQ(again.string("workspaceTextSize"), "150");
    EXPECT_EQ(again.string("numberFormatting"), "dotComma");
    EXPECT_EQ(again.string("quoted"), "a \"b\"\n\\ ü");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(path.parent_path()), 0700u);
    // Only the file itself is left in the folder: no temporaries.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(path.parent_path())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(FileSettingsStore, ARemovedKeyIsGoneFromMemoryAndFile) {
    QTemporaryDir dir;
    const fs::path path = folderOf(dir) / "settings.json";
    FileSettingsStore store(path);
    store.setString("workspace.mainnet.watchlist", "[\"SOL\"]");
    store.setString("kept", "1");
    store.remove("workspace.mainnet.watchlist");
    store.remove("never.stored");
    EXPECT_EQ(store.string("workspace.mainnet.watchlist"), std::nullopt);
    FileSettingsStore again(path);
    EXPECT_EQ(again.string("workspace.mainnet.watchlist"), std::nullopt);
    EXPECT_EQ(again.string("kept"), "1");
}

TEST(FileSettingsStore, AFileThatDoesNotReadGivesAnEmptyStoreThatStillWorks) {
    struct Row {
        const char* name;
        std::string text;
        std::optional<std::string> kept;
    };
    const Row rows[] = {
        {"damaged", "{\"a\": \"1\"", std::nullopt},
        {"array", "[\"a\"]", std::nullopt},
        {"not text", "{\"a\": 1, \"b\": \"two\"}", std::nullopt},
        {"deep", std::string(5000, '[') + std::string(5000, ']'), std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const fs::path path = folderOf(dir) / "settings.json";
        writeFile(path, row.text);
        FileSettingsStore store(path);
        EXPECT_EQ(store.string("a"), row.kept);
        store.setString("c", "3");
        EXPECT_EQ(FileSettingsStore(path).string("c"), "3");
    }
    QTemporaryDir dir;
    const fs::path path = folderOf(dir) / "settings.json";
    writeFile(path, "{\"a\": 1, \"b\": \"two\"}");
    EXPECT_EQ(FileSettingsStore(path).string("b"), "two");  // members that are text are kept
}

TEST(FileSettingsStore, DefaultPathFollowsXDGConfigHome) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string restore = saved != nullptr ? saved : "";
    const char* savedHome = std::getenv("HOME");
    const std::string restoreHome = savedHome != nullptr ? savedHome : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/config-root", 1);
    EXPECT_EQ(FileSettingsStore::defaultPath(), fs::path("/tmp/config-root/VeltraneX/settings.json"));
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(FileSettingsStore::defaultPath(), fs::path("/home/someone/.config/VeltraneX/settings.json"));
    if (saved != nullptr) {
        ::setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    if (savedHome != nullptr) {
        ::setenv("HOME", restoreHome.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

TEST(FileSettingsStore, AValueThatCannotBeWrittenStaysInMemoryAndTheFileKeepsTheRest) {
    QTemporaryDir dir;
    const fs::path path = folderOf(dir) / "settings.json";
    FileSettingsStore store(path);
    store.setString("a", "1");
    store.setString("bad", std::string("\xff\xfe", 2));
    EXPECT_EQ(store.string("bad"), std::string("\xff\xfe", 2));
    EXPECT_EQ(FileSettingsStore(path).string("a"), "1");
}

TEST(FileSettingsStore, SettingTheValueItHoldsWritesNothing) {
    QTemporaryDir dir;
    const fs::path path = folderOf(dir) / "settings.json";
    FileSettingsStore store(path);
    store.setString("workspace.mainnet.showTradingPanel", "true");
    // Were the same value written again, the file would come back.
    fs::remove(path);
    store.setString("workspace.mainnet.showTradingPanel", "true");
    EXPECT_FALSE(fs::exists(path));
    // A different value is written at once, with everything else the store holds.
    store.setString("workspace.mainnet.showTradingPanel", "false");
    EXPECT_EQ(FileSettingsStore(path).string("workspace.mainnet.showTradingPanel"), "false");
}

TEST(FileSettingsStore, AValueWhoseWriteFailedIsWrittenWhenSetAgain) {
    QTemporaryDir dir;
    const fs::path blocker = folderOf(dir) / "blocked";
    writeFile(blocker, "a file where the settings folder should be");
    const fs::path path = blocker / "settings.json";
    FileSettingsStore store(path);
    store.setString("a", "1");  // the folder cannot be made: kept in memory only
    EXPECT_EQ(store.string("a"), "1");
    fs::remove(blocker);
    store.setString("a", "1");
    EXPECT_EQ(FileSettingsStore(path).string("a"), "1");
}

TEST(FileSettingsStore, ADurableWriteSaysWhetherItReachedTheDisk) {
    QTemporaryDir dir;
    {
        const fs::path path = folderOf(dir) / "VeltraneX" / "settings.json";
        FileSettingsStore store(path);
        EXPECT_TRUE(store.setStringDurably("record", "one"));
        EXPECT_EQ(modeOf(path), 0600u);
        EXPECT_EQ(FileSettingsStore(path).string("record"), "one");
    }
    {
        // A settings folder that is a regular file: no write can succeed, whoever runs the test.
        writeFile(folderOf(dir) / "Blocked", "not a folder");
        FileSettingsStore store(folderOf(dir) / "Blocked" / "settings.json");
        store.setString("record", "earlier");  // kept in memory only
        EXPECT_FALSE(store.setStringDurably("record", "later"));
        EXPECT_EQ(store.string("record"), "earlier");
        EXPECT_FALSE(store.setStringDurably("other", "value"));
        EXPECT_EQ(store.string("other"), std::nullopt);
    }
}

TEST(FileSettingsStore, ADamagedFileIsSetAsideUnderItsTimeAndNeverOverwritten) {
    struct Row {
        const char* name;
        std::string text;
    };
    const Row rows[] = {
        {"not JSON", "{\"workspaceTextSize\": \"125\""},
        {"not an object", "[\"workspaceTextSize\"]"},
        {"too deep", std::string(5000, '[') + std::string(5000, ']')},
        {"empty", ""},
        {"larger than settings grow", "{\"a\": \"" + std::string(1 << 20, 'x') + "\"}"},
    };
    const std::regex asideName(R"(settings\.json\.damaged-\d{8}T\d{6}Z(-\d+)?)");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const fs::path path = folderOf(dir) / "settings.json";
        writeFile(path, row.text);
        ::chmod(path.c_str(), 0600);
        FileSettingsStore store(path);
        EXPECT_TRUE(store.damaged());
        ASSERT_TRUE(store.setAside().has_value());
        const fs::path aside = *store.setAside();
        EXPECT_EQ(aside.parent_path(), path.parent_path());
        EXPECT_TRUE(std::regex_match(aside.filename().string(), asideName)) << aside;
        EXPECT_EQ(readFile(aside), row.text);
        EXPECT_EQ(modeOf(aside), 0600u);
        // The store starts from defaults and works; the damaged file stays as it was beside it.
        EXPECT_EQ(store.string("workspaceTextSize"), std::nullopt);
        store.setString("c", "3");
        EXPECT_TRUE(store.setStringDurably("d", "4"));
        const FileSettingsStore again(path);
        EXPECT_FALSE(again.damaged());
        EXPECT_EQ(again.string("c"), "3");
        EXPECT_EQ(readFile(aside), row.text);
        EXPECT_EQ(namesIn(path.parent_path()), (std::vector<std::string>{"settings.json", aside.filename().string()}));
    }
    // A file set aside earlier (the same second included) is never replaced by the next one.
    QTemporaryDir dir;
    const fs::path path = folderOf(dir) / "settings.json";
    writeFile(path, "first{");
    const auto first = FileSettingsStore(path).setAside();
    writeFile(path, "second{");
    const auto second = FileSettingsStore(path).setAside();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(readFile(*first), "first{");
    EXPECT_EQ(readFile(*second), "second{");
    // A file that reads, and no file at all, are not damaged.
    writeFile(path, "{\"a\": \"1\"}");
    EXPECT_FALSE(FileSettingsStore(path).damaged());
    EXPECT_FALSE(FileSettingsStore(path).setAside());
    fs::remove(path);
    EXPECT_FALSE(FileSettingsStore(path).damaged());
}

TEST(FileSettingsStore, AReaderLeavesADamagedFileInPlaceAndWritesNothingOverIt) {
    QTemporaryDir dir;
    const fs::path path = folderOf(dir) / "settings.json";
    writeFile(path, "{\"a\": ");
    FileSettingsStore store(path, FileSettingsStore::DamagedFile::leave);
    EXPECT_TRUE(store.damaged());
    EXPECT_FALSE(store.setAside());
    store.setString("a", "1");
    store.remove("a");
    EXPECT_FALSE(store.setStringDurably("b", "2"));
    EXPECT_EQ(store.string("b"), std::nullopt);
    EXPECT_EQ(readFile(path), "{\"a\": ");
    EXPECT_EQ(namesIn(path.parent_path()), std::vector<std::string>{"settings.json"});
}

// Becomes the ordinary user "nobody" (the child run of a root test).
bool becomeOrdinaryUser() {
    const passwd* nobody = ::getpwnam("nobody");
    const uid_t uid = nobody != nullptr ? nobody->pw_uid : 65534;
    const gid_t gid = nobody != nullptr ? nobody->pw_gid : 65534;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0) {
        ADD_FAILURE() << "the child could not become an ordinary user: " << std::strerror(errno);
        return false;
    }
    // A change of user makes the process undumpable, which would keep the leak checker from reading its
    // own threads at exit.
    ::prctl(PR_SET_DUMPABLE, 1);
    return true;
}

// A settings folder the user may read but not write: the store cannot make it writable either (it is
// not the user's). Root writes anywhere, so as root the test runs again in a child, which prepares the
// folder as root (the file in it the user's) and then becomes an ordinary user; as an ordinary user the
// folder is one that root would own, which the test cannot make, so there the settings folder is not
// there yet and its parent is read-only.
TEST(FileSettingsStore, InAReadOnlyFolderEveryWriteFailsAndTheProviderProfilesSaySo) {
    if (::geteuid() == 0 && !test::isChildRun()) {
        const test::ChildRun run = test::runCurrentTestInChild();
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return;
    }
    const bool asRoot = ::geteuid() == 0;
    const ProviderL4Domains domains{".main.l4provider.test", ".trial.l4provider.test"};
    const MarketDataProfile first{randomUUID(), ProviderL4Configuration(NetworkEnvironment::mainnet, "node1.main.l4provider.test", domains)};
    const MarketDataProfile second{randomUUID(), ProviderL4Configuration(NetworkEnvironment::mainnet, "node2.main.l4provider.test", domains)};
    const MarketDataProfileStore::Snapshot earlier = asRoot ? MarketDataProfileStore::Snapshot{{first}, {{NetworkEnvironment::mainnet, first.id}}}
                                                            : MarketDataProfileStore::Snapshot{};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path folder = folderOf(dir) / "VeltraneX";
    const fs::path path = folder / "settings.json";
    if (asRoot) {
        MarketDataProfileStore(std::make_shared<FileSettingsStore>(path), domains).save(earlier);
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_EQ(::chown(path.c_str(), nobody != nullptr ? nobody->pw_uid : 65534, nobody != nullptr ? nobody->pw_gid : 65534), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(folderOf(dir).c_str(), 0755), 0);
        if (!becomeOrdinaryUser()) return;
    } else {
        ASSERT_EQ(::chmod(folderOf(dir).c_str(), 0500), 0);
    }
    const std::string before = readFile(path);

    auto settings = std::make_shared<FileSettingsStore>(path);
    MarketDataProfileStore profiles(settings, domains);
    try {
        profiles.save({{first, second}, {{NetworkEnvironment::mainnet, second.id}}});
        ADD_FAILURE() << "a save the disk refused passed for kept";
    } catch (const MarketDataProfileError& error) {
        EXPECT_EQ(error.errorCase(), MarketDataProfileError::Case::notSaved);
    }
    // Memory holds what the file holds: the earlier profiles, as the next start will read them.
    EXPECT_EQ(profiles.load(), earlier);
    EXPECT_FALSE(settings->setStringDurably("other", "1"));
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(FileSettingsStore(path).string("other"), std::nullopt);
    if (!asRoot) ::chmod(folderOf(dir).c_str(), 0700);
}

// A folder the user may write and search but not read: a new file goes in and is renamed over the
// old one, but the folder cannot be opened to flush it, so a durable write fails at its very last
// step with the new file already in place. Only root can hand an ordinary user a folder it cannot
// make readable again, so the test runs in a child that prepares the folder as root and then becomes
// an ordinary user.
TEST(FileSettingsStore, AWriteThatFailsOnlyAtTheFolderFlushLeavesTheEarlierFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the folder to an ordinary user";
    if (!test::isChildRun()) {
        const test::ChildRun run = test::runCurrentTestInChild();
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path folder = folderOf(dir) / "VeltraneX";
    const fs::path path = folder / "settings.json";
    ASSERT_TRUE(FileSettingsStore(path).setStringDurably("record", "earlier"));
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_EQ(::chown(path.c_str(), nobody != nullptr ? nobody->pw_uid : 65534, nobody != nullptr ? nobody->pw_gid : 65534), 0);
    ASSERT_EQ(::chmod(folderOf(dir).c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0333), 0);
    if (!becomeOrdinaryUser()) return;
    FileSettingsStore store(path);
    ASSERT_EQ(store.string("record"), "earlier");

    // Nothing was written, so a later start must not read the new value either.
    EXPECT_FALSE(store.setStringDurably("record", "later"));
    EXPECT_EQ(store.string("record"), "earlier");
    EXPECT_EQ(FileSettingsStore(path).string("record"), "earlier");
    EXPECT_FALSE(store.setStringDurably("pending", "signed action"));
    EXPECT_EQ(store.string("pending"), std::nullopt);
    EXPECT_EQ(FileSettingsStore(path).string("pending"), std::nullopt);
    EXPECT_EQ(modeOf(path), 0600u);
}

} // namespace
// With a writer the changes wait for it: none reaches the disk on the changing thread, a burst of them
// is one write of the newest values, a durable write takes what is behind along at once, and a store
// that goes before its writer ran loses nothing (the queued write then does nothing).
TEST(FileSettingsStore, WithAWriterChangesReachTheFileThereAsOneWriteAndNothingIsLostWhenTheStoreGoesFirst) {
    QTemporaryDir dir;
    const fs::path path = folderOf(dir) / "VeltraneX" / "settings.json";
    boost::asio::io_context writer;
    {
        FileSettingsStore store(path, FileSettingsStore::DamagedFile::setAside, writer.get_executor());
        store.setString("workspaceTextSize", "125");
        store.setString("numberFormatting", "dotComma");
        store.setString("workspaceTextSize", "150");
        store.remove("numberFormatting");
        EXPECT_EQ(store.string("workspaceTextSize"), "150");
        EXPECT_FALSE(fs::exists(path));  // nothing written on this thread
        EXPECT_EQ(writer.poll(), 1u);    // one write for the burst
        EXPECT_EQ(FileSettingsStore(path).string("workspaceTextSize"), "150");
        EXPECT_EQ(FileSettingsStore(path).string("numberFormatting"), std::nullopt);
        EXPECT_EQ(modeOf(path), 0600u);

        // The same value again while the file has it: nothing queued.
        store.setString("workspaceTextSize", "150");
        EXPECT_EQ(writer.poll(), 0u);

        store.setString("chartStyle", "candles");
        EXPECT_TRUE(store.setStringDurably("agentAddress", "0xabc"));
        const FileSettingsStore durable(path);
        EXPECT_EQ(durable.string("agentAddress"), "0xabc");
        EXPECT_EQ(durable.string("chartStyle"), "candles");  // taken along by the durable write

        store.setString("workspaceTextSize", "175");
    }
    // The store wrote what was behind as it went; the write queued before finds it gone.
    EXPECT_EQ(FileSettingsStore(path).string("workspaceTextSize"), "175");
    writer.restart();
    EXPECT_EQ(writer.poll(), 1u);
    EXPECT_EQ(FileSettingsStore(path).string("workspaceTextSize"), "175");
    EXPECT_EQ(namesIn(path.parent_path()), std::vector<std::string>{"settings.json"});
}

} // namespace veltrane
