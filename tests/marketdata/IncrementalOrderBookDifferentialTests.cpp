// The incremental book against a straightforward reference: random snapshots and deltas (replacements,
// insertions, removals by position, prices written in several forms, unreadable texts, crossing prices,
// stale times, bad positions, deltas that only give held prices new sizes), each applied to both; every
// accepted delta must give the reference's book and the rows built from its texts digit for digit, and
// every refusal must be the reference's.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VeltraneCore/marketdata/IncrementalOrderBook.h"
#include "VeltraneCore/support/APIError.h"
#include "tests/support/DecimalText.h"

using namespace veltrane;

namespace {

// A price or size text the reducer keeps: digits, optionally a point and digits, at most 128 bytes,
// held exactly and above zero.
std::optional<Decimal> acceptable(const std::string& text) {
    if (text.empty() || text.size() > 128) return std::nullopt;
    std::size_t i = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    // A digit is required before the point, so .5 fails here, as do a sign, a blank and a letter.
    if (i == 0) return std::nullopt;
    if (i < text.size()) {
        if (text[i] != '.') return std::nullopt;
        // Remembers where the fraction starts, so that a text ending in the point can be told from
        // one with digits after it.
        const std::size_t first = ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        if (i == first || i != text.size()) return std::nullopt;
    }
    DecimalStatus status;
    const auto value = Decimal::parse(text, &status);
    // The status is checked as well as the value, so a reading that is not exact does not pass. A
    // text such as 0.000 has the right shape and is stopped by the sign.
    if (!value || status.failed() || value->sign() <= 0) return std::nullopt;
    return value;
}

// Kept as texts so that a delta can carry unreadable ones, and so that the resulting book can be
// compared in the form the delta wrote.
struct Change {
    std::string px;
    std::string sz;
};

// Index 0 is the bids and 1 the asks in both arrays. Removals are positions in the held side as it
// was before the delta, signed so that -1 can be sent.
struct Delta {
    std::string coin = "BTC";
    std::int64_t time = 0;
    std::array<std::vector<Change>, 2> changes;
    std::array<std::vector<std::int64_t>, 2> removals;

    // Writes the delta body by hand. The texts are not escaped, so they must not contain quotes or
    // backslashes.
    std::string json() const {
        std::string text = R"({"c":")" + coin + R"(","t":)" + std::to_string(time) + R"(,"l":[)";
        for (std::size_t side = 0; side < 2; ++side) {
            text += side ? ",[" : "[";
            for (std::size_t i = 0; i < changes[side].size(); ++i) {
                text += (i ? "," : "") + std::string(R"({"p":")") + changes[side][i].px + R"(","s":")" +
                        changes[side][i].sz + R"("})";
            }
            text += "]";
        }
        text += R"(],"r":[)";
        for (std::size_t side = 0; side < 2; ++side) {
            text += side ? ",[" : "[";
            for (std::size_t i = 0; i < removals[side].size(); ++i) {
                text += (i ? "," : "") + std::to_string(removals[side][i]);
            }
            text += "]";
        }
        return text + "]}";
    }
};

