/*
 * Drives a MarketContextBook through REST answers, streamed contexts and mids, and checks its
 * contexts, versions, mark receipts and revision afterwards. An accepted write adds one to the
 * revision, and the number reached becomes the version of what it wrote. A REST merge passes the
 * revision at which its request started, so that newer streamed values survive it. The grouped
 * payload tests use static readers instead, which match contexts to a market catalog and need no
 * book. Receipt times are plain numbers handed in, so nothing waits on a clock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "VeltraneCore/l4/MarketContextBook.h"
#include "VeltraneCore/support/APIError.h"

using namespace veltrane;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The other two fields are fixed, so contexts built with the same mark and mid compare equal and
// tests can compare them whole.
AssetContext context(std::string mark, std::optional<std::string> mid = std::nullopt) {
    AssetContext c;
    c.markPx = std::move(mark);
    c.midPx = std::move(mid);
    c.prevDayPx = "1";
    c.dayNtlVlm = "0";
    return c;
}

// Writes that only move the revision on (a mid for no coin).
void bumpTo(MarketContextBook& book, std::int64_t revision) {
    // An empty write still adds one, so going from revision 1 to 6 takes five passes. A book
    // already at or past the target is left alone.
    while (book.revision() < revision) {
        book.applyMids({});
    }
}

Market perp(std::string coin, std::int64_t assetID, std::optional<std::int64_t> dexIndex = std::nullopt) {
    return Market(coin, coin, assetID, 2, 10, Market::Kind::perp, false, std::nullopt, std::nullopt, std::nullopt,
                  false, std::nullopt, dexIndex);
}

Market spot(std::string coin) {
    return Market(coin, coin, 10'000, 2, 1, Market::Kind::spot, false, std::nullopt, 1, 0, false, std::nullopt,
                  std::nullopt);
}

// The bracketed texts equal none of the expected sentences, so another API error, or no error,
// fails the comparison readably. An exception that is no APIError passes through to the test.
std::string malformedText(const std::function<void()>& body) {
    try {
        body();
    } catch (const APIError& error) {
        return error.errorCase() == APIError::Case::malformed ? error.text() : "<http error>";
    }
    return "<no APIError>";
}

JSONValue contextJSON(std::string mark) {
    return JSONValue::parse(R"({"markPx":")" + mark + R"(","prevDayPx":"1","dayNtlVlm":"2","funding":"0.0001"})");
}

TEST(MarketContextBookTests, RESTAnswerYieldsToContextsStreamedAfterItsRequest) {
    struct Case {
        std::int64_t streamedAt;
        bool restWins;
    };
    // The request starts at revision 5. A context streamed at 6 is newer and keeps its 100; one
    // streamed at 5 is not newer than the start, and one at 3 is older, so the answer's 90
    // replaces both.
    for (const Case& c : {Case{6, false}, Case{5, true}, Case{3, true}}) {
        SCOPED_TRACE(c.streamedAt);
        MarketContextBook book;
        // One short of the target, because applyStream itself adds the last one.
        bumpTo(book, c.streamedAt - 1);
        book.applyStream({{"BTC", context("100")}}, 10);
        // Levels the cases at revision 6, with no bump needed where the stream wrote at 6, so that
        // the merge lands at 7 in all of them.
        bumpTo(book, 6);
        book.mergeREST({{"BTC", context("90")}, {"ETH", context("3")}}, 5, 20);

        EXPECT_EQ(book.revision(), 7);
        EXPECT_EQ(book.contexts().at("BTC").markPx, c.restWins ? "90" : "100");
        EXPECT_EQ(book.contextVersion("BTC"), c.restWins ? 7 : c.streamedAt);
        EXPECT_EQ(book.markReceipt("BTC"), c.restWins ? 20 : 10);
        // A coin the stream never wrote always takes the answer.
        EXPECT_EQ(book.contexts().at("ETH").markPx, "3");
        EXPECT_EQ(book.contextVersion("ETH"), 7);
    }
}

TEST(MarketContextBookTests, RESTAnswerKeepsAMidStreamedAfterItsRequest) {
    MarketContextBook book;
    book.applyStream({{"BTC", context("100", "100.5")}, {"ETH", context("3", "3.1")}}, 1);
    bumpTo(book, 6);
    book.applyMids({{"BTC", "101.50"}});
    ASSERT_EQ(book.midVersion("BTC"), 7);

    book.mergeREST({{"BTC", context("90", "90.5")}, {"ETH", context("4", "4.5")}}, 5, 2);

    // Mid and context are judged apart: mid version 7 is above the start of 5 and keeps 101.50,
    // while context version 1 is not, so the mark becomes 90.
    EXPECT_EQ(book.contexts().at("BTC"), context("90", "101.50"));
    EXPECT_EQ(book.midVersion("BTC"), 7);
    EXPECT_EQ(book.contextVersion("BTC"), 8);
    EXPECT_EQ(book.contexts().at("ETH"), context("4", "4.5"));
    EXPECT_EQ(book.midVersion("ETH"), 8);
}

TEST(MarketContextBookTests, RefusedWritesChangeNothingAndKeepTheRevision) {
    struct Case {
        const char* name;
        std::function<void(MarketContextBook&)> write;
    };
    // The mark of 200 differs from the held 100, so a write wrongly let through would show in the
    // context as well as in the revision.
    const AssetContextMap update{{"BTC", context("200")}};
    // The book stands at revision 2 when these run, so a start of 3 lies in its future. Receipt
    // times must be finite and not negative.
    const Case cases[] = {
        {"REST started after the current revision", [&](auto& b) { b.mergeREST(update, 3, 1); }},
        {"REST with a negative start", [&](auto& b) { b.mergeREST(update, -1, 1); }},
        {"REST received at NaN", [&](auto& b) { b.mergeREST(update, 0, kNaN); }},
        {"REST received at infinity", [&](auto& b) { b.mergeREST(update, 0, kInfinity); }},
        {"REST received before zero", [&](auto& b) { b.mergeREST(update, 0, -0.5); }},
        {"stream received at NaN", [&](auto& b) { b.applyStream(update, kNaN); }},
        {"stream received at infinity", [&](auto& b) { b.applyStream(update, kInfinity); }},
        {"stream received before zero", [&](auto& b) { b.applyStream(update, -1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarketContextBook book;
        book.applyStream({{"BTC", context("100")}}, 5);
        bumpTo(book, 2);
        c.write(book);
        EXPECT_EQ(book.revision(), 2);
        EXPECT_EQ(book.contexts().at("BTC").markPx, "100");
        EXPECT_EQ(book.markReceipt("BTC"), 5);
    }
    // The bounds themselves are accepted.
    MarketContextBook book;
    // A start equal to the current revision and a receipt time of 0 both pass. The empty stream
    // update after it still adds one.
    book.mergeREST(update, 0, 0);
    EXPECT_EQ(book.revision(), 1);
    book.applyStream({}, 0);
    EXPECT_EQ(book.revision(), 2);
}

TEST(MarketContextBookTests, OnlyAMarkThatReadsAsAPositivePriceIsReceipted) {
    // Blanks around a number also make it no price. The book first gets a usable mark received at
    // 1, so the loop shows that a bad mark takes the earlier receipt away, not merely that it adds
    // none.
    for (const std::string mark : {"0", "-1", "nan", "inf", "abc", "", " 1", "1 "}) {
        SCOPED_TRACE(mark);
        MarketContextBook book;
        book.applyStream({{"BTC", context("100")}}, 1);
        book.applyStream({{"BTC", context(mark)}}, 2);
        EXPECT_EQ(book.contexts().at("BTC").markPx, mark);
        EXPECT_FALSE(book.markReceipt("BTC").has_value());
        EXPECT_TRUE(book.freshMarks(2, 15).empty());

        // Starting at the current revision lets the answer replace the streamed context, so the
        // REST path gains and then loses a receipt too.
        book.mergeREST({{"BTC", context("100")}}, book.revision(), 3);
        EXPECT_EQ(book.markReceipt("BTC"), 3);
        book.mergeREST({{"BTC", context(mark)}}, book.revision(), 4);
        EXPECT_FALSE(book.markReceipt("BTC").has_value());
    }
    MarketContextBook book;
    book.applyStream({{"BTC", context("1e2")}}, 1);
    EXPECT_EQ(book.freshMarks(1, 0), (std::unordered_map<std::string, double>{{"BTC", 100.0}}));
}

TEST(MarketContextBookTests, MidsPatchOnlyKnownCoinsWithAPriceAndAlwaysBumpTheRevision) {
    MarketContextBook book;
    book.applyStream({{"BTC", context("100", "100.1")}}, 1);
    // Neither entry takes effect: ETH has no context to patch, and a mid of 0 is no price. The
    // revision still goes from 1 to 2.
    book.applyMids({{"ETH", "3"}, {"BTC", "0"}});
    EXPECT_EQ(book.revision(), 2);
    EXPECT_FALSE(book.contexts().contains("ETH"));
    EXPECT_FALSE(book.midVersion("ETH").has_value());
    EXPECT_EQ(book.contexts().at("BTC").midPx, "100.1");
    EXPECT_EQ(book.midVersion("BTC"), 1);

    // The mid's version moves to 3, but the context version and the mark's receipt stay at 1: a
    // new mid does not make the mark any fresher.
    book.applyMids({{"BTC", "100.20"}});
    EXPECT_EQ(book.revision(), 3);
    EXPECT_EQ(book.contexts().at("BTC"), context("100", "100.20"));
    EXPECT_EQ(book.midVersion("BTC"), 3);
    EXPECT_EQ(book.contextVersion("BTC"), 1);
    EXPECT_EQ(book.markReceipt("BTC"), 1);
}

TEST(MarketContextBookTests, FreshMarksIncludeBothEndsOfTheAge) {
    struct Case {
        double now;
        double maximumAge;
        bool fresh;
    };
    // The mark is received at 100, so its age is now minus 100 and must lie between 0 and the
    // maximum: 115 gives 15 and passes, while 99.999 gives a negative age. Minus zero counts as
    // zero; a NaN or infinite argument yields no mark.
    const Case cases[] = {
        {115, 15, true},         {115.001, 15, false}, {100, 15, true},   {99.999, 15, false},
        {100, 0, true},          {100.5, 0, false},    {100, -1, false},  {100, -0.0, true},
        {100, kNaN, false},      {100, kInfinity, false}, {kNaN, 15, false}, {kInfinity, 15, false},
    };
    MarketContextBook book;
    book.applyStream({{"BTC", context("100")}}, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.now << " / " << c.maximumAge);
        const auto marks = book.freshMarks(c.now, c.maximumAge);
        EXPECT_EQ(marks.contains("BTC"), c.fresh);
    }
    book.invalidateMarks();
    EXPECT_TRUE(book.freshMarks(100, 15).empty());
    EXPECT_EQ(book.revision(), 1);
    EXPECT_TRUE(book.contexts().contains("BTC"));
}

// BTC and ETH are validator perpetuals 0 and 1, "xyz:ABC" is entry 0 of dex "xyz", "abc:FOO" belongs to a
// dex the payload does not carry, PURR is spot.
std::vector<Market> catalog() {
    // PURR stands between the perpetuals so that catalog position and slot differ: ETH is third
    // here, yet takes slot 1 by its asset ID.
    return {perp("BTC", 0), spot("PURR"), perp("ETH", 1), perp("xyz:ABC", 110'000, 1), perp("abc:FOO", 120'003, 2)};
}

JSONValue payload(const std::string& groups) { return JSONValue::parse(R"({"ctxs":[)" + groups + "]}"); }

TEST(MarketContextBookTests, GroupedPayloadGivesEachCatalogPerpetualItsSlot) {
    // Three contexts for two validator perpetuals: the 7 in slot 2 belongs to no catalog market
    // and is passed over without an error.
    const std::string validator = R"(["",[)" + contextJSON("100").write() + "," + contextJSON("3").write() + "," +
                                  contextJSON("7").write() + "]]";
    const std::string xyz = R"(["xyz",[)" + contextJSON("55").write() + "]]";
    // Its entries are numbers, not contexts, so reading succeeds only if a group that no market
    // asks for is left undecoded.
    const std::string unused = R"(["nobody",[1,2]])";
    const JSONValue grouped = payload(xyz + "," + validator + "," + unused);

    const AssetContextMap contexts = MarketContextBook::assetContexts(grouped, catalog());
    // These are BTC, ETH and xyz:ABC. The market abc:FOO has a dex index but no group in the
    // payload, so it is left out rather than refused.
    ASSERT_EQ(contexts.size(), 3u);
    EXPECT_EQ(contexts.at("BTC").markPx, "100");
    EXPECT_EQ(contexts.at("BTC").funding, "0.0001");
    EXPECT_EQ(contexts.at("ETH").markPx, "3");
    EXPECT_EQ(contexts.at("xyz:ABC").markPx, "55");

    const AssetContextMap validatorOnly = MarketContextBook::validatorContexts(grouped, catalog());
    EXPECT_EQ(validatorOnly.size(), 2u);
    EXPECT_FALSE(validatorOnly.contains("xyz:ABC"));

    // A builder market without its dex index cannot be matched, which only the full reading notices.
    std::vector<Market> unmatched = catalog();
    unmatched.push_back(perp("xyz:DEF", 110'001));
    EXPECT_EQ(malformedText([&] { MarketContextBook::assetContexts(grouped, unmatched); }),
              "Asset contexts do not match the market catalog");
    EXPECT_EQ(MarketContextBook::validatorContexts(grouped, unmatched), validatorOnly);
}

TEST(MarketContextBookTests, MalformedGroupedPayloadsAreRefusedWithTheirSentence) {
    const std::string one = "[" + contextJSON("1").write() + "]";
    const std::string two = "[" + contextJSON("1").write() + "," + contextJSON("2").write() + "]";
    const std::string missing = "Missing asset context groups";
    const std::string invalid = "Invalid or duplicate asset context group";
    const std::string noValidator = "Missing validator asset contexts";
    const std::string mismatch = "Asset contexts do not match the market catalog";
    struct Case {
        std::string json;
        std::vector<Market> markets;
        std::string text;
    };
    const std::vector<Market> btc{perp("BTC", 0)};
    // Accepted payloads have a ctxs array of pairs, each a name and an array, with no name twice
    // and the validator group present. The mismatch cases then break the fit with the catalog: a
    // slot past the end of its group, a negative one, one claimed by two markets, or a coin listed
    // twice.
    const Case cases[] = {
        {"[]", btc, missing},
        {"{}", btc, missing},
        {R"({"ctxs":{}})", btc, missing},
        {R"({"ctxs":null})", btc, missing},
        {R"({"ctxs":[["",[]],["",[]]]})", btc, invalid},
        {R"({"ctxs":[["",[],[]]]})", btc, invalid},
        {R"({"ctxs":[[""]]})", btc, invalid},
        {R"({"ctxs":[[1,[]]]})", btc, invalid},
        {R"({"ctxs":[["",{}]]})", btc, invalid},
        {R"({"ctxs":["",[]]})", btc, invalid},
        {R"({"ctxs":[]})", btc, noValidator},
        {R"({"ctxs":[["xyz",[]]]})", btc, noValidator},
        {R"({"ctxs":[["",[]]]})", btc, mismatch},
        {R"({"ctxs":[["",)" + one + "]]}", {perp("BTC", 0), perp("ETH", 1)}, mismatch},
        {R"({"ctxs":[["",)" + two + "]]}", {perp("BTC", -1)}, mismatch},
        {R"({"ctxs":[["",)" + two + "]]}", {perp("BTC", 0), perp("BTC2", 0)}, mismatch},
        {R"({"ctxs":[["",)" + two + "]]}", {perp("BTC", 0), perp("BTC", 1)}, mismatch},
        {R"({"ctxs":[["",)" + one + R"(],["xyz",)" + one + "]]}", {perp("xyz:A", 110'000, 1), perp("xyz:B", 110'000, 1)},
         mismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(malformedText([&] { MarketContextBook::assetContexts(JSONValue::parse(c.json), c.markets); }),
                  c.text);
    }
    // validatorContexts still needs the validator group.
    EXPECT_EQ(malformedText([] { MarketContextBook::validatorContexts(JSONValue::parse(R"({"ctxs":[]})"), {}); }),
              noValidator);
    // A context that does not decode fails with the decoder's own error.
    EXPECT_THROW(MarketContextBook::assetContexts(JSONValue::parse(R"({"ctxs":[["",[{"markPx":1}]]]})"), btc),
                 JSONError);
}

} // namespace

TEST(MarketContextBookTests, TheMarksHandedOutAreThoseOfTheHeldContextsAfterEveryKindOfWrite) {
    MarketContextBook book;
    struct Step {
        const char* name;
        std::function<void()> write;
        std::unordered_map<std::string, double> marks;
    };
    // The steps share one book and build on each other, so their order matters. The lambdas run in
    // the loop below, so the last one reads the revision then: 5, since invalidateMarks adds
    // nothing to it.
    const std::vector<Step> steps = {
        {"REST", [&] { book.mergeREST({{"BTC", context("100")}, {"ETH", context("3")}}, 0, 1); },
         {{"BTC", 100.0}, {"ETH", 3.0}}},
        {"stream", [&] { book.applyStream({{"BTC", context("101", "100.5")}}, 2); }, {{"BTC", 101.0}, {"ETH", 3.0}}},
        {"mids leave the mark", [&] { book.applyMids({{"BTC", "99"}, {"ETH", "2.5"}}); },
         {{"BTC", 101.0}, {"ETH", 3.0}}},
        {"a REST answer older than the stream", [&] { book.mergeREST({{"BTC", context("50")}}, 1, 3); },
         {{"BTC", 101.0}, {"ETH", 3.0}}},
        {"a mark that is no price", [&] { book.applyStream({{"ETH", context("0")}}, 4); }, {{"BTC", 101.0}}},
        {"marks forgotten", [&] { book.invalidateMarks(); }, {}},
        {"a new REST answer", [&] { book.mergeREST({{"BTC", context("102")}, {"ETH", context("4")}}, book.revision(), 5); },
         {{"BTC", 102.0}, {"ETH", 4.0}}},
    };
    for (const Step& step : steps) {
        step.write();
        // Receipts run from 1 to 5, so with now at 5 and a maximum age of 100 no mark drops out
        // for its age; a coin missing here has lost its receipt.
        EXPECT_EQ(book.freshMarks(5, 100), step.marks) << step.name;
        for (const auto& [coin, mark] : step.marks) {
            EXPECT_EQ(std::stod(book.contexts().at(coin).markPx), mark) << step.name << " " << coin;
        }
    }
}

TEST(MarketContextBookTests, ACopyAndItsOriginalEachWriteOnlyTheirOwnContexts) {
    MarketContextBook original;
    original.mergeREST({{"BTC", context("100")}, {"ETH", context("3")}}, 0, 1);
    original.applyStream({{"SOL", context("20")}}, 1);
    struct Write {
        const char* name;
        std::function<void(MarketContextBook&)> write;
    };
    // Each write changes a coin the original already holds. The REST one starts at the book's
    // current revision, so no streamed context outranks it.
    const std::vector<Write> writes = {
        {"REST", [](MarketContextBook& book) { book.mergeREST({{"BTC", context("7")}}, book.revision(), 2); }},
        {"stream", [](MarketContextBook& book) { book.applyStream({{"SOL", context("7")}}, 2); }},
        {"mids", [](MarketContextBook& book) { book.applyMids({{"ETH", "7"}}); }},
    };
    const AssetContextMap before = original.contexts();
    for (const Write& write : writes) {
        for (const bool assigned : {false, true}) {
            MarketContextBook copy;
            if (assigned) {
                copy.applyStream({{"BTC", context("1")}, {"DOGE", context("1")}}, 0);
                copy = original;
            } else {
                copy = MarketContextBook(original);
            }
            write.write(copy);
            EXPECT_EQ(original.contexts(), before) << write.name << (assigned ? " (assigned)" : " (copied)");
            // Shows that the write took hold in the copy; the check above would also pass for a
            // write that did nothing.
            EXPECT_NE(copy.contexts(), before) << write.name << (assigned ? " (assigned)" : " (copied)");
            // And the original, written again, leaves the copy as it stands.
            const AssetContextMap copied = copy.contexts();
            write.write(original);
            EXPECT_EQ(copy.contexts(), copied) << write.name << (assigned ? " (assigned)" : " (copied)");
            // The write has just changed the original, so the opening writes are repeated to bring
            // back the contexts that the next pass compares with before.
            original = MarketContextBook();
            original.mergeREST({{"BTC", context("100")}, {"ETH", context("3")}}, 0, 1);
            original.applyStream({{"SOL", context("20")}}, 1);
        }
    }
    EXPECT_EQ(original.contexts(), before);
}
