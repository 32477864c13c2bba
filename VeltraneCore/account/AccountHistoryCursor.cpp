/*
 * Builds the requests that page through one account history and folds the replies into a list held
 * newest first. A period becomes a window, the window sets the first start time, and each append
 * either moves that start forward or sets a coverage that ends the paging. Request and append
 * alternate, since a reply is checked against the start time its request carried. Append first
 * reads and plans on local data and changes the members only afterwards.
 */
#include "VeltraneCore/account/AccountHistoryCursor.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "VeltraneCore/account/AccountRecordIdentity.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/Error.h"

namespace veltrane {

std::string_view rawValue(AccountHistoryPeriod period) noexcept {
    switch (period) {
    case AccountHistoryPeriod::week:
        return "Past 7 days";
    case AccountHistoryPeriod::month:
        return "Past 30 days";
    case AccountHistoryPeriod::quarter:
        return "Past 90 days";
    case AccountHistoryPeriod::available:
        return "All available";
    }
    return "";
}

std::optional<AccountHistoryPeriod> parseAccountHistoryPeriod(std::string_view text) noexcept {
    for (auto period : allAccountHistoryPeriods) {
        if (rawValue(period) == text) {
            return period;
        }
    }
    return std::nullopt;
}

AccountHistoryWindow::AccountHistoryWindow(std::int64_t start, std::int64_t end) : start_(start), end_(end) {
    if (start < 0 || end < start) {
        throw APIError::malformed("Invalid account history time range");
    }
}

// For a week the length is 604,800,000 ms: an end of 1,000,000,000 gives a start of 395,200,000,
// while an end of 500,000,000 would give a negative start and gets 0 instead. The end is checked
// first, so a negative one is reported as such and not as a bad range.
AccountHistoryWindow AccountHistoryWindow::ending(AccountHistoryPeriod period, std::int64_t end) {
    if (end < 0) {
        throw APIError::malformed("Invalid account history end time");
    }
    constexpr std::int64_t day = 86'400'000;
    std::int64_t length = 0;
    switch (period) {
    case AccountHistoryPeriod::week:
        length = 7 * day;
        break;
    case AccountHistoryPeriod::month:
        length = 30 * day;
        break;
    case AccountHistoryPeriod::quarter:
        length = 90 * day;
        break;
    case AccountHistoryPeriod::available:
        return AccountHistoryWindow(0, end);
    }
    return AccountHistoryWindow(std::max<std::int64_t>(0, end - length), end);
}

AccountHistoryCursor::AccountHistoryCursor(AccountHistoryKind kind, AccountHistoryWindow window, std::int64_t recordLimit)
    : kind_(kind),
      window_(window),
      recordLimit_(std::clamp<std::int64_t>(recordLimit, 1, maximumRecordLimit)),
      nextStart_(window.start()) {}

JSONValue::Object AccountHistoryCursor::request(std::string_view address) const {
    if (!Address::isValid(address) || !canLoadMore()) {
        throw APIError::malformed("Account history cannot continue");
    }
    JSONValue::Object body{{"type", JSONValue(requestType(kind_))}, {"user", JSONValue(asciiLowercased(address))}};
    // Orders are asked for without a time range, and append filters them by the window. The other
    // kinds start at nextStart_, not at the window's start, which is what moves the paging on.
    if (kind_ != AccountHistoryKind::orders) {
        body.emplace_back("startTime", JSONValue(nextStart_));
        body.emplace_back("endTime", JSONValue(window_.end()));
    }
    if (kind_ == AccountHistoryKind::fills) {
        body.emplace_back("aggregateByTime", JSONValue(false));
    }
    return body;
}

namespace {

bool newestFirst(const AccountHistoryRecord& a, const AccountHistoryRecord& b) noexcept {
    return AccountRecordIdentity::precedes(a.time, a.id, b.time, b.id);
}

} // namespace

void AccountHistoryCursor::append(const JSONValue& reply, const CancellationCheck& cancelled) {
    const auto checkCancellation = [&] {
        if (cancelled && cancelled()) {
            throw CancellationError();
        }
    };
    checkCancellation();
    if (reply.kind() != JSONValue::Kind::array || !canLoadMore()) {
        throw APIError::malformed("Expected an account history array");
    }
    const bool orders = kind_ == AccountHistoryKind::orders;
    const auto elements = reply.array();

    // Read and check the whole page before anything of the cursor changes.
    std::vector<AccountHistoryRecord> page;
    page.reserve(elements.size());
    for (const JSONValue& element : elements) {
        checkCancellation();
        AccountHistoryRecord record = AccountHistoryRecord::read(element, kind_);
        if (orders) {
            // The order history comes whole, whatever the window: keep what lies inside it.
            if (record.time < window_.start() || record.time > window_.end()) {
                continue;
            }
        } else if (record.time < nextStart_ || record.time > window_.end()) {
            throw APIError::malformed("History response is outside the requested time range");
        }
        page.push_back(std::move(record));
    }
    // The last record is taken below as the newest of the page, which holds only if times never
    // fall; equal times are allowed.
    if (!orders) {
        for (std::size_t i = 1; i < page.size(); ++i) {
            if (page[i].time < page[i - 1].time) {
                throw APIError::malformed("History page is not in chronological order");
            }
        }
    }

    // Which copy of each identity wins (the later one within the page) and where a held identity sits;
    // and where the limit stops the page: a new identity beyond it ends the merge, a held one still
    // replaces its record.
    constexpr std::size_t notHeld = static_cast<std::size_t>(-1);
    struct Winner {
        std::size_t index;
        std::size_t held;
    };
    // The keys are views of the ids inside page, so page must neither grow nor lose records while
    // lookups go on. The commit loop moves records out of it but no longer reads a key.
    std::unordered_map<std::string_view, Winner> winners;
    winners.reserve(page.size());
    std::size_t count = records_.size();
    bool capacityHit = false;
    for (std::size_t i = 0; i < page.size(); ++i) {
        const std::string_view id = page[i].id;
        if (auto seen = winners.find(id); seen != winners.end()) {
            // For the ids A, B, A this points A at index 2 and leaves its held place and the count
            // alone, so a repeat never uses up the limit.
            seen->second.index = i;
            continue;
        }
        const auto place = std::lower_bound(records_.begin(), records_.end(), page[i], newestFirst);
        if (place != records_.end() && place->time == page[i].time && place->id == id) {
            winners.emplace(id, Winner{i, static_cast<std::size_t>(place - records_.begin())});
        } else if (count >= static_cast<std::size_t>(recordLimit_)) {
            // With a limit of 3 and two records held, the first new identity brings the count to 3
            // and the second stops here; whatever follows it in the page is not looked at,
            // replacements included.
            capacityHit = true;
            break;
        } else {
            winners.emplace(id, Winner{i, notHeld});
            ++count;
        }
    }
    checkCancellation();
    // Orders are not checked for time order, so for them this need not be the newest time; their
    // coverage is settled without it.
    const std::int64_t newest = page.empty() ? nextStart_ : page.back().time;

    // Commit: a replacement takes the place of the record it replaces (same identity, same time), and
    // only the new records are sorted and merged in.
    std::vector<AccountHistoryRecord> fresh;
    fresh.reserve(winners.size());
    for (const auto& [id, winner] : winners) {
        if (winner.held != notHeld) {
            records_[winner.held] = std::move(page[winner.index]);
        } else {
            fresh.push_back(std::move(page[winner.index]));
        }
    }
    if (!fresh.empty()) {
        std::sort(fresh.begin(), fresh.end(), newestFirst);
        std::vector<AccountHistoryRecord> merged;
        merged.reserve(records_.size() + fresh.size());
        std::merge(std::make_move_iterator(records_.begin()), std::make_move_iterator(records_.end()),
                   std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()),
                   std::back_inserter(merged), newestFirst);
        records_ = std::move(merged);
    }

