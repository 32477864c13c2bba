#pragma once

// The venue's streams as a firehose: once a socket subscribes, books, trades and prices go out at
// fixed rates for as long as it stays, each book stamped with the wall-clock millisecond it leaves
// the venue (its "time"), so that a journey can tell how long a book took to reach the screen.
// Subscriptions the firehose does not make up itself are answered with the scenario's messages, as
// the ordinary player does. A socket is dropped when the venue is told to drop every connection.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "VeltraneCore/support/JSONValue.h"
#include "tests/journeys/venue/VenueFaults.h"
#include "tests/support/WebSocketTestServer.h"

namespace veltrane::test {

struct FirehoseRates {
    // Messages per second of each stream, and what each message holds.
    double booksPerSecond = 20;
    int bookLevels = 20;
    double tradesPerSecond = 50;
    int tradesPerMessage = 4;
    double midsPerSecond = 2;
    double contextsPerSecond = 1;
    // The mid price the books and trades move about.
    double mid = 97001;
};

// The "firehose" section of a scenario: {"booksPerSecond": 20, "bookLevels": 20, "tradesPerSecond": 50,
// "tradesPerMessage": 4, "midsPerSecond": 2, "contextsPerSecond": 1, "mid": 97001}.
FirehoseRates firehoseRates(const JSONValue& section);

// Plays one socket until the program leaves, the venue stops or drops it. `received` logs each text
// the program sent; `messages` are the scenario's fixtures by subscription name.
void playFirehose(std::shared_ptr<WebSocketTestServer::Session> session, const FirehoseRates& rates,
                  const std::map<std::string, JSONValue>& messages,
                  const std::function<void(const std::string&)>& received, const std::atomic<bool>& stopping,
                  const VenueFaults& faults);

} // namespace veltrane::test
