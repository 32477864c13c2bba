/*
 * Exercises WalletAccountStore on in-memory settings, where the account document, the selected
 * address and the forgotten addresses are stored as text under keys that include the network name.
 * Tests either plant raw text and load it, or go through the store's own methods and inspect what
 * was written. Loading normalizes addresses to lowercase, drops duplicates and refuses documents
 * it cannot decode. The selected address also matters to loading: with no document stored, it
 * alone supplies an account.
 */
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/wallet/WalletAccountStore.h"

#include <gtest/gtest.h>

using namespace veltrane;

namespace {

const std::string kA = "0xabcdef0123456789abcdef0123456789abcdef01";
const std::string kB = "0x2222222222222222222222222222222222222222";
const std::string kID = "0E5C2C53-6B8A-4B44-9E2F-8C1D8D5B9A01";
const std::string kDocumentKey = "wallet.accounts.v1.mainnet";

// The test and the store share one settings object, so text planted here is what the store reads.
// settings must stay declared before store, because members are initialized in that order and
// store is built from it.
struct StoreFixture {
    std::shared_ptr<InMemorySettingsStore> settings = std::make_shared<InMemorySettingsStore>();
    WalletAccountStore store{settings};

    std::vector<SavedWalletAccount> loadDocument(const std::string& text) {
        settings->setString(kDocumentKey, text);
        return store.load(NetworkEnvironment::mainnet);
    }
};

// extra is pasted in just before the closing brace, so it has to start with its own comma. Nothing
// is escaped, which limits the arguments to text without quotes or backslashes.
std::string account(const std::string& id, const std::string& address, const std::string& name,
                    const std::string& extra = "") {
    return R"({"id":")" + id + R"(","address":")" + address + R"(","name":")" + name + "\"" + extra + "}";
}

// Here extra lands after the accounts array as further members of the outer object, again with a
// leading comma.
std::string document(const std::vector<std::string>& accounts, const std::string& extra = "") {
    std::string out = R"({"version":1,"accounts":[)";
    for (std::size_t i = 0; i < accounts.size(); ++i) out += (i ? "," : "") + accounts[i];
    return out + "]" + extra + "}";
}

} // namespace

TEST(WalletAccountStore, ReadsDocumentsUpToOneMebibyte) {
    for (const std::size_t size : {WalletAccountStore::kMaximumDocumentBytes, WalletAccountStore::kMaximumDocumentBytes + 1}) {
        StoreFixture f;
        // The padding string is left open, so the brace that document() appends becomes its first
        // character.
        std::string text = document({account(kID, kA, "Main")}, R"(,"padding":")");
        // Fills the string and then closes it: the 2 stands for the final quote and brace, which
        // brings the text to exactly the wanted size.
        text += std::string(size - text.size() - 2, 'x') + "\"}";
        ASSERT_EQ(text.size(), size);
        EXPECT_EQ(f.loadDocument(text).size(), size == WalletAccountStore::kMaximumDocumentBytes ? 1u : 0u) << size;
    }
}

TEST(WalletAccountStore, CleansWhatItLoads) {
    const std::string id2 = "1E5C2C53-6B8A-4B44-9E2F-8C1D8D5B9A02";
    const std::string upper = "0xABCDEF0123456789ABCDEF0123456789ABCDEF01";
    struct Case {
        const char* what;
        std::string text;
        std::size_t count;
    };
    // Two kinds of damage are kept apart. An entry that cannot be decoded, through a missing name,
    // a bad id or a wrong type, costs the whole document, even when another entry is good. A
    // malformed address costs just its own entry, so "Good" remains.
    const Case cases[] = {
        {"second account without a name", document({account(kID, kA, "One"), R"({"id":")" + id2 + R"(","address":")" + kB + "\"}"}), 0},
        {"version 2", R"({"version":2,"accounts":[]})", 0},
        {"an id that is not a UUID", document({account("nope", kA, "One")}), 0},
        {"watchOnly of the wrong type", document({account(kID, kA, "One", R"(,"watchOnly":"yes")")}), 0},
        {"case variants", document({account(kID, upper, "First"), account(id2, kA, "Second")}), 1},
        {"a malformed address", document({account(kID, "0x1234", "Bad"), account(id2, kB, "Good")}), 1},
        {"not JSON", "{{", 0},
        {"a JSON text that is not an object", "\"text\"", 0},
    };
    for (const auto& c : cases) {
        StoreFixture f;
        const auto loaded = f.loadDocument(c.text);
        EXPECT_EQ(loaded.size(), c.count) << c.what;
    }
    StoreFixture f;
    const auto loaded = f.loadDocument(document({account(kID, upper, "First", R"(,"watchOnly":true)"), account(id2, kA, "Second")}));
    ASSERT_EQ(loaded.size(), 1u);
    // Of two accounts whose addresses differ only in case the first is kept, with its id, name and
    // watchOnly, but its address is stored in lowercase.
    EXPECT_EQ(loaded[0], (SavedWalletAccount{*parseUUIDText(kID), kA, "First", true}));
}

