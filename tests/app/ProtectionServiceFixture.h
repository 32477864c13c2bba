#pragma once

// The protection service's world in a test: the execution service's world (a loopback HTTPS venue whose
// exchange endpoint recovers every signer, a real keyring on a private bus, the real trading session,
// the known-key wallet, virtual time) with a long ETH position of 1 at a mark of 3,000, and the real
// protection service over the venue client's protection reads on the same virtual receipt clock.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/ExecutionServiceFixture.h"
#include "VeltraneApp/protection/ProtectionService.h"
#include "VeltraneCore/orders/ProtectionReadClient.h"
#include "VeltraneCore/support/SettingsStore.h"

namespace veltrane::test {

inline const std::string kLongETH =
    R"({"type":"oneWay","position":{"coin":"ETH","szi":"1","entryPx":"3000","positionValue":"3000",)"
    R"("unrealizedPnl":"0","returnOnEquity":"0","liquidationPx":null,"marginUsed":"300","maxLeverage":25,)"
    R"("leverage":{"type":"cross","value":10},"cumFunding":{"allTime":"0","sinceOpen":"0","sinceChange":"0"}}})";

// A whole-position take-profit or stop-loss of ETH resting on the venue.
// The venue's market list with ETH (asset 1) as ethPerp() describes it, for the entry's risk reads.
inline const std::string kETHMeta =
    R"({"universe":[{"name":"BTC","szDecimals":5,"maxLeverage":40,"marginTableId":40},)"
    R"({"name":"ETH","szDecimals":4,"maxLeverage":25,"marginTableId":25}],)"
    R"("marginTables":[[40,{"description":"","marginTiers":[{"lowerBound":"0.0","maxLeverage":40}]}],)"
    R"([25,{"description":"","marginTiers":[{"lowerBound":"0.0","maxLeverage":25}]}]]})";

inline OpenOrder ethProtection(std::int64_t oid, bool takeProfit, std::string trigger,
                               std::string orderType = {}, std::string coin = "ETH") {
    OpenOrder order;
    order.coin = std::move(coin);
    order.limitPx = trigger;
    order.sz = "0.0";
    order.side = "A";
    order.oid = oid;
    order.timestamp = 1700000000000;
    order.orderType = orderType.empty() ? (takeProfit ? "Take Profit Market" : "Stop Market") : orderType;
    order.reduceOnly = true;
    order.isTrigger = true;
    order.triggerPx = std::move(trigger);
    order.isPositionTpsl = true;
    order.children = std::vector<JSONValue>{};
    return order;
}

inline std::string openOrdersReply(const std::vector<OpenOrder>& orders) {
    JSONValue::Array list;
    for (const auto& order : orders) list.push_back(order.toJSON());
    return JSONValue(std::move(list)).write();
}

// An order reply with one status per leg: "resting" with an order id, "error" with a text, or a raw entry.
inline std::string orderReply(const std::vector<std::string>& statuses) {
    std::string body = R"({"status":"ok","response":{"type":"order","data":{"statuses":[)";
    for (std::size_t i = 0; i < statuses.size(); ++i) body += (i ? "," : "") + statuses[i];
    return body + "]}}}";
}
inline std::string resting(std::uint64_t oid) { return R"({"resting":{"oid":)" + std::to_string(oid) + "}}"; }
inline std::string refused(const std::string& text) { return R"({"error":")" + text + R"("})"; }

// An order-status reply of the venue.
inline std::string statusReply(std::uint64_t oid, const std::string& coin, const std::string& status,
                               std::int64_t timestamp, const std::optional<std::string>& cloid) {
    std::string order = R"({"oid":)" + std::to_string(oid) + R"(,"coin":")" + coin + R"(")";
    if (cloid) order += R"(,"cloid":")" + *cloid + R"(")";
    return R"({"status":"order","order":{"order":)" + order + R"(},"status":")" + status +
           R"(","statusTimestamp":)" + std::to_string(timestamp) + "}}";
}

struct ProtectionFixture {
    ExecutionFixture world;
    std::shared_ptr<SettingsStore> store;
    std::unique_ptr<ProtectionService> service;
    // Every age is read on this receipt clock (seconds), set by the test.
    double receipt = 1000;
    // Nonces, expiries and the record's time.
    std::shared_ptr<ManualClock> wallClock = std::make_shared<ManualClock>(1'700'000'000'000);
    // The bodies posted, in order (the venue still answers each).
    std::vector<std::string> bodies;
    // Answers of the order-status reads, by the "oid" as sent (client id text or order id digits). Owned
    // by the venue's handler as well, so a read still in flight on the server's thread while the fixture
    // goes finds them alive.
    struct StatusBook {
        std::map<std::string, std::string> statuses;
        std::vector<std::string> asked;
        std::mutex mutex;
    };
    std::shared_ptr<StatusBook> statusBook = std::make_shared<StatusBook>();

