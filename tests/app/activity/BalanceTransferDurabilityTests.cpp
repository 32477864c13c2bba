// A transfer's marker reaches the disk before the transfer is posted: a process killed while its post
// is held leaves a marker that the next start shows as an unverified transfer of that account, and a
// settings folder that cannot be written sends nothing at all.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <signal.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "VeltraneApp/platform/FileSettingsStore.h"
#include "tests/app/BalanceTransferFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HeldDurableStore.h"

namespace veltrane::test {
namespace {

const char* const kFolderVariable = "VT_TRANSFER_SETTINGS";

TEST(BalanceTransferDurability, AKilledPostIsUnverifiedAfterARestart) {
    if (isChildRun()) {
        // The helper: a transfer confirmed against a post the venue never answers; the process dies there.
        const char* folder = std::getenv(kFolderVariable);
        ASSERT_NE(folder, nullptr);
        TransferFixture f(std::make_shared<FileSettingsStore>(std::filesystem::path(folder) / "settings.json"));
        f.venue.setHandler([&f](const HTTPTestRequest& request) {
            if (request.target.ends_with("/exchange")) ::kill(::getpid(), SIGKILL);
            return f.answer(request);
        });
        f.previewTransfer("12.5");
        f.run(f.s().confirm());
        FAIL() << "the post was not held: " << f.s().detail().value_or("");
        return;
    }
    TemporaryFolder folder;
    const ChildRun run = runCurrentTestInChild({std::string(kFolderVariable) + "=" + folder.path.string()});
    ASSERT_EQ(run.signal, SIGKILL) << run.output;

    TransferFixture f(std::make_shared<FileSettingsStore>(folder.path / "settings.json"));
    EXPECT_TRUE(f.s().unknown());
    EXPECT_EQ(f.s().submittedOwner(), kOwner);
    EXPECT_EQ(f.s().detail(),
              "Transfer result for " + kOwner + " is unverified. Review that account's log and balances.");
    const auto marker = PendingTransferMarker::decode(f.stored().value_or(""));
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->amount, "12.5");
    EXPECT_TRUE(marker->toPerp);
    EXPECT_EQ(marker->environment, NetworkEnvironment::mainnet);
    EXPECT_GE(marker->nonce, 1'700'000'000'000u);
    // Nothing new goes out until the account was checked.
    f.s().setAmount("1");
    f.run(f.s().makePreview());
    EXPECT_FALSE(f.s().preview());
    EXPECT_EQ(f.postCount(), 0u);
}

TEST(BalanceTransferDurability, AnUnwritableSettingsFolderSendsNothing) {
    TemporaryFolder folder;
    // The settings folder is a regular file: no write can succeed, whoever runs the test.
    { std::ofstream(folder.path / "VeltraneX") << "not a folder"; }
    TransferFixture f(std::make_shared<FileSettingsStore>(folder.path / "VeltraneX" / "settings.json"));
    f.previewTransfer();
    f.run(f.s().confirm());
    EXPECT_EQ(f.s().detail(), "Transfer could not be saved on this computer, so nothing was sent.");
    EXPECT_EQ(f.postCount(), 0u);
    EXPECT_FALSE(f.s().unknown());
    EXPECT_FALSE(f.s().preview());
    EXPECT_FALSE(f.s().busy());
    EXPECT_EQ(f.s().submittedOwner(), std::nullopt);
    EXPECT_FALSE(f.stored());
}

// A disk slow to flush holds the marker on the file worker: the transfer waits for it while the loop
// goes on, leaves once the marker is on disk, and a transfer given up meanwhile sends nothing and
// leaves no marker.
TEST(BalanceTransferDurability, TheMarkerIsWrittenOnTheFileWorkerAndThePostWaitsForIt) {
    auto store = std::make_shared<HeldDurableStore>();
    boost::asio::thread_pool disk(1);
    const HeldDurableStore::Releasing releasing{store};
    TransferFixture f(store);
    f.fileWorker = disk.get_executor();
    f.make();
    f.previewTransfer("12.5");
    store->hold();
    auto confirming = f.start(f.s().confirm());
    ASSERT_TRUE(f.loop.runUntil([&] { return store->writeHeld() || store->writesOnTheHeldThread() > 0; }));
    EXPECT_EQ(store->writesOnTheHeldThread(), 0) << "the marker was flushed on the service's own thread";
    bool turned = false;
    boost::asio::post(f.loop.executor(), [&] { turned = true; });
    EXPECT_TRUE(f.loop.runUntil([&] { return turned; }));
    EXPECT_EQ(f.postCount(), 0u);
    store->release();
    ASSERT_TRUE(f.finished(confirming));
    EXPECT_EQ(f.postCount(), 1u);
    EXPECT_FALSE(f.s().unknown());

    // Given up while the disk holds the marker (the wallet changed): nothing leaves, no marker stays.
    f.previewTransfer("3");
    store->hold();
    auto abandoned = f.start(f.s().confirm());
    ASSERT_TRUE(f.loop.runUntil([&] { return store->writeHeld(); }));
    f.s().walletChanged();
    store->release();
    ASSERT_TRUE(f.finished(abandoned));
    disk.join();
    EXPECT_EQ(f.postCount(), 1u);
    EXPECT_FALSE(f.stored());
}

} // namespace
} // namespace veltrane::test
