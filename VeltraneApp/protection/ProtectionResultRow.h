#pragma once

// The kept outcome of one leg of a submitted take-profit / stop-loss batch, the stored record of a
// batch's rows, and the rules read over the rows: the review gate, the summary line and whether a
// status check's observation may replace what is known. Plain values, no Qt.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeltraneCore/orders/ProtectionBatch.h"
#include "VeltraneCore/orders/ProtectionReceipt.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

namespace veltrane {

struct ProtectionResultRow {
    ProtectionRole role = ProtectionRole::takeProfit;
    std::string clientID;                      // "0x" and 32 hexadecimal digits; the row's identity
    std::optional<std::uint64_t> originalOID;  // the resting order this leg replaces
    ProtectionLegStatus status = ProtectionLegStatus::unknown({});
    std::optional<ProtectionLegStatus> originalStatus;
    std::optional<std::int64_t> observedAt;          // venue time stamp of the observation behind `status`
    std::optional<std::int64_t> originalObservedAt;  // the same for `originalStatus`

    // Has an original that is not known to be settled: no status yet, unverified or still active.
    bool originalNeedsReview() const;

    // {"role", "clientID", "originalOID"?, "status", "originalStatus"?, "observedAt"?,
    // "originalObservedAt"?}; absent values leave their key out. Reading throws JSONError.
    JSONValue toJSON() const;
    static ProtectionResultRow fromJSON(const JSONValue& value);

    bool operator==(const ProtectionResultRow&) const = default;
};

// The kept rows of one batch as stored under "funding.protection.pending." + network.
struct ProtectionRecord {
    static constexpr std::size_t kMaximumCoinCharacters = 127;

    std::string owner;
    NetworkEnvironment environment = NetworkEnvironment::mainnet;
    std::string coin;
    double timestamp = 0;  // seconds since 2001-01-01T00:00:00Z
    std::vector<ProtectionResultRow> rows;

    static std::string storageKey(NetworkEnvironment environment);
    // Seconds since 2001-01-01T00:00:00Z of a wall-clock reading in milliseconds since 1970.
    static double referenceSeconds(std::int64_t wallMilliseconds);

    // The record's JSON text. Throws JSONError for a text that cannot be written (not UTF-8).
    std::string encoded() const;
    // The stored text as a record of `environment`, when every rule of a kept record holds (a text at
    // the journal's bound or beyond is refused unread): decodes, same network, owner "0x" and 40
    // hexadecimal digits, coin of 1 to 127 user-perceived characters, 2 or 3 rows of distinct client
    // ids in the roles take profit, stop loss (after an entry when there are three), each client id
    // "0x" and 32 hexadecimal digits.
    static std::optional<ProtectionRecord> read(std::string_view text, NetworkEnvironment environment);

    bool operator==(const ProtectionRecord&) const = default;
};

namespace ProtectionResults {

// The review gate: some leg unverified, some original in need of review, or some legs failed while
// others did not.
bool needsReview(const std::vector<ProtectionResultRow>& rows);
// The results summary shown in the status line.
std::string summary(const std::vector<ProtectionResultRow>& rows);
// Whether an observation of lifecycle `observed` may replace `current` (absent: nothing known): a
// final state only by itself, a triggered order by anything but open.
bool mayReplace(const std::optional<ProtectionLegStatus>& current, const OrderLifecycle& observed);
// The status with every venue text in it (messages, reasons, sizes and prices) bounded as outside text.
ProtectionLegStatus bounded(const ProtectionLegStatus& status);
OrderLifecycle bounded(const OrderLifecycle& lifecycle);

} // namespace ProtectionResults

} // namespace veltrane