    explicit ProtectionFixture(bool activeSession = true, std::shared_ptr<SettingsStore> preferences = nullptr)
        : world(activeSession), store(preferences ? std::move(preferences) : world.session.preferences) {
        world.positions = kLongETH;
        world.scriptInfo("meta", kETHMeta);
        world.session.venue.setHandler([this, book = statusBook](const HTTPTestRequest& request) {
            if (!request.target.ends_with("/exchange")) {
                const JSONValue body = JSONValue::parse(request.body);
                if (body["type"].string() == std::optional<std::string_view>("orderStatus")) {
                    const JSONValue& oid = body["oid"];
                    const std::string key =
                        oid.string() ? std::string(*oid.string()) : std::to_string(oid.int64().value_or(-1));
                    std::lock_guard lock(book->mutex);
                    book->asked.push_back(key);
                    if (auto found = book->statuses.find(key); found != book->statuses.end()) {
                        return HTTPTestReply::json(found->second);
                    }
                }
            }
            return world.answer(request);
        });
        make();
    }

    void answerStatus(const std::string& oid, std::string reply) {
        std::lock_guard lock(statusBook->mutex);
        statusBook->statuses[oid] = std::move(reply);
    }
    std::vector<std::string> statusQuestions() {
        std::lock_guard lock(statusBook->mutex);
        return statusBook->asked;
    }

    ~ProtectionFixture() {
        service.reset();
        world.session.venue.setHandler([this](const HTTPTestRequest& request) { return world.answer(request); });
        world.session.loop.poll();
    }

    void make() {
        service.reset();
        ProtectionService::Options options;
        options.clock = wallClock;
        options.receiptClock = [this] { return receipt; };
        options.frames = &world.session.frames;
        const auto api = world.session.api;
        ProtectionService::Submit submit = [this, api](std::string body) -> Task<JSONValue> {
            bodies.push_back(body);
            co_return co_await api->exchange(std::move(body));
        };
        service = std::make_unique<ProtectionService>(world.session.api, world.wallet, *world.session.service, nullptr,
                                                      std::move(submit), store, std::move(options));
    }

    ProtectionService& s() { return *service; }
    // Drives the service's loop until the venue holds a request at `hold`.
    bool held(const HTTPTestHold& hold, std::size_t n = 1) {
        for (int round = 0; round < 200; ++round) {
            world.session.loop.poll();
            if (hold.waitUntilHeld(n, std::chrono::milliseconds(50))) return true;
        }
        return false;
    }
    bool finished(const TaskHandle& task) {
        return world.session.loop.runUntil([&] { return task.isFinished(); });
    }
    std::optional<std::string> stored() const { return store->string("funding.protection.pending.mainnet"); }

    void openOrders(const std::vector<OpenOrder>& orders) { world.scriptInfo("frontendOpenOrders", openOrdersReply(orders)); }

    template <class T>
    T run(Task<T> task) {
        return world.session.run(std::move(task));
    }
    void run(Task<void> task) { world.session.run(std::move(task)); }

    // Position protection prepared with a take-profit at 3,300 and a stop-loss at 2,700, previewed.
    void preparePosition(std::string tp = "3300", std::string sl = "2700") {
        ASSERT_TRUE(s().prepare(ethPerp(), std::nullopt, std::nullopt, std::nullopt));
        s().setTakeProfit(std::move(tp));
        s().setStopLoss(std::move(sl));
    }
    void previewPosition() {
        preparePosition();
        run(s().makePreview());
        ASSERT_TRUE(s().preview()) << s().detail().value_or("");
    }

    // Kept results as the confirmation leaves them.
    static ProtectionResultRow row(ProtectionRole role, int n, ProtectionLegStatus status,
                                   std::optional<std::uint64_t> original = std::nullopt) {
        ProtectionResultRow r;
        r.role = role;
        r.clientID = "0x" + std::string(30, '0') + std::string(1, "0123456789abcdef"[(n >> 4) & 0xf]) +
                     std::string(1, "0123456789abcdef"[n & 0xf]);
        r.originalOID = original;
        r.status = std::move(status);
        return r;
    }
    void keep(std::vector<ProtectionResultRow> rows, std::string coin = "ETH") {
        ProtectionRecord record{kOwner, NetworkEnvironment::mainnet, std::move(coin), 0, std::move(rows)};
        store->setString("funding.protection.pending.mainnet", record.encoded());
        make();
    }
};

} // namespace veltrane::test
