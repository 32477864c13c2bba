/*
 * Converts one block of order diffs, held either as a protobuf message or as a JSON tree, into a
 * validated L4BookUpdate. Both paths check the limits of the block first, then walk the diffs in
 * order, validate each one in full and only then drop those of other coins, so a faulty diff of
 * another coin still refuses the whole block. The protobuf path reports which field failed, while
 * the JSON path lets the book model's own errors through. Nothing is kept between calls, and a
 * throw leaves no partial update behind.
 */
#include "VeltraneCore/l4/ProviderL4WireMapping.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/JSONValue.h"
#include "l4_stream.pb.h"

namespace veltrane {

namespace {

// Block times arrive unsigned but L4BookUpdate takes them signed. Both decoders compare with this
// bound before casting, so the cast cannot change the value.
constexpr std::uint64_t kLargestTime = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Plain ASCII comparison: independent of the locale and defined for negative char values, which
// std::isdigit is not.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The text depends on the field alone, so nothing received from the provider can reach the
// message. The return after the switch covers a value outside the enumerators.
const char* describe(ProviderL4DecodingFailure::Field field) {
    switch (field) {
    case ProviderL4DecodingFailure::Field::oid: return "L4 stream: a diff has an unusable order id";
    case ProviderL4DecodingFailure::Field::user: return "L4 stream: a diff has an unusable owner";
    case ProviderL4DecodingFailure::Field::coin: return "L4 stream: a diff has an unusable coin";
    case ProviderL4DecodingFailure::Field::side: return "L4 stream: a diff has an unusable side";
    case ProviderL4DecodingFailure::Field::price: return "L4 stream: a diff has an unusable price";
    case ProviderL4DecodingFailure::Field::size: return "L4 stream: a diff has an unusable size";
    }
    return "L4 stream: a diff could not be decoded";
}

} // namespace

ProviderL4DecodingFailure::ProviderL4DecodingFailure(Field field, ValueKind valueKind, std::uint64_t height,
                                                     std::uint64_t time, bool snapshot, std::int64_t diffType,
                                                     bool matchesRequestedCoin)
    : Error(describe(field)), field_(field), valueKind_(valueKind), height_(height), time_(time), snapshot_(snapshot),
      diffType_(diffType), matchesRequestedCoin_(matchesRequestedCoin) {}

// The base class text is not compared, since it follows from field_.
bool ProviderL4DecodingFailure::operator==(const ProviderL4DecodingFailure& other) const noexcept {
    return field_ == other.field_ && valueKind_ == other.valueKind_ && height_ == other.height_ &&
           time_ == other.time_ && snapshot_ == other.snapshot_ && diffType_ == other.diffType_ &&
           matchesRequestedCoin_ == other.matchesRequestedCoin_;
}

// One forward scan with `at` as the cursor decides the kind without converting to a number.
// "-0.00" is zero, "-1.5" is negative and "1.5" is other; "+1", ".5" and "1." are other too,
// because a digit is required at the start and after the point.
ProviderL4DecodingFailure::ValueKind ProviderL4DecodingFailure::classify(std::string_view text) noexcept {
    if (text.empty()) {
        return ValueKind::empty;
    }
    // Tested before the scan, so a text of 129 zeros is other and not zero.
    if (text.size() > 128) {
        return ValueKind::other;
    }
    // The whole text must be "-"?, digits, and optionally "." and digits.
    std::size_t at = 0;
    // Reading the first character relies on the empty case having returned above.
    const bool negative = text[0] == '-';
    at += negative ? 1 : 0;
    bool nonZero = false;
    // Moves the shared cursor over a run of digits and tells whether there was at least one.
    // nonZero accumulates over both runs, so in "0.05" the 5 after the point is what makes the
    // value nonzero.
    const auto digits = [&] {
        const std::size_t start = at;
        while (at < text.size() && isDigit(text[at])) {
            nonZero = nonZero || text[at] != '0';
            ++at;
        }
        return at > start;
    };
    if (!digits()) {
        return ValueKind::other;
    }
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (!digits()) {
            return ValueKind::other;
        }
    }
    // Catches whatever stopped the scan early: "1e5" stops at the e, "1.2.3" at the second point.
    if (at != text.size()) {
        return ValueKind::other;
    }
    // Such a text always reads as a finite number; only its sign matters here.
    if (!nonZero) {
        return ValueKind::zero;
    }
    return negative ? ValueKind::negative : ValueKind::other;
}