    // Runs after both the replacements and the merge, since either can leave the index with old
    // fill pointers or positions.
    if (kind_ == AccountHistoryKind::fills) indexFills();

    if (capacityHit) {
        coverage_ = AccountHistoryCoverage::capacity;
    } else if (orders || elements.empty()) {
        coverage_ = AccountHistoryCoverage::exhausted;
    } else {
        // A page whose newest time is still nextStart_ brought no progress: 12 records mean the
        // history has ended, 500 mean more may share that millisecond. When the newest is later,
        // coverage stays at more even for a short page, so the end is found by a further request.
        if (newest == nextStart_) {
            coverage_ = elements.size() < fullPageSize ? AccountHistoryCoverage::exhausted
                                                       : AccountHistoryCoverage::timestampBoundary;
        } else {
            nextStart_ = newest;
        }
    }
}

void AccountHistoryCursor::indexFills() {
    fillRecords_.clear();
    fillRecords_.reserve(records_.size());
    for (std::size_t i = 0; i < records_.size(); ++i) {
        // The pointers stay good in a copied cursor because the copied records share ownership of
        // the same fills.
        if (records_[i].fill) fillRecords_.push_back({static_cast<std::uint32_t>(i), records_[i].fill.get()});
    }
}

bool operator==(const AccountHistoryCursor& a, const AccountHistoryCursor& b) {
    return a.kind_ == b.kind_ && a.window_ == b.window_ && a.recordLimit_ == b.recordLimit_ &&
           a.nextStart_ == b.nextStart_ && a.coverage_ == b.coverage_ && a.records_ == b.records_;
}

} // namespace veltrane