// What one would write without a thought for speed: remove, replace or insert, sort, check.
std::optional<OrderBook> referenceApply(const OrderBook& held, const Delta& delta) {
    if (delta.coin != held.coin || delta.time < held.time) return std::nullopt;
    OrderBook book{held.coin, delta.time, {{}, {}}};
    for (std::size_t side = 0; side < 2; ++side) {
        const std::vector<BookLevel>& levels = held.levels[side];
        // Removed levels are marked and not erased, because positions refer to the held side:
        // after erasing position 0, position 1 would name a different level.
        std::vector<bool> gone(levels.size(), false);
        for (const std::int64_t position : delta.removals[side]) {
            // The range is tested before the flag is read, as the index would otherwise be out of
            // bounds.
            if (position < 0 || position >= static_cast<std::int64_t>(levels.size()) ||
                gone[static_cast<std::size_t>(position)]) {
                return std::nullopt;
            }
            gone[static_cast<std::size_t>(position)] = true;
        }
        std::vector<std::pair<Decimal, BookLevel>> kept;
        for (std::size_t i = 0; i < levels.size(); ++i) {
            if (gone[i]) continue;
            // A level that stays must have an acceptable price, because it has to be matched and
            // sorted. Its size is not looked at here. A removed level was skipped above, so a
            // price that cannot be kept can still leave the book by removal.
            const auto price = acceptable(levels[i].px);
            if (!price) return std::nullopt;
            kept.emplace_back(*price, levels[i]);
        }
        std::vector<Decimal> seen;
        for (const Change& change : delta.changes[side]) {
            const auto price = acceptable(change.px);
            const auto size = acceptable(change.sz);
            if (!price || !size) return std::nullopt;
            // Compared by value, so 100 and 100.00 in one side's changes are the same price given
            // twice and refuse the delta.
            if (std::find(seen.begin(), seen.end(), *price) != seen.end()) return std::nullopt;
            seen.push_back(*price);
            // Searches the levels left after removal, so a price that is removed and given again
            // in one delta is inserted anew. Replaced or inserted, the level ends with count 0, as
            // a delta gives no count.
            const auto same = std::find_if(kept.begin(), kept.end(), [&](const auto& level) { return level.first == *price; });
            if (same != kept.end()) {
                same->second = BookLevel{change.px, change.sz, 0};
            } else {
                kept.emplace_back(*price, BookLevel{change.px, change.sz, 0});
            }
        }
        std::sort(kept.begin(), kept.end(), [side](const auto& a, const auto& b) {
            return side == 0 ? b.first < a.first : a.first < b.first;
        });
        // Counted after removals and insertions, so a full side of 20 may exchange levels but not
        // grow.
        if (kept.size() > 20) return std::nullopt;
        for (auto& level : kept) book.levels[side].push_back(std::move(level.second));
    }
    try {
        // Built only for its checks across levels, such as crossed sides and overflowing totals.
        // Counts are passed as unknown because changed levels hold 0.
        DepthPresentation(book, 20, false, true);
    } catch (...) {
        return std::nullopt;
    }
    return book;
}

// Decimals equal in value may differ in digits, as 1.5 and 1.50 do, so amounts are also compared
// through this text.
std::string decimalForm(const std::optional<Decimal>& value) { return value ? test::storedDecimalText(*value) : "none"; }

void expectSameRows(const DepthPresentation& rows, const DepthPresentation& expected, const std::string& step) {
    // Comes first because the loops below index both lists by the length of one. A failed ASSERT
    // returns from this helper only, not from the test that called it.
    ASSERT_EQ(rows, expected) << step;
    EXPECT_EQ(decimalForm(rows.spread()), decimalForm(expected.spread())) << step;
    for (const auto& [side, expectedSide] :
         {std::pair{&rows.bids(), &expected.bids()}, std::pair{&rows.asks(), &expected.asks()}}) {
        for (std::size_t i = 0; i < side->size(); ++i) {
            EXPECT_EQ(decimalForm((*side)[i].total), decimalForm((*expectedSide)[i].total)) << step << " " << i;
            EXPECT_EQ(decimalForm((*side)[i].quoteSize), decimalForm((*expectedSide)[i].quoteSize)) << step << " " << i;
            EXPECT_EQ(decimalForm((*side)[i].quoteTotal), decimalForm((*expectedSide)[i].quoteTotal)) << step << " " << i;
        }
    }
}

// A linear congruential generator with a fixed start, so a failing step can be reached again by
// running the test. Unsigned overflow wraps by definition and serves as the modulus of 2 to the
// 64.
class Random {
public:
    std::uint64_t next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a generator repeat after short periods, so they are dropped.
        return state_ >> 17;
    }
    // n is the divisor and must not be zero.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    bool chance(std::size_t percent) { return below(100) < percent; }

