/*
 * Plays one socket of the venue at fixed rates. playFirehose() runs a single loop that waits for
 * the program's next text until the nearest Cadence falls due, answers pings and subscriptions,
 * then sends what is due. Books, trades and mids come from one Generator per socket, so the three
 * streams share the same wandering mid; other subscriptions get the scenario's fixtures. Pacing
 * uses the steady clock and the stamps inside messages use the system clock. The loop ends on a
 * stop, a drop, a disconnection or an exception from the session.
 */
#include "tests/journeys/venue/Firehose.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "tests/support/ProcessLocale.h"

namespace veltrane::test {

namespace {

using Clock = std::chrono::steady_clock;

// Read from the system clock, not the steady `Clock` above, because another process has to be able
// to compare the stamp with its own time.
std::int64_t wallClockMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string decimalText(double value, int decimals) {
    return test::plainNumber(value, decimals);
}

// A member that holds no string reads as empty text, so the callers test for empty rather than for
// a missing value.
std::string text(const JSONValue& value, std::string_view key) { return std::string(value[key].string().value_or("")); }

// A stream that goes out at a fixed rate: when its next message is due.
struct Cadence {
    std::chrono::nanoseconds interval{};
    Clock::time_point next{};

    // 20 a second gives 50,000,000 ns. A rate of zero is raised to 0.001, which avoids dividing by
    // zero and gives 1000 s between messages. The first message is due at once.
    static Cadence every(double perSecond) {
        Cadence cadence;
        cadence.interval = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / std::max(perSecond, 1e-3)));
        cadence.next = Clock::now();
        return cadence;
    }
    bool due(Clock::time_point now) const { return now >= next; }
    // Counts from the planned time, not from now, so that small delays do not add up: with 50 ms
    // between messages, one due at 100 ms and sent at 103 ms is followed by one due at 150 ms.
    void advance(Clock::time_point now) {
        next += interval;
        // Behind (a slow reader): no burst to catch up.
        if (next < now) next = now;
    }
};

// Belongs to one socket and is used from its loop alone, so it takes no lock. book() moves the
// mid, while trades() and mids() read it where the last book left it.
class Generator {
public:
    explicit Generator(const FirehoseRates& rates) : rates_(rates), random_(std::random_device{}()) {}

    // A whole book of `coin` about the moving mid, stamped now: as the incremental stream's snapshot
    // ("l2") or the book stream's message ("l2Book").
    std::string book(const std::string& coin, const std::string& type) {
        step();
        JSONValue::Array bids;
        JSONValue::Array asks;
        for (int i = 0; i < rates_.bookLevels; ++i) {
            for (const bool bid : {true, false}) {
                // Both sides run from the best price outwards, one unit apart. A mid of 97001
                // gives bids of 97001, 97000 and so on, and asks of 97002, 97003 and so on, so the
                // book is never crossed.
                const double px = std::floor(mid_) + (bid ? -i : i + 1);
                JSONValue::Object level;
                level.emplace_back("px", JSONValue(decimalText(px, 1)));
                // From 0.01 to 5.00, so no level is ever empty.
                level.emplace_back("sz", JSONValue(decimalText(0.01 * static_cast<double>(1 + random_() % 500), 2)));
                level.emplace_back("n", JSONValue(static_cast<std::int64_t>(1 + random_() % 9)));
                (bid ? bids : asks).emplace_back(std::move(level));
            }
        }
        // The side is told by position: bids first, then asks.
        JSONValue::Array levels;
        levels.emplace_back(std::move(bids));
        levels.emplace_back(std::move(asks));
        JSONValue::Object snapshot;
        snapshot.emplace_back("coin", JSONValue(coin));
        snapshot.emplace_back("time", JSONValue(wallClockMilliseconds()));
        snapshot.emplace_back("levels", JSONValue(std::move(levels)));
        JSONValue::Object message;
        message.emplace_back("channel", JSONValue(type));
        // The incremental stream carries its snapshot one level deeper, under "s"; the book stream
        // has it directly as "data".
        if (type == "l2") {
            JSONValue::Object data;
            data.emplace_back("s", JSONValue(std::move(snapshot)));
            message.emplace_back("data", JSONValue(std::move(data)));
        } else {
            message.emplace_back("data", JSONValue(std::move(snapshot)));
        }
        return JSONValue(std::move(message)).write();
    }

