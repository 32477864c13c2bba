/*
 * Checks how workspace state is written to and read back from a settings file, and how order draft
 * input is judged. The fixture gives a test its own temporary folder; a WorkspacePreferences wraps
 * the store for one network, and a second FileSettingsStore on the same path shows what really
 * reached the disk. Restoring is tested with its side effects, because restoreMarketLists may
 * rewrite or remove stored keys while it reads, and migrateLegacyKeys copies unprefixed keys under
 * the mainnet prefix. The last two tests use no file and call OrderDraftRules on plain texts and
 * positions.
 */
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "VeltraneApp/platform/FileSettingsStore.h"
#include "VeltraneApp/workspace/OrderDraftRules.h"
#include "VeltraneApp/workspace/WorkspacePreferences.h"

namespace veltrane {
namespace {

using Texts = std::vector<std::string>;

// The real settings file in a folder of its own.
class WorkspacePreferencesTest : public ::testing::Test {
protected:
    std::filesystem::path path() const { return std::filesystem::path(dir_.path().toStdString()) / "settings.json"; }
    FileSettingsStore& store() { return *store_; }
    // The file as the next launch reads it.
    FileSettingsStore reopened() const { return FileSettingsStore(path()); }
    // Builds a new WorkspacePreferences over the same store on each call, so what one call writes
    // reaches the next only through store_. The network decides the key prefix.
    WorkspacePreferences preferences(NetworkEnvironment network = NetworkEnvironment::mainnet) {
        return WorkspacePreferences(*store_, network);
    }

private:
    QTemporaryDir dir_;
    // The initializer calls path(), which reads dir_, so dir_ must be declared first. Members are
    // destroyed in reverse order, so the store goes before QTemporaryDir deletes the folder.
    std::unique_ptr<FileSettingsStore> store_ = std::make_unique<FileSettingsStore>(path());
};

TEST_F(WorkspacePreferencesTest, KeysCarryTheNetworkAndTheSlippageKeyDoesNot) {
    EXPECT_EQ(preferences().key("favorites"), "workspace.mainnet.favorites");
    EXPECT_EQ(preferences(NetworkEnvironment::testnet).key("recent"), "workspace.testnet.recent");
    EXPECT_EQ(WorkspacePreferences::slippageKey, "marketSlippagePercent");

    // The typed setters fix the text form on disk: a list becomes a JSON array, a flag the word
    // false, an integer its decimal digits with the sign. The readers depend on these forms, so
    // changing one would affect values already stored.
    preferences(NetworkEnvironment::testnet).setTexts("favorites", Texts{"ETH"});
    preferences().setFlag("showSidebar", false);
    preferences().setInteger("layoutRevision", -3);
    EXPECT_EQ(reopened().string("workspace.testnet.favorites"), "[\"ETH\"]");
    EXPECT_EQ(reopened().string("workspace.mainnet.showSidebar"), "false");
    EXPECT_EQ(reopened().string("workspace.mainnet.layoutRevision"), "-3");
    EXPECT_EQ(preferences().texts("favorites"), std::nullopt);  // the networks keep separate state
}

TEST_F(WorkspacePreferencesTest, AValueOfTheWrongTypeReadsAsAbsent) {
    // One stored text is read in three ways. At most one expected result holds a value, since a
    // text that fits one type must be absent for the others: "1" is the integer 1 but not the flag
    // true.
    struct Row {
        const char* stored;
        std::optional<bool> flag;
        std::optional<std::int64_t> integer;
        std::optional<Texts> texts;
    };
    // Flag spelling is case-sensitive, so "TRUE" is absent. 99999999999999999999 exceeds the
    // 64-bit maximum of 9223372036854775807 and reads as absent rather than being clamped. An
    // empty array is a present, empty list, not a missing one. A single number among the strings
    // voids the whole list, while duplicates and empty strings are kept: cleaning them is left to
    // the restore step.
    const Row rows[] = {
        {"true", true, std::nullopt, std::nullopt},
        {"false", false, std::nullopt, std::nullopt},
        {"TRUE", std::nullopt, std::nullopt, std::nullopt},
        {"1", std::nullopt, 1, std::nullopt},
        {"-5", std::nullopt, -5, std::nullopt},
        {"1.5", std::nullopt, std::nullopt, std::nullopt},
        {"99999999999999999999", std::nullopt, std::nullopt, std::nullopt},
        {"[]", std::nullopt, std::nullopt, Texts{}},
        {"[\"BTC\",\"\",\"BTC\"]", std::nullopt, std::nullopt, Texts{"BTC", "", "BTC"}},
        {"[\"BTC\",1]", std::nullopt, std::nullopt, std::nullopt},
        {"{\"BTC\":true}", std::nullopt, std::nullopt, std::nullopt},
        {"\"BTC\"", std::nullopt, std::nullopt, std::nullopt},
        {"BTC", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored);
        // setText stores the text without encoding it, which lets the test plant malformed content
        // that the typed setters would not produce. Each row overwrites the same key.
        preferences().setText("value", row.stored);
        EXPECT_EQ(preferences().flag("value"), row.flag);
        EXPECT_EQ(preferences().integer("value"), row.integer);
        EXPECT_EQ(preferences().texts("value"), row.texts);
    }
    EXPECT_EQ(preferences().flag("absent"), std::nullopt);
}

TEST_F(WorkspacePreferencesTest, AFreshInstallRestoresTheDefaultsAndWritesNothing) {
    // Migration and restore both run with nothing stored. The defaults come back in memory only,
    // so the file must still not exist at the end; writing them would make defaults look like
    // choices of the user.
    preferences().migrateLegacyKeys();
    const RestoredMarketLists lists = restoreMarketLists(preferences());
    EXPECT_EQ(lists.favorites, (std::set<std::string>{"BTC", "ETH", "SOL", "VELT"}));
    EXPECT_TRUE(lists.favoriteOrder.empty());
    EXPECT_EQ(lists.sidebarScope, SidebarScope::favorites);
    EXPECT_TRUE(lists.recent.empty());
    EXPECT_EQ(restoreLayoutRevision(preferences()), 0);
    EXPECT_FALSE(std::filesystem::exists(path()));
}

TEST_F(WorkspacePreferencesTest, LegacyKeysAreCarriedOverOnMainnetOnly) {
    struct Row {
        const char* name;
        NetworkEnvironment network;
        std::vector<std::pair<std::string, std::string>> stored;
        // Looked up after the migration; nullopt means that the key must not exist. The unprefixed
        // "recent" in the first row shows that values are copied and the old entry stays.
        std::vector<std::pair<std::string, std::optional<std::string>>> expected;
    };
    const std::string net = "workspace.mainnet.";
    const std::string test = "workspace.testnet.";
    // List entries starting with "@" are dropped, so BTC, @107, ETH becomes BTC, ETH, and a
    // selectedCoin of "@12" is not copied at all. An existing new key wins even with an odd value
    // such as "oops", so running the migration again cannot replace newer values with old ones.
    const std::vector<Row> rows = {
        {"a list loses its \"@\" entries",
         NetworkEnvironment::mainnet,
         {{"recent", "[\"BTC\",\"@107\",\"ETH\"]"}},
         {{net + "recent", "[\"BTC\",\"ETH\"]"}, {"recent", "[\"BTC\",\"@107\",\"ETH\"]"}}},
        {"testnet carries nothing over",
         NetworkEnvironment::testnet,
         {{"recent", "[\"BTC\"]"}, {"selectedCoin", "ETH"}},
         {{test + "recent", std::nullopt}, {test + "selectedCoin", std::nullopt}}},
        {"a selected coin is carried over",
         NetworkEnvironment::mainnet,
         {{"selectedCoin", "ETH"}},
         {{net + "selectedCoin", "ETH"}}},
        {"a selected spot index is not", NetworkEnvironment::mainnet, {{"selectedCoin", "@12"}}, {{net + "selectedCoin", std::nullopt}}},
        {"a value under the new key stays",
         NetworkEnvironment::mainnet,
         {{"favorites", "[\"BTC\"]"}, {net + "favorites", "[\"SOL\"]"}, {"timeframe", "1h"}, {net + "timeframe", "oops"}},
         {{net + "favorites", "[\"SOL\"]"}, {net + "timeframe", "oops"}}},
        {"flags and timeframes are copied as they are",
         NetworkEnvironment::mainnet,
         {{"showActivity", "false"}, {"timeframe", "4h"}, {"favorites", "[\"@1\",\"VELT\"]"}},
         {{net + "showActivity", "false"}, {net + "timeframe", "4h"}, {net + "favorites", "[\"VELT\"]"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The row gets its own folder and store, so keys written by an earlier row cannot pass for
        // existing values here.
        QTemporaryDir dir;
        FileSettingsStore store(std::filesystem::path(dir.path().toStdString()) / "settings.json");
        for (const auto& [key, value] : row.stored) store.setString(key, value);
        WorkspacePreferences(store, row.network).migrateLegacyKeys();
        const FileSettingsStore again(store.path());
        for (const auto& [key, value] : row.expected) EXPECT_EQ(again.string(key), value) << key;
    }
}

TEST_F(WorkspacePreferencesTest, TheOldWatchlistJoinsTheFavouritesAndIsRemoved) {
    preferences().setTexts("favorites", Texts{"BTC"});
    // BTC joined with SOL, an empty name and SOL gives BTC and SOL: the empty name is dropped and
    // the duplicate folds into one entry. The removal must reach the disk too, since a watchlist
    // left behind would be merged again at the next restore and bring back favourites removed in
    // the meantime.
    preferences().setTexts("watchlist", Texts{"SOL", "", "SOL"});
    EXPECT_EQ(restoreMarketLists(preferences()).favorites, (std::set<std::string>{"BTC", "SOL"}));
    EXPECT_EQ(reopened().string("workspace.mainnet.favorites"), "[\"BTC\",\"SOL\"]");
    EXPECT_EQ(reopened().string("workspace.mainnet.watchlist"), std::nullopt);

    // An empty watchlist still rewrites the favourites (here the defaults) and goes.
    QTemporaryDir dir;
    // A second store is needed because the first one now holds favourites, and with those present
    // the defaults would not come into play.
    FileSettingsStore store(std::filesystem::path(dir.path().toStdString()) / "settings.json");
    store.setString("workspace.mainnet.watchlist", "[]");
    restoreMarketLists(WorkspacePreferences(store, NetworkEnvironment::mainnet));
    const FileSettingsStore again(store.path());
    EXPECT_EQ(again.string("workspace.mainnet.favorites"), "[\"BTC\",\"ETH\",\"SOL\",\"VELT\"]");
    EXPECT_EQ(again.string("workspace.mainnet.watchlist"), std::nullopt);
}

TEST_F(WorkspacePreferencesTest, TheFavouriteOrderIsCleanedAndKeepsOnlyFavourites) {
    preferences().setTexts("favorites", Texts{"BTC", "ETH"});
    // The second ETH is a duplicate, SOL is not among the favourites BTC and ETH, and the empty
    // name is dropped, which leaves ETH. The cleaning applies to the returned list; the stored
    // order keeps its four entries.
    preferences().setTexts("favoriteOrder", Texts{"ETH", "ETH", "SOL", ""});
    const RestoredMarketLists lists = restoreMarketLists(preferences());
    EXPECT_EQ(lists.favoriteOrder, Texts{"ETH"});
    EXPECT_EQ(reopened().string("workspace.mainnet.favoriteOrder"), "[\"ETH\",\"ETH\",\"SOL\",\"\"]");
}

TEST_F(WorkspacePreferencesTest, SidebarScopeRestoresOnlyVisibleScopes) {
    struct Row {
        std::optional<std::string> stored;
        SidebarScope restored;
        std::optional<std::string> afterwards;
    };
    // Positions, Orders, Recent and Watchlist fall back to favorites and are also replaced on
    // disk. The lower-case "markets" falls back as well, but its stored text is left alone. With
    // nothing stored, nothing is written.
    const Row rows[] = {
        {std::nullopt, SidebarScope::favorites, std::nullopt},
        {"Markets", SidebarScope::markets, "Markets"},
        {"Favorites", SidebarScope::favorites, "Favorites"},
        {"Positions", SidebarScope::favorites, "Favorites"},
        {"Orders", SidebarScope::favorites, "Favorites"},
        {"Recent", SidebarScope::favorites, "Favorites"},
        {"Watchlist", SidebarScope::favorites, "Favorites"},
        {"markets", SidebarScope::favorites, "markets"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored.value_or("(none)"));
        QTemporaryDir dir;
        FileSettingsStore store(std::filesystem::path(dir.path().toStdString()) / "settings.json");
        if (row.stored) store.setString("workspace.mainnet.sidebarScope", *row.stored);
        EXPECT_EQ(restoreMarketLists(WorkspacePreferences(store, NetworkEnvironment::mainnet)).sidebarScope, row.restored);
        EXPECT_EQ(FileSettingsStore(store.path()).string("workspace.mainnet.sidebarScope"), row.afterwards);
    }
}

TEST_F(WorkspacePreferencesTest, RecentListAndLayoutRevisionAsStored) {
    // Twelve entries must come back complete and in order, so restoring may not cap the list.
    const Texts twelve = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L"};
    preferences().setTexts("recent", twelve);
    EXPECT_EQ(restoreMarketLists(preferences()).recent, twelve);

    struct Row {
        const char* stored;
        std::int64_t revision;
    };
    // A negative revision becomes 0, as does text that is not a number, so callers get a value
    // from 0 up to the largest 64-bit integer, which passes unchanged.
    const Row rows[] = {{"7", 7}, {"-5", 0}, {"0", 0}, {"seven", 0}, {"9223372036854775807", INT64_MAX}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored);
        preferences().setText("layoutRevision", row.stored);
        EXPECT_EQ(restoreLayoutRevision(preferences()), row.revision);
    }
}

TEST(OrderDraftRules, SlippageBetweenAHundredthAndTenPercent) {
    struct Row {
        const char* text;
        bool accepted;
    };
    // Both limits are inclusive: 0.01 and 10 pass, 0.009 and 20 do not. The spelling counts as
    // well as the value: "1e0" equals 1 and " 1" only has an extra space, yet both are refused, as
    // is a decimal comma.
    const Row rows[] = {{"0.5", true}, {"1", true},    {"0.01", true},  {"10", true},   {"10.0", true},
                        {"25", false}, {"20", false},  {"0.009", false}, {"0", false},   {"-1", false},
                        {"", false},   {"abc", false}, {"1e0", false},  {" 1", false},  {"1,5", false}};
    for (const Row& row : rows) {
        EXPECT_EQ(OrderDraftRules::acceptsSlippage(row.text), row.accepted) << row.text;
    }
}

TEST(OrderDraftRules, AProtectionMatchesOnlyTheUnchangedPosition) {
    // Builds a position from a coin and a signed size. The leverage is the same in each, so rows
    // differ only in what the guard compares.
    auto position = [](std::string coin, std::string szi) {
        Position value;
        value.coin = std::move(coin);
        value.szi = std::move(szi);
        value.leverage.value = 5;
        return value;
    };
    struct Row {
        const char* name;
        std::string guardSize;
        std::vector<Position> positions;
        bool matches;
    };
    // Sizes are compared by value, so -2.50 matches -2.5, and a text that cannot be parsed on
    // either side gives no match. The first position with the coin decides: with BTC at 1 followed
    // by BTC at -2.5, the second is not considered.
    const std::vector<Row> rows = {
        {"unchanged", "-2.5", {position("ETH", "1"), position("BTC", "-2.5")}, true},
        {"same value, other spelling", "-2.50", {position("BTC", "-2.5")}, true},
        {"grown", "-2.5", {position("BTC", "-3")}, false},
        {"closed", "-2.5", {position("BTC", "0")}, false},
        {"gone", "-2.5", {position("ETH", "-2.5")}, false},
        {"unreadable size", "-2.5", {position("BTC", "-2.5x")}, false},
        {"unreadable guard", "abc", {position("BTC", "-2.5")}, false},
        {"only the first of the coin", "-2.5", {position("BTC", "1"), position("BTC", "-2.5")}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PositionIntentGuard guard("BTC", row.guardSize, PositionIntentPurpose::protect);
        EXPECT_EQ(OrderDraftRules::guardedPosition(guard, row.positions).has_value(), row.matches);
    }
    // The entire size comes out without sign or trailing zeros, so a short of -2.5 gives 2.5 and
    // 0.750 gives 0.75.
    EXPECT_EQ(OrderDraftRules::entirePositionSize(position("BTC", "-2.5")), "2.5");
    EXPECT_EQ(OrderDraftRules::entirePositionSize(position("BTC", "0.750")), "0.75");
}

} // namespace
} // namespace veltrane
