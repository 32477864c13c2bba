/*
 * Turns the venue's reply to a batch of orders into one status per leg, stores and reloads such
 * statuses as JSON, and unpacks the child orders nested in open orders. The reply parser settles
 * whole-reply outcomes first, then reads each element against its leg, and last turns legs that
 * share an order id into unknown. Doubt about a leg becomes an unknown status, while damaged
 * stored data and inconsistent child orders throw. Statuses are built through the static
 * factories, and the accessors count on them to fill the fields that belong to each kind.
 */
#include "VeltraneCore/orders/ProtectionReceipt.h"

#include "VeltraneCore/orders/ProtectionBatch.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/JSONFields.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/support/ReviewDecimal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <map>
#include <set>
#include <string_view>

namespace veltrane {

namespace {

// The kinds json::singleCase is given to choose from when a status is reloaded. A new Kind has to
// be added here as well as in rawValue, toJSON and fromJSON, or a stored status of that kind would
// not read back.
constexpr std::array<ProtectionLegStatus::Kind, 6> kAllKinds{
    ProtectionLegStatus::Kind::resting,  ProtectionLegStatus::Kind::filled,   ProtectionLegStatus::Kind::waiting,
    ProtectionLegStatus::Kind::rejected, ProtectionLegStatus::Kind::observed, ProtectionLegStatus::Kind::unknown};

// Tests for the name alone, so a member whose value is null still counts as present. legStatus
// relies on this to notice an element that names two outcomes, whatever they hold.
bool hasMember(const JSONValue& object, std::string_view key) {
    for (const auto& member : object.object()) {
        if (member.first == key) return true;
    }
    return false;
}

// An order id as stored. JSON integers hold exactly only the signed range, and a larger one read back
// as a double loses its last digits, so ids above 2^63 - 1 are stored as decimal text.
JSONValue storedOrderIDValue(std::uint64_t id) {
    // 9223372036854775807 is written as an integer and 9223372036854775808 as text. storedOrderID
    // applies the same limit when it reads text, so the two must change together.
    if (id <= static_cast<std::uint64_t>(INT64_MAX)) return JSONValue(id);
    return JSONValue(std::to_string(id));
}

// A stored order id: a whole number from 0 to 2^64 - 1, an integer up to 2^63 - 1 and decimal text (no
// sign, no leading zero) above it. Earlier versions wrote ids above the signed range as numbers; those
// are still read as they were written.
std::uint64_t storedOrderID(const JSONValue& payload) {
    const JSONValue& value = json::requireMember(payload, "_0");
    if (value.kind() == JSONValue::Kind::integer) {
        const std::int64_t id = *value.int64();
        if (id < 0) throw JSONError::dataCorrupted("An order id must not be negative");
        return static_cast<std::uint64_t>(id);
    }
    if (value.kind() == JSONValue::Kind::number) {
        // The test below is written as a negation so that NaN, which fails both comparisons, is
        // refused too. The range has to be checked before the cast, because converting an
        // out-of-range double to an integer is undefined.
        const double number = *value.double_();
        // 2^64 itself is the first double out of range.
        if (!(number >= 0 && number < 18446744073709551616.0) || std::trunc(number) != number) {
            throw JSONError::dataCorrupted("An order id must be a whole number from 0 to 2^64 - 1");
        }
        return static_cast<std::uint64_t>(number);
    }
    if (const auto text = value.string()) {
        std::uint64_t id = 0;
        const char* end = text->data() + text->size();
        const auto [stop, result] = std::from_chars(text->data(), end, id);
        // The order of these tests matters: empty text already fails with an error from
        // from_chars, so front() is not evaluated on it. Comparing stop with end refuses trailing
        // characters, as in "12x". "42" is refused because an id that small is stored as an
        // integer, and "18446744073709551616" because it overflows.
        if (result != std::errc() || stop != end || text->front() == '0' ||
            id <= static_cast<std::uint64_t>(INT64_MAX)) {
            throw JSONError::dataCorrupted("An order id must be a whole number from 0 to 2^64 - 1");
        }
        return id;
    }
    throw JSONError::typeMismatch("an integer for \"_0\"", value);
}

// The venue's order id through the integer view (integer, whole number or integer text), not negative.
std::optional<std::uint64_t> replyOrderID(const JSONValue& value) {
    // The id passes through a signed integer, so the result is at most 2^63 - 1; zero is accepted.
    // An empty result makes the leg unknown and leaves the other legs of the reply alone.
    const std::optional<std::int64_t> id = value.int64();
    if (!id || *id < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*id);
}

// Text that does not parse, NaN, zero and negative amounts all give an empty result, so readFilled
// needs a single test for them.
std::optional<Decimal> positiveDecimal(std::string_view text) {
    const std::optional<Decimal> value = ReviewDecimal::parseIfValid(std::string(text));
    if (!value || value->isNaN() || !(value->sign() > 0)) return std::nullopt;
    return value;
}

// An empty result makes legStatus report the leg as unknown. The parsed decimals serve the checks
// alone; the status keeps the venue's own texts, so their digits and formatting survive.
std::optional<ProtectionLegStatus> readFilled(const JSONValue& filled, const ProtectionLeg& leg) {
    if (filled.kind() != JSONValue::Kind::object) return std::nullopt;
    const std::optional<std::uint64_t> oid = replyOrderID(filled["oid"]);
    const auto size = filled["totalSz"].string();
    const auto price = filled["avgPx"].string();
    if (!oid || !size || !price) return std::nullopt;
    const std::optional<Decimal> sizeValue = positiveDecimal(*size);
    if (!sizeValue || !positiveDecimal(*price)) return std::nullopt;
    // An entirePosition leg is exempt from the comparison with the leg's size, so its fill may
    // have any positive size.
    if (leg.intent.protectionSizing != ProtectionSizing::entirePosition) {
        // A fill larger than the leg asked for does not belong to this leg as sent.
        const Decimal legSize = ReviewDecimal::parseIfValid(leg.intent.size).value_or(Decimal(0));
        // Partial and exact fills pass: for a leg of size 2, totals of 1.5 and 2 are accepted and
        // 2.5 is not. A leg size that does not parse counts as 0, so any fill of such a leg is
        // turned down.
        if (*sizeValue > legSize) return std::nullopt;
    }
    return ProtectionLegStatus::filled(*oid, std::string(*size), std::string(*price));
}

// An element is either an object naming one outcome or a bare word. A branch returns once its
// payload checks out; otherwise control falls through to the unrecognized status at the end, so a
// half-understood result is not reported as placed or refused.
ProtectionLegStatus legStatus(const JSONValue& element, const ProtectionLeg& leg) {
    if (element.kind() == JSONValue::Kind::object) {
        const bool hasError = hasMember(element, "error");
        const bool hasResting = hasMember(element, "resting");
        const bool hasFilled = hasMember(element, "filled");
        // An element with both "resting" and "error" counts 2 and an empty object counts 0; both
        // are contradictory, since picking one outcome could hide an accepted order.
        if (int(hasError) + int(hasResting) + int(hasFilled) != 1) {
            return ProtectionLegStatus::unknown(ProtectionReceipt::kContradictoryText);
        }
        if (hasError) {
            if (const auto message = element["error"].string()) {
                return ProtectionLegStatus::rejected(OutsideText::replyMessage(*message));
            }
        } else if (hasResting) {
            const JSONValue& resting = element["resting"];
            if (resting.kind() == JSONValue::Kind::object) {
                if (const auto oid = replyOrderID(resting["oid"])) return ProtectionLegStatus::resting(*oid);
            }
        } else if (auto filled = readFilled(element["filled"], leg)) {
            return *std::move(filled);
        }
    } else if (const auto word = element.string()) {
        // An entry leg that reports one of these words is unknown, because waiting is an outcome
        // for the other roles. The comparison is exact, so a word in different case is unknown as
        // well.
        if (leg.role != ProtectionRole::entry && (*word == "waitingForFill" || *word == "waitingForTrigger")) {
            return ProtectionLegStatus::waiting(std::string(*word));
        }
    }
    return ProtectionLegStatus::unknown(ProtectionReceipt::kUnrecognizedText);
}

[[noreturn]] void malformed(const char* text) { throw APIError::malformed(text); }

} // namespace

// These names are part of the stored form: toJSON writes them and fromJSON looks them up, so
// renaming one would make saved statuses unreadable.
std::string_view rawValue(ProtectionLegStatus::Kind kind) {
    switch (kind) {
    case ProtectionLegStatus::Kind::resting: return "resting";
    case ProtectionLegStatus::Kind::filled: return "filled";
    case ProtectionLegStatus::Kind::waiting: return "waiting";
    case ProtectionLegStatus::Kind::rejected: return "rejected";
    case ProtectionLegStatus::Kind::observed: return "observed";
    case ProtectionLegStatus::Kind::unknown: return "unknown";
    }
    // Reached only for a value outside the enumeration. Without a default case, a compiler can
    // warn when a new kind is left out of the switch.
    return {};
}

// Like the other factories, this sets just the fields of its kind and leaves the rest at their
// defaults, so two resting statuses with the same id compare equal.
ProtectionLegStatus ProtectionLegStatus::resting(std::uint64_t oid) {
    ProtectionLegStatus status(Kind::resting);
    status.oid_ = oid;
    return status;
}

ProtectionLegStatus ProtectionLegStatus::filled(std::uint64_t oid, std::string size, std::string price) {
    ProtectionLegStatus status(Kind::filled);
    status.oid_ = oid;
    status.size_ = std::move(size);
    status.price_ = std::move(price);
    return status;
}

ProtectionLegStatus ProtectionLegStatus::waiting(std::string word) {
    ProtectionLegStatus status(Kind::waiting);
    status.text_ = std::move(word);
    return status;
}

ProtectionLegStatus ProtectionLegStatus::rejected(std::string message) {
    ProtectionLegStatus status(Kind::rejected);
    status.text_ = std::move(message);
    return status;
}

// The lifecycle is set here and in no other factory. failed(), originalStillActive() and toJSON()
// dereference it for observed without a check, so this kind must not be built without one.
ProtectionLegStatus ProtectionLegStatus::observed(std::uint64_t oid, OrderLifecycle lifecycle) {
    ProtectionLegStatus status(Kind::observed);
    status.oid_ = oid;
    status.lifecycle_ = std::move(lifecycle);
    return status;
}

ProtectionLegStatus ProtectionLegStatus::unknown(std::string text) {
    ProtectionLegStatus status(Kind::unknown);
    status.text_ = std::move(text);
    return status;
}

bool ProtectionLegStatus::failed() const noexcept {
    // The kind is tested before the lifecycle is dereferenced, because the other kinds hold none.
    return kind_ == Kind::rejected ||
           (kind_ == Kind::observed && lifecycle_->kind() == OrderLifecycle::Kind::rejected);
}

std::optional<std::uint64_t> ProtectionLegStatus::orderID() const noexcept {
    // For the remaining kinds oid_ is a filler 0. It is hidden behind an empty result because 0 is
    // also accepted as an order id in a reply.
    if (kind_ == Kind::resting || kind_ == Kind::filled || kind_ == Kind::observed) return oid_;
    return std::nullopt;
}

bool ProtectionLegStatus::originalStillActive() const noexcept {
    // False is also the answer for unknown, so it does not prove that the order is gone;
    // unverified() tells the two apart.
    if (kind_ == Kind::resting || kind_ == Kind::waiting) return true;
    if (kind_ != Kind::observed) return false;
    const OrderLifecycle::Kind state = lifecycle_->kind();
    return state == OrderLifecycle::Kind::open || state == OrderLifecycle::Kind::triggered;
}

JSONValue ProtectionLegStatus::toJSON() const {
    JSONValue::Object payload;
    switch (kind_) {
    // A resting order with id 42 is stored as an object with the member "resting", which holds an
    // object with "_0" equal to 42.
    case Kind::resting: payload = {{"_0", storedOrderIDValue(oid_)}}; break;
    case Kind::filled:
        payload = {{"_0", storedOrderIDValue(oid_)}, {"size", JSONValue(size_)}, {"price", JSONValue(price_)}};
        break;
    case Kind::waiting:
    case Kind::rejected:
    case Kind::unknown: payload = {{"_0", JSONValue(text_)}}; break;
    case Kind::observed: payload = {{"_0", storedOrderIDValue(oid_)}, {"_1", lifecycle_->toJSON()}}; break;
    }
    return JSONValue(JSONValue::Object{{std::string(rawValue(kind_)), JSONValue(std::move(payload))}});
}

ProtectionLegStatus ProtectionLegStatus::fromJSON(const JSONValue& value) {
    const std::optional<Kind> found = json::singleCase(value, "a protection leg status", kAllKinds);

    const JSONValue& payload = value[rawValue(*found)];
    json::requireObject(payload, rawValue(*found));
    switch (*found) {
    case Kind::resting: return resting(storedOrderID(payload));
    case Kind::filled: {
        // The id and the size are read in statements of their own because C++ leaves the
        // evaluation order of arguments open. This way a payload with several bad members reports
        // the id first, then the size, then the price.
        const std::uint64_t oid = storedOrderID(payload);
        std::string size = json::requireString(payload, "size");
        return filled(oid, std::move(size), json::requireString(payload, "price"));
    }
    case Kind::waiting: return waiting(json::requireString(payload, "_0"));
    case Kind::rejected: return rejected(json::requireString(payload, "_0"));
    case Kind::observed: {
        const std::uint64_t oid = storedOrderID(payload);
        return observed(oid, OrderLifecycle::fromJSON(json::requireMember(payload, "_1")));
    }
    case Kind::unknown: return unknown(json::requireString(payload, "_0"));
    }
    throw JSONError::typeMismatch(std::string("Invalid number of keys found, expected one."));
}

std::vector<ProtectionLegStatus> ProtectionReceipt::parse(const JSONValue& reply, const ProtectionBatch& batch) {
    const std::size_t n = batch.legs.size();
    const auto everyLeg = [n](const ProtectionLegStatus& status) { return std::vector<ProtectionLegStatus>(n, status); };

    const bool isObject = reply.kind() == JSONValue::Kind::object;
    const auto status = isObject ? reply["status"].string() : std::nullopt;
    if (status && *status == "err") {
        // An "err" whose response is not text is not taken as a refusal. It goes on to the shape
        // check, fails there because the status is not "ok", and makes the legs unknown.
        if (const auto message = reply["response"].string()) {
            return everyLeg(ProtectionLegStatus::rejected(OutsideText::replyMessage(*message)));
        }
    }

    const JSONValue& response = reply["response"];
    const JSONValue& data = response["data"];
    const JSONValue& elements = data["statuses"];
    const auto type = response["type"].string();
    // The kind of elements is tested before array() is called on it, so the count comes last. It
    // must equal the number of legs, because an element is matched to its leg by position alone.
    if (!status || *status != "ok" || response.kind() != JSONValue::Kind::object || !type || *type != "order" ||
        data.kind() != JSONValue::Kind::object || elements.kind() != JSONValue::Kind::array ||
        elements.array().size() != n) {
        return everyLeg(ProtectionLegStatus::unknown(kMismatchText));
    }

    std::vector<ProtectionLegStatus> statuses;
    statuses.reserve(n);
    for (std::size_t i = 0; i < n; ++i) statuses.push_back(legStatus(elements.array()[i], batch.legs[i]));

    // Two legs cannot be the same order: when the reply says so, neither report can be trusted.
    std::map<std::uint64_t, int> uses;
    // Counting finishes before any status is rewritten, so the first leg with a repeated id is
    // caught as well as the later ones. Ids 7, 7 and 9 give unknown, unknown and the untouched
    // status for 9.
    for (const ProtectionLegStatus& s : statuses) {
        if (s.kind() == ProtectionLegStatus::Kind::resting || s.kind() == ProtectionLegStatus::Kind::filled) {
            ++uses[*s.orderID()];
        }
    }
    for (ProtectionLegStatus& s : statuses) {
        if ((s.kind() == ProtectionLegStatus::Kind::resting || s.kind() == ProtectionLegStatus::Kind::filled) &&
            uses[*s.orderID()] > 1) {
            s = ProtectionLegStatus::unknown(kDuplicateText);
        }
    }
    return statuses;
}

std::vector<OpenOrder> ProtectionOrders::children(const OpenOrder& parent) {
    // An absent list is an error, but an empty one passes and gives an empty result.
    if (!parent.children || parent.children->size() > 2) malformed("Linked order details are incomplete");
    std::vector<OpenOrder> result;
    result.reserve(parent.children->size());
    for (const JSONValue& element : *parent.children) result.push_back(OpenOrder::fromJSON(element));

    std::set<std::int64_t> ids;
    for (const OpenOrder& child : result) {
        // insert reports false for an id already in the set, which is how a repeated child is
        // found.
        if (child.oid < 0 || child.oid == parent.oid || child.coin != parent.coin || !ids.insert(child.oid).second) {
            malformed("Invalid parent/child order identities");
        }
    }
    return result;
}

std::vector<OpenOrder> ProtectionOrders::flattened(const std::vector<OpenOrder>& orders) {
    std::set<std::int64_t> ids;
    for (const OpenOrder& order : orders) {
        // Ids must be unique before the merge below, which looks up a child by id and compares it
        // with the single order found.
        if (!ids.insert(order.oid).second) malformed("Duplicate open order identities");
    }
    std::vector<OpenOrder> result = orders;
    for (const OpenOrder& order : orders) {
        // Orders without a child list are skipped here because children() throws when the list is
        // absent.
        if (!order.children || order.children->empty()) continue;
        for (OpenOrder& child : children(order)) {
            // The search covers children appended earlier too, so a child nested under two parents
            // is added once and both copies must be equal. With orders 10 and 12 listed, and 11
            // and 12 nested in 10, the result is 10, 12, 11.
            const auto listed = std::find_if(result.begin(), result.end(),
                                             [&](const OpenOrder& o) { return o.oid == child.oid; });
            if (listed == result.end()) {
                // Appending is possible during the loop because it walks the input, not result.
                // That is also why children of children are not visited.
                result.push_back(std::move(child));
            } else if (!(*listed == child)) {
                malformed("Conflicting linked order details");
            }
        }
    }
    return result;
}

} // namespace veltrane
