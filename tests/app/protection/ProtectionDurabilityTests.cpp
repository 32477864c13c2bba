// The pending rows of a batch reach the disk before the batch is posted: a process killed while its
// post is held leaves a record that the next start reads, and a settings folder that cannot be written
// sends nothing at all.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "VeltraneApp/platform/FileSettingsStore.h"
#include "tests/app/ProtectionServiceFixture.h"
#include "tests/support/ChildProcess.h"

namespace veltrane::test {
namespace {

const char* const kFolderVariable = "VT_PROTECTION_SETTINGS";

TEST(ProtectionDurability, AKilledSubmissionIsReadBackAfterARestart) {
    if (isChildRun()) {
        // The helper: a bracket confirmed against a post the venue holds; the process dies there.
        const char* folder = std::getenv(kFolderVariable);
        ASSERT_NE(folder, nullptr);
        ProtectionFixture f(true, std::make_shared<FileSettingsStore>(std::filesystem::path(folder) / "settings.json"));
        f.world.session.venue.setHandler([&f](const HTTPTestRequest& request) {
            if (request.target.ends_with("/exchange")) ::kill(::getpid(), SIGKILL);
            return f.world.answer(request);
        });
        f.world.positions.clear();  // the entry opens the position
        ASSERT_TRUE(f.s().prepare(ethPerp(), f.world.intent(), std::nullopt, std::nullopt));
        f.s().setTakeProfit("3300");
        f.s().setStopLoss("2700");
        f.run(f.s().makePreview());
        ASSERT_TRUE(f.s().preview()) << f.s().detail().value_or("");
        f.run(f.s().confirm(true));
        FAIL() << "the post was not held: " << f.s().detail().value_or("");
        return;
    }
    TemporaryFolder folder;
    const ChildRun run = runCurrentTestInChild({std::string(kFolderVariable) + "=" + folder.path.string()});
    ASSERT_EQ(run.signal, SIGKILL) << run.output;

    ProtectionFixture f(true, std::make_shared<FileSettingsStore>(folder.path / "settings.json"));
    ASSERT_EQ(f.s().results().size(), 3u);
    for (const auto& row : f.s().results()) {
        EXPECT_EQ(row.status, ProtectionLegStatus::unknown("Submission pending; check this order before retrying."));
    }
    EXPECT_EQ(f.s().results()[0].role, ProtectionRole::entry);
    EXPECT_TRUE(f.s().needsReview());
    EXPECT_EQ(f.s().detail(), "Last TP/SL submission for " + kOwner +
                                  ". Check each order's current status before placing a replacement.");
    EXPECT_EQ(std::filesystem::status(folder.path / "settings.json").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(ProtectionDurability, AnUnwritableSettingsFolderSendsNothing) {
    TemporaryFolder folder;
    // The settings folder is a regular file: no write can succeed, whoever runs the test.
    { std::ofstream(folder.path / "VeltraneX") << "not a folder"; }
    auto store = std::make_shared<FileSettingsStore>(folder.path / "VeltraneX" / "settings.json");
    ProtectionFixture f(true, store);
    f.previewPosition();
    f.run(f.s().confirm(true));
    EXPECT_EQ(f.s().detail(), "TP/SL results could not be saved on this computer, so nothing was sent.");
    EXPECT_TRUE(f.world.postedActions().empty());
    EXPECT_TRUE(f.s().results().empty());
    EXPECT_FALSE(f.s().needsReview());
    EXPECT_FALSE(f.s().preview());
    EXPECT_FALSE(f.s().busy());
    // Nothing that was never sent is left in the store either.
    EXPECT_FALSE(f.stored());
}

} // namespace
} // namespace veltrane::test
