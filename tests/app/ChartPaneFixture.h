#pragma once

// The chart pane on a workspace against the venue's stand-ins: the loopback venue answers the chart's
// "candleSnapshot" requests with candles of the asked coin and interval, ending now, and records
// every request; frames are published by hand and time is virtual.

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "tests/app/MarketDataServiceVenueFixture.h"
#include "tests/app/WorkspaceFixture.h"
#include "VeltraneApp/chart/ChartPane.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "tests/support/ProcessLocale.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneApp/workspace/Workspace.h"

namespace veltrane::test {

struct ChartPaneFixture {
    struct CandleRequest {
        std::string coin;
        std::string interval;
        std::int64_t startTime = 0;
        std::int64_t endTime = 0;
        bool history = false;
    };

    explicit ChartPaneFixture(int candles = 200, ColorScheme scheme = ColorScheme::light, double scale = 1,
                              bool failing = false)
        : count(candles), failCandles(failing) {
        f.venue.setHandler([this](const HTTPTestRequest& request) {
            const JSONValue body = JSONValue::parse(request.body);
            if (body["type"].string().value_or("") != "candleSnapshot") return f.answer(request);
            const JSONValue& req = body["req"];
            CandleRequest asked{std::string(req["coin"].string().value_or("")),
                                std::string(req["interval"].string().value_or("")),
                                req["startTime"].int64().value_or(0), req["endTime"].int64().value_or(0)};
            const auto timeframe = parseTimeframe(asked.interval).value_or(Timeframe::m15);
            const std::int64_t bar = milliseconds(timeframe);
            const std::int64_t last = asked.endTime / bar * bar;
            std::lock_guard lock(mutex);
            // A page that ends before the first candle served asks for older history: there is none.
            asked.history = asked.endTime < servedFirst;
            requests.push_back(asked);
            if (failCandles) return HTTPTestReply::json(R"({"error":"candles unavailable"})", 500);
            if (asked.history) return HTTPTestReply::json("[]");
            servedFirst = last - (count - 1) * bar;
            // A gentle walk, so that candles rise and fall.
            auto candles = candleRun(asked.coin, timeframe, servedFirst, count);
            for (int k = 0; k < count; ++k) {
                auto& c = candles[static_cast<std::size_t>(k)];
                const int open = 1000 + (k * 37) % 23 - (k % 7) * 3;
                const int close = open + ((k * 13) % 11) - 5;
                c.o = test::plainNumber(open / 100.0);
                c.c = test::plainNumber(close / 100.0);
                c.h = test::plainNumber((std::max(open, close) + 2 + k % 3) / 100.0);
                c.l = test::plainNumber((std::min(open, close) - 2 - k % 4) / 100.0);
                c.v = std::to_string(1 + (k * 29) % 17);
            }
            return HTTPTestReply::json(candlesReply(candles));
        });
        workspace = &f.build();
        numbers = std::make_unique<NumberFormattingPreferences>(*f.preferences);
        EXPECT_TRUE(f.start());
        settle();
        pane = std::make_unique<ChartPane>(workspace->chartPieces(), *numbers, f.clock, f.loop.executor(), scheme,
                                           ColorSchemeContrast::standard, scale);
        pane->resize(900, 500);
        pane->move(0, 0);
        // The pointer is wherever an earlier test of the process left it; over the chart it would hover
        // a candle as the pane opens. It is put beyond the screen, where no window is.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCursor::setPos(screen.bottomRight() + QPoint(1000, 1000));
        QApplication::processEvents();
        pane->show();
        QApplication::processEvents();
    }

    ~ChartPaneFixture() { pane.reset(); }

    // Runs the loop until the chart was asked for and no load runs, then publishes the frame.
    bool settle() {
        const bool ok = f.runUntil([&] {
            std::lock_guard lock(mutex);
            return !requests.empty() && !workspace->market().candles().chartLoading() && !workspace->market().candles().historyLoading();
        });
        flush();
        return ok;
    }
    // Runs what is ready, publishes the frame and runs what the views started.
    void flush() {
        f.loop.poll();
        f.frames.flush();
        QApplication::processEvents();
        f.loop.poll();
    }
    MarketDataService& market() { return workspace->market(); }

    // Requests for candles older than the first loaded one.
    std::size_t historyRequests() {
        std::lock_guard lock(mutex);
        std::size_t n = 0;
        for (const auto& r : requests) n += r.history ? 1 : 0;
        return n;
    }

    int count;
    bool failCandles;
    std::int64_t servedFirst = 0;
    std::mutex mutex;
    std::vector<CandleRequest> requests;
    WorkspaceFixture f;
    Workspace* workspace = nullptr;
    std::unique_ptr<NumberFormattingPreferences> numbers;
    std::unique_ptr<ChartPane> pane;
};

} // namespace veltrane::test
