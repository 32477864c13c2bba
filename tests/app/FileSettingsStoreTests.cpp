/*
 * Checks a settings store kept in one JSON file, both by what the store answers and by what lands
 * on disk. Many tests write through one store and then open a second on the same path, because
 * only a fresh store shows that a value came from the file and not from the first one's memory.
 * Tests that touch the disk work in their own QTemporaryDir, which is removed at the end of its
 * scope. The default path test changes the process environment instead and puts it back. Write
 * failures are provoked with bytes that are not UTF-8 and with a regular file standing where a
 * folder is needed.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/FileSettingsStore.h"

namespace veltrane {
namespace {

namespace fs = std::filesystem;

fs::path folderOf(const QTemporaryDir& dir) { return fs::path(dir.path().toStdString()); }

// The parent folders come first because an ofstream does not create them. The stream is a
// temporary, so it is flushed and closed when its statement ends and a store opened next sees the
// whole text.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

unsigned modeOf(const fs::path& path) {
    // Zeroed so that a failed stat yields mode 0, which matches neither 0600 nor 0700 and fails
    // the expectation.
    struct stat info {};
    ::stat(path.c_str(), &info);
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600.
    return info.st_mode & 0777;
}

TEST(FileSettingsStore, ValuesSurviveANewStoreAndTheFileIsPrivate) {
    QTemporaryDir dir;
    // The subfolder does not exist yet, so the store has to create it on the first write; that is
    // why its mode can be expected to be 0700 below.
    const fs::path path = folderOf(dir) / "VeltraneX" / "settings.json";
    {
        FileSettingsStore store(path);
        EXPECT_EQ(store.string("workspaceTextSize"), std::nullopt);
        EXPECT_FALSE(fs::exists(path));  // nothing written until a value is
        store.setString("workspaceTextSize", "125");
        store.setString("numberFormatting", "dotComma");
        store.setString("workspaceTextSize", "150");
        // The quote, newline and backslash need escaping in JSON and the last letter takes more
        // than one byte, so this value comes back equal only if writing and reading agree.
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
    // Removing an absent key must change nothing else; "kept" is read back from the file after it.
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
    // In "not text" the member is the number 1, which must not be turned into the string "1".
    // "deep" nests 5,000 arrays, enough to exhaust the stack of a parser that recurses without a
    // limit.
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
        // The unreadable content must not block later writes: a fresh store has to find the new
        // value in the replaced file.
        EXPECT_EQ(FileSettingsStore(path).string("c"), "3");
    }
    QTemporaryDir dir;
    const fs::path path = folderOf(dir) / "settings.json";
    writeFile(path, "{\"a\": 1, \"b\": \"two\"}");
    EXPECT_EQ(FileSettingsStore(path).string("b"), "two");  // members that are text are kept
}

TEST(FileSettingsStore, DefaultPathFollowsXDGConfigHome) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied because setenv may invalidate what getenv returned. After that the pointers serve
    // only to tell an unset variable from an empty one.
    const std::string restore = saved != nullptr ? saved : "";
    const char* savedHome = std::getenv("HOME");
    const std::string restoreHome = savedHome != nullptr ? savedHome : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/config-root", 1);
    EXPECT_EQ(FileSettingsStore::defaultPath(), fs::path("/tmp/config-root/VeltraneX/settings.json"));
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    ::setenv("HOME", "/home/someone", 1);
    // The XDG rules accept absolute paths only, so a relative value counts as unset and the path
    // falls back to .config under HOME.
    EXPECT_EQ(FileSettingsStore::defaultPath(), fs::path("/home/someone/.config/VeltraneX/settings.json"));
    // The environment is shared by the whole process, so later tests would see a leftover value. A
    // variable that was unset is removed again, as an empty one is not the same.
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
    // The bytes 0xff and 0xfe never occur in UTF-8, so this value has no valid JSON text. The
    // store must still answer it from memory while "a" stays readable in the file.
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
    // The store already holds this very value in memory, yet it must write it. Skipping an
    // unchanged value is therefore right only when the last write succeeded.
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
        // Unlike setString, a failed durable write must leave memory as it was: "record" stays
        // "earlier", and "other", which had no value, stays absent.
        EXPECT_FALSE(store.setStringDurably("record", "later"));
        EXPECT_EQ(store.string("record"), "earlier");
        EXPECT_FALSE(store.setStringDurably("other", "value"));
        EXPECT_EQ(store.string("other"), std::nullopt);
    }
}

} // namespace
} // namespace veltrane
