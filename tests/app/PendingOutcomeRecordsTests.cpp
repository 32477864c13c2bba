// The five records kept while an operation's outcome is unknown, read and written through the one
// journal: each under the key and in the bytes the program has always stored it, each refusing the
// same texts the same way (a text at the journal's bound or beyond, a text cut short), each written
// back as it was read.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "VeltraneApp/activity/PendingTransferMarker.h"
#include "VeltraneApp/execution/PendingOrderRecord.h"
#include "VeltraneApp/margin/MarginPendingRecord.h"
#include "VeltraneApp/protection/ProtectionResultRow.h"
#include "VeltraneCore/funding/FundingPendingRecord.h"
#include "VeltraneCore/support/PendingOutcomeJournal.h"
#include "VeltraneCore/support/SettingsStore.h"

namespace veltrane::test {
namespace {

// What the journal found under a key: whether something was stored, and the record's text written
// again when it read as a record.
struct PendingReading {
    // True with no `rewritten` means a text was there but was refused; false means the key held
    // nothing. The tests check the two apart.
    bool stored = false;
    std::optional<std::string> rewritten;
};

// The five record types share no base, so each row hides its own behind two functions and the
// tests can loop over all of them with the same code.
struct PendingRecordKind {
    const char* name;
    std::string key;    // the key the program has always stored it under
    std::string today;  // a record as the program stores it today, byte for byte (members in key order)
    // Takes the journal instead of the text, so the journal's lookup and size bound are exercised
    // along with the record's own parser.
    std::function<PendingReading(const PendingOutcomeJournal&)> read;
    // The argument fills one text member of an otherwise small record: the coin for order, margin
    // and protection, the token for funding, the amount for transfer.
    std::function<std::optional<std::string>(std::string_view)> encodeWithCoinOrOwner;
};

// Wraps a record's parser so that its type disappears from the result: whatever the parser yields
// is encoded again at once, and only the text leaves.
template <class Parse>
std::function<PendingReading(const PendingOutcomeJournal&)> pendingReaderOf(Parse parse) {
    // `parse` is captured by copy because the returned function is called long after this one has
    // ended.
    return [parse](const PendingOutcomeJournal& journal) {
        const auto found = journal.read(parse);
        PendingReading reading{found.stored, std::nullopt};
        // A record that reads but cannot be encoded gets a placeholder, so it still counts as
        // read; the byte comparison then fails showing this text instead of passing for a refusal.
        if (found.record) reading.rewritten = PendingOutcomeJournal::encode(*found.record).value_or("(unwritable)");
        return reading;
    };
}

const std::string kPendingOwner = "0x2b5ad5c4795c026514f8317c7a215e218dccd6cf";

// The functions in the rows outlive this call, so their lambdas capture by copy. The stored texts
// are literals, not encoder output; otherwise a changed format would go unnoticed.
std::vector<PendingRecordKind> pendingRecordKinds() {
    const auto mainnet = NetworkEnvironment::mainnet;
    return {
        {"order", "execution.order.pending.mainnet",
         R"({"cloid":"0x0123456789abcdef0123456789abcdef","coin":"ETH","expiresAfter":"1700000120000",)"
             R"("network":"mainnet","owner":")" + kPendingOwner + R"("})",
         pendingReaderOf([=](std::string_view text) { return PendingOrderRecord::read(text, mainnet); }),
         [=](std::string_view coin) {
             return PendingOutcomeJournal::encode(
                 PendingOrderRecord{"0x0123456789abcdef0123456789abcdef", kPendingOwner, std::string(coin), mainnet, {}});
         }},
        {"margin", "funding.margin.pending.mainnet",
         R"({"amount":"12.5","coin":"ETH","direction":"add","network":"mainnet","nonce":"1700000000000","owner":")" +
             kPendingOwner + R"("})",
         pendingReaderOf([=](std::string_view text) { return MarginPendingRecord::read(text, mainnet); }),
         [=](std::string_view coin) {
             // The amount and nonce here need not match the stored text above: this encoder serves
             // only the size and UTF-8 checks, which measure its own output.
             return PendingOutcomeJournal::encode(MarginPendingRecord{kPendingOwner, std::string(coin), mainnet, true, "1", 1});
         }},
        {"funding", "funding.pending.mainnet",
         R"({"amount":"10","destination":"0x1234567890abcdef1234567890abcdef12345678","environment":"mainnet",)"
             R"("kind":"withdraw","nonce":1700000000000,"owner":")" + kPendingOwner + R"(","source":"perp","token":"USDC"})",
         pendingReaderOf(FundingPendingRecord::decode),
         [=](std::string_view token) {
             FundingPendingRecord record;
             record.owner = kPendingOwner;
             record.amount = "10";
             record.token = std::string(token);
             return PendingOutcomeJournal::encode(record);
         }},
        {"transfer", "funding.transfer.pending.mainnet",
         R"({"amount":"12.5","network":"mainnet","nonce":"1700000000123","owner":")" + kPendingOwner + R"(","toPerp":true})",
         pendingReaderOf(PendingTransferMarker::decode),
         [=](std::string_view amount) {
             // The tests pass "ETH" here too, so this row relies on the encoder accepting an
             // amount that is not a number.
             return PendingOutcomeJournal::encode(PendingTransferMarker{kPendingOwner, mainnet, true, std::string(amount), 1});
         }},
        {"protection", "funding.protection.pending.mainnet",
         R"({"coin":"ETH","environment":"mainnet","owner":")" + kPendingOwner + R"(","rows":[)"
             R"({"clientID":"0x00000000000000000000000000000001","role":"Take profit",)"
             R"("status":{"unknown":{"_0":"Submission pending; check this order before retrying."}}},)"
             R"({"clientID":"0x00000000000000000000000000000002","role":"Stop loss",)"
             R"("status":{"unknown":{"_0":"Submission pending; check this order before retrying."}}}],)"
             R"("timestamp":787000000.5})",
         pendingReaderOf([=](std::string_view text) { return ProtectionRecord::read(text, mainnet); }),
         [=](std::string_view coin) {
             ProtectionResultRow first;
             first.clientID = "0x00000000000000000000000000000001";
             // Copied after the first row's identifier is set, so both the role and the identifier
             // must be replaced for the rows to differ.
             ProtectionResultRow second = first;
             second.role = ProtectionRole::stopLoss;
             second.clientID = "0x00000000000000000000000000000002";
             return PendingOutcomeJournal::encode(ProtectionRecord{kPendingOwner, mainnet, std::string(coin), 0, {first, second}});
         }},
    };
}

