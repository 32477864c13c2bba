#pragma once

// Turns one block of the provider's L4 stream into a validated L4BookUpdate for the requested coin:
// from the stream's protobuf message (ProviderL4WireMapping) or from the same block as JSON
// (ProviderL4BookCodec). Pure functions over values. The protobuf message type is only declared here,
// so that including this header does not pull in the protobuf runtime.

#include <cstdint>
#include <optional>
#include <string_view>

#include "VeltraneCore/l4/L4BookModel.h"
#include "VeltraneCore/support/Error.h"

namespace veltrane {

class JSONValue;
class L4BookUpdatesUpdate;  // generated from proto/l4_stream.proto

// One diff of a streamed block could not be used. It says which field failed, what kind of value it
// held and where in the stream it happened, but never carries the provider's data (no order id,
// address, coin, price or size text), so it can be logged or shown as it is.
class ProviderL4DecodingFailure final : public Error {
public:
    enum class Field { oid, user, coin, side, price, size };
    enum class ValueKind { empty, zero, negative, other };

    ProviderL4DecodingFailure(Field field, ValueKind valueKind, std::uint64_t height, std::uint64_t time,
                              bool snapshot, std::int64_t diffType, bool matchesRequestedCoin);

    Field field() const noexcept { return field_; }
    ValueKind valueKind() const noexcept { return valueKind_; }
    std::uint64_t height() const noexcept { return height_; }
    std::uint64_t time() const noexcept { return time_; }
    bool snapshot() const noexcept { return snapshot_; }
    // The diff's type number as received (0 to 3, or the unrecognised number).
    std::int64_t diffType() const noexcept { return diffType_; }
    // Whether the diff's coin text equals the coin the stream was opened for.
    bool matchesRequestedCoin() const noexcept { return matchesRequestedCoin_; }

    bool operator==(const ProviderL4DecodingFailure& other) const noexcept;

    // How a failing text is reported: empty; more than 128 bytes or not a plain decimal ("-"?, digits,
    // optionally "." and digits): other; a plain decimal equal to zero: zero; below zero: negative;
    // above zero: other.
    static ValueKind classify(std::string_view text) noexcept;

private:
    Field field_;
    ValueKind valueKind_;
    std::uint64_t height_;
    std::uint64_t time_;
    bool snapshot_;
    std::int64_t diffType_;
    bool matchesRequestedCoin_;
};

// "oid", "user", "coin", "side", "price", "size".
std::string_view rawValue(ProviderL4DecodingFailure::Field field) noexcept;
std::optional<ProviderL4DecodingFailure::Field> parseProviderL4DecodingFailureField(std::string_view text) noexcept;
// "empty", "zero", "negative", "other".
std::string_view rawValue(ProviderL4DecodingFailure::ValueKind kind) noexcept;
std::optional<ProviderL4DecodingFailure::ValueKind> parseProviderL4DecodingFailureValueKind(std::string_view text) noexcept;

struct ProviderL4WireMapping {
    ProviderL4WireMapping() = delete;

    // The block as an update of `coin`: the message's height, time and snapshot flag, and one change per
    // diff of that coin, in message order (diffs of other coins are validated, then left out).
    // Throws L4BookError invalidPayload for a time above the signed 64-bit range, more diffs than
    // `maximumChanges`, a diff type other than new, update or remove, or an invalid requested coin;
    // throws ProviderL4DecodingFailure for the first unusable field of a diff (checked in the order
    // side, oid, user, coin, price, then size).
    static L4BookUpdate decode(const L4BookUpdatesUpdate& message, std::string_view coin, std::int64_t maximumChanges);
};

struct ProviderL4BookCodec {
    ProviderL4BookCodec() = delete;

    static constexpr std::int64_t kMaximumChanges = 2'000'000;

    // The same block as a JSON object ("height", "time", "diffs", optional "snapshot"; each diff with
    // "oid", "user", "coin", "side", "px", "sz" and "diff_type" or "diffType"). Throws L4BookError:
    // invalidPayload for a wrong shape, kind or type, invalidOrder for an unusable value.
    // `maximumChanges` is clamped to 0 to 2,000,000.
    static L4BookUpdate decode(const JSONValue& value, std::string_view coin, std::int64_t maximumChanges);
};

} // namespace veltrane