private:
    std::uint64_t state_ = 0x452821e638d01377ULL;
};

// A price in half units, written as one of the forms that read as it.
std::string priceText(Random& random, int halves) {
    // For halves = 199 the whole part is 99 and half is true, which gives 99.50, 099.5, 99.5 with
    // a tail of zeros, or plain 99.5.
    const std::string whole = std::to_string(halves / 2);
    const bool half = halves % 2 != 0;
    switch (random.below(5)) {
    case 0: return whole + (half ? ".50" : ".00");
    case 1: return "0" + whole + (half ? ".5" : "");
    case 2: return whole + (half ? ".5000000000000000000000" : ".0");
    default: return whole + (half ? ".5" : "");
    }
}

std::string sizeText(Random& random, bool valid) {
    static const std::vector<std::string> good = {"1", "0.5", "2.25", "0.0120", "1.50", "1234567890.123456789",
                                                  "12345678901.123456789", "3", "0.00000001", "99999999999999999999.5"};
    // Each of these fails acceptable: zero, a sign, an exponent, no text, a missing digit beside
    // the point, 40 digits, or a letter.
    static const std::vector<std::string> bad = {"0", "0.000", "-1", "1e3", "", ".5", "1.", "1." + std::string(39, '1'), "x"};
    return valid ? good[random.below(good.size())] : bad[random.below(bad.size())];
}

OrderBook randomSnapshot(Random& random, std::int64_t time) {
    OrderBook book{"BTC", time, {{}, {}}};
    const std::size_t bids = random.below(21);
    const std::size_t asks = random.below(21);
    // Counted in half units. Bids begin at 199 or lower, which is 99.5, and step down by 1 to 3;
    // asks begin at 202 or higher, which is 101, and step up. The sides cannot cross and no price
    // repeats, so the snapshot is one that must be accepted.
    int halves = 200;
    for (std::size_t i = 0; i < bids; ++i) {
        halves -= 1 + static_cast<int>(random.below(3));
        book.levels[0].push_back(BookLevel{priceText(random, halves), sizeText(random, true), 1 + static_cast<std::int64_t>(random.below(4))});
    }
    halves = 201;
    for (std::size_t i = 0; i < asks; ++i) {
        halves += 1 + static_cast<int>(random.below(3));
        book.levels[1].push_back(BookLevel{priceText(random, halves), sizeText(random, true), 1 + static_cast<std::int64_t>(random.below(4))});
    }
    return book;
}

