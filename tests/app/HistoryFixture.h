#pragma once

// The history tabs over the real account-history service on the loopback HTTPS venue: the venue
// serves each history kind from a list of records in time order, a page being the records from the
// request's start time on (at most `pageSize`); a chosen request can fail with HTTP 500 or be held
// until the test lets it go. Everything else goes to the workspace fixture's venue.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>

#include "tests/app/ActivityFixture.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneCore/account/AccountHistoryService.h"
#include "VeltraneApp/activity/HistoryControls.h"
#include "VeltraneApp/activity/HistoryTableModels.h"

namespace veltrane::test {

// Where the histories of tests that do not care about the time begin.
inline constexpr std::int64_t kHistoryStart = 1'699'000'000'000;

struct HistoryRecordText {
    std::int64_t time;
    std::string json;
};

inline std::string fillAt(std::int64_t time, std::int64_t tid, const std::string& extra = R"("fee":"0.019","feeToken":"USDC")",
                          const std::string& side = "B") {
    return R"({"coin":"BTC","px":"64250.5","sz":"0.25","side":")" + side + R"(","time":)" + std::to_string(time) +
           R"(,"tid":)" + std::to_string(tid) + R"(,"closedPnl":"12.5",)" + extra + "}";
}

inline std::string fundingAt(std::int64_t time, const std::string& rate = R"("0.0001")", const std::string& coin = "ETH") {
    return R"({"time":)" + std::to_string(time) + R"(,"delta":{"type":"funding","coin":")" + coin +
           R"(","usdc":"-1.25","szi":"2","fundingRate":)" + rate + "}}";
}

inline std::string orderAt(std::int64_t oid, std::int64_t time, const std::string& status = "filled") {
    return R"({"order":{"oid":)" + std::to_string(oid) + R"(,"coin":"BTC","limitPx":"64000","origSz":"0.5","side":"B"},"status":")" +
           status + R"(","statusTimestamp":)" + std::to_string(time) + "}";
}

inline std::string ledgerAt(std::int64_t time, const std::string& delta) {
    return R"({"time":)" + std::to_string(time) + R"(,"hash":"0x)" + std::to_string(time) + R"(","delta":)" + delta + "}";
}

struct HistoryVenue {
    std::mutex lock;
    // By request type ("userFillsByTime", "userFunding", "historicalOrders", "userNonFundingLedgerUpdates").
    std::map<std::string, std::vector<HistoryRecordText>> records;
    std::size_t pageSize = 500;
    // The history request (counted from 0) answered with HTTP 500, and the one held.
    std::optional<std::size_t> failing;
    std::optional<std::size_t> holding;
    std::shared_ptr<HTTPTestHold> hold = std::make_shared<HTTPTestHold>();
    std::vector<JSONValue> bodies;

    // The server keeps the venue alive for requests that come while the test ends.
    static void install(const std::shared_ptr<HistoryVenue>& venue, WorkspaceFixture& f) {
        f.venue.setHandler([venue, &f](const HTTPTestRequest& request) { return venue->answer(request, f); });
    }

    HTTPTestReply answer(const HTTPTestRequest& request, WorkspaceFixture& f) {
        {
            const JSONValue body = JSONValue::parse(request.body);
            const std::string type(body["type"].string().value_or(""));
            if (type != "userFillsByTime" && type != "userFunding" && type != "historicalOrders" &&
                type != "userNonFundingLedgerUpdates") {
                return f.answer(request);
            }
            std::lock_guard guard(lock);
            const std::size_t number = bodies.size();
            bodies.push_back(body);
            if (failing == number) return HTTPTestReply::json(R"({"error":"down"})", 500);
            HTTPTestReply reply = HTTPTestReply::json(page(type, body));
            if (holding == number) return HTTPTestReply::held(hold, std::move(reply));
            return reply;
        }
    }

    std::string page(const std::string& type, const JSONValue& body) {
        const std::vector<HistoryRecordText>& all = records[type];
        const bool whole = type == "historicalOrders";
        const std::int64_t start = body["startTime"].int64().value_or(0);
        const std::int64_t end = body["endTime"].int64().value_or(INT64_MAX);
        std::string out = "[";
        std::size_t count = 0;
        for (const HistoryRecordText& record : all) {
            if (!whole && (record.time < start || record.time > end)) continue;
            if (!whole && count == pageSize) break;
            if (count++ > 0) out += ",";
            out += record.json;
        }
        return out + "]";
    }

    std::size_t count() {
        std::lock_guard guard(lock);
        return bodies.size();
    }
    JSONValue body(std::size_t i) {
        std::lock_guard guard(lock);
        return bodies.at(i);
    }
};

struct HistoryRig : ActivityRig {
    explicit HistoryRig(ColorScheme scheme = ColorScheme::light, double scale = 1, int width = 1400, int height = 410)
        : ActivityRig(scheme, scale, width, height) {
        HistoryVenue::install(shared, v.f);
    }
    ~HistoryRig() { venue.hold->release(); }

    AccountHistoryService& history() { return *account().history(); }
    AccountHistoryReadState state(AccountHistoryKind kind) { return history().state(kind); }
    HistoryControls* controls() { return view->historyControls(); }

    // Shows the tab and lets its load run to the end. The loop's own bound against a hang suits the
    // usual page; a test whose load is large enough to take most of it on a loaded machine passes a
    // longer one.
    bool show(ActivityTab tab, std::chrono::seconds bound = {}) {
        w().panels().setActivity(tab);
        settle();
        return idle(ActivityView::historyKind(tab), bound);
    }
    bool idle(std::optional<AccountHistoryKind> kind, std::chrono::seconds bound = {}) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        const auto loaded = [&] { return !history().state(*kind).loading; };
        if (kind) {
            bool reached = v.f.runUntil(loaded);
            while (!reached && std::chrono::steady_clock::now() < deadline) reached = v.f.runUntil(loaded);
            if (!reached) return false;
        }
        settle();
        return true;
    }
    // Runs the loop until the venue has seen `n` history requests.
    bool requests(std::size_t n) {
        const bool seen = v.f.runUntil([&] { return venue.count() >= n; });
        settle();
        return seen;
    }
    void click(QAbstractButton* button) {
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }

    std::shared_ptr<HistoryVenue> shared = std::make_shared<HistoryVenue>();
    HistoryVenue& venue = *shared;
};

inline QString tooltip(const ActivityTableModel* model, int row, int column) {
    return model->data(model->index(row, column), Qt::ToolTipRole).toString();
}

} // namespace veltrane::test
