/*
 * Turns one wire message of a subscribed book stream into a stamped envelope. The source kind of
 * the subscription selects a decoder, which checks the message and returns a Decoded value;
 * envelopeOf then adds the receipt time, connection and next ordinal. Price-level snapshots become
 * checked books, while deltas and order blocks stay JSON whose contents have been validated to
 * differing depth. Blocks are also cut down to the subscribed coin. The ordinal advances only
 * after an envelope has been built, so a refused message uses up no number.
 */
#include "VeltraneCore/marketdata/MarketDataSourceAdapter.h"

#include "VeltraneCore/marketdata/L2BookReading.h"
#include "VeltraneCore/marketdata/IncrementalOrderBook.h"
#include "VeltraneCore/marketdata/MarketDataContractError.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/venue/OrderBook.h"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace veltrane {

namespace {

constexpr std::size_t kMaximumDecimalTextBytes = 128;
// The rows the book reducer keeps of a snapshot.
constexpr auto kDepthLimit = static_cast<std::int64_t>(IncrementalOrderBook::kMaximumLevelsPerSide);

// Being noreturn, it may end a branch of a function that returns a value, and code after a failed
// check may rely on that check.
[[noreturn]] void invalidPayload() {
    throw MarketDataContractError::invalidPayload();
}

// An explicit null counts as missing, so a message may carry unused members as null.
bool present(const JSONValue& message, std::string_view key) {
    return !message[key].isNull();
}

// What step one of decoding settles: the payload and the facts its stamp is built from.
struct Decoded {
    std::int64_t exchangeMilliseconds = 0;
    // Only the block decoders set a cursor, from the block number or height.
    std::optional<MarketDataCursor> cursor;
    // Stays false for deltas and node blocks; an envelope that does not reset builds on an earlier
    // baseline.
    bool resetsState = false;
    MarketDataPayload payload;
};

// A JSON text of at most 128 bytes that reads as a decimal above zero.
void positiveSize(const JSONValue& value) {
    const auto text = value.string();
    // The length is tested before parsing, which bounds the work an overlong text can cause.
    if (!text || text->size() > kMaximumDecimalTextBytes) {
        invalidPayload();
    }
    try {
        if (ReviewDecimal::parse(*text).sign() <= 0) {
            invalidPayload();
        }
    } catch (const OrderValidationError&) {
        invalidPayload();
    }
}

// The checks shared by both block formats. The flag node selects the side spelling: Bid or Ask for
// node events, B or A for provider diffs.
void validateIdentity(const JSONValue& entry, bool node) {
    const auto coin = entry["coin"].string();
    if (!coin || coin->empty()) {
        invalidPayload();
    }
    // An order id of 0 is refused like a missing one.
    const auto oid = MarketDataWireInteger::unsigned_(entry["oid"]);
    if (!oid || *oid == 0) {
        invalidPayload();
    }
    const auto user = entry["user"].string();
    if (!user || !Address::isValid(*user)) {
        invalidPayload();
    }
    const auto side = entry["side"].string();
    const bool sideValid = side && (node ? (*side == "Bid" || *side == "Ask") : (*side == "B" || *side == "A"));
    if (!sideValid) {
        invalidPayload();
    }
    positiveSize(entry["px"]);
}

// A node diff is either the text "remove" or an object with exactly one of "new" and "update".
void validateNodeDiff(const JSONValue& event) {
    validateIdentity(event, true);
    const JSONValue& diff = event["raw_book_diff"];
    if (const auto text = diff.string()) {
        if (*text != "remove") {
            invalidPayload();
        }
        return;
    }
    if (diff.kind() != JSONValue::Kind::object) {
        invalidPayload();
    }
    const bool isNew = present(diff, "new");
    const bool isUpdate = present(diff, "update");
    // Equal flags mean both members are there or neither is; either way the kind of change is
    // undecided.
    if (isNew == isUpdate) {
        invalidPayload();
    }
    if (isNew) {
        positiveSize(diff["new"]["sz"]);
    } else {
        // An update must state the old and the new size, both above zero; an order that is gone is
        // expressed by "remove" instead.
        positiveSize(diff["update"]["origSz"]);
        positiveSize(diff["update"]["newSz"]);
    }
}

void validateProviderDiff(const JSONValue& diff) {
    validateIdentity(diff, false);
    const JSONValue& snake = diff["diff_type"];
    const JSONValue& camel = diff["diffType"];
    // The type may arrive under either key spelling, or under both if the values agree. A conflict
    // is refused rather than resolved by preferring one.
    if (!snake.isNull() && !camel.isNull() && !(snake == camel)) {
        invalidPayload();
    }
    const auto type = (snake.isNull() ? camel : snake).string();
    if (!type) {
        invalidPayload();
    }
    if (*type == "L4_ORDER_DIFF_TYPE_NEW" || *type == "L4_ORDER_DIFF_TYPE_UPDATE") {
        positiveSize(diff["sz"]);
    } else if (*type != "L4_ORDER_DIFF_TYPE_REMOVE") {
        invalidPayload();
    }
}

// The entries of the subscribed coin, after every entry has passed its check.
template <class Validate>
JSONValue::Array entriesOfCoin(const JSONValue& entries, const std::string& coin, Validate validate) {
    // Entries of other coins are checked too, so one malformed entry refuses the whole block even
    // if it would have been filtered out. The callers have already made sure that entries is an
    // array.
    for (const JSONValue& entry : entries.array()) {
        validate(entry);
    }
    JSONValue::Array kept;
    for (const JSONValue& entry : entries.array()) {
        const auto entryCoin = entry["coin"].string();
        if (entryCoin && *entryCoin == coin) {
            kept.push_back(entry);
        }
    }
    return kept;
}

// Howard Hinnant's days-from-civil: days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) noexcept {
    // Years are counted from March, so a leap day falls at the end of its year; January and
    // February belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // Subtracting 399 makes the division round down for negative years: January of year 0 becomes
    // year -1, which gives era -1 and year 399 of that era.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // March counts as month 0, and the fraction yields the days before each month: 0 for March, 31
    // for April, 61 for May. Adding -3 to an unsigned month wraps round to the right result.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days. For 1970-01-01 the era is 4 and the day of the era
    // 135080, so 584388 + 135080 - 719468 gives 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

bool isLeapYear(int year) noexcept {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Reads `count` ASCII digits at `position`.
std::optional<int> digits(std::string_view text, std::size_t position, std::size_t count) noexcept {
    // Text that is too short reads as no number, so callers may ask for any field without
    // measuring the text first.
    if (position + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = position; i < position + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The book's reading and rows, built once: the check of the book here and what the reducer keeps.
CheckedL2Book checkedBook(const OrderBook& book, const MarketDataSubscription& subscription) {
    // A book of another coin gets its own error, unlike the other refusals here, which report an
    // invalid payload.
    if (book.coin != subscription.market.coin()) {
        throw MarketDataContractError::mismatchedMarket();
    }
    const auto maximum = subscription.source.capabilities().maximumLevelsPerSide;
    if (!maximum) {
        invalidPayload();
    }
    // Each side is held to the limit of the source kind: 6 rows on one side are too many for
    // publicFastL2 but fine for publicL2.
    for (const auto& side : book.levels) {
        if (static_cast<std::int64_t>(side.size()) > *maximum) {
            invalidPayload();
        }
    }
    // Refuses as DepthPresentation(book, kDepthLimit, false, false) does.
    return CheckedL2Book::of(book, kDepthLimit);
}

Decoded snapshotOf(OrderBook book, const MarketDataSubscription& subscription) {
    // The check and the reading of the time must come before book is moved into the payload.
    CheckedL2Book checked = checkedBook(book, subscription);
    Decoded decoded;
    decoded.exchangeMilliseconds = book.time;
    decoded.resetsState = true;
    decoded.payload = MarketDataPayload::l2Snapshot(std::move(book), std::move(checked));
    return decoded;
}

Decoded snapshotOf(const JSONValue& bookJSON, const MarketDataSubscription& subscription) {
    return snapshotOf(OrderBook::fromJSON(bookJSON), subscription);
}

// Checks coin, time and outer shape only: "l" and "r" must each be an array of two elements, whose
// contents are not examined here.
Decoded deltaOf(JSONValue delta, const MarketDataSubscription& subscription) {
    const auto coin = delta["c"].string();
    if (!coin || *coin != subscription.market.coin()) {
        invalidPayload();
    }
    const auto time = delta["t"].int64();
    if (!time || *time < 0) {
        invalidPayload();
    }
    for (const std::string_view key : {"l", "r"}) {
        const JSONValue& sides = delta[key];
        if (sides.kind() != JSONValue::Kind::array || sides.array().size() != 2) {
            invalidPayload();
        }
    }
    Decoded decoded;
    decoded.exchangeMilliseconds = *time;
    decoded.payload = MarketDataPayload::webL2Delta(std::move(delta));
    return decoded;
}

// Exactly one of "s", "u" and "c" must be present: a snapshot, a plain delta or a compressed
// delta.
Decoded webIncremental(const JSONValue& message, const MarketDataSubscription& subscription) {
    const bool s = present(message, "s");
    const bool u = present(message, "u");
    const bool c = present(message, "c");
    if (s && !u && !c) {
        return snapshotOf(message["s"], subscription);
    }
    // At this level "c" holds compressed text, whereas inside a delta the same key holds the coin.
    // A "c" that is not text matches none of the three branches and is refused.
    if (const auto compressed = message["c"].string(); compressed && !s && !u) {
        const Bytes inflated = RawBookDeflate::decode(*compressed);
        JSONValue delta =
            JSONValue::parse(std::string_view(reinterpret_cast<const char*>(inflated.data()), inflated.size()));
        // The inflated text goes through the same checks as a plain delta, so both forms yield the
        // same kind of payload.
        return deltaOf(std::move(delta), subscription);
    }
    if (u && !s && !c) {
        return deltaOf(message["u"], subscription);
    }
    invalidPayload();
}

Decoded nodeBlock(const JSONValue& message, const MarketDataSubscription& subscription) {
    const auto blockNumber = MarketDataWireInteger::unsigned_(message["block_number"]);
    if (!blockNumber) {
        invalidPayload();
    }
    const JSONValue& events = message["events"];
    if (events.kind() != JSONValue::Kind::array) {
        invalidPayload();
    }
    const auto time = MarketDataSourceAdapter::nodeTime(message["block_time"]);
    if (!time) {
        invalidPayload();
    }
    JSONValue::Array kept = entriesOfCoin(events, subscription.market.coin(), validateNodeDiff);
    Decoded decoded;
    decoded.exchangeMilliseconds = *time;
    decoded.cursor = MarketDataCursor{*blockNumber, std::nullopt};
    // Rebuilt from three members, so anything else in the message is dropped. A block without
    // entries of the coin still yields a payload with an empty array, and its cursor is kept.
    decoded.payload = MarketDataPayload::nodeL4Block(JSONValue(JSONValue::Object{
        {"block_number", message["block_number"]},
        {"block_time", message["block_time"]},
        {"events", JSONValue(std::move(kept))},
    }));
    return decoded;
}

Decoded providerBlock(const JSONValue& message, const MarketDataSubscription& subscription) {
    const auto height = MarketDataWireInteger::unsigned_(message["height"]);
    if (!height) {
        invalidPayload();
    }
    const auto time = MarketDataWireInteger::unsigned_(message["time"]);
    // The time is read as unsigned but stored as signed, so values above the signed maximum are
    // refused before the cast below.
    if (!time || *time > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        invalidPayload();
    }
    const JSONValue& diffs = message["diffs"];
    if (diffs.kind() != JSONValue::Kind::array) {
        invalidPayload();
    }
    const JSONValue& snapshotMember = message["snapshot"];
    // A missing or null "snapshot" means false; a value that is not a boolean leaves the optional
    // empty and is refused.
    const auto snapshot = snapshotMember.isNull() ? std::optional<bool>(false) : snapshotMember.bool_();
    if (!snapshot) {
        invalidPayload();
    }
    JSONValue::Array kept = entriesOfCoin(diffs, subscription.market.coin(), validateProviderDiff);
    Decoded decoded;
    decoded.exchangeMilliseconds = static_cast<std::int64_t>(*time);
    decoded.cursor = MarketDataCursor{*height, std::nullopt};
    // A block marked as snapshot starts a new baseline, and the rebuilt payload states the flag
    // explicitly even if the message left it out.
    decoded.resetsState = *snapshot;
    decoded.payload = MarketDataPayload::providerL4Block(JSONValue(JSONValue::Object{
        {"height", message["height"]},
        {"time", message["time"]},
        {"snapshot", JSONValue(*snapshot)},
        {"diffs", JSONValue(std::move(kept))},
    }));
    return decoded;
}

} // namespace

std::optional<std::int64_t> MarketDataSourceAdapter::nodeTime(const JSONValue& value) noexcept {
    const auto raw = value.string();
    if (!raw) {
        return std::nullopt;
    }
    std::string_view text = *raw;
    // "YYYY-MM-DDTHH:MM:SS" then an optional fraction, then the zone, which can only be "Z": an offset
    // gets a "Z" appended and no longer reads.
    if (!text.empty() && text.back() == 'Z') {
        text.remove_suffix(1);
    }
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 5, 2);
    const auto day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2);
    const auto minute = digits(text, 14, 2);
    const auto second = digits(text, 17, 2);
    // The digit reads come first in this condition: once the seconds have been read, the text has
    // at least 19 characters, so the separator positions exist.
    if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-' ||
        text[10] != 'T' || text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be in range before it indexes the table below. A leap second written as 60 is
    // refused.
    if (*month < 1 || *month > 12 || *day < 1 || *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    const int monthDays = kDaysInMonth[*month - 1] + (*month == 2 && isLeapYear(*year) ? 1 : 0);
    if (*day > monthDays) {
        return std::nullopt;
    }
    std::int64_t fractionMilliseconds = 0;
    // Relation of the digits after the third to half a millisecond: -1 below, 0 exactly, 1 above.
    int rest = -1;
    std::size_t position = 19;
    if (position < text.size()) {
        // After the seconds only a point with at least one digit is accepted, so "12:00:00." does
        // not read.
        if (text[position] != '.' || position + 1 == text.size()) {
            return std::nullopt;
        }
        for (std::size_t i = position + 1; i < text.size(); ++i) {
            const char c = text[i];
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            const std::size_t place = i - position; // 1 for tenths
            if (place <= 3) {
                // Missing places count as zero: ".5" adds 500 ms and ".05" adds 50 ms.
                fractionMilliseconds += (c - '0') * (place == 1 ? 100 : place == 2 ? 10 : 1);
            } else if (place == 4) {
                // The fourth digit decides unless it is exactly 5; then any later digit other than
                // 0 lifts the rest above half. So ".1235" is a tie and ".12350001" lies above it.
                rest = c > '5' ? 1 : c == '5' ? 0 : -1;
            } else if (rest == 0 && c != '0') {
                rest = 1;
            }
        }
    }
    const std::int64_t days = daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
    const std::int64_t whole =
        days * 86'400'000 + *hour * 3'600'000 + *minute * 60'000 + *second * 1'000 + fractionMilliseconds;
    // Halves away from zero: up for an instant after 1970, down before it.
    const bool up = whole >= 0 ? rest >= 0 : rest > 0;
    return whole + (up ? 1 : 0);
}

MarketDataEnvelope MarketDataSourceAdapter::decode(const JSONValue& message, double receivedAt) {
    // The lambda lets each source return its own result into one variable; an unknown source kind
    // throws instead of returning.
    Decoded decoded = [&] {
        switch (subscription_.source.id) {
        case MarketDataSourceID::publicL2:
        case MarketDataSourceID::publicFastL2: return snapshotOf(message, subscription_);
        case MarketDataSourceID::webIncrementalL2: return webIncremental(message, subscription_);
        case MarketDataSourceID::nodeL4: return nodeBlock(message, subscription_);
        case MarketDataSourceID::providerL4: return providerBlock(message, subscription_);
        }
        invalidPayload();
    }();
    return envelopeOf(decoded.exchangeMilliseconds, decoded.cursor, decoded.resetsState, std::move(decoded.payload),
                      receivedAt);
}

MarketDataEnvelope MarketDataSourceAdapter::decode(OrderBook book, double receivedAt) {
    const MarketDataSourceID source = subscription_.source.id;
    // A book that is already parsed fits only the two public snapshot kinds; the other kinds have
    // message forms of their own.
    if (source != MarketDataSourceID::publicL2 && source != MarketDataSourceID::publicFastL2) {
        invalidPayload();
    }
    Decoded decoded = snapshotOf(std::move(book), subscription_);
    return envelopeOf(decoded.exchangeMilliseconds, decoded.cursor, decoded.resetsState, std::move(decoded.payload),
                      receivedAt);
}

MarketDataEnvelope MarketDataSourceAdapter::envelopeOf(std::int64_t exchangeMilliseconds,
                                                       std::optional<MarketDataCursor> cursor, bool resetsState,
                                                       MarketDataPayload payload, double receivedAt) {
    // Stops before ordinal_ + 1 would wrap to 0 and break the rising order of the receipt
    // ordinals.
    if (ordinal_ == std::numeric_limits<std::uint64_t>::max()) {
        throw MarketDataContractError::invalidEnvelope();
    }
    // Times before 1970, which nodeTime can return, are refused here, as is a receipt time that is
    // not a number, infinite or negative.
    if (exchangeMilliseconds < 0 || !std::isfinite(receivedAt) || receivedAt < 0) {
        throw MarketDataContractError::invalidEnvelope();
    }
    MarketDataStamp stamp(exchangeMilliseconds, receivedAt, connectionID_, ordinal_ + 1, std::move(cursor));
    MarketDataEnvelope envelope(subscription_.market, subscription_.source, std::move(stamp), resetsState,
                                std::move(payload), subscription_.grouping);
    // Counted only once stamp and envelope exist: if ordinal_ is 4 and building throws, the next
    // message still gets 5, and the continuity check sees no gap.
    ++ordinal_;
    return envelope;
}

} // namespace veltrane
