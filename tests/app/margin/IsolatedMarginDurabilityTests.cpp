// A margin adjustment's marker reaches the disk before the adjustment is posted: a process killed
// while its post is held leaves a marker that the next start reads as an unverified outcome, and a
// settings folder that cannot be written sends nothing at all.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "VeltraneApp/margin/MarginPendingRecord.h"
#include "VeltraneApp/platform/FileSettingsStore.h"
#include "VeltraneCore/support/PendingOutcomeJournal.h"
#include "tests/app/MarginServiceFixture.h"
#include "tests/support/ChildProcess.h"

namespace veltrane::test {
namespace {

// Carries the settings folder from the parent to the child process. Both have to use the same
// name, or the child stops before it posts anything.
const char* const kFolderVariable = "VT_MARGIN_SETTINGS";

// The test body runs twice: the parent starts the same test in a child process, which takes the
// first branch and dies at its post. The parent then opens the settings file the child left
// behind.
TEST(IsolatedMarginDurability, AKilledSubmissionIsReviewedAfterARestart) {
    if (isChildRun()) {
        // The helper: an adjustment confirmed against a post during which the process dies.
        const char* folder = std::getenv(kFolderVariable);
        // A failure here lets the child exit normally, so the parent's check for SIGKILL fails as
        // well.
        ASSERT_NE(folder, nullptr);
        MarginFixture f(std::make_shared<FileSettingsStore>(std::filesystem::path(folder) / "settings.json"));
        f.world.session.venue.setHandler([&f](const HTTPTestRequest& request) {
            // SIGKILL cannot be caught, so no destructor or late flush runs in the child. What the
            // parent finds on disk was written before the post was answered. Other requests get
            // the usual answer, which the preview needs.
            if (request.target.ends_with("/exchange")) ::kill(::getpid(), SIGKILL);
            return f.world.answer(request);
        });
        // The false asks for a removal. The parent later expects the same direction and the same
        // 12.5 in the marker.
        f.previewed("12.5", false);
        f.run(f.s().confirm());
        // Reached only when confirming ended without a post to the exchange.
        FAIL() << "the post was not held: " << f.s().detail().value_or("");
        return;
    }
    TemporaryFolder folder;
    // The folder belongs to the parent, so it outlives the killed child and is still there for the
    // second fixture.
    const ChildRun run = runCurrentTestInChild({std::string(kFolderVariable) + "=" + folder.path.string()});
    ASSERT_EQ(run.signal, SIGKILL) << run.output;

    // A new service on the same file stands for the restart. It has only the marker to tell it
    // that an adjustment may have gone out.
    MarginFixture f(std::make_shared<FileSettingsStore>(folder.path / "settings.json"));
    EXPECT_TRUE(f.s().unknown());
    EXPECT_EQ(f.s().reviewOwner(), kOwner);
    EXPECT_EQ(f.s().reviewCoin(), "ETH");
    EXPECT_EQ(f.s().detail(), "Submission outcome is unverified. Review the original account before retrying.");
    const auto marker = MarginPendingRecord::read(f.stored().value_or(""), NetworkEnvironment::mainnet);
    ASSERT_TRUE(marker);
    EXPECT_FALSE(marker->adding);
    EXPECT_EQ(marker->amount, "12.5");
    EXPECT_GT(marker->nonce, 0u);
    // No other adjustment starts before the review.
    EXPECT_FALSE(f.s().prepare(f.position(), f.eth, kOwner));
    f.s().acknowledgeReview();
    EXPECT_FALSE(f.s().unknown());
    EXPECT_FALSE(f.stored());
    // Masking with perms::all leaves the nine access bits, which have to be exactly 0600: the
    // owner reads and writes, and nobody else has access.
    EXPECT_EQ(std::filesystem::status(folder.path / "settings.json").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(IsolatedMarginDurability, AnUnwritableSettingsFolderSendsNothing) {
    TemporaryFolder folder;
    // The settings folder is a regular file: no write can succeed, whoever runs the test.
    { std::ofstream(folder.path / "VeltraneX") << "not a folder"; }
    MarginFixture f(std::make_shared<FileSettingsStore>(folder.path / "VeltraneX" / "settings.json"));
    f.previewed("100");
    f.run(f.s().confirm());
    // A failed save is a known outcome, as nothing was posted. The service therefore drops the
    // preview and ends its work without asking for a review.
    EXPECT_EQ(f.s().detail(), "Margin adjustment could not be saved on this computer, so nothing was sent.");
    EXPECT_EQ(f.posts(), 0u);
    EXPECT_FALSE(f.s().unknown());
    EXPECT_FALSE(f.s().preview());
    EXPECT_FALSE(f.s().busy());
    EXPECT_EQ(f.s().reviewOwner(), std::nullopt);
}

TEST(IsolatedMarginDurability, ADamagedMarkerIsReviewedAtStart) {
    // Whatever the stored marker became, an adjustment may have gone out: the gate stays shut until
    // the user has reviewed the account, and the review removes what was stored.
    struct Row {
        const char* name;
        std::string text;
    };
    const std::vector<Row> rows{
        {"not JSON", "{"},
        {"cut short", R"({"owner":"0x2b5ad5c4795c026514f8317c7a215e218dccd6cf","coin":"ETH","network":"main)"},
        {"unknown direction", R"({"owner":"0x2b5ad5c4795c026514f8317c7a215e218dccd6cf","coin":"ETH","network":"mainnet",)"
                              R"("direction":"both","amount":"1","nonce":"1"})"},
        {"oversized", std::string(PendingOutcomeJournal::kMaximumRecordBytes, ' ')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto store = std::make_shared<InMemorySettingsStore>();
        // Stored before the fixture is built, because the service takes up the marker when it is
        // constructed.
        store->setString("funding.margin.pending.mainnet", row.text);
        MarginFixture f(store);
        EXPECT_TRUE(f.s().unknown());
        // No owner is salvaged from a damaged marker, even where the text still holds a readable
        // address, as in the cut short and unknown direction rows.
        EXPECT_EQ(f.s().reviewOwner(), std::nullopt);
        EXPECT_EQ(f.s().detail(), "Submission outcome is unverified. Review the original account before retrying.");
        EXPECT_FALSE(f.s().prepare(f.position(), f.eth, kOwner));
        f.s().acknowledgeReview();
        EXPECT_FALSE(f.s().unknown());
        EXPECT_FALSE(f.stored());
        // The same call was refused before the review, so the marker alone stood in its way.
        EXPECT_TRUE(f.s().prepare(f.position(), f.eth, kOwner));
    }
}

// Reading is all or nothing: one bad field, or a network other than the one asked for, rejects the
// whole marker.
TEST(IsolatedMarginDurability, MarkersThatAreKeptAndMarkersThatAreNot) {
    const std::string owner = "0x2b5ad5c4795c026514f8317c7a215e218dccd6cf";
    // Owner and coin stay fixed, so each row built here differs only in the fields it passes. They
    // must come without a trailing comma, since the closing brace follows directly.
    const auto marker = [&](const std::string& fields) {
        return R"({"owner":")" + owner + R"(","coin":"ETH",)" + fields + "}";
    };
    struct Row {
        const char* name;
        std::string text;
        bool kept;
    };
    // 18446744073709551616 is 2^64, one more than an unsigned 64-bit nonce can hold, and 1.1234567
    // has seven decimals. The testnet row is well formed and fails only because mainnet is asked
    // for.
    const std::vector<Row> rows{
        {"complete", marker(R"("network":"mainnet","direction":"remove","amount":"12.5","nonce":"5001")"), true},
        {"other network", marker(R"("network":"testnet","direction":"add","amount":"1","nonce":"1")"), false},
        {"unknown direction", marker(R"("network":"mainnet","direction":"both","amount":"1","nonce":"1")"), false},
        {"seven decimals", marker(R"("network":"mainnet","direction":"add","amount":"1.1234567","nonce":"1")"), false},
        {"signed nonce", marker(R"("network":"mainnet","direction":"add","amount":"1","nonce":"-1")"), false},
        {"nonce beyond 64 bits", marker(R"("network":"mainnet","direction":"add","amount":"1","nonce":"18446744073709551616")"),
         false},
        {"not JSON", "{", false},
        {"short owner",
         R"({"owner":"0x2b5a","coin":"ETH","network":"mainnet","direction":"add","amount":"1","nonce":"1"})", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto read = MarginPendingRecord::read(row.text, NetworkEnvironment::mainnet);
        EXPECT_EQ(read.has_value(), row.kept);
        // A marker that was read must survive being encoded and read again, or a restart could see
        // a different adjustment from the one confirmed.
        if (read) { EXPECT_EQ(MarginPendingRecord::read(read->encoded(), NetworkEnvironment::mainnet), read); }
    }
}

} // namespace
} // namespace veltrane::test
