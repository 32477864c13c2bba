/*
 * Implements a JSON value that holds a scalar, a string or a shared array or object, together with
 * its errors, lookup, comparison, writer and parser. Parsing feeds parser events to TreeBuilder,
 * which assembles finished values from the inside out, while writing walks the tree and appends
 * text to one string. Objects are stored as vectors sorted by normalized key with no duplicates;
 * lookup by binary search and pairwise comparison both depend on that order. Copying an array or
 * object shares its storage. Releasing and comparing use work lists instead of recursion, and
 * writing recurses only down to a fixed depth.
 */
#include "venue/JSONValue.h"

#include "support/Unicode.h"

#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <new>

namespace veltrane {

// ---------------------------------------------------------------------------------------------
// Errors

namespace {

// The phrases carry their article so that they fit straight after "but found" in a type mismatch
// message. The return after the switch covers a kind outside the enumerators.
std::string_view kindName(JSONValue::Kind kind) {
    switch (kind) {
    case JSONValue::Kind::object: return "an object";
    case JSONValue::Kind::array: return "an array";
    case JSONValue::Kind::string: return "a string";
    case JSONValue::Kind::integer: return "an integer";
    case JSONValue::Kind::number: return "a number";
    case JSONValue::Kind::bool_: return "a boolean";
    case JSONValue::Kind::null: return "null";
    }
    return "an unknown value";
}

} // namespace

JSONError JSONError::malformed(std::string reason) {
    return JSONError(Case::malformed, "The JSON text is malformed: " + reason);
}

JSONError JSONError::unwritable(std::string reason) {
    return JSONError(Case::unwritable, "The value cannot be written as JSON: " + reason);
}

JSONError JSONError::keyNotFound(std::string_view key) {
    std::string text = "The JSON object has no member \"";
    text += key;
    text += '"';
    return JSONError(Case::keyNotFound, std::move(text));
}

// The caller supplies the article in `expected` as well: passing "a string" for a null value gives
// "Expected a string but found null".
JSONError JSONError::typeMismatch(std::string_view expected, const JSONValue& found) {
    std::string text = "Expected ";
    text += expected;
    text += " but found ";
    text += kindName(found.kind());
    return JSONError(Case::typeMismatch, std::move(text));
}

// Unlike malformed and unwritable, the reason becomes the whole message, with no prefix.
JSONError JSONError::dataCorrupted(std::string reason) {
    return JSONError(Case::dataCorrupted, std::move(reason));
}

// ---------------------------------------------------------------------------------------------
// Numbers from text

namespace {

// strtod in the C locale, for the rare cases std::from_chars reports as out of range (it then gives
// no value, while the C semantics are infinity for overflow and zero or a subnormal for underflow).
double cLocaleStrtod(std::string_view text) noexcept {
    // Created once on the first call and kept for the life of the process, so later calls pay
    // nothing and the process-wide locale is never touched.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // A string_view need not end in a zero byte, which strtod_l requires, so the text is copied
    // into a string.
    std::string copy(text);
    if (cLocale == static_cast<locale_t>(nullptr)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return strtod_l(copy.c_str(), nullptr, cLocale);
}

// `lowerWord` must already be lower case, since only `text` is folded. Folding covers A to Z alone
// and so does not vary with the locale.
bool equalsIgnoringCase(std::string_view text, std::string_view lowerWord) noexcept {
    if (text.size() != lowerWord.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerWord[i]) return false;
    }
    return true;
}

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) noexcept {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

// Accepts one optional sign followed by digits up to the end of the text. Empty text, a lone sign,
// spaces, a fraction or an exponent give no value, and so does a result outside the signed 64-bit
// range.
std::optional<std::int64_t> parseInt64(std::string_view text) noexcept {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulate the magnitude as unsigned so that the minimum, whose magnitude is one more than
    // the maximum, can be read.
    const std::uint64_t limit =
        negative ? static_cast<std::uint64_t>(INT64_MAX) + 1 : static_cast<std::uint64_t>(INT64_MAX);
    std::uint64_t magnitude = 0;
    for (char c : text) {
        if (!isDigit(c)) return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying. For a trailing 8 with the positive limit
        // 9223372036854775807, (limit - 8) / 10 is 922337203685477579, so a magnitude of
        // 922337203685477580 is refused. With the negative limit, one higher, the quotient is
        // 922337203685477580 and the same digits pass as the minimum.
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (negative) {
        // The minimum is returned directly because its magnitude does not fit a signed 64-bit
        // integer and could not be converted first and negated afterwards.
        return magnitude == static_cast<std::uint64_t>(INT64_MAX) + 1
                   ? std::numeric_limits<std::int64_t>::min()
                   : -static_cast<std::int64_t>(magnitude);
    }
    return static_cast<std::int64_t>(magnitude);
}

// Reads decimal and hexadecimal floating text plus the words inf, infinity and nan in any letter
// case. The whole text must be used up, so surrounding spaces or trailing characters give no
// value.
std::optional<double> parseDouble(std::string_view text) noexcept {
    const std::string_view whole = text;
    bool negative = false;
    // The sign is taken off by hand because std::from_chars does not accept a leading plus. It is
    // put back in the return statements.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;

    const char first = text.front();
    // Words are matched in full here instead of being left to from_chars, which would also take
    // forms such as "nan(...)".
    if (first == 'i' || first == 'I' || first == 'n' || first == 'N') {
        double value;
        if (equalsIgnoringCase(text, "inf") || equalsIgnoringCase(text, "infinity")) {
            value = std::numeric_limits<double>::infinity();
        } else if (equalsIgnoringCase(text, "nan")) {
            value = std::numeric_limits<double>::quiet_NaN();
        } else {
            return std::nullopt;
        }
        return negative ? -value : value;
    }

    std::chars_format format = std::chars_format::general;
    std::string_view digits = text;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // In hex format from_chars expects the digits without their 0x prefix, so the prefix is
        // removed from `digits` while `whole` keeps it for the strtod fallback.
        format = std::chars_format::hex;
        digits.remove_prefix(2);
        // from_chars would take a second sign after the prefix; the C syntax has none there.
        if (digits.empty() || !(isHexDigit(digits.front()) || digits.front() == '.')) return std::nullopt;
    } else if (!(isDigit(first) || first == '.')) {
        // Stops leading spaces and a second sign, as in "+-1", from reaching from_chars.
        return std::nullopt;
    }

    double value = 0;
    const char* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value, format);
    // Checked before the error code because an out-of-range literal still reports where its text
    // ended: "1e999x" is refused for the trailing x, while "1e999" goes on to the fallback.
    if (ptr != end) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // The fallback reads the full text, sign and prefix included, so fabs removes the sign
        // that the return applies again. For "-1e999" strtod gives minus infinity, fabs makes it
        // positive and the return negates it once.
        value = std::fabs(cLocaleStrtod(whole));
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// ---------------------------------------------------------------------------------------------
// Construction, copying and release

namespace {

// These are the kinds that can hold further values, and so the ones the release loop has to
// unroll.
bool isContainer(JSONValue::Kind kind) noexcept {
    return kind == JSONValue::Kind::array || kind == JSONValue::Kind::object;
}

// Gives lookups a null that outlives the call, so they can return a reference even when nothing
// was found.
const JSONValue& nullValue() noexcept {
    static const JSONValue value;
    return value;
}

// Sorts members by key, keeping the input order among equal keys, then keeps only the last member
// of each key: a later duplicate replaces an earlier one.
void sortAndDeduplicate(JSONValue::Object& members) {
    const auto byKey = [](const JSONValue::Member& a, const JSONValue::Member& b) { return a.first < b.first; };
    // Small objects use an insertion sort in place. The strict comparison never moves a member
    // past one with an equal key, which keeps the input order that the duplicate rule needs.
    if (members.size() <= 16) {
        for (std::size_t i = 1; i < members.size(); ++i) {
            if (!(members[i].first < members[i - 1].first)) continue;
            JSONValue::Member moving = std::move(members[i]);
            std::size_t j = i;
            while (j > 0 && moving.first < members[j - 1].first) {
                members[j] = std::move(members[j - 1]);
                --j;
            }
            members[j] = std::move(moving);
        }
    } else if (!std::is_sorted(members.begin(), members.end(), byKey)) {
        std::stable_sort(members.begin(), members.end(), byKey);
    }
    // Compacts in place: `it` advances to the last member of a run of equal keys, which then moves
    // to `out`. For keys a, b, b, c, a stays, the second b moves to index 1, c moves to index 2,
    // and the tail from index 3 is erased.
    auto out = members.begin();
    for (auto it = members.begin(); it != members.end();) {
        auto next = it + 1;
        while (next != members.end() && next->first == it->first) {
            it = next;
            ++next;
        }
        // The test avoids moving a member onto itself while no duplicate has been seen yet.
        if (out != it) *out = std::move(*it);
        ++out;
        it = next;
    }
    members.erase(out, members.end());
}

} // namespace

// Gives the parser and the release loop access to the representation.
struct JSONValueAccess {
    static JSONValue fromElements(JSONValue::Array&& elements) {
        return JSONValue(std::make_shared<JSONValue::Array>(std::move(elements)));
    }
    // The members must already have normalized keys, be sorted and contain no duplicates. Nothing
    // is checked here, and lookups would miss members if this did not hold.
    static JSONValue fromSortedMembers(JSONValue::Object&& members) {
        return JSONValue(std::make_shared<JSONValue::Object>(std::move(members)), JSONValue::SortedTag{});
    }

    // Moves the nested arrays and objects of a container that `value` alone owns onto `pending`, so
    // that destroying `value` afterwards touches only scalars.
    static void takeNested(JSONValue& value, std::vector<JSONValue>& pending) {
        if (value.kind_ == JSONValue::Kind::array) {
            // A container with other owners is left whole, because they still need its contents.
            // The last owner to release it does the dismantling.
            if (value.array_.use_count() != 1) return;
            for (JSONValue& element : *value.array_) {
                // A moved-from element becomes null in place, so the vector keeps its size while
                // it is being walked.
                if (isContainer(element.kind_)) pending.push_back(std::move(element));
            }
        } else if (value.kind_ == JSONValue::Kind::object) {
            if (value.object_.use_count() != 1) return;
            for (JSONValue::Member& member : *value.object_) {
                if (isContainer(member.second.kind_)) pending.push_back(std::move(member.second));
            }
        }
    }
};

JSONValue::JSONValue(Array elements)
    : kind_(Kind::array), array_(std::make_shared<Array>(std::move(elements))) {}

// Keys with non-ASCII characters are normalized before sorting, so that spellings which normalize
// to the same text count as duplicates. The value starts as null on integer_, and object_ is
// constructed in that storage only when the finished members are ready.
JSONValue::JSONValue(Object members) : kind_(Kind::null), integer_(0) {
    for (Member& member : members) {
        if (!isASCII(member.first)) member.first = normalizedNFC(member.first);
    }
    sortAndDeduplicate(members);
    auto shared = std::make_shared<Object>(std::move(members));
    kind_ = Kind::object;
    new (&object_) std::shared_ptr<Object>(std::move(shared));
}

JSONValue::JSONValue(std::shared_ptr<Array> elements) noexcept
    : kind_(Kind::array), array_(std::move(elements)) {}

JSONValue::JSONValue(std::shared_ptr<Object> members, SortedTag) noexcept
    : kind_(Kind::object), object_(std::move(members)) {}

// The value is set to null first because copyFrom constructs into storage that must not hold a
// live string or pointer.
JSONValue::JSONValue(const JSONValue& other) : kind_(Kind::null), integer_(0) { copyFrom(other); }

JSONValue::JSONValue(JSONValue&& other) noexcept : kind_(Kind::null), integer_(0) { stealFrom(other); }

JSONValue& JSONValue::operator=(const JSONValue& other) {
    if (this != &other) {
        // Copying first means that a failed allocation leaves this value untouched. It also keeps
        // the source alive when `other` sits inside the tree that release() is about to drop.
        JSONValue copy(other);
        release();
        stealFrom(copy);
    }
    return *this;
}

JSONValue& JSONValue::operator=(JSONValue&& other) noexcept {
    if (this != &other) {
        // `other` may live inside the tree this value holds; take it before releasing.
        JSONValue taken(std::move(other));
        release();
        stealFrom(taken);
    }
    return *this;
}

JSONValue::~JSONValue() { release(); }

// Requires this value to hold nothing that needs releasing. Strings are duplicated, but arrays and
// objects only gain another owner of the same container, so copying a large tree is cheap.
void JSONValue::copyFrom(const JSONValue& other) {
    switch (other.kind_) {
    case Kind::string: new (&string_) std::string(other.string_); break;
    case Kind::array: new (&array_) std::shared_ptr<Array>(other.array_); break;
    case Kind::object: new (&object_) std::shared_ptr<Object>(other.object_); break;
    case Kind::integer: integer_ = other.integer_; break;
    case Kind::number: number_ = other.number_; break;
    case Kind::bool_: boolean_ = other.boolean_; break;
    case Kind::null: integer_ = 0; break;
    }
    // Set last, so that if copying a string throws, the value does not claim to hold one.
    kind_ = other.kind_;
}

// Requires this value to hold nothing that needs releasing.
void JSONValue::stealFrom(JSONValue& other) noexcept {
    switch (other.kind_) {
    case Kind::string:
        new (&string_) std::string(std::move(other.string_));
        // Members that share storage are not destroyed automatically, so the emptied string is
        // destroyed by hand before `other` is reset to null. The container cases do the same with
        // their pointers.
        other.string_.~basic_string();
        break;
    case Kind::array:
        new (&array_) std::shared_ptr<Array>(std::move(other.array_));
        other.array_.~shared_ptr();
        break;
    case Kind::object:
        new (&object_) std::shared_ptr<Object>(std::move(other.object_));
        other.object_.~shared_ptr();
        break;
    case Kind::integer: integer_ = other.integer_; break;
    case Kind::number: number_ = other.number_; break;
    case Kind::bool_: boolean_ = other.boolean_; break;
    case Kind::null: integer_ = 0; break;
    }
    kind_ = other.kind_;
    other.kind_ = Kind::null;
    other.integer_ = 0;
}

// Leaves the value null with nothing live in its storage, which is the state stealFrom and
// copyFrom require.
void JSONValue::release() noexcept {
    switch (kind_) {
    case Kind::string: string_.~basic_string(); break;
    case Kind::array:
    case Kind::object: {
        // Dismantle nested containers with an explicit work list instead of letting each level's
        // destructor recurse into the next: a deep tree would otherwise exhaust the stack.
        std::vector<JSONValue> pending;
        JSONValueAccess::takeNested(*this, pending);
        while (!pending.empty()) {
            // `next` is destroyed at the end of each turn, after its own nested containers have
            // moved to `pending`. For [[[]]] the middle array is queued first, then the innermost,
            // and each destructor finds no container left inside a solely owned array.
            JSONValue next = std::move(pending.back());
            pending.pop_back();
            JSONValueAccess::takeNested(next, pending);
        }
        // By now a solely owned container holds no nested containers, so dropping the pointer does
        // not start a deep chain of destructors. A shared one just loses an owner.
        if (kind_ == Kind::array) {
            array_.~shared_ptr();
        } else {
            object_.~shared_ptr();
        }
        break;
    }
    case Kind::integer:
    case Kind::number:
    case Kind::bool_:
    case Kind::null: break;
    }
    kind_ = Kind::null;
    integer_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Accessors

const JSONValue& JSONValue::operator[](std::string_view key) const& {
    // A value that is not an object answers like a missing key, so chained lookups such as
    // v["a"]["b"] yield null instead of failing. The result does not tell a missing member from
    // one stored as null.
    if (kind_ != Kind::object) return nullValue();
    const Object& members = *object_;
    // Declared outside the branch because `key` becomes a view of it and is used until the search
    // ends.
    std::string normalized;
    if (!isASCII(key)) {
        normalized = normalizedNFC(key);
        key = normalized;
    }
    const auto it = std::lower_bound(members.begin(), members.end(), key,
                                     [](const Member& m, std::string_view k) { return m.first < k; });
    // lower_bound gives the first key not less than the one sought, which may be a different key
    // or the end, so equality still has to be checked.
    if (it == members.end() || it->first != key) return nullValue();
    return it->second;
}

// Returns by value because a reference into a temporary would dangle. Going through a const
// reference selects the other overload instead of calling this one again.
JSONValue JSONValue::operator[](std::string_view key) && {
    const JSONValue& self = *this;
    return self[key];
}

// The view points into this value's own storage and is valid only while the value is alive and
// unchanged.
std::optional<std::string_view> JSONValue::string() const& noexcept {
    if (kind_ != Kind::string) return std::nullopt;
    return std::string_view(string_);
}

std::optional<bool> JSONValue::bool_() const noexcept {
    if (kind_ != Kind::bool_) return std::nullopt;
    return boolean_;
}

// Other kinds give an empty span, the same as an empty array, so kind() is needed to tell them
// apart.
std::span<const JSONValue> JSONValue::array() const& noexcept {
    if (kind_ != Kind::array) return {};
    return std::span<const JSONValue>(*array_);
}

// Members come in sorted key order, not in the order in which they were written or parsed.
std::span<const JSONValue::Member> JSONValue::object() const& noexcept {
    if (kind_ != Kind::object) return {};
    return std::span<const Member>(*object_);
}

namespace {

// 2^63 as a double; doubles at or above it (and below -2^63) do not fit a signed 64-bit integer.
constexpr double kTwoTo63 = 9223372036854775808.0;

std::optional<std::int64_t> wholeInt64(double x) noexcept {
    // The range is tested before the cast, which is undefined for values that do not fit. The
    // bounds differ because -2^63 is a valid integer while 2^63 is one past the maximum.
    if (!(x >= -kTwoTo63 && x < kTwoTo63)) return std::nullopt; // also rejects NaN
    if (std::trunc(x) != x) return std::nullopt;
    return static_cast<std::int64_t>(x);
}

} // namespace

// Integers of large magnitude may be rounded by the conversion. Strings are parsed, so "1e3" gives
// 1000, while booleans, null and containers give no value.
std::optional<double> JSONValue::double_() const noexcept {
    switch (kind_) {
    case Kind::number: return number_;
    case Kind::integer: return static_cast<double>(integer_);
    case Kind::string: return parseDouble(string_);
    default: return std::nullopt;
    }
}

// A number is accepted only if it is whole and in range: 3.0 gives 3 and 3.5 gives nothing.
// Strings follow the stricter parseInt64, so the text "3.0" gives nothing.
std::optional<std::int64_t> JSONValue::int64() const noexcept {
    switch (kind_) {
    case Kind::integer: return integer_;
    case Kind::number: return wholeInt64(number_);
    case Kind::string: return parseInt64(string_);
    default: return std::nullopt;
    }
}

// ---------------------------------------------------------------------------------------------
// Equality

namespace {

using ValuePair = std::pair<const JSONValue*, const JSONValue*>;

} // namespace

// Compares values by content, returning false at the first difference and true once no pairs
// remain. Containers check their sizes first and then queue their children.
bool operator==(const JSONValue& a, const JSONValue& b) {
    using Kind = JSONValue::Kind;
    // Iterative, with the element pairs still to compare on a work list, so depth costs no stack.
    std::vector<ValuePair> pending;
    ValuePair current{&a, &b};
    for (;;) {
        const JSONValue& x = *current.first;
        const JSONValue& y = *current.second;
        if (x.kind_ != y.kind_) {
            // The one pairing of different cases that can be equal: integer and whole number.
            if (x.kind_ == Kind::integer && y.kind_ == Kind::number) {
                // Compared as integers because converting the integer to double could hide a
                // difference: 9007199254740993 would round to 9007199254740992. A fractional or
                // out-of-range number yields an empty optional, which differs from every integer.
                if (wholeInt64(y.number_) != x.integer_) return false;
            } else if (x.kind_ == Kind::number && y.kind_ == Kind::integer) {
                if (wholeInt64(x.number_) != y.integer_) return false;
            } else {
                return false;
            }
        } else {
            switch (x.kind_) {
            case Kind::object: {
                const JSONValue::Object& xm = *x.object_;
                const JSONValue::Object& ym = *y.object_;
                if (xm.size() != ym.size()) return false;
                // Both sorted by key with unique keys: equal key sets line up position by position.
                for (std::size_t i = 0; i < xm.size(); ++i) {
                    if (xm[i].first != ym[i].first) return false;
                    pending.emplace_back(&xm[i].second, &ym[i].second);
                }
                break;
            }
            case Kind::array: {
                const JSONValue::Array& xa = *x.array_;
                const JSONValue::Array& ya = *y.array_;
                if (xa.size() != ya.size()) return false;
                for (std::size_t i = 0; i < xa.size(); ++i) pending.emplace_back(&xa[i], &ya[i]);
                break;
            }
            case Kind::string:
                // String values are stored as given, without normalization, so they need this
                // comparison. Keys were normalized when the object was built and can be compared
                // directly.
                if (!canonicallyEquivalent(x.string_, y.string_)) return false;
                break;
            case Kind::integer:
                if (x.integer_ != y.integer_) return false;
                break;
            case Kind::number:
                // Follows floating-point rules: NaN is unequal even to itself, and zero equals
                // negative zero.
                if (!(x.number_ == y.number_)) return false;
                break;
            case Kind::bool_:
                if (x.boolean_ != y.boolean_) return false;
                break;
            case Kind::null: break;
            }
        }
        if (pending.empty()) return true;
        current = pending.back();
        pending.pop_back();
    }
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

// Length of the well-formed UTF-8 sequence starting at p (lead byte >= 0x80), or 0 when it is
// ill-formed: overlong forms, surrogates and values above U+10FFFF are refused.
std::size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end) noexcept {
    const unsigned char lead = p[0];
    // The length is checked before any continuation byte is read, so a sequence cut off at the end
    // of the text is ill-formed and nothing past `end` is touched.
    const std::size_t available = static_cast<std::size_t>(end - p);
    const auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    if (lead >= 0xC2 && lead <= 0xDF) {
        return available >= 2 && cont(p[1]) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (available < 3 || !cont(p[1]) || !cont(p[2])) return 0;
        if (lead == 0xE0 && p[1] < 0xA0) return 0; // overlong
        // For example, ED A0 80 would encode the surrogate U+D800, while ED 9F BF is U+D7FF, the
        // last value before the surrogates.
        if (lead == 0xED && p[1] > 0x9F) return 0; // surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (available < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3])) return 0;
        if (lead == 0xF0 && p[1] < 0x90) return 0; // overlong
        if (lead == 0xF4 && p[1] > 0x8F) return 0; // above U+10FFFF
        return 4;
    }
    // Reached by lead bytes 0x80 to 0xC1, which are stray continuation bytes or overlong two-byte
    // forms, and by those above 0xF4.
    return 0;
}

// Appends to a string owned by the caller and keeps references to it and to the options, so both
// must outlive the writer. When it throws, the string holds partial output that should not be
// used.
class Writer {
public:
    Writer(std::string& out, const JSONWriteOptions& options) : out_(out), options_(options) {}

    // `depth` is the number of containers around `v`. Recursion is acceptable here because enter()
    // refuses a container beyond the limit before its children are visited.
    void value(const JSONValue& v, std::size_t depth) {
        using Kind = JSONValue::Kind;
        switch (v.kind()) {
        case Kind::object: {
            enter(depth);
            out_ += '{';
            bool first = true;
            for (const JSONValue::Member& member : v.object()) {
                if (!first) out_ += ',';
                first = false;
                string(member.first);
                out_ += ':';
                value(member.second, depth + 1);
            }
            out_ += '}';
            break;
        }
        case Kind::array: {
            enter(depth);
            out_ += '[';
            bool first = true;
            for (const JSONValue& element : v.array()) {
                if (!first) out_ += ',';
                first = false;
                value(element, depth + 1);
            }
            out_ += ']';
            break;
        }
        // The optionals in these cases can be dereferenced without a test, because the accessor
        // matching the kind has a value.
        case Kind::string: string(*v.string()); break;
        case Kind::integer: integer(*v.int64()); break;
        case Kind::number: number(*v.double_()); break;
        case Kind::bool_: out_ += *v.bool_() ? "true" : "false"; break;
        case Kind::null: out_ += "null"; break;
        }
    }

private:
    // A container at `depth` opens nesting level depth + 1.
    static void enter(std::size_t depth) {
        if (depth >= kJSONMaxDepth) {
            throw JSONError::unwritable("it is nested deeper than 512 levels");
        }
    }

    void integer(std::int64_t i) {
        // The longest result, "-9223372036854775808", takes 20 characters, so to_chars cannot run
        // out of room.
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, i);
        out_.append(buffer, result.ptr);
    }

    void number(double d) {
        if (!std::isfinite(d)) {
            throw JSONError::unwritable("a number is not finite (NaN or infinity)");
        }
        // Shortest text that reads back as the same double; independent of the process locale.
        char buffer[32];
        // A whole number is written without a fraction, so 3.0 becomes "3" and reads back as an
        // integer. The two still compare equal, because operator== matches integers with whole
        // numbers.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
        out_.append(buffer, result.ptr);
    }

    void string(std::string_view text) {
        static constexpr char hexDigits[] = "0123456789abcdef";
        out_ += '"';
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const auto* const end = p + text.size();
        // `run` marks the start of the bytes not yet copied. Text that needs no escape is appended
        // in one piece, either before the next escape or at the end.
        const auto* run = p;
        const auto flush = [&](const unsigned char* upTo) {
            out_.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(upTo - run));
        };
        while (p < end) {
            const unsigned char c = *p;
            if (c >= 0x80) {
                const std::size_t length = utf8SequenceLength(p, end);
                if (length == 0) throw JSONError::unwritable("a text is not valid UTF-8");
                p += length;
                continue;
            }
            if (c >= 0x20 && c != '"' && c != '\\' && !(c == '/' && options_.escapeSlashes)) {
                ++p;
                continue;
            }
            // The pending text must go out before the escape to keep the order. For a"b this
            // writes a, then the escaped quote, and the final flush writes b.
            flush(p);
            switch (c) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '/': out_ += "\\/"; break;
            case '\b': out_ += "\\b"; break;
            case '\f': out_ += "\\f"; break;
            case '\n': out_ += "\\n"; break;
            case '\r': out_ += "\\r"; break;
            case '\t': out_ += "\\t"; break;
            default: {
                const char escape[] = {'\\', 'u', '0', '0', hexDigits[c >> 4], hexDigits[c & 0x0F]};
                out_.append(escape, sizeof escape);
            }
            }
            ++p;
            // Restarts after the escaped byte, so that the raw character is not copied as well.
            run = p;
        }
        flush(end);
        out_ += '"';
    }

