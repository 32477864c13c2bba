// The venue client's trading queries (fee rates, margin table, trading limits, order-risk reads)
// against a loopback venue.

#include <gtest/gtest.h>

#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/venue/VeltraneAPI.h"
#include "tests/support/HTTPTestServer.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestTasks.h"

namespace veltrane {
namespace {

using test::errorOf;
using test::HTTPTestReply;
using test::HTTPTestServer;
using test::runTask;

// A margin table has no empty form, so results holding one are taken out of the task by a handle.
template <class T>
T result(Task<T> task) {
    // The optional gives the coroutine somewhere to put a value whose type cannot be
    // default-constructed.
    std::optional<T> value;
    // The coroutine works on the locals value and task by reference, so this function must not
    // return until the completion below has been waited for.
    auto handle = TaskHandle::spawn(NetworkRuntime::shared().executor(), [&]() -> Task<void> {
        auto v = co_await std::move(task);
        value.emplace(std::move(v));
    });
    runTask(handle.completion());
    // A failed task leaves value empty, so the error has to be rethrown before the dereference.
    // The caller then sees the original exception type, which the JSONError checks rely on.
    if (auto error = handle.error()) std::rethrow_exception(error);
    return std::move(*value);
}

// The error text a task ends with ("" when it succeeds).
template <class T>
std::string errorText(Task<T> task) {
    // The value is dropped; just the message matters. Because success gives "", a case that
    // expects a text also fails when the call unexpectedly succeeds.
    try {
        result(std::move(task));
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// The upper-case letters matter: a later test asks with the lower-case form and expects this
// spelling back from the reply.
constexpr const char* address = "0xABCDEF0000000000000000000000000000000001";

// The server is declared before the client, so it is destroyed after the client member. Each test
// makes its own fixture and starts with no recorded requests.
struct Fixture {
    HTTPTestServer server;
    std::shared_ptr<VeltraneAPI> api;

    Fixture() {
        HTTPTransportOptions options;
        // A request left unanswered ends after five seconds instead of hanging the test run.
        options.timeLimit = std::chrono::seconds(5);
        api = VeltraneAPI::create(NetworkEnvironment::mainnet, HTTPTransport(options),
                                  VeltraneAPI::Options{server.url(""), std::make_shared<ManualClock>(0)});
    }
};

std::string queriesFixture(const char* name) { return test::readFixture(std::string("venue/") + name); }

// Builds the body used both to script a reply and to look up what was sent. For "userFees" it
// gives {"type":"userFees","user":"0xABC..."}, and with withUser false it stops after the type.
std::string request(const std::string& type, bool withUser = true) {
    return R"({"type":")" + type + "\"" + (withUser ? std::string(R"(,"user":")") + address + "\"" : "") + "}";
}

Market btc() {
    return Market("BTC", "BTC", 0, 5, 40, Market::Kind::perp, false, std::nullopt, std::nullopt, std::nullopt, false,
                  std::nullopt, std::nullopt);
}

// The time of 7 is what the order-risk test looks for to show that this reply was read.
const std::string accountReply =
    R"({"assetPositions":[],"marginSummary":{"accountValue":"1000","totalMarginUsed":"0","totalNtlPos":"0"},"withdrawable":"1000","time":7})";

TEST(TradingQueries, UserFeesSendsTheRequestAndReadsTheRates) {
    Fixture f;
    f.server.script(request("userFees"), HTTPTestReply::json(queriesFixture("userFees.json")));
    const UserFeeRates rates = runTask(f.api->userFees(address));
    EXPECT_EQ(rates, UserFeeRates::fromResponse(JSONValue::parse(queriesFixture("userFees.json"))));
    // The comparison above runs the same parser on both sides, so a fixed number is needed to
    // catch an error they would share.
    EXPECT_EQ(rates.perpTaker, Decimal::parse("0.00045").value());
    ASSERT_EQ(f.server.received().size(), 1u);
    EXPECT_EQ(f.server.received()[0].target, "/info");
    EXPECT_EQ(JSONValue::parse(f.server.received()[0].body), JSONValue::parse(request("userFees")));

    struct Case {
        const char* name;
        HTTPTestReply reply;
        const char* text;
    };
    // A null reply gives the same text as a rate of the wrong JSON type. A discount of 1.5 is a
    // readable decimal but lies outside the allowed range, so it has a message of its own. For an
    // HTTP failure the text joins status and body.
    const Case cases[] = {
        {"rate as a number",
         HTTPTestReply::json(R"({"userAddRate":0.0001,"userCrossRate":"0.0004","userSpotAddRate":"0.0004","userSpotCrossRate":"0.0007","activeReferralDiscount":"0"})"),
         "Account data contains an invalid decimal value"},
        {"discount above 1",
         HTTPTestReply::json(R"({"userAddRate":"0.0001","userCrossRate":"0.0004","userSpotAddRate":"0.0004","userSpotCrossRate":"0.0007","activeReferralDiscount":"1.5"})"),
         "Invalid account fee rates"},
        {"null reply", HTTPTestReply::json("null"), "Account data contains an invalid decimal value"},
        {"server failure", HTTPTestReply::json("busy", 500), "HTTP 500: busy"},
    };
    for (const Case& c : cases) {
        f.server.script(request("userFees"), c.reply);
        EXPECT_EQ(errorText(f.api->userFees(address)), c.text) << c.name;
    }
    // A body cut off in the middle surfaces as the parser's own error type, not as one of the
    // account messages above.
    f.server.script(request("userFees"), HTTPTestReply::json("{\"userAddRate\":"));
    EXPECT_THROW(runTask(f.api->userFees(address)), JSONError);
}

TEST(TradingQueries, MarginTableReadsTheMetaReply) {
    Fixture f;
    f.server.script(R"({"type":"meta"})", HTTPTestReply::json(queriesFixture("meta.json")));
    const MarginTable table = result(f.api->marginTable(btc()));
    EXPECT_EQ(table.id(), 40);
    // Stops the test before tiers()[1] would reach past the end.
    ASSERT_EQ(table.tiers().size(), 2u);
    EXPECT_EQ(table.tiers()[1].lowerBound, Decimal(150'000'000));
    EXPECT_EQ(table.tiers()[1].maxLeverage, 20);
    EXPECT_EQ(f.server.received().at(0).body, R"({"type":"meta"})");

    // Coin, index and leverage all change together, and the complaint is about leverage. A reply
    // of the wrong shape, tried next, gets the other message, so callers can tell a stale catalog
    // from unusable metadata.
    Market delisted = btc();
    delisted.coin = "OLD";
    delisted.assetID = 1;
    delisted.maxLeverage = 3;
    EXPECT_EQ(errorText(f.api->marginTable(delisted)), "Market leverage metadata changed. Refresh the market catalog.");
    f.server.script(R"({"type":"meta"})", HTTPTestReply::json("[]"));
    EXPECT_EQ(errorText(f.api->marginTable(btc())), "Margin metadata does not match this market");
    // Fetched afresh on every call.
    EXPECT_EQ(f.server.count(R"({"type":"meta"})"), 3u);
}

TEST(TradingQueries, ActiveAssetDataIsCheckedBeforeItIsReturned) {
    Fixture f;
    const std::string body = std::string(R"({"type":"activeAssetData","user":")") + address + R"(","coin":"BTC"})";
    f.server.script(body, HTTPTestReply::json(queriesFixture("activeAssetData.json")));
    Market market = btc();
    // The leverage is part of the check. The same reply passes with 20 and is refused further down
    // once the market says 10.
    market.maxLeverage = 20;
    const ActiveAssetData data = runTask(f.api->activeAssetData(address, market));
    EXPECT_EQ(data, JSONValue::parse(queriesFixture("activeAssetData.json")).decode<ActiveAssetData>());
    EXPECT_EQ(JSONValue::parse(f.server.received().at(0).body), JSONValue::parse(body));

    // The address is sent as it was given; the reply's letter case does not matter.
    const std::string lower = "0xabcdef0000000000000000000000000000000001";
    f.server.script(std::string(R"({"type":"activeAssetData","user":")") + lower + R"(","coin":"BTC"})",
                    HTTPTestReply::json(queriesFixture("activeAssetData.json")));
    // The returned user has the reply's spelling, not the caller's, so comparing it with the
    // requested address needs to ignore letter case.
    EXPECT_EQ(runTask(f.api->activeAssetData(lower, market)).user, address);

    market.maxLeverage = 10;
    EXPECT_EQ(errorText(f.api->activeAssetData(address, market)),
              "Trading limits do not match the requested account and market");
    market.maxLeverage = 20;
    // This reply lacks the limits themselves, so decoding fails with JSONError and no mismatch
    // text is produced.
    f.server.script(body, HTTPTestReply::json(R"({"user":"x","coin":"BTC"})"));
    EXPECT_THROW(runTask(f.api->activeAssetData(address, market)), JSONError);

    // Remembered so that the end of the test can show that the spot market was turned away before
    // any request went out.
    const auto sent = f.server.received().size();
    const Market spot("@1", "PURR", 10001, 2, 1, Market::Kind::spot, false, std::nullopt, 1, 0, false, std::nullopt,
                      std::nullopt);
    try {
        runTask(f.api->activeAssetData(address, spot));
        // Reached when nothing was thrown; without it a call that succeeded would pass unnoticed.
        ADD_FAILURE();
    } catch (const APIError& e) {
        EXPECT_EQ(e.errorCase(), APIError::Case::malformed);
        EXPECT_STREQ(e.what(), "Asset trading limits are available for perpetuals");
    }
    EXPECT_EQ(f.server.received().size(), sent);
}

TEST(TradingQueries, OrderRiskReadsTheAccountTableAndMode) {
    Fixture f;
    f.server.script(request("clearinghouseState"), HTTPTestReply::json(accountReply));
    f.server.script(R"({"type":"meta"})", HTTPTestReply::json(queriesFixture("meta.json")));
    f.server.script(request("userAbstraction"), HTTPTestReply::json(R"("default")"));
    // One call gathers three replies: the account, the margin table and the account mode. The
    // counts below show that each was requested once.
    const OrderRiskReads reads = result(f.api->orderRisk(address, btc()));
    EXPECT_EQ(reads.account.time, 7);
    EXPECT_EQ(reads.table.id(), 40);
    EXPECT_EQ(reads.abstraction, "default");
    EXPECT_EQ(f.server.count(request("clearinghouseState")), 1u);
    EXPECT_EQ(f.server.count(R"({"type":"meta"})"), 1u);
    EXPECT_EQ(f.server.count(request("userAbstraction")), 1u);

    struct Case {
        const char* name;
        HTTPTestReply account;
        HTTPTestReply meta;
        HTTPTestReply mode;
        const char* text;
    };
    const HTTPTestReply goodAccount = HTTPTestReply::json(accountReply);
    const HTTPTestReply goodMeta = HTTPTestReply::json(queriesFixture("meta.json"));
    const HTTPTestReply goodMode = HTTPTestReply::json(R"("unifiedAccount")");
    // A failure that arrives late still wins over the failure of a read listed after it.
    HTTPTestReply slowFailure = HTTPTestReply::json("slow", 502);
    // The delay lets the table or mode failure arrive first, so these cases would fail if the
    // earliest error were reported instead of the first in reading order.
    slowFailure.delay = std::chrono::milliseconds(300);
    // The expected texts follow a fixed order of account, table, mode. With a 503 account and a
    // "[]" table the answer is "HTTP 503: down"; with a good account, the same table and a null
    // mode it is the table's message. Running the reads together must not make the reported error
    // depend on timing.
    const Case cases[] = {
        {"slow account failure, quick table failure", slowFailure, HTTPTestReply::json("[]"), goodMode,
         "HTTP 502: slow"},
        {"slow account failure, quick mode failure", slowFailure, goodMeta, HTTPTestReply::json("null"),
         "HTTP 502: slow"},
        {"mode null", goodAccount, goodMeta, HTTPTestReply::json("null"), "Account mode is unavailable"},
        {"mode as an object", goodAccount, goodMeta, HTTPTestReply::json(R"({"mode":"default"})"),
         "Account mode is unavailable"},
        {"account fails, mode succeeds", HTTPTestReply::json("down", 503), goodMeta, goodMode, "HTTP 503: down"},
        // The account is looked at first: its failure wins over the table's.
        {"account and table fail", HTTPTestReply::json("down", 503), HTTPTestReply::json("[]"), goodMode,
         "HTTP 503: down"},
        {"table fails", goodAccount, HTTPTestReply::json("[]"), goodMode, "Margin metadata does not match this market"},
        {"table and mode fail", goodAccount, HTTPTestReply::json("[]"), HTTPTestReply::json("null"),
         "Margin metadata does not match this market"},
    };
    // All three replies are scripted again in each round, so no reply from the previous case
    // carries over.
    for (const Case& c : cases) {
        f.server.script(request("clearinghouseState"), c.account);
        f.server.script(R"({"type":"meta"})", c.meta);
        f.server.script(request("userAbstraction"), c.mode);
        EXPECT_EQ(errorText(f.api->orderRisk(address, btc())), c.text) << c.name;
    }
    // The account arrives with status 200 but the wrong shape, so the error is a JSONError and not
    // an HTTP text.
    f.server.script(request("clearinghouseState"), HTTPTestReply::json(R"({"assetPositions":7})"));
    f.server.script(R"({"type":"meta"})", goodMeta);
    f.server.script(request("userAbstraction"), goodMode);
    EXPECT_THROW(result(f.api->orderRisk(address, btc())), JSONError);
}

TEST(TradingQueries, OrderRiskReadsAreInFlightTogetherAndEndWithTheCaller) {
    Fixture f;
    HTTPTestReply stall;
    // Replies are held back, so the call cannot finish by itself and only the cancellation can end
    // it early.
    stall.mode = HTTPTestReply::Mode::stall;
    f.server.setDefault(stall);
    bool cancelled = false;
    auto handle = TaskHandle::spawn(NetworkRuntime::shared().executor(), [&]() -> Task<void> {
        // The exception is caught inside the coroutine, which records that cancellation reached
        // the awaiting code and lets the task end normally.
        try {
            auto reads = f.api->orderRisk(address, btc());
            co_await std::move(reads);
        } catch (const CancellationError&) {
            cancelled = true;
        }
    });
    // All three requests arrive although none has been answered.
    ASSERT_TRUE(f.server.waitForRequests(3));
    handle.cancel();
    // The wait must come before cancelled is read, because the coroutine writes that local from
    // the executor.
    runTask(handle.completion());
    EXPECT_TRUE(cancelled);
    // Three connections for three requests: none waited for another's connection, and cancelling
    // opened no new one.
    EXPECT_EQ(f.server.connectionCount(), 3u);
}

} // namespace
} // namespace veltrane