    std::string trades(const std::string& coin) {
        JSONValue::Array trades;
        for (int i = 0; i < rates_.tradesPerMessage; ++i) {
            const bool buy = random_() % 2 == 0;
            JSONValue::Object trade;
            trade.emplace_back("coin", JSONValue(coin));
            trade.emplace_back("side", JSONValue(buy ? "B" : "A"));
            // A buy prints at the best ask and a sell at the best bid of the current mid, which
            // keeps trades in line with the last book.
            trade.emplace_back("px", JSONValue(decimalText(std::floor(mid_) + (buy ? 1.0 : 0.0), 1)));
            trade.emplace_back("sz", JSONValue(decimalText(0.0001 * static_cast<double>(1 + random_() % 20000), 4)));
            trade.emplace_back("time", JSONValue(wallClockMilliseconds()));
            // Room for "0x", 64 hexadecimal digits and the closing zero: 2 + 64 + 1 = 67.
            char hash[67];
            std::snprintf(hash, sizeof hash, "0x%064llx", static_cast<unsigned long long>(tid_));
            trade.emplace_back("hash", JSONValue(std::string(hash)));
            // Incremented after the hash was written from it, so that a trade's hash and id hold
            // the same number.
            trade.emplace_back("tid", JSONValue(static_cast<std::int64_t>(tid_++)));
            JSONValue::Array users;
            users.emplace_back("0x1111111111111111111111111111111111111111");
            users.emplace_back("0x2222222222222222222222222222222222222222");
            trade.emplace_back("users", JSONValue(std::move(users)));
            trades.emplace_back(std::move(trade));
        }
        JSONValue::Object message;
        message.emplace_back("channel", JSONValue("trades"));
        message.emplace_back("data", JSONValue(std::move(trades)));
        return JSONValue(std::move(message)).write();
    }

    std::string mids() {
        JSONValue::Object mids;
        mids.emplace_back("BTC", JSONValue(decimalText(mid_, 1)));
        // Derived from the same mid, so that both prices move together: 97001 gives 3501.8.
        mids.emplace_back("ETH", JSONValue(decimalText(mid_ / 27.7, 1)));
        JSONValue::Object data;
        data.emplace_back("mids", JSONValue(std::move(mids)));
        JSONValue::Object message;
        message.emplace_back("channel", JSONValue("allMids"));
        message.emplace_back("data", JSONValue(std::move(data)));
        return JSONValue(std::move(message)).write();
    }

private:
    // The mid wanders a little about the scenario's, by whole ticks.
    void step() {
        // One of -1, 0 and 1. The cast comes before the subtraction, as the remainder is unsigned
        // and 0 - 1 would wrap round.
        const int move = static_cast<int>(random_() % 3) - 1;
        // Stays within 50 of the configured mid: 96951 to 97051 for 97001.
        mid_ = std::clamp(mid_ + move, rates_.mid - 50, rates_.mid + 50);
    }

    // Must stay declared before `mid_`, whose initial value is read from it.
    FirehoseRates rates_;
    std::mt19937_64 random_;
    double mid_ = rates_.mid;
    std::uint64_t tid_ = static_cast<std::uint64_t>(wallClockMilliseconds());
};

} // namespace

// A member that is missing or of another type keeps the default of FirehoseRates, so an empty
// section is a valid one.
FirehoseRates firehoseRates(const JSONValue& section) {
    FirehoseRates rates;
    rates.booksPerSecond = section["booksPerSecond"].double_().value_or(rates.booksPerSecond);
    rates.bookLevels = static_cast<int>(section["bookLevels"].int64().value_or(rates.bookLevels));
    rates.tradesPerSecond = section["tradesPerSecond"].double_().value_or(rates.tradesPerSecond);
    rates.tradesPerMessage = static_cast<int>(section["tradesPerMessage"].int64().value_or(rates.tradesPerMessage));
    rates.midsPerSecond = section["midsPerSecond"].double_().value_or(rates.midsPerSecond);
    rates.contextsPerSecond = section["contextsPerSecond"].double_().value_or(rates.contextsPerSecond);
    rates.mid = section["mid"].double_().value_or(rates.mid);
    return rates;
}

