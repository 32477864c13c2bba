// Saved trading sessions on a real Secret Service and in a temporary data folder: the item's account,
// the file's name, modes and size bound, the listing's rules, and the unlock's three outcomes.

#include <cctype>
#include <fstream>
#include <string>

#include <sys/stat.h>

#include "VeltraneCore/support/JSONValue.h"
#include "tests/app/TradingSessionFixture.h"

namespace veltrane {
namespace {

using test::kChain;
using test::kOwner;
using test::TradingSessionFixture;

using test::kHour;
using test::kDay;

mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

struct UmaskZero {
    mode_t previous = ::umask(0);
    ~UmaskZero() { ::umask(previous); }
};

TEST(KeychainTradingSessionPersistence, SavesOneItemUnderTheExactAccountAndAFileOfTheOwnerOnly) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    const UmaskZero umask;
    auto persistence = f.makePersistence();
    const auto key = test::randomKey();
    const auto recovery = f.seal(kOwner, kChain, kDay, key);
    persistence->save(recovery, key);

    const std::string account = "mainnet." + kOwner + ".42161." + uuidText(recovery.approval.id);
    EXPECT_EQ(KeychainTradingSessionPersistence::account(recovery.approval), account);
    EXPECT_EQ(test::PrivateSecretService::shared().itemCount(std::string(KeychainTradingSessionPersistence::kService),
                                                            account),
              1);
    const auto file = f.directory() / ("mainnet-" + uuidText(recovery.approval.id) + ".json");
    EXPECT_EQ(persistence->file(recovery.approval), file);
    // Every folder made here is the owner's only, and so is the file, even with an empty umask.
    EXPECT_EQ(modeOf(f.folder.path / "VeltraneX"), 0700u);
    EXPECT_EQ(modeOf(f.directory()), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(persistence->records(NetworkEnvironment::mainnet),
              (std::vector<SavedTradingAuthorization>{{recovery, false}}));
    // A checkpoint replaces the file, mode unchanged, and leaves no temporary file behind.
    persistence->checkpoint(recovery, true);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.directory()), {}), 1);
    EXPECT_TRUE(persistence->records(NetworkEnvironment::mainnet).front().verified);
    // The stored key is the key handed in.
    const auto stored = f.store->read(KeychainTradingSessionPersistence::kService, account);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(std::equal(stored->bytes().begin(), stored->bytes().end(), key.begin(), key.end()));
}

TEST(KeychainTradingSessionPersistence, ASecondSaveOfTheSameApprovalFailsAsADuplicateAndWritesNoFile) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    auto persistence = f.makePersistence();
    const auto key = test::randomKey();
    const auto recovery = f.seal(kOwner, kChain, kDay, key);
    // The item exists already (say, left from an earlier run), the file does not.
    f.store->write(KeychainTradingSessionPersistence::kService, KeychainTradingSessionPersistence::account(recovery.approval),
                   key, "VeltraneX trading authorization");
    try {
        persistence->save(recovery, key);
        ADD_FAILURE() << "saved over an existing item";
    } catch (const WalletError& error) {
        EXPECT_STREQ(error.what(), "Trading authorization keyring: An item with these attributes already exists (4).");
    }
    EXPECT_FALSE(std::filesystem::exists(persistence->file(recovery.approval)));
}

TEST(KeychainTradingSessionPersistence, AFileThatCannotBeWrittenLeavesNoItem) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    // The folder's place is taken by a file: no folder, so no sealed file, can be made.
    std::filesystem::create_directories(f.directory().parent_path());
    writeText(f.directory(), "in the way");
    auto persistence = f.makePersistence();
    const auto key = test::randomKey();
    const auto recovery = f.seal(kOwner, kChain, kDay, key);
    EXPECT_THROW(persistence->save(recovery, key), TradingSessionFileError);
    EXPECT_EQ(test::PrivateSecretService::shared().itemCount(std::string(KeychainTradingSessionPersistence::kService),
                                                            KeychainTradingSessionPersistence::account(recovery.approval)),
              0);
}

TEST(KeychainTradingSessionPersistence, SaveRefusesAKeyOtherThan256Bits) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    const auto key = test::randomKey();
    const auto recovery = f.seal(kOwner, kChain, kDay, key);
    const std::vector<std::uint8_t> shortKey(16, 1);
    try {
        f.makePersistence()->save(recovery, shortKey);
        ADD_FAILURE();
    } catch (const WalletError& error) {
        EXPECT_STREQ(error.what(), "Invalid session protection key.");
    }
}

TEST(KeychainTradingSessionPersistence, ListingKeepsOnlyThisNetworksJSONFilesAndListsExpiredOnes) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    auto persistence = f.makePersistence();
    EXPECT_TRUE(persistence->records(NetworkEnvironment::mainnet).empty()); // no folder: nothing, nothing made
    EXPECT_FALSE(std::filesystem::exists(f.directory()));
    std::filesystem::create_directories(f.directory());
    writeText(f.directory() / "notes.txt", "not a record");
    writeText(f.directory() / ("testnet-" + uuidText(randomUUID()) + ".json"), "{}");
    EXPECT_TRUE(persistence->records(NetworkEnvironment::mainnet).empty());

    const auto recovery = f.saveRecord(kOwner, kChain, kHour);
    f.clock->advance(std::chrono::hours(2)); // now expired
    const auto listed = persistence->records(NetworkEnvironment::mainnet);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front().recovery, recovery);
}