std::string_view rawValue(ProviderL4DecodingFailure::Field field) noexcept {
    switch (field) {
    case ProviderL4DecodingFailure::Field::oid: return "oid";
    case ProviderL4DecodingFailure::Field::user: return "user";
    case ProviderL4DecodingFailure::Field::coin: return "coin";
    case ProviderL4DecodingFailure::Field::side: return "side";
    case ProviderL4DecodingFailure::Field::price: return "price";
    case ProviderL4DecodingFailure::Field::size: return "size";
    }
    return "";
}

// Searches through rawValue, so both directions share one spelling. A new enumerator must also be
// added to this list, or its text would not be recognised.
std::optional<ProviderL4DecodingFailure::Field> parseProviderL4DecodingFailureField(std::string_view text) noexcept {
    using Field = ProviderL4DecodingFailure::Field;
    for (const Field field : {Field::oid, Field::user, Field::coin, Field::side, Field::price, Field::size}) {
        if (rawValue(field) == text) {
            return field;
        }
    }
    return std::nullopt;
}

std::string_view rawValue(ProviderL4DecodingFailure::ValueKind kind) noexcept {
    switch (kind) {
    case ProviderL4DecodingFailure::ValueKind::empty: return "empty";
    case ProviderL4DecodingFailure::ValueKind::zero: return "zero";
    case ProviderL4DecodingFailure::ValueKind::negative: return "negative";
    case ProviderL4DecodingFailure::ValueKind::other: return "other";
    }
    return "";
}

// Works like the field parser above: an exact, case-sensitive match against the names from
// rawValue, with the same need to extend the list.
std::optional<ProviderL4DecodingFailure::ValueKind> parseProviderL4DecodingFailureValueKind(
    std::string_view text) noexcept {
    using Kind = ProviderL4DecodingFailure::ValueKind;
    for (const Kind kind : {Kind::empty, Kind::zero, Kind::negative, Kind::other}) {
        if (rawValue(kind) == text) {
            return kind;
        }
    }
    return std::nullopt;
}