void playFirehose(std::shared_ptr<WebSocketTestServer::Session> session, const FirehoseRates& rates,
                  const std::map<std::string, JSONValue>& messages,
                  const std::function<void(const std::string&)>& received, const std::atomic<bool>& stopping,
                  const VenueFaults& faults) {
    Generator generator(rates);
    // The counter as it stood when the socket opened. A later difference means a drop was asked
    // for since then; sockets opened afterwards start from the new count and stay up.
    const unsigned drops = faults.drops;
    // What the socket subscribed to that the firehose makes up: (type, coin) of books and trades.
    std::set<std::pair<std::string, std::string>> books;
    std::set<std::string> trades;
    bool mids = false;
    // The text to send again on each context tick; unset until the program subscribes to the asset
    // contexts and the scenario has a message for them.
    std::optional<std::string> contexts;
    Cadence bookCadence = Cadence::every(rates.booksPerSecond);
    Cadence tradeCadence = Cadence::every(rates.tradesPerSecond);
    Cadence midCadence = Cadence::every(rates.midsPerSecond);
    Cadence contextCadence = Cadence::every(rates.contextsPerSecond);
    try {
        while (!stopping) {
            if (faults.drops != drops) {
                session->dropConnection();
                return;
            }
            Clock::time_point now = Clock::now();
            // At most 100 ms ahead, so that `stopping` and the drop counter are looked at
            // regularly even when the streams are slow.
            Clock::time_point wake = now + std::chrono::milliseconds(100);
            for (const Cadence* cadence : {&bookCadence, &tradeCadence, &midCadence, &contextCadence}) {
                wake = std::min(wake, cadence->next);
            }
            // Never negative when a stream is already overdue. Fractions of a millisecond are cut
            // off, so the loop wakes a little early rather than late.
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(std::max(wake - now, Clock::duration{}));
            const std::optional<std::string> message = session->nextText(wait);
            if (session->waitUntilDisconnected(std::chrono::milliseconds(0))) return;
            if (message) {
                // Passed on before parsing, so that a text that is not JSON is logged too.
                received(*message);
                JSONValue parsed;
                try {
                    parsed = JSONValue::parse(*message);
                } catch (const std::exception&) {
                    continue;
                }
                const std::string method = text(parsed, "method");
                if (method == "ping") {
                    session->sendText(R"({"channel":"pong"})");
                } else if (method == "subscribe") {
                    const JSONValue& subscription = parsed["subscription"];
                    JSONValue::Object acknowledgement;
                    acknowledgement.emplace_back("channel", JSONValue("subscriptionResponse"));
                    // `parsed` is copied here, not moved, because `subscription` refers into it
                    // and is read below.
                    acknowledgement.emplace_back("data", parsed);
                    session->sendText(JSONValue(std::move(acknowledgement)).write());
                    const std::string type = text(subscription, "type");
                    const std::string coin =
                        subscription["coin"].isNull() ? text(subscription, "c") : text(subscription, "coin");
                    if ((type == "l2" || type == "l2Book") && !coin.empty()) {
                        // A set, so subscribing twice to the same book does not double its
                        // messages.
                        books.emplace(type, coin);
                    } else if (type == "trades" && !coin.empty()) {
                        trades.insert(coin);
                    } else if (type == "allMids") {
                        mids = true;
                    } else {
                        // The scenario's messages for it, the last one again and again for the asset contexts.
                        std::vector<std::string> names;
                        const std::string interval = text(subscription, "interval");
                        // From the most specific name to the least: "candle BTC 1h", "candle BTC",
                        // "candle". The first one the scenario knows is played and the rest are
                        // passed over.
                        if (!coin.empty() && !interval.empty()) names.push_back(type + " " + coin + " " + interval);
                        if (!coin.empty()) names.push_back(type + " " + coin);
                        names.push_back(type);
                        for (const std::string& name : names) {
                            const auto found = messages.find(name);
                            if (found == messages.end()) continue;
                            for (const JSONValue& played : found->second.array()) session->sendText(played.write());
                            if (type == "allDexsAssetCtxs" && !found->second.array().empty()) {
                                contexts = found->second.array().back().write();
                            }
                            break;
                        }
                    }
                }
            }
            // Read again, since the wait for a text may have taken up to 100 ms.
            now = Clock::now();
            // The cadence advances even when no book is subscribed. Otherwise it would stay due,
            // the wait would be zero on each pass and the loop would spin. The trades, mids and
            // contexts below follow the same rule.
            if (bookCadence.due(now)) {
                for (const auto& [type, coin] : books) session->sendText(generator.book(coin, type));
                bookCadence.advance(now);
            }
            if (tradeCadence.due(now)) {
                for (const std::string& coin : trades) session->sendText(generator.trades(coin));
                tradeCadence.advance(now);
            }
            if (midCadence.due(now)) {
                if (mids) session->sendText(generator.mids());
                midCadence.advance(now);
            }
            if (contextCadence.due(now)) {
                if (contexts) session->sendText(*contexts);
                contextCadence.advance(now);
            }
        }
    } catch (const std::exception&) {
        // The program went while the venue wrote to it.
    }
}

} // namespace veltrane::test