    std::string& out_;
    const JSONWriteOptions& options_;
};

} // namespace

std::string JSONValue::write(const JSONWriteOptions& options) const {
    std::string out;
    Writer(out, options).value(*this, 0);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

// SAX handler that builds the tree directly: finished values wait on a stack until their
// container closes, then move into it.
class TreeBuilder {
public:
    // basic_parser reads these limits from its handler. The largest size_t means that no limit of
    // its own is set on sizes here.
    static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);

    bool on_document_begin(boost::system::error_code&) { return true; }
    bool on_document_end(boost::system::error_code&) { return true; }

    bool on_array_begin(boost::system::error_code&) { return true; }
    bool on_array_end(std::size_t n, boost::system::error_code&) {
        // The last `n` values on the stack are this array's elements. For [1,[2,3]] the stack
        // holds 1, 2, 3 when the inner array closes and its two values collapse into one, so the
        // outer array also finds two.
        const auto first = values_.end() - static_cast<std::ptrdiff_t>(n);
        JSONValue::Array elements(std::make_move_iterator(first), std::make_move_iterator(values_.end()));
        values_.erase(first, values_.end());
        values_.push_back(JSONValueAccess::fromElements(std::move(elements)));
        return true;
    }

    bool on_object_begin(boost::system::error_code&) { return true; }
    bool on_object_end(std::size_t n, boost::system::error_code&) {
        // Keys and values line up from these two starts because a nested object has already
        // removed its own keys and left a single value behind.
        const std::size_t valueStart = values_.size() - n;
        const std::size_t keyStart = keys_.size() - n;
        JSONValue::Object members;
        members.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            members.emplace_back(std::move(keys_[keyStart + i]), std::move(values_[valueStart + i]));
        }
        keys_.resize(keyStart);
        values_.resize(valueStart);
        // A key repeated within one object: the last member wins.
        sortAndDeduplicate(members);
        // The keys were normalized in on_key and have just been sorted, so the constructor that
        // repeats this work can be skipped.
        values_.push_back(JSONValueAccess::fromSortedMembers(std::move(members)));
        return true;
    }

    // The parser may deliver one string in several pieces, which are valid only during the call.
    // They gather in text_ until on_string or on_key brings the last piece.
    bool on_string_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
        text_.append(s.data(), s.size());
        return true;
    }
    bool on_string(boost::json::string_view s, std::size_t, boost::system::error_code&) {
        // An empty buffer means that the string came in one piece, or that its earlier pieces were
        // empty, so it is built directly.
        if (text_.empty()) {
            values_.emplace_back(std::string(s.data(), s.size()));
        } else {
            text_.append(s.data(), s.size());
            values_.emplace_back(std::move(text_));
            // A moved-from string has an unspecified value. Clearing it keeps old text out of the
            // next string or key, since both use this buffer.
            text_.clear();
        }
        return true;
    }

    bool on_key_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
        text_.append(s.data(), s.size());
        return true;
    }
    bool on_key(boost::json::string_view s, std::size_t, boost::system::error_code&) {
        std::string key;
        if (text_.empty()) {
            key.assign(s.data(), s.size());
        } else {
            text_.append(s.data(), s.size());
            key = std::move(text_);
            text_.clear();
        }
        // Normalized before being stored, so that duplicate detection and later lookups compare
        // keys in the same form.
        if (!isASCII(key)) key = normalizedNFC(key);
        keys_.push_back(std::move(key));
        return true;
    }

    // Pieces are kept for on_double, which needs the full literal. The integer callbacks receive a
    // finished value and just discard them, so that they do not leak into the next number.
    bool on_number_part(boost::json::string_view s, boost::system::error_code&) {
        number_.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t i, boost::json::string_view, boost::system::error_code&) {
        number_.clear();
        values_.emplace_back(i);
        return true;
    }
    bool on_uint64(std::uint64_t u, boost::json::string_view, boost::system::error_code&) {
        // Beyond the signed range: a number, rounded to the nearest double.
        number_.clear();
        values_.emplace_back(static_cast<double>(u));
        return true;
    }
    bool on_double(double, boost::json::string_view s, boost::system::error_code& ec) {
        // Re-read the literal with a correctly rounded conversion rather than trusting the
        // parser's own approximation.
        std::string_view literal(s.data(), s.size());
        if (!number_.empty()) {
            number_.append(s.data(), s.size());
            // `literal` now views number_, so number_ must not be cleared until the conversion and
            // its fallback are done.
            literal = number_;
        }
        double value = 0;
        const auto [ptr, result] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
        if (result == std::errc::result_out_of_range) {
            value = cLocaleStrtod(literal);
            // Only overflow is an error. A literal too small for a double, such as 1e-400, is
            // accepted as the zero or subnormal that strtod returns, while 1e400 becomes infinity
            // and stops the parse.
            if (std::isinf(value)) {
                number_.clear();
                // Lets parse() report this case in its own words instead of the library's message
                // for the error code.
                numberTooLarge_ = true;
                ec = boost::json::error::exponent_overflow;
                return false;
            }
        } else if (result != std::errc() || ptr != literal.data() + literal.size()) {
            number_.clear();
            ec = boost::json::error::syntax;
            return false;
        }
        number_.clear();
        values_.emplace_back(value);
        return true;
    }

    bool on_bool(bool b, boost::system::error_code&) {
        values_.emplace_back(b);
        return true;
    }
    bool on_null(boost::system::error_code&) {
        values_.emplace_back(nullptr);
        return true;
    }
    bool on_comment_part(boost::json::string_view, boost::system::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::system::error_code&) { return true; }

    // Call only after a successful parse, when the completed root is the one value left on the
    // stack. The value is moved out, so it can be taken once.
    JSONValue take() { return std::move(values_.back()); }
    bool numberTooLarge() const noexcept { return numberTooLarge_; }

