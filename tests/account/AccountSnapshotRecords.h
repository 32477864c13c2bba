/*
 * Turns an index into a full-sized JSON record, repeats that for a whole snapshot, and writes the
 * resulting message as text whose size can be measured. The index drives the ids, hashes and
 * times, so the records of a snapshot differ while their length stays nearly constant. Where a
 * record has a time it counts back from one shared base, which makes record 0 the newest. Nothing
 * here is random: the same count gives the same text on each run.
 */
#pragma once

// The richest records the venue sends on each account channel: every member present, each text as
// long as the venue writes it (full hashes, client order ids, a liquidation, a TP/SL child). Snapshots
// of them are what the account connection's message limit is sized from, and a big account's
// snapshot in the service's tests is made of them.

#include <cstdint>
#include <string>

#include "VeltraneCore/support/JSONValue.h"
#include "tests/account/AccountStreamFixtures.h"

namespace veltrane::accounttest {

// "0x" and `digits` hexadecimal digits that differ with `seed`.
inline std::string hexOf(std::uint64_t seed, std::size_t digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text = "0x";
    // Unsigned arithmetic wraps, so the overflow is well defined. The added constant matters for
    // seed 0: without it x would start at 0, stay 0 through each shift and multiplication, and
    // give a text of zeros.
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL;
    for (std::size_t i = 0; i < digits; ++i) {
        // The shift folds high bits into the low ones and the multiplication carries them up
        // again, so the digit is taken from near the top, bits 59 to 62. Digits come out one after
        // another, so for one seed a shorter text is a prefix of a longer one. Callers therefore
        // add a different offset to the seed for each member of a record.
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9ULL;
        text.push_back(kDigits[(x >> 59) & 15]);
    }
    return text;
}

// Record times are this value or earlier. The message limit test also hands it to ingest along
// with the message, so no record is dated after that.
inline constexpr std::int64_t kRichTime = 1'767'139'200'123;

// The time falls by 1,000 per record while oid, tid and twapId rise by one: fill 3 is dated
// kRichTime - 3000 and has oid 123'456'789'015. The ids keep their number of digits over the
// counts used in the tests, so the size of a snapshot grows evenly with its count.
inline JSONValue richFill(std::int64_t i) {
    return object({{"coin", "xyz:ABCDEFGH"},
                   {"px", "104250.123456"},
                   {"sz", "12345.678901"},
                   {"side", i % 2 ? "A" : "B"},
                   {"time", kRichTime - i * 1000},
                   {"startPosition", "-123456.789012"},
                   {"dir", "Long > Short"},
                   {"closedPnl", "-12345.678901"},
                   {"hash", hexOf(static_cast<std::uint64_t>(i), 64)},
                   {"oid", 123'456'789'012 + i},
                   {"crossed", true},
                   {"fee", "-0.123456"},
                   {"tid", 1'234'567'890'123'456 + i},
                   {"cloid", hexOf(static_cast<std::uint64_t>(i) + 7, 32)},
                   {"feeToken", "USDC"},
                   {"builderFee", "0.012345"},
                   {"liquidation", object({{"liquidatedUser", hexOf(static_cast<std::uint64_t>(i) + 11, 40)},
                                           {"markPx", "104250.123456"},
                                           {"method", "backstop"}})},
                   {"twapId", 1'234'567 + i}});
}

// Calls itself once when withChild is set. The child is built with false, which ends the recursion
// after one level.
inline JSONValue::Object richOrderMembers(std::int64_t i, bool withChild) {
    JSONValue::Object members{{"coin", "xyz:ABCDEFGH"},
                              {"side", i % 2 ? "A" : "B"},
                              {"limitPx", "104250.123456"},
                              {"sz", "12345.678901"},
                              {"oid", 123'456'789'012 + i},
                              {"timestamp", kRichTime - i * 1000},
                              {"triggerCondition", "Price above 104250.123456"},
                              {"isTrigger", true},
                              {"triggerPx", "104250.123456"},
                              {"isPositionTpsl", false},
                              {"reduceOnly", true},
                              {"orderType", "Take Profit Limit"},
                              {"origSz", "12345.678901"},
                              {"tif", "FrontendMarket"},
                              {"cloid", hexOf(static_cast<std::uint64_t>(i) + 3, 32)}};
    JSONValue::Array children;
    // The offset keeps the child's oid, time and cloid apart from those of the parents as long as
    // a snapshot has fewer than 1,000,000 orders.
    if (withChild) children.push_back(JSONValue(richOrderMembers(i + 1'000'000, false)));
    // Added for the child too, where the array is empty, so the member is present at both levels.
    members.emplace_back("children", JSONValue(std::move(children)));
    return members;
}

// Leaves the index as the only argument, the form richRecords calls.
inline JSONValue richOrder(std::int64_t i) { return JSONValue(richOrderMembers(i, true)); }

// The status time falls by 1 per record and the order's own timestamp by 1,000, so from record 1
// on the status is later than the order it reports.
inline JSONValue richOrderStatus(std::int64_t i) {
    return object({{"order", richOrder(i)}, {"status", "reduceOnlyCanceled"}, {"statusTimestamp", kRichTime - i}});
}

// The index is part of the coin, so no two positions of a snapshot share one. A position has no
// time of its own; the state around it carries that.
inline JSONValue richPosition(std::int64_t i) {
    return object(
        {{"type", "oneWay"},
         {"position",
          object({{"coin", "xyz:ABC" + std::to_string(i)},
                  {"szi", "-12345.678901"},
                  {"leverage", object({{"type", "isolated"}, {"value", 20}, {"rawUsd", "-123456.789012"}})},
                  {"entryPx", "104250.123456"},
                  {"positionValue", "1234567.890123"},
                  {"unrealizedPnl", "-12345.678901"},
                  {"returnOnEquity", "-0.1234567890123456"},
                  {"liquidationPx", "123456.7890123456"},
                  {"marginUsed", "123456.789012"},
                  {"maxLeverage", 40},
                  {"cumFunding", object({{"allTime", "-12345.678901"},
                                         {"sinceOpen", "-12345.678901"},
                                         {"sinceChange", "-12345.678901"}})}})}});
}

// Coins repeat after 300 records, but the time moves on with each record. Records 0 and 300 both
// name xyz:ABC0 and still differ in time, so the pair of time and coin stays unique.
inline JSONValue richFunding(std::int64_t i) {
    return object({{"time", kRichTime - i * 3'600'000},
                   {"hash", "0x0000000000000000000000000000000000000000000000000000000000000000"},
                   {"delta", object({{"type", "funding"},
                                     {"coin", "xyz:ABC" + std::to_string(i % 300)},
                                     {"usdc", "-1234.567891"},
                                     {"szi", "-12345.678901"},
                                     {"fundingRate", "-0.0000123456"},
                                     {"nSamples", 24}})}});
}

// Seeds i + 5, i + 13 and i + 17 give the hash and the two addresses different digits within a
// record.
inline JSONValue richLedger(std::int64_t i) {
    return object({{"time", kRichTime - i * 1000},
                   {"hash", hexOf(static_cast<std::uint64_t>(i) + 5, 64)},
                   {"delta", object({{"type", "spotTransfer"},
                                     {"token", "USDC"},
                                     {"amount", "1234567.891234"},
                                     {"usdcValue", "1234567.891234"},
                                     {"user", hexOf(static_cast<std::uint64_t>(i) + 13, 40)},
                                     {"destination", hexOf(static_cast<std::uint64_t>(i) + 17, 40)},
                                     {"fee", "1.000000"},
                                     {"nativeTokenFee", "0.000000"},
                                     {"nonce", kRichTime - i}})}});
}

inline JSONValue richBalance(std::int64_t i) {
    return object({{"coin", "TOKEN" + std::to_string(i)},
                   {"token", i},
                   {"total", "1234567.89123456"},
                   {"hold", "123456.78912345"},
                   {"entryNtl", "1234567.891234"}});
}

// Takes any callable that makes a record from an index, and runs it for 0 up to count - 1. The
// count must not be negative: the cast would turn it into a huge size for reserve.
template <class Record>
JSONValue::Array richRecords(std::int64_t count, Record record) {
    JSONValue::Array records;
    records.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) records.push_back(record(i));
    return records;
}

// The wire text of a socket message as the venue writes it.
inline std::string wireText(const SocketMessage& message) {
    JSONValue::Object members{{"channel", JSONValue(message.channel)}};
    // A message without data is written without the member, not with a null.
    if (message.data) members.emplace_back("data", *message.data);
    return JSONValue(std::move(members)).write();
}

// A fills snapshot of `count` of the richest fills.
inline SocketMessage richFillsSnapshot(std::int64_t count) {
    return fillsMessage(richRecords(count, richFill), JSONValue(true));
}

} // namespace veltrane::accounttest
