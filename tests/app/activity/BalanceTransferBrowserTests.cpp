// One spot-to-perpetual transfer signed through the wallet page in Debian's headless chromium
// (tests/browser/wallet_page_e2e.mjs, an ethers wallet with a fresh key): the wallet service's real page
// route signs the transfer's EIP-712 document, and the loopback venue recovers that wallet as the signer
// of the one post.

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/app/WalletPageDriver.h"
#include "tests/app/BalanceTransferFixture.h"
#include "VeltraneCore/signing/EphemeralSigningKey.h"
#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/SecureRandom.h"
#include "tests/app/WalletServiceFixture.h"
#include "tests/support/TestPaths.h"

namespace veltrane {
namespace {

using test::runLong;

TEST(BalanceTransferInBrowser, TheWalletPageSignsOneTransfer) {
    const char* chromium = std::getenv("VT_CHROMIUM");
    const std::string browserPath = chromium ? chromium : "/usr/bin/chromium";
    ASSERT_TRUE(std::filesystem::exists(browserPath)) << "chromium is not installed; run scripts/install-deps";
    ASSERT_TRUE(std::filesystem::exists(test::browserFolder() / "node_modules" / "puppeteer-core"))
        << "the browser driver is not installed; run scripts/install-deps (npm ci in tests/browser)";

    std::array<std::uint8_t, 32> key{};
    ASSERT_TRUE(secureRandomBytes(key));
    const EphemeralSigningKey walletKey{std::span<const std::uint8_t>(key)};

    test::WalletServiceFixture f;
    f.projectID = std::string();
    FILE* driver = nullptr;
    struct Closer {
        FILE*& driver;
        ~Closer() {
            if (driver) ::pclose(driver);
        }
    } closer{driver};
    f.browser->onOpen = [&](const std::filesystem::path& launchFile) {
        // The transfer's request waits for the user's Review: the driver presses it.
        ::setenv("VT_TEST_WALLET_KEY", hex(key).c_str(), 1);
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
    ASSERT_TRUE(runLong(f, [&] { return f.service->connection().has_value(); }, 6))
        << "the page did not connect: the browser could not start or the page failed (see the driver's output)";
    ASSERT_EQ(f.service->connection()->address(), walletKey.address());

    // The venue of the transfer, which accepts only the page wallet's signature.
    test::TransferFixture venue;
    venue.expectedSigner = walletKey.address();
    BalanceTransferService::Options options;
    options.clock = venue.clock;
    options.frames = &f.frames;
    BalanceTransferService transfers(venue.api, *f.service, venue.store, std::move(options));
    transfers.setAmount("20");
    ASSERT_TRUE(f.run([&]() -> Task<void> { co_await transfers.makePreview(); }));
    ASSERT_TRUE(transfers.preview()) << transfers.detail().value_or("");
    auto confirming = f.start([&]() -> Task<void> { co_await transfers.confirm(); });
    ASSERT_TRUE(runLong(f, [&] { return confirming.isFinished(); })) << "the page did not answer the signature request";
    EXPECT_EQ(transfers.detail(), "Transfer acknowledged. Balances will refresh.");
    ASSERT_EQ(venue.postCount(), 1u);
    EXPECT_EQ(venue.recovered(), std::vector<std::string>{walletKey.address()});
    EXPECT_FALSE(venue.stored());

    const int status = ::pclose(driver);
    driver = nullptr;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the browser driver failed";
    f.service->stop(true);
    ASSERT_TRUE(f.run([&]() -> Task<void> { co_await f.service->stopTask().completion(); }));
}

} // namespace
} // namespace veltrane