L4BookUpdate ProviderL4WireMapping::decode(const L4BookUpdatesUpdate& message, std::string_view coin,
                                           std::int64_t maximumChanges) {
    const auto& diffs = message.diffs();
    // Checked before anything is reserved. The limit counts the diffs of all coins, not just the
    // requested one, and is used unclamped: a negative maximum refuses even an empty block, as 0 >
    // -1.
    if (message.time() > kLargestTime || static_cast<std::int64_t>(diffs.size()) > maximumChanges) {
        throw L4BookError::invalidPayload();
    }
    std::vector<L4OrderChange> changes;
    changes.reserve(static_cast<std::size_t>(diffs.size()));
    for (const L4OrderDiff& diff : diffs) {
        const std::string_view diffCoin = diff.coin();
        // Builds the failure only when one is thrown, so a good diff pays for no classification.
        // It captures the current diff by reference and must not outlive this iteration.
        const auto failure = [&](ProviderL4DecodingFailure::Field field, std::string_view text) {
            return ProviderL4DecodingFailure(field, ProviderL4DecodingFailure::classify(text), message.height(),
                                             message.time(), message.snapshot(), diff.diff_type(), diffCoin == coin);
        };
        using Field = ProviderL4DecodingFailure::Field;
        const std::optional<L4OrderIdentity::Side> side = parseL4Side(diff.side());
        if (!side) {
            throw failure(Field::side, diff.side());
        }
        if (diff.oid() == 0) {
            // classify works on text, so the numeric id is passed as "0" and reported as zero.
            throw failure(Field::oid, "0");
        }
        // The identity checks the owner, the coin and the price itself; which of them it refused is
        // worked out only then, in that order, so a good diff is checked once.
        std::optional<L4OrderIdentity> identity;
        // Only L4BookError is translated into a field failure; anything else, such as a failed
        // allocation, passes through.
        try {
            identity.emplace(diff.oid(), diff.user(), diffCoin, *side, diff.px());
        } catch (const L4BookError&) {
            if (!Address::isValid(diff.user())) {
                throw failure(Field::user, diff.user());
            }
            if (!isValidL4Coin(diffCoin)) {
                throw failure(Field::coin, diffCoin);
            }
            // Reached by elimination: side and id were checked before, owner and coin just now,
            // which leaves the price.
            throw failure(Field::price, diff.px());
        }
        std::optional<L4OrderChange> change;
        // The type is examined last, so a diff with both a bad price and an unknown type is
        // reported for its price. The cast to int lets numbers outside the schema reach the
        // default case.
        switch (static_cast<int>(diff.diff_type())) {
        case L4_ORDER_DIFF_TYPE_NEW:
            try {
                // The identity may already be moved from when the catch runs, so the handler reads
                // only the diff.
                change.emplace(L4OrderChange::new_(L4Order(std::move(*identity), diff.sz())));
            } catch (const L4BookError&) {
                throw failure(Field::size, diff.sz());
            }
            break;
        case L4_ORDER_DIFF_TYPE_UPDATE:
            try {
                change.emplace(L4OrderChange::update(std::move(*identity), diff.sz()));
            } catch (const L4BookError&) {
                throw failure(Field::size, diff.sz());
            }
            break;
        // A removal never looks at the size text, so an empty or malformed one does not refuse it.
        case L4_ORDER_DIFF_TYPE_REMOVE: change.emplace(L4OrderChange::remove(std::move(*identity))); break;
        default: throw L4BookError::invalidPayload();
        }
        if (diffCoin == coin) {
            changes.push_back(std::move(*change));
        }
    }
    // Checks the requested coin (only now, so that a faulty diff is reported first).
    return L4BookUpdate(std::string(coin), message.height(), static_cast<std::int64_t>(message.time()),
                        message.snapshot(), std::move(changes));
}