private:
    // Finished values whose container is still open, in document order. keys_ holds the matching
    // keys of the open objects in the same way.
    std::vector<JSONValue> values_;
    std::vector<std::string> keys_;
    std::string text_;
    std::string number_;
    bool numberTooLarge_ = false;
};

} // namespace

JSONValue JSONValue::parse(std::string_view text) {
    boost::json::parse_options options;
    // Uses the same constant as the writer, so reading and writing share one nesting limit.
    options.max_depth = kJSONMaxDepth;
    boost::json::basic_parser<TreeBuilder> parser(options);
    boost::system::error_code ec;
    // The false argument says that no more input follows, so a document that breaks off early is
    // an error. write_some returns the number of bytes it used and does not treat leftover text as
    // an error, hence the separate check below.
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    if (ec) {
        std::string reason;
        if (ec == boost::json::error::too_deep) {
            reason = "it is nested deeper than 512 levels";
        } else if (parser.handler().numberTooLarge()) {
            reason = "a number is too large for a double";
        } else {
            reason = ec.message();
        }
        throw JSONError::malformed(reason + " (at byte " + std::to_string(used) + ")");
    }
    // For the text {}x the parser stops after the closing brace with 2 bytes used out of 3, and
    // the message points at byte 2.
    if (used != text.size()) {
        throw JSONError::malformed("unexpected text after the value (at byte " + std::to_string(used) + ")");
    }
    return parser.handler().take();
}

} // namespace veltrane