TEST(WalletAccountStore, CutsNamesToEightyCharacters) {
    StoreFixture f;
    // The two-byte character sits inside the first 80, so the expected name is 81 bytes long. A
    // cut at 80 bytes would lose one more 'b'.
    std::string long81(40, 'a');  // 81 characters, one of them two bytes long
    long81 += "\u00e9";
    std::string first80 = long81;
    long81.append(40, 'b');
    first80.append(39, 'b');
    const auto loaded = f.loadDocument(document({account(kID, kA, long81)}));
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].name, first80);
}

TEST(WalletAccountStore, FallsBackToALoneSelectionOnlyWhenNothingIsStored) {
    StoreFixture f;
    f.settings->setString("wallet.selected.mainnet", "0xABCDEF0123456789ABCDEF0123456789ABCDEF01");
    const auto first = f.store.load(NetworkEnvironment::mainnet);
    const auto second = f.store.load(NetworkEnvironment::mainnet);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0].address, kA);
    EXPECT_EQ(first[0].name, "Wallet");
    // watchOnly is an optional, so this checks that it is unset, not that it holds false.
    EXPECT_FALSE(first[0].watchOnly);
    EXPECT_NE(first[0].id, second[0].id);  // a new id per load
    EXPECT_TRUE(f.store.load(NetworkEnvironment::testnet).empty());

    // Any stored text blocks the fallback, even though the selection is still there; a damaged
    // document must not be presented as a single fresh wallet.
    for (const char* other : {"5", "\"a text\"", "[]"}) {
        f.settings->setString(kDocumentKey, other);
        EXPECT_TRUE(f.store.load(NetworkEnvironment::mainnet).empty()) << other;  // no fallback
    }
    f.settings->remove(kDocumentKey);
    // Forgetting an address that is not selected leaves the selection alone, so the fallback still
    // finds one account.
    f.store.forget(kB, NetworkEnvironment::mainnet);
    EXPECT_EQ(f.store.load(NetworkEnvironment::mainnet).size(), 1u);
    f.store.forget(kA, NetworkEnvironment::mainnet);  // the selection goes with it
    EXPECT_EQ(f.store.selected(NetworkEnvironment::mainnet), std::nullopt);
    EXPECT_TRUE(f.store.load(NetworkEnvironment::mainnet).empty());
}

TEST(WalletAccountStore, SelectsRemembersForgetsAndSaves) {
    StoreFixture f;
    const auto net = NetworkEnvironment::testnet;
    f.store.select("0xABCDEF0123456789ABCDEF0123456789ABCDEF01", net);
    EXPECT_EQ(f.store.selected(net), kA);
    f.store.select(kB.substr(0, 41), net);  // 39 hex digits: the old selection stays
    EXPECT_EQ(f.store.selected(net), kA);
    f.store.forget(kB, net);
    EXPECT_EQ(f.store.selected(net), kA);
    // kB is on the list although it was never saved or selected: forget() records the address in
    // any case.
    EXPECT_EQ(f.store.forgotten(net), (std::set<std::string, std::less<>>{kB}));
    f.store.remember("0x2222222222222222222222222222222222222222", net);
    EXPECT_TRUE(f.store.forgotten(net).empty());
    f.store.remember(kA, net);  // never forgotten: the list is written back unchanged
    EXPECT_EQ(f.settings->string("wallet.accounts.forgotten.v1.testnet"), "[]");

    // Both accounts carry the same id but differ in address, and both must survive the round trip,
    // so duplicates are judged by address. One has watchOnly unset, which has to come back as
    // unset and not as false.
    const std::vector<SavedWalletAccount> accounts{{*parseUUIDText(kID), kA, "Main", std::nullopt},
                                                   {*parseUUIDText(kID), kB, "Watch", true}};
    f.store.save(accounts, net);
    const auto written = JSONValue::parse(*f.settings->string("wallet.accounts.v1.testnet"));
    EXPECT_EQ(written["version"], JSONValue(1));
    EXPECT_EQ(written["accounts"].array()[0]["id"], JSONValue(kID));
    EXPECT_TRUE(written["accounts"].array()[0]["watchOnly"].isNull());
    EXPECT_EQ(f.store.load(net), accounts);
    // Nothing saved or selected for testnet may show up under mainnet, where no key has been
    // written.
    EXPECT_TRUE(f.store.load(NetworkEnvironment::mainnet).empty());
}

// A null settings pointer is a permitted state: writes are dropped without an exception, and reads
// answer as if nothing had ever been stored.
TEST(WalletAccountStore, WithoutSettingsReadsNothingAndWritesNothing) {
    WalletAccountStore store(nullptr);
    store.select(kA, NetworkEnvironment::mainnet);
    store.save({{*parseUUIDText(kID), kA, "Main", std::nullopt}}, NetworkEnvironment::mainnet);
    EXPECT_TRUE(store.load(NetworkEnvironment::mainnet).empty());
    EXPECT_EQ(store.selected(NetworkEnvironment::mainnet), std::nullopt);
}
