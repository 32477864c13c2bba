#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/venue/Fill.h"

namespace veltrane {

// The identities of account records. The live account stream and the paged account history both key
// their records with these, so that a record has one identity whichever road it came by and a record
// seen on both is held once.
namespace AccountRecordIdentity {

// A funding payment: "<time>:<coin>", the time being the integer view of "time" (0 when it has none)
// and the coin the "delta" object's "coin" text (nothing when it is not a text): "5:ETH", or "5:".
std::string fundingID(const JSONValue& record);

// A ledger update: "0x" and the lower-case hexadecimal Keccak-256 digest of the record written as
// compact JSON with sorted keys (66 characters), so equal content gives one identity whatever the order
// its members arrived in. A record that cannot be written hashes as empty input.
std::string recordID(const JSONValue& record);

// An order-status record: "<oid>:<statusTimestamp>:<status>", the oid being the integer view of the
// "order" object's "oid" (0 when it has none), the time that of "statusTimestamp" (0 when it has none)
// and the status the "status" text (nothing when it is not a text): "42:1000:open".
std::string orderHistoryID(const JSONValue& record);

// A fill: Fill::id(), "<time>:<coin>:<tid>" ("10:BTC:7").
inline std::string fillID(const Fill& fill) { return fill.id(); }

// The order of every record list: newest first, and records of one time by ascending identity text in
// plain byte order (which is code point order for UTF-8), so "5:BTC:10" comes before "5:BTC:9". A
// record without a time counts as time 0; records at time 0 with and without a time are ordered by
// identity too, which keeps the order a strict weak one whatever mix of records is sorted.
bool precedes(std::optional<std::int64_t> timeA, std::string_view idA, std::optional<std::int64_t> timeB,
              std::string_view idB) noexcept;

} // namespace AccountRecordIdentity

} // namespace veltrane