// `text` with spaces after it up to `size` bytes.
std::string paddedPendingText(const std::string& text, std::size_t size) { return text + std::string(size - text.size(), ' '); }

TEST(PendingOutcomeRecords, TodaysRecordsReadUnderTheirKeysAndWriteBackTheSameBytes) {
    for (const PendingRecordKind& kind : pendingRecordKinds()) {
        SCOPED_TRACE(kind.name);
        auto store = std::make_shared<InMemorySettingsStore>();
        store->setString(kind.key, kind.today);
        const PendingReading reading = kind.read(PendingOutcomeJournal(store, {}, kind.key));
        EXPECT_TRUE(reading.stored);
        // Also fails when the record was refused, since an empty optional equals no string.
        // Equality is by byte, so member order and number form count: the nonce is quoted for
        // margin but bare for funding.
        EXPECT_EQ(reading.rewritten, kind.today);
    }
}

TEST(PendingOutcomeRecords, EveryKindRefusesTheSameTextsTheSameWay) {
    const std::size_t bound = PendingOutcomeJournal::kMaximumRecordBytes;
    struct Case {
        const char* name;
        // Gets the kind's own valid text, so one table of cases serves all five formats.
        std::function<std::optional<std::string>(const std::string& today)> stored;  // none: nothing stored
        bool found;
        bool reads;
    };
    // JSON allows trailing spaces, so in the padded cases length alone decides: bound - 1 reads,
    // bound does not. The padding helper subtracts unsigned sizes and needs a target no shorter
    // than the text. The cut drops the closing brace and the byte before it.
    const std::vector<Case> cases{
        {"nothing stored", [](const std::string&) { return std::nullopt; }, false, false},
        {"as stored today", [](const std::string& today) { return today; }, true, true},
        {"one byte under the bound", [&](const std::string& today) { return paddedPendingText(today, bound - 1); }, true, true},
        {"at the bound", [&](const std::string& today) { return paddedPendingText(today, bound); }, true, false},
        {"beyond the bound", [&](const std::string& today) { return paddedPendingText(today, bound + 4096); }, true, false},
        {"cut short", [](const std::string& today) { return today.substr(0, today.size() - 2); }, true, false},
        {"not JSON", [](const std::string&) { return std::string("{"); }, true, false},
        {"empty", [](const std::string&) { return std::string(); }, true, false},
        {"another value", [](const std::string&) { return std::string(R"(["a list"])"); }, true, false},
    };
    for (const PendingRecordKind& kind : pendingRecordKinds()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
            // A new store for each case keeps the previous text from answering for "nothing
            // stored".
            auto store = std::make_shared<InMemorySettingsStore>();
            // An empty string is still stored, which is why the "empty" case expects found but not
            // read.
            if (const auto text = c.stored(kind.today)) store->setString(kind.key, *text);
            const PendingReading reading = kind.read(PendingOutcomeJournal(store, {}, kind.key));
            EXPECT_EQ(reading.stored, c.found);
            // Only presence is compared: a padded text that reads is written back without its
            // spaces.
            EXPECT_EQ(reading.rewritten.has_value(), c.reads);
        }
    }
}

// The writing side must keep the same exclusive bound as the reading side, or an operation's
// record could be saved and then refused when it is needed.
TEST(PendingOutcomeRecords, NoKindWritesARecordItCouldNotReadBack) {
    const std::size_t bound = PendingOutcomeJournal::kMaximumRecordBytes;
    for (const PendingRecordKind& kind : pendingRecordKinds()) {
        SCOPED_TRACE(kind.name);
        const auto small = kind.encodeWithCoinOrOwner("ETH");
        ASSERT_TRUE(small);
        // Also guards the subtraction below: with `small` under the bound, `grown` is at least 1
        // and neither it nor `grown - 1` wraps around.
        EXPECT_LT(small->size(), bound);
        // The text grows with the field byte for byte: one that reaches the bound is not written.
        const std::size_t grown = bound - small->size();
        // "E" needs no JSON escape, so each adds one byte. With a bound of 1000 and a small text
        // of 200, 800 more reach 1000 and are refused, while 799 give 999 and are written.
        EXPECT_EQ(kind.encodeWithCoinOrOwner("ETH" + std::string(grown, 'E')), std::nullopt);
        EXPECT_TRUE(kind.encodeWithCoinOrOwner("ETH" + std::string(grown - 1, 'E')));
        // Text that is not UTF-8 cannot be written at all.
        EXPECT_EQ(kind.encodeWithCoinOrOwner("\xff"), std::nullopt);
    }
}

} // namespace
} // namespace veltrane::test