TEST(KeychainTradingSessionPersistence, OneInconsistentFileFailsTheWholeListing) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    const auto kept = f.saveRecord(kOwner, kChain, kDay);
    auto persistence = f.makePersistence();
    struct Case {
        const char* name;
        std::function<void()> plant;
        std::string error;
    };
    const auto key = test::randomKey();
    const auto testnet = f.seal(kOwner, kChain, kDay, key, 0, NetworkEnvironment::testnet);
    const auto other = f.seal(kOwner, kChain, kDay, key);
    std::string lowerID = uuidText(other.approval.id);
    for (char& c : lowerID) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::vector<Case> cases = {
        {"another network's record under this network's name",
         [&] { writeText(f.directory() / ("mainnet-" + uuidText(testnet.approval.id) + ".json"),
                         SavedTradingAuthorization{testnet, false}.fileText()); },
         "The remembered wallet is expired or belongs to another network"},
        {"a lower-case id in the name",
         [&] { writeText(f.directory() / ("mainnet-" + lowerID + ".json"), SavedTradingAuthorization{other, false}.fileText()); },
         "Saved authorization identity changed."},
        {"16,385 bytes", [&] { writeText(f.directory() / "mainnet-large.json", std::string(16'385, ' ')); },
         "Saved trading authorization is too large."},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(f.directory());
        persistence->checkpoint(kept, false);
        c.plant();
        try {
            persistence->records(NetworkEnvironment::mainnet);
            ADD_FAILURE() << c.name;
        } catch (const std::exception& error) {
            EXPECT_EQ(error.what(), c.error) << c.name;
        }
    }
    // 16,384 bytes are read: the record padded with trailing spaces.
    std::filesystem::remove_all(f.directory());
    persistence->checkpoint(kept, false);
    const auto file = persistence->file(kept.approval);
    std::string text = SavedTradingAuthorization{kept, false}.fileText();
    text.resize(16'384, ' ');
    writeText(file, text);
    EXPECT_EQ(persistence->records(NetworkEnvironment::mainnet).size(), 1u);
}

TEST(KeychainTradingSessionPersistence, UnlockAsksTheOwnerThenReturnsTheKey) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    auto persistence = f.makePersistence();
    const auto key = test::randomKey();
    const auto recovery = f.seal(kOwner, kChain, kDay, key);
    persistence->save(recovery, key);
    const LockedBytes unlocked = f.run(persistence->unlock(recovery));
    EXPECT_TRUE(std::equal(unlocked.span().begin(), unlocked.span().end(), key.begin(), key.end()));
    EXPECT_EQ(f.authenticator->asked, 1);
    EXPECT_EQ(f.authenticator->reasons.back(), "Unlock your saved VeltraneX trading authorization.");
    EXPECT_EQ(f.authenticator->invalidated, 1); // the prompt's context is ended on every way out
}

TEST(KeychainTradingSessionPersistence, UnlockFailures) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    auto persistence = f.makePersistence();
    const auto key = test::randomKey();
    const auto recovery = f.seal(kOwner, kChain, kHour, key);
    persistence->save(recovery, key);
    const std::string account = KeychainTradingSessionPersistence::account(recovery.approval);
    using Outcome = test::ScriptedAuthenticator::Outcome;

    f.authenticator->outcome = Outcome::dismiss;
    EXPECT_EQ(f.failure(persistence->unlock(recovery)), "Trading unlock was canceled.");
    f.authenticator->outcome = Outcome::fail;
    EXPECT_EQ(f.failure(persistence->unlock(recovery)), "Authentication failed");

    f.authenticator->outcome = Outcome::approve;
    const std::vector<std::uint8_t> shortKey(16, 9);
    f.store->write(KeychainTradingSessionPersistence::kService, account, shortKey, "VeltraneX trading authorization");
    EXPECT_EQ(f.failure(persistence->unlock(recovery)), "Invalid saved trading key.");
    f.store->remove(KeychainTradingSessionPersistence::kService, account);
    EXPECT_EQ(f.failure(persistence->unlock(recovery)),
              "Trading authorization keyring: The item could not be found (3).");

    // An expired record fails in validation, before any prompt.
    const int asked = f.authenticator->asked;
    f.clock->advance(std::chrono::hours(1));
    EXPECT_EQ(f.failure(persistence->unlock(recovery)), "The remembered wallet is expired or belongs to another network");
    EXPECT_EQ(f.authenticator->asked, asked);
}

TEST(KeychainTradingSessionPersistence, CancelUnlockEndsAHeldPrompt) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    auto persistence = f.makePersistence();
    const auto key = test::randomKey();
    const auto recovery = f.seal(kOwner, kChain, kDay, key);
    persistence->save(recovery, key);
    f.authenticator->outcome = test::ScriptedAuthenticator::Outcome::hold;
    std::string failure;
    auto unlocking = f.start([&]() -> Task<void> {
        try {
            co_await persistence->unlock(recovery);
        } catch (const std::exception& error) {
            failure = error.what();
        }
    });
    ASSERT_TRUE(f.authenticator->held);
    persistence->cancelUnlock();
    ASSERT_TRUE(f.loop.runUntil([&] { return unlocking.isFinished(); }));
    EXPECT_EQ(failure, "The authentication request was canceled.");
    persistence->cancelUnlock(); // nothing left to end
}

TEST(KeychainTradingSessionPersistence, RemovingTwiceSucceedsAndNeedsNoValidation) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    auto persistence = f.makePersistence();
    const auto recovery = f.saveRecord(kOwner, kChain, kHour);
    f.clock->advance(std::chrono::hours(3));
    persistence->remove(recovery);
    persistence->remove(recovery);
    EXPECT_FALSE(std::filesystem::exists(persistence->file(recovery.approval)));
    EXPECT_EQ(test::PrivateSecretService::shared().itemCount(std::string(KeychainTradingSessionPersistence::kService),
                                                            KeychainTradingSessionPersistence::account(recovery.approval)),
              0);
    EXPECT_TRUE(persistence->records(NetworkEnvironment::mainnet).empty());
}

} // namespace
} // namespace veltrane
