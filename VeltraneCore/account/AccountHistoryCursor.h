#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeltraneCore/account/AccountHistoryRecord.h"
#include "VeltraneCore/support/JSONValue.h"

namespace veltrane {

// How far back a history is read.
enum class AccountHistoryPeriod { week, month, quarter, available };

inline constexpr std::array<AccountHistoryPeriod, 4> allAccountHistoryPeriods = {
    AccountHistoryPeriod::week, AccountHistoryPeriod::month, AccountHistoryPeriod::quarter,
    AccountHistoryPeriod::available};

// The display text: "Past 7 days", "Past 30 days", "Past 90 days", "All available".
std::string_view rawValue(AccountHistoryPeriod period) noexcept;
std::optional<AccountHistoryPeriod> parseAccountHistoryPeriod(std::string_view text) noexcept;

// A time range in milliseconds since the Unix epoch, both bounds included; 0 <= start <= end.
class AccountHistoryWindow {
public:
    // Throws APIError::malformed("Invalid account history time range") for a negative start or an
    // end before the start.
    AccountHistoryWindow(std::int64_t start, std::int64_t end);

    // The period's look-back ending at `end` (clamped at time 0; everything from 0 for `available`).
    // Throws APIError::malformed("Invalid account history end time") for a negative end.
    static AccountHistoryWindow ending(AccountHistoryPeriod period, std::int64_t end);

    std::int64_t start() const noexcept { return start_; }
    std::int64_t end() const noexcept { return end_; }

    bool operator==(const AccountHistoryWindow&) const = default;

private:
    std::int64_t start_;
    std::int64_t end_;
};

// How far a cursor has read. Only `more` lets it continue.
enum class AccountHistoryCoverage {
    more,              // further pages may exist
    exhausted,         // the history ended within the window
    timestampBoundary, // a full page held nothing newer than nextStart: paging by time cannot move on
    capacity,          // the record limit is reached and a further new record arrived
};

// The pager of one history kind over one window. A plain value: it builds the next info request and
// folds each reply into a de-duplicated record list, newest first, tracking coverage. It reads forward
// in time; each request starts at the millisecond of the newest record read so far, whose records come
// again and fold onto the stored ones by identity.
class AccountHistoryCursor {
public:
    static constexpr std::int64_t maximumRecordLimit = 100'000;
    // A reply this long that brings nothing newer than nextStart means the venue's page is full at one
    // millisecond.
    static constexpr std::size_t fullPageSize = 500;

    // The limit is clamped into 1...100,000.
    AccountHistoryCursor(AccountHistoryKind kind, AccountHistoryWindow window, std::int64_t recordLimit);

    AccountHistoryKind kind() const noexcept { return kind_; }
    const AccountHistoryWindow& window() const noexcept { return window_; }
    std::int64_t recordLimit() const noexcept { return recordLimit_; }
    std::int64_t nextStart() const noexcept { return nextStart_; }
    AccountHistoryCoverage coverage() const noexcept { return coverage_; }
    // Newest first; records of one time by ascending identity.
    const std::vector<AccountHistoryRecord>& records() const noexcept { return records_; }
    bool canLoadMore() const noexcept { return coverage_ == AccountHistoryCoverage::more; }

    // The records that carry a fill, in record order: where each stands and its fill. Kept with the
    // records, so that a table swapping in a merged cursor walks one short array instead of every record.
    struct FillRecord {
        std::uint32_t position = 0;
        const Fill* fill = nullptr;
    };
    const std::vector<FillRecord>& fillRecords() const noexcept { return fillRecords_; }

    // The body of the next info request for the account. Throws APIError::malformed("Account history
    // cannot continue") when the address is not "0x" and 40 hexadecimal digits exactly as given, or
    // the cursor cannot load more.
    JSONValue::Object request(std::string_view address) const;

    // Asked on entry, before each element and before the commit; true ends the append with
    // CancellationError and leaves the cursor unchanged.
    using CancellationCheck = std::function<bool()>;

    // Takes in the venue's reply to the last request. On any failure (APIError::malformed with the
    // sentence of the fault, a fill's JSONError, CancellationError) the cursor stays exactly as it was.
    void append(const JSONValue& reply, const CancellationCheck& cancelled = {});

    // Equal when the kind, window, limit, paging state and records are (the fill index follows them).
    friend bool operator==(const AccountHistoryCursor& a, const AccountHistoryCursor& b);

private:
    AccountHistoryKind kind_;
    AccountHistoryWindow window_;
    std::int64_t recordLimit_;
    std::int64_t nextStart_;
    AccountHistoryCoverage coverage_ = AccountHistoryCoverage::more;
    // Newest first, unique identities. A record's identity fixes its time (the time is part of the
    // fill, funding and order-status identities, and of the content a ledger identity hashes), so a
    // held identity is found by a binary search for its time and identity: the list is its own index
    // and a copy of the cursor is one copy of the list.
    std::vector<AccountHistoryRecord> records_;
    std::vector<FillRecord> fillRecords_;

    void indexFills();
};

} // namespace veltrane
