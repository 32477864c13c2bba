// One isolated-margin adjustment signed on the wallet page: the real wallet service serves the page
// to Debian's headless chromium (tests/browser/wallet_page_e2e.mjs, pressing Review), whose test wallet holds
// the owner's key; the margin service previews against the loopback venue, the page shows the
// request and the user approves it there, and the venue recovers the owner as the signer.

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/app/WalletPageDriver.h"
#include "tests/app/MarginServiceFixture.h"
#include "VeltraneCore/support/Bytes.h"
#include "tests/app/WalletServiceFixture.h"
#include "tests/support/TestPaths.h"

namespace veltrane {
namespace {

using test::MarginFixture;
using test::WalletServiceFixture;

using test::runLong;

TEST(IsolatedMarginInBrowser, AnAdjustmentApprovedOnTheWalletPage) {
    const char* chromium = std::getenv("VT_CHROMIUM");
    const std::string browserPath = chromium ? chromium : "/usr/bin/chromium";
    ASSERT_TRUE(std::filesystem::exists(browserPath)) << "chromium is not installed; run scripts/install-deps";
    ASSERT_TRUE(std::filesystem::exists(test::browserFolder() / "node_modules" / "puppeteer-core"))
        << "the browser driver is not installed; run scripts/install-deps (npm ci in tests/browser)";

    MarginFixture m;
    WalletServiceFixture f;
    f.projectID = std::string();
    FILE* driver = nullptr;
    struct Closer {
        FILE*& driver;
        ~Closer() {
            if (driver) ::pclose(driver);
        }
    } closer{driver};
    f.browser->onOpen = [&](const std::filesystem::path& launchFile) {
        // The page's wallet holds the key of the account whose position is adjusted.
        ::setenv("VT_TEST_WALLET_KEY", hex(test::testKey(2)).c_str(), 1);
        ::setenv("VT_TEST_WALLET_REVIEW", "1", 1);
        const std::string command =
            "node '" + (test::browserFolder() / "wallet_page_e2e.mjs").string() + "' '" + launchFile.string() + "'";
        driver = ::popen(command.c_str(), "w");
        ::unsetenv("VT_TEST_WALLET_KEY");
        ::unsetenv("VT_TEST_WALLET_REVIEW");
    };
    f.make();
    ASSERT_TRUE(f.run([&]() -> Task<void> { co_await f.service->connect(std::nullopt, true, NetworkEnvironment::mainnet); }));
    ASSERT_NE(driver, nullptr) << "could not start node";
    ASSERT_TRUE(runLong(f, [&] { return f.service->connection().has_value(); }))
        << "the page did not connect: the browser could not start or the page failed (see the driver's output)";
    ASSERT_EQ(f.service->connection()->address(), test::kOwner);

    IsolatedMarginService::Options options;
    options.clock = f.clock;
    options.receiptClock = [&m] { return m.receipt; };
    options.frames = &f.frames;
    IsolatedMarginService service(m.world.session.api, *f.service, m.store, std::move(options));
    ASSERT_TRUE(service.prepare(m.position(), m.eth, test::kOwner));
    service.setAmount("25");
    const TaskHandle preview = f.start([&]() -> Task<void> { co_await service.makePreview(); });
    ASSERT_TRUE(runLong(f, [&] { return preview.isFinished(); }));
    ASSERT_TRUE(service.preview()) << service.detail().value_or("");

    const TaskHandle confirmation = f.start([&]() -> Task<void> { co_await service.confirm(); });
    ASSERT_TRUE(runLong(f, [&] { return confirmation.isFinished(); })) << "the page did not answer the signature request";
    EXPECT_EQ(service.detail(), "Margin adjustment acknowledged. Check the refreshed position.");
    EXPECT_EQ(m.posts(), 1u);
    EXPECT_EQ(m.world.recoveredSigners(), std::vector<std::string>{test::kOwner});
    EXPECT_FALSE(service.unknown());
    EXPECT_FALSE(m.stored());

    const int status = ::pclose(driver);
    driver = nullptr;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the browser driver failed";
    f.service->stop(true);
    ASSERT_TRUE(f.run([&]() -> Task<void> { co_await f.service->stopTask().completion(); }));
}

} // namespace
} // namespace veltrane
