// A take-profit / stop-loss batch on the wallet's own road (no trading session): the real wallet service
// serves the wallet page to Debian's headless chromium, where a test wallet holding the owner's key
// connects and a reviewing user approves the one signature (tests/browser/wallet_page_reviewer.mjs);
// the loopback venue recovers the signer of the posted batch and answers per leg.

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "VeltraneApp/wallet/WalletService.h"
#include "tests/app/ProtectionServiceFixture.h"
#include "tests/app/WalletPageDriver.h"
#include "tests/app/WalletServiceFixture.h"

namespace veltrane::test {
namespace {

using test::runLong;

TEST(ProtectionWalletPage, OneBatchIsSignedOnTheWalletPageAndPosted) {
    const std::string missing = WalletPageDriver::missing();
    ASSERT_EQ(missing, "");

    ProtectionFixture f(false);  // no trading session: the wallet signs the batch
    auto& loop = f.world.session.loop;
    WalletPageDriver driver(testKey(2));  // the key of kOwner
    auto browser = std::make_shared<HeldBrowser>();
    browser->onOpen = [&driver](const std::filesystem::path& launchFile) { driver.open(launchFile); };
    WalletService::Options options;
    options.main = loop.executor();
    options.clock = std::make_shared<ManualClock>(1'700'000'000'000);
    options.frames = &f.world.session.frames;
    options.browser = browser;
    options.projectID = std::string();
    auto wallet = std::make_unique<WalletService>(
        nullptr, std::make_shared<InMemorySettingsStore>(), [] { return std::make_shared<ScriptedProvider>(); }, options);
    // The protection service goes before the wallet it holds.
    struct Release {
        ProtectionFixture& f;
        ~Release() { f.service.reset(); }
    } release{f};

    f.run(wallet->connect(std::nullopt, true, NetworkEnvironment::mainnet));
    ASSERT_TRUE(driver.started()) << "could not start node";
    ASSERT_TRUE(runLong(loop, [&] { return wallet->connection().has_value(); }))
        << "the page did not connect: the browser could not start or the page failed (see the driver's output)";
    ASSERT_EQ(wallet->connection()->address(), kOwner);

    ProtectionService::Options protection;
    protection.clock = f.wallClock;
    protection.receiptClock = [&f] { return f.receipt; };
    protection.frames = &f.world.session.frames;
    const auto api = f.world.session.api;
    ProtectionService::Submit submit = [&f, api](std::string body) -> Task<JSONValue> {
        f.bodies.push_back(body);
        co_return co_await api->exchange(std::move(body));
    };
    f.service = std::make_unique<ProtectionService>(api, *wallet, *f.world.session.service, nullptr, std::move(submit),
                                                    f.store, std::move(protection));
    wallet->onConnectionChange = [&f](const auto&, const auto&) {
        if (f.service) f.s().walletChanged();
    };

    f.world.scriptExchange("order", HTTPTestReply::json(orderReply({resting(21), resting(22)})));
    f.previewPosition();
    const auto id = f.s().preview()->id();
    auto confirming = f.world.start(f.s().confirm(false));
    ASSERT_TRUE(runLong(loop, [&] { return confirming.isFinished(); })) << "the page did not answer the signature request";

    // One body, signed on the page by the owner, with the wallet's nonce and its expiry.
    ASSERT_EQ(f.bodies.size(), 1u) << f.s().detail().value_or("");
    EXPECT_EQ(f.world.recoveredSigners(), std::vector<std::string>{kOwner});
    const JSONValue body = JSONValue::parse(f.bodies[0]);
    EXPECT_EQ(body["nonce"].int64(), static_cast<std::int64_t>(wallet->lastActionNonce()));
    EXPECT_EQ(body["nonce"].int64(), 1'700'000'000'000);
    EXPECT_EQ(body["expiresAfter"].int64(), 1'700'000'000'000 + 120'000);
    EXPECT_FALSE(f.world.session.service->active());

    // Each leg's own result, kept on disk, and no review gate for a definite outcome.
    ASSERT_EQ(f.s().results().size(), 2u);
    EXPECT_EQ(rawValue(f.s().results()[0].status.kind()), "resting");
    EXPECT_EQ(rawValue(f.s().results()[1].status.kind()), "resting");
    EXPECT_EQ(f.s().detail(), "Batch acknowledged. Review each order below; waiting or open orders have not filled.");
    EXPECT_TRUE(f.s().executed().contains(id));
    EXPECT_FALSE(f.s().preview());
    EXPECT_FALSE(f.s().busy());
    EXPECT_FALSE(f.s().needsReview());
    const auto record = ProtectionRecord::read(f.stored().value_or(""), NetworkEnvironment::mainnet);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->rows, f.s().results());
    EXPECT_EQ(record->owner, kOwner);

    wallet->stop(true);
    f.run(wallet->stopTask().completion());
    EXPECT_TRUE(driver.finish()) << "the browser driver failed";
    // The user reviewed the batch's own summary on the page before the one signature.
    const auto shown = driver.lines("REQUEST");
    ASSERT_EQ(shown.size(), 1u);
    const JSONValue summary = JSONValue::parse(shown[0]);
    EXPECT_EQ(summary.string(),
              std::optional<std::string_view>(
                  "Position TP / SL · ETH-USDC\n"
                  "Take profit: SELL Entire position at trigger, trigger 3300, price bound 2970\n"
                  "Stop loss: SELL Entire position at trigger, trigger 2700, price bound 2430\n"
                  "One signature; each order has its own result. Partial success is possible."));
    EXPECT_EQ(driver.lines("SIGNED"), std::vector<std::string>{"Agent"});
}

} // namespace
} // namespace veltrane::test
