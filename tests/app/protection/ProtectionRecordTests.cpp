// The kept results of a take-profit / stop-loss batch as plain values: the stored record and the rules
// that read it back, the review gate and its summary, and which observations may replace a status.

#include <gtest/gtest.h>

#include "VeltraneApp/protection/ProtectionResultRow.h"

namespace veltrane {
namespace {

using Role = ProtectionRole;
using Status = ProtectionLegStatus;
using Life = OrderLifecycle;

// Checks the record, review and status rules as plain functions, without a service or venue. Small
// builders make valid rows and records, and tables then vary one aspect at a time and compare the
// answer. A record is encoded to text and read back under an expected network, where a broken rule
// yields no value at all. The remaining tests take rows or single statuses and ask whether review
// is needed, what the summary says, whether an observation may replace a status, and how long a
// venue text may stay.
const std::string kRecordOwner = "0x2b5ad5c4795c026514f8317c7a215e218dccd6cf";

// Builds a valid id of 34 characters: 0x, thirty zeros and two hexadecimal digits, so 26 ends in
// 1a. Only the low eight bits count, so 256 would give the same id as 0 and break the rule against
// repeated ids.
std::string clientID(int n) {
    std::string id = "0x" + std::string(30, '0');
    id += "0123456789abcdef"[(n >> 4) & 0xf];
    id += "0123456789abcdef"[n & 0xf];
    return id;
}

// Leaves both observation times unset; a test that needs them assigns them afterwards.
ProtectionResultRow row(Role role, int n, Status status, std::optional<std::uint64_t> original = std::nullopt,
                        std::optional<Status> originalStatus = std::nullopt) {
    ProtectionResultRow r;
    r.role = role;
    r.clientID = clientID(n);
    r.originalOID = original;
    r.status = std::move(status);
    r.originalStatus = std::move(originalStatus);
    return r;
}

// The valid baseline that the load cases alter. The take-profit row has an original with a state
// and the stop-loss row has none, so both present and absent optional values are encoded.
ProtectionRecord pair() {
    return {kRecordOwner, NetworkEnvironment::mainnet, "ETH", 1.5,
            {row(Role::takeProfit, 1, Status::resting(7), 70, Status::observed(70, Life::canceled("Canceled"))),
             row(Role::stopLoss, 2, Status::unknown("pending"))}};
}

TEST(ProtectionRecord, ReadsBackWhatItWrote) {
    ProtectionRecord record = pair();
    // The two times differ, so exchanging them while encoding or reading would break the equality
    // below.
    record.rows[0].observedAt = 5;
    record.rows[0].originalObservedAt = 6;
    // Inserted last, because it shifts the take-profit from index 0 to 1. An entry is accepted
    // only in front of the pair.
    record.rows.insert(record.rows.begin(), row(Role::entry, 3, Status::filled(9, "1", "3000")));
    const auto back = ProtectionRecord::read(record.encoded(), NetworkEnvironment::mainnet);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, record);
    // Absent values leave their keys out.
    const JSONValue json = JSONValue::parse(pair().encoded());
    // Looking up a key that is not there gives the null kind.
    EXPECT_EQ(json["rows"].array()[1]["originalOID"].kind(), JSONValue::Kind::null);
    // A status is stored as an object whose single key names the case, with its first value under
    // _0.
    EXPECT_EQ(json["rows"].array()[1]["status"]["unknown"]["_0"].string(), std::optional<std::string_view>("pending"));
    EXPECT_EQ(json["rows"].array()[0]["role"].string(), std::optional<std::string_view>("Take profit"));
    // The network is part of the key, so records of different networks do not overwrite each
    // other.
    EXPECT_EQ(ProtectionRecord::storageKey(NetworkEnvironment::testnet), "funding.protection.pending.testnet");
    // The input is milliseconds since the Unix epoch and the result counts seconds from a
    // reference 978,307,200 seconds later: 978,307,201.5 minus that offset leaves 1.5.
    EXPECT_DOUBLE_EQ(ProtectionRecord::referenceSeconds(978'307'201'500), 1.5);
}

// Reading is all or nothing: one broken rule discards the whole record, and no row is repaired or
// dropped on its own.
TEST(ProtectionRecord, TheLoadRules) {
    // Each use starts from a fresh pair, so a change made for one case cannot leak into another.
    const auto with = [](auto change) {
        ProtectionRecord record = pair();
        change(record);
        return record.encoded();
    };
    // The text has 127 visible characters but 254 code points and 381 bytes. Since it is accepted
    // and one more letter is not, the coin limit counts visible characters.
    const std::string coin127 = [] {
        std::string coin;
        for (int i = 0; i < 127; ++i) coin += "e\u0301";  // one user-perceived character of three bytes
        return coin;
    }();
    // The padding that makes the whole text exactly `size` bytes long.
    const auto sized = [](std::size_t size) {
        std::string text = pair().encoded();
        // Adds an empty extra member just before the closing brace. The next insert goes two
        // places from the end, between its quotes, and fills exactly the bytes still lacking. The
        // requested size must not be below the padded length, or the unsigned subtraction wraps
        // around.
        text.insert(text.size() - 1, ",\"pad\":\"\"");
        text.insert(text.size() - 2, std::string(size - text.size(), 'x'));
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        bool taken;
    };
    // Limits are tested on both sides, as with 999,999 bytes accepted and 1,000,000 refused, so a
    // shifted comparison fails. The first padded case also shows that an unknown member does not
    // spoil a record.
    const Case cases[] = {
        {"the record", pair().encoded(), true},
        {"999,999 bytes", sized(999'999), true},
        {"1,000,000 bytes", sized(1'000'000), false},
        {"not JSON", "{", false},
        {"other network", with([](auto& r) { r.environment = NetworkEnvironment::testnet; }), false},
        {"upper-case owner digits", with([](auto& r) { r.owner = "0x2B5AD5C4795C026514F8317C7A215E218DCCD6CF"; }), true},
        {"owner of 39 digits", with([](auto& r) { r.owner.pop_back(); }), false},
        {"owner of 41 digits", with([](auto& r) { r.owner += "a"; }), false},
        {"owner with 0X", with([](auto& r) { r.owner[1] = 'X'; }), false},
        {"coin of 127 characters", with([&](auto& r) { r.coin = coin127; }), true},
        {"coin of 128 characters", with([&](auto& r) { r.coin = coin127 + "e"; }), false},
        {"empty coin", with([](auto& r) { r.coin.clear(); }), false},
        {"one row", with([](auto& r) { r.rows.pop_back(); }), false},
        {"four rows", with([](auto& r) {
             // The added rows use the new ids 3 and 4, so the refusal cannot come from the rule
             // against repeated ids.
             r.rows.insert(r.rows.begin(), row(Role::entry, 3, Status::resting(1)));
             r.rows.push_back(row(Role::stopLoss, 4, Status::resting(2)));
         }), false},
        {"entry, take profit, stop loss", with([](auto& r) { r.rows.insert(r.rows.begin(), row(Role::entry, 3, Status::resting(1))); }), true},
        {"stop loss then take profit", with([](auto& r) { std::swap(r.rows[0].role, r.rows[1].role); }), false},
        {"a repeated id", with([](auto& r) { r.rows[1].clientID = r.rows[0].clientID; }), false},
        {"id of 33 characters", with([](auto& r) { r.rows[1].clientID.pop_back(); }), false},
        {"id of 35 characters", with([](auto& r) { r.rows[1].clientID += "0"; }), false},
        {"id without 0x", with([](auto& r) { r.rows[1].clientID = "00" + r.rows[1].clientID.substr(2); }), false},
        {"id with a non-hexadecimal digit", with([](auto& r) { r.rows[1].clientID.back() = 'g'; }), false},
        {"upper-case id digits", with([](auto& r) { r.rows[1].clientID = "0x" + std::string(32, 'A'); }), true},
        {"a status of two cases", [] {
             // Edited as text because a status value holds one case at a time and could not encode
             // this. The searched fragment must match the encoder's output exactly; otherwise find
             // returns npos and replace throws.
             std::string text = pair().encoded();
             const std::string from = R"({"unknown":{"_0":"pending"}})";
             text.replace(text.find(from), from.size(), R"({"unknown":{"_0":"pending"},"resting":{"_0":1}})");
             return text;
         }(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProtectionRecord::read(c.text, NetworkEnvironment::mainnet).has_value(), c.taken);
    }
}

// Review is needed when a leg is unverified, when only some legs were rejected, or when an
// original may still be active. A batch rejected as a whole needs none, since nothing took effect.
TEST(ProtectionResults, GateAndSummary) {
    const Status rejected = Status::rejected("No");
    const Status open = Status::observed(5, Life::open());
    struct Case {
        const char* name;
        std::vector<ProtectionResultRow> rows;
        bool gate;
        std::string summary;
    };
    // An original counts as settled once it is canceled, filled or rejected. In the triggered case
    // the two originals are triggered and rejected, so the summary reports one. An unverified leg
    // also changes the partial failure wording: it drops the total and the statement about
    // successful orders.
    const Case cases[] = {
        {"every leg rejected", {row(Role::takeProfit, 1, rejected), row(Role::stopLoss, 2, rejected)}, false,
         "All orders were rejected. Review the reasons below before preparing another batch."},
        {"one of two rejected", {row(Role::takeProfit, 1, rejected), row(Role::stopLoss, 2, Status::resting(4))}, true,
         "Partial failure: 1 of 2 orders were rejected. Successful orders remain in effect; no automatic rollback or retry was sent."},
        {"one of three rejected",
         {row(Role::entry, 3, Status::resting(3)), row(Role::takeProfit, 1, rejected), row(Role::stopLoss, 2, Status::resting(4))},
         true,
         "Partial failure: 1 of 3 orders were rejected. Successful orders remain in effect; no automatic rollback or retry was sent."},
        {"rejected, unknown and resting",
         {row(Role::entry, 3, rejected), row(Role::takeProfit, 1, Status::unknown("?")), row(Role::stopLoss, 2, Status::resting(4))},
         true, "Partial failure: 1 order(s) rejected. 1 order result(s) remain unverified. Check each order before retrying."},
        {"two pending", {row(Role::takeProfit, 1, Status::unknown("?")), row(Role::stopLoss, 2, Status::unknown("?"))}, true,
         "2 order result(s) remain unverified. Check each order before retrying."},
        {"accepted, originals unchecked",
         {row(Role::takeProfit, 1, Status::resting(4), 70), row(Role::stopLoss, 2, Status::resting(5), 71)}, true,
         "Batch acknowledged. Review each order below; waiting or open orders have not filled. 2 original order(s) still require review; they may remain active."},
        {"originals canceled and filled",
         {row(Role::takeProfit, 1, Status::resting(4), 70, Status::observed(70, Life::canceled("x"))),
          row(Role::stopLoss, 2, open, 71, Status::observed(71, Life::filled()))},
         false, "Batch acknowledged. Review each order below; waiting or open orders have not filled."},
        {"an original still open",
         {row(Role::takeProfit, 1, Status::resting(4), 70, Status::observed(70, Life::open())),
          row(Role::stopLoss, 2, open, 71, Status::observed(71, Life::filled()))},
         true, "Batch acknowledged. Review each order below; waiting or open orders have not filled. 1 original order(s) still require review; they may remain active."},
        {"an original triggered",
         {row(Role::takeProfit, 1, Status::resting(4), 70, Status::observed(70, Life::triggered())),
          row(Role::stopLoss, 2, open, 71, Status::rejected("gone"))},
         true, "Batch acknowledged. Review each order below; waiting or open orders have not filled. 1 original order(s) still require review; they may remain active."},
        {"an original unknown",
         {row(Role::takeProfit, 1, Status::resting(4), 70, Status::unknown("?")), row(Role::stopLoss, 2, open)},
         true, "Batch acknowledged. Review each order below; waiting or open orders have not filled. 1 original order(s) still require review; they may remain active."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProtectionResults::needsReview(c.rows), c.gate);
        EXPECT_EQ(ProtectionResults::summary(c.rows), c.summary);
    }
    // With no kept rows there is nothing to review, so an empty list must not block a new batch.
    EXPECT_FALSE(ProtectionResults::needsReview({}));
}

// An observation may move an order forward but never out of a final state. Filled, canceled and
// rejected observations accept only an equal lifecycle, text included, so canceled z refuses
// canceled a. Triggered refuses only a return to open.
TEST(ProtectionResults, NoRegression) {
    // The position in this list is the column of each takes row below. Adding or moving a
    // lifecycle means changing every row, as the lookup has no bounds check.
    const std::vector<Life> all{Life::open(), Life::filled(), Life::triggered(), Life::canceled("a"),
                                Life::rejected("b"), Life::unrecognized("c")};
    struct Case {
        const char* name;
        std::optional<Status> current;
        std::vector<bool> takes;  // per lifecycle of `all`
    };
    // A rejection given as the submission result stays replaceable by any observation, unlike a
    // rejection that was itself observed.
    const Case cases[] = {
        {"nothing known", std::nullopt, {true, true, true, true, true, true}},
        {"filled", Status::filled(1, "1", "2"), {false, true, false, false, false, false}},
        {"observed filled", Status::observed(1, Life::filled()), {false, true, false, false, false, false}},
        {"observed canceled", Status::observed(1, Life::canceled("a")), {false, false, false, true, false, false}},
        {"observed canceled otherwise", Status::observed(1, Life::canceled("z")), {false, false, false, false, false, false}},
        {"observed rejected", Status::observed(1, Life::rejected("b")), {false, false, false, false, true, false}},
        {"observed triggered", Status::observed(1, Life::triggered()), {false, true, true, true, true, true}},
        {"observed open", Status::observed(1, Life::open()), {true, true, true, true, true, true}},
        {"observed unrecognized", Status::observed(1, Life::unrecognized("c")), {true, true, true, true, true, true}},
        {"resting", Status::resting(1), {true, true, true, true, true, true}},
        {"waiting", Status::waiting("waitingForFill"), {true, true, true, true, true, true}},
        {"rejected", Status::rejected("x"), {true, true, true, true, true, true}},
        {"unknown", Status::unknown("x"), {true, true, true, true, true, true}},
    };
    for (const auto& c : cases) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            SCOPED_TRACE(std::string(c.name) + " then " + std::string(rawValue(all[i].kind())));
            EXPECT_EQ(ProtectionResults::mayReplace(c.current, all[i]), c.takes[i]);
        }
    }
}

TEST(ProtectionResults, VenueTextsAreBounded) {
    // Twice the size at which a stored record is refused, so keeping such a text whole would make
    // the record unreadable after a restart.
    const std::string huge(2'000'000, 'x');
    const Status status = ProtectionResults::bounded(Status::rejected(huge));
    EXPECT_LT(status.text().size(), 2'000u);
    // The text nested in an observed lifecycle has to be cut too, not only the one held directly
    // by a status.
    EXPECT_LT(ProtectionResults::bounded(Status::observed(1, Life::canceled(huge))).lifecycle()->text().size(), 2'000u);
    // A status without venue text comes back unchanged.
    EXPECT_EQ(ProtectionResults::bounded(Status::resting(4)), Status::resting(4));
}

} // namespace
} // namespace veltrane