namespace {

// A JSON integer of 0 or more, or a text of one or more ASCII digits that fits 64 unsigned bits.
std::optional<std::uint64_t> unsignedValue(const JSONValue& value) {
    // An integer that has no signed 64-bit form is refused here; larger values can only come as
    // text.
    if (value.kind() == JSONValue::Kind::integer) {
        const std::optional<std::int64_t> number = value.int64();
        if (number && *number >= 0) {
            return static_cast<std::uint64_t>(*number);
        }
        return std::nullopt;
    }
    const std::optional<std::string_view> text = value.string();
    if (!text || text->empty()) {
        return std::nullopt;
    }
    std::uint64_t result = 0;
    for (const char c : *text) {
        if (!isDigit(c)) {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying. With result at 1844674407370955161, a digit 5
        // passes and gives the largest 64-bit value, while a digit 6 lowers the quotient to
        // 1844674407370955160 and is refused.
        if (result > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        result = result * 10 + digit;
    }
    return result;
}

enum class JSONDiffType { new_, update, remove };

std::optional<JSONDiffType> diffTypeOf(const JSONValue& value) {
    if (value.kind() == JSONValue::Kind::integer) {
        // An integer that int64 cannot give becomes 0, which falls to the default case and yields
        // no type.
        switch (value.int64().value_or(0)) {
        case 1: return JSONDiffType::new_;
        case 2: return JSONDiffType::update;
        case 3: return JSONDiffType::remove;
        default: return std::nullopt;
        }
    }
    const std::optional<std::string_view> text = value.string();
    // An absent text equals none of the names, so it needs no check of its own.
    if (text == "L4_ORDER_DIFF_TYPE_NEW") return JSONDiffType::new_;
    if (text == "L4_ORDER_DIFF_TYPE_UPDATE") return JSONDiffType::update;
    if (text == "L4_ORDER_DIFF_TYPE_REMOVE") return JSONDiffType::remove;
    return std::nullopt;
}

// Checks run in a fixed order that decides which error a diff with several faults gives: required
// fields, agreement of the two type keys, identity, type, then size.
L4OrderChange decodeJSONChange(const JSONValue& diff) {
    if (diff.kind() != JSONValue::Kind::object) {
        throw L4BookError::invalidPayload();
    }
    const std::optional<std::uint64_t> oid = unsignedValue(diff["oid"]);
    const std::optional<std::string_view> user = diff["user"].string();
    const std::optional<std::string_view> coin = diff["coin"].string();
    const std::optional<std::string_view> sideText = diff["side"].string();
    // A missing side and an unknown one both end as an empty optional, so the single check below
    // refuses either.
    const std::optional<L4OrderIdentity::Side> side = sideText ? parseL4Side(*sideText) : std::nullopt;
    const std::optional<std::string_view> price = diff["px"].string();
    if (!oid || !user || !coin || !side || !price) {
        throw L4BookError::invalidPayload();
    }
    const JSONValue& snakeType = diff["diff_type"];
    const JSONValue& camelType = diff["diffType"];
    // Either spelling of the key is accepted. Both may be present only if their JSON values are
    // equal; they are compared as received, before being decoded to a type.
    if (!snakeType.isNull() && !camelType.isNull() && !(snakeType == camelType)) {
        throw L4BookError::invalidPayload();
    }
    // Throws invalidOrder for a zero id, a malformed owner, an unclean coin and a price not above zero.
    L4OrderIdentity identity(*oid, *user, *coin, *side, *price);
    const std::optional<JSONDiffType> type = diffTypeOf(snakeType.isNull() ? camelType : snakeType);
    if (!type) {
        throw L4BookError::invalidPayload();
    }
    // Returns before the size is read, so a removal may leave "sz" out.
    if (*type == JSONDiffType::remove) {
        return L4OrderChange::remove(std::move(identity));
    }
    const std::optional<std::string_view> size = diff["sz"].string();
    if (!size) {
        throw L4BookError::invalidPayload();
    }
    if (*type == JSONDiffType::new_) {
        return L4OrderChange::new_(L4Order(std::move(identity), *size));
    }
    return L4OrderChange::update(std::move(identity), *size);
}

} // namespace

L4BookUpdate ProviderL4BookCodec::decode(const JSONValue& value, std::string_view coin, std::int64_t maximumChanges) {
    if (value.kind() != JSONValue::Kind::object) {
        throw L4BookError::invalidPayload();
    }
    const std::optional<std::uint64_t> height = unsignedValue(value["height"]);
    if (!height) {
        throw L4BookError::invalidPayload();
    }
    const std::optional<std::uint64_t> time = unsignedValue(value["time"]);
    // The height only has to fit unsigned, but the time is cast to signed below and so has the
    // tighter bound.
    if (!time || *time > kLargestTime) {
        throw L4BookError::invalidPayload();
    }
    const JSONValue& diffs = value["diffs"];
    // A negative maximum becomes 0, which still admits an empty block, unlike in the protobuf
    // path; 5,000,000 becomes 2,000,000.
    const std::int64_t limit = std::clamp<std::int64_t>(maximumChanges, 0, kMaximumChanges);
    // The kind is tested first, so the array is only asked for its size when it is one.
    if (diffs.kind() != JSONValue::Kind::array || static_cast<std::int64_t>(diffs.array().size()) > limit) {
        throw L4BookError::invalidPayload();
    }
    const JSONValue& snapshotValue = value["snapshot"];
    // A null snapshot means false, whereas a value that gives no boolean is refused below instead
    // of being taken as false.
    const std::optional<bool> snapshot = snapshotValue.isNull() ? std::optional<bool>(false) : snapshotValue.bool_();
    if (!snapshot) {
        throw L4BookError::invalidPayload();
    }
    std::vector<L4OrderChange> changes;
    changes.reserve(diffs.array().size());
    for (const JSONValue& diff : diffs.array()) {
        L4OrderChange change = decodeJSONChange(diff);
        // Compares the coin of the finished change, so the diff has passed all its checks before
        // it can be left out.
        if (change.identity().coin() == coin) {
            changes.push_back(std::move(change));
        }
    }
    return L4BookUpdate(std::string(coin), *height, static_cast<std::int64_t>(*time), *snapshot, std::move(changes));
}

} // namespace veltrane