Delta randomDelta(Random& random, const OrderBook& held) {
    Delta delta;
    delta.time = held.time + (random.chance(3) ? -1 : static_cast<std::int64_t>(random.below(2)));
    if (random.chance(2)) delta.coin = "ETH";
    const bool heldPricesOnly = random.chance(30);
    for (std::size_t side = 0; side < 2; ++side) {
        const std::size_t size = held.levels[side].size();
        const std::size_t removals = random.below(4);
        // The size test also keeps below(size) from dividing by zero on an empty side.
        for (std::size_t i = 0; i < removals && size > 0; ++i) {
            std::int64_t position = static_cast<std::int64_t>(random.below(size));
            // The two positions just outside the range: the level count itself and -1.
            if (random.chance(3)) position = random.chance(50) ? static_cast<std::int64_t>(size) : -1;
            // Most repeats are dropped, since one repeated position refuses the whole delta; about
            // a tenth are let through to exercise that refusal.
            if (std::find(delta.removals[side].begin(), delta.removals[side].end(), position) != delta.removals[side].end() &&
                !random.chance(10)) {
                continue;
            }
            delta.removals[side].push_back(position);
        }
        if (heldPricesOnly) {
            // New sizes at held prices (in the held order, now and then written another way), the
            // removed levels mostly put back: the feed's common delta.
            for (std::size_t i = 0; i < size; ++i) {
                const bool removed = std::find(delta.removals[side].begin(), delta.removals[side].end(),
                                               static_cast<std::int64_t>(i)) != delta.removals[side].end();
                if (random.chance(removed ? 90 : 50)) {
                    const std::string& px = held.levels[side][i].px;
                    // A leading zero changes the text but not the value, so the held level is
                    // still found and takes the new text.
                    delta.changes[side].push_back(Change{random.chance(20) ? "0" + px : px, sizeText(random, !random.chance(2))});
                }
            }
            continue;
        }
        // Now and then up to 20 changes on a side, enough to push it past the 20 levels allowed.
        const std::size_t changes = random.below(random.chance(10) ? 21 : 8);
        for (std::size_t i = 0; i < changes; ++i) {
            // Mostly within the side's own range; now and then across the other side's best price.
            const int halves = side == 0 ? 200 - static_cast<int>(random.below(random.chance(3) ? 60 : 45)) + (random.chance(3) ? 10 : 0)
                                         : 201 + static_cast<int>(random.below(random.chance(3) ? 60 : 45)) - (random.chance(3) ? 10 : 0);
            // The price 1O0 contains a letter O and cannot be read. Prices are drawn
            // independently, so a list may also name one price twice.
            delta.changes[side].push_back(Change{random.chance(2) ? "1O0" : priceText(random, halves), sizeText(random, !random.chance(3))});
        }
    }
    return delta;
}

TEST(IncrementalOrderBookDifferentialTests, RandomDeltasGiveTheReferenceBooksRowsAndRefusals) {
    Random random;
    IncrementalOrderBook book("BTC");
    // Empty at the start and after a refusal, when no book is held; the next step then has to give
    // a snapshot.
    std::optional<OrderBook> reference;
    std::int64_t time = 100;
    std::size_t accepted = 0;
    std::size_t refused = 0;
    for (int step = 0; step < 6'000; ++step) {
        const std::string name = "step " + std::to_string(step);
        if (!reference || random.chance(2)) {
            // time is that of the last accepted delta, so the snapshot is not earlier than the
            // held book and cannot be refused as stale.
            const OrderBook snapshot = randomSnapshot(random, time);
            const auto prepared = book.apply(MarketDataPayload::l2Snapshot(snapshot));
            reference = snapshot;
            ASSERT_EQ(*prepared.book, snapshot) << name;
            expectSameRows(prepared.depth, DepthPresentation(snapshot, 20, false, false), name);
            continue;
        }
        const Delta delta = randomDelta(random, *reference);
        const std::optional<OrderBook> expected = referenceApply(*reference, delta);
        std::optional<IncrementalOrderBook::Prepared> prepared;
        try {
            prepared = book.apply(MarketDataPayload::webL2Delta(JSONValue::parse(delta.json())));
        } catch (const APIError& error) {
            EXPECT_EQ(error.text(), "Invalid order book") << name;
        }
        // Fatal, because once the two disagree their books differ and later steps would prove
        // nothing.
        ASSERT_EQ(prepared.has_value(), expected.has_value()) << name << " " << delta.json();
        if (!expected) {
            EXPECT_FALSE(book.snapshot().has_value()) << name;
            reference.reset();
            ++refused;
            continue;
        }
        ++accepted;
        time = expected->time;
        reference = expected;
        ASSERT_EQ(*prepared->book, *expected) << name << " " << delta.json();
        ASSERT_EQ(book.snapshot(), expected) << name;
        // Unlike the snapshot's rows, these are built with unknown counts, because changed levels
        // hold 0.
        expectSameRows(prepared->depth, DepthPresentation(*expected, 20, false, true), name);
    }
    // Both outcomes are exercised often.
    EXPECT_GT(accepted, 1'000U);
    EXPECT_GT(refused, 500U);
}

} // namespace
