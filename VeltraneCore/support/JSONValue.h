#pragma once

#include "VeltraneCore/support/Error.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace veltrane {

class JSONValue;

// Deepest nesting of arrays and objects that JSON text may have to be read, and that a tree may have
// to be written. Deeper input is refused rather than risking the stack.
inline constexpr std::size_t kJSONMaxDepth = 512;

// Failures of reading, writing and decoding JSON. The descriptions never quote the input text, which
// may carry secrets.
class JSONError final : public Error {
public:
    enum class Case {
        malformed,     // the JSON text cannot be read
        unwritable,    // the tree cannot be written as JSON
        keyNotFound,   // a record's required member is missing
        typeMismatch,  // a member has the wrong JSON type
        dataCorrupted, // a member has the right type but a value the record does not accept
    };

    static JSONError malformed(std::string reason);
    static JSONError unwritable(std::string reason);
    static JSONError keyNotFound(std::string_view key);
    // `expected` names what was wanted, e.g. "a string"; the found value's case is named after it.
    static JSONError typeMismatch(std::string_view expected, const JSONValue& found);
    // A type mismatch of a whole record's shape rather than of one member, described by the text given.
    static JSONError typeMismatch(std::string description);
    static JSONError dataCorrupted(std::string reason);

    Case errorCase() const noexcept { return case_; }

private:
    JSONError(Case c, std::string description) : Error(std::move(description)), case_(c) {}
    Case case_;
};

struct JSONWriteOptions {
    // Writes "/" as "\/", as some peers and signed documents expect.
    bool escapeSlashes = false;
    // For people to read: one member or element per line, indented by two spaces a level, "key" : value.
    bool prettyPrinted = false;
    // Object members in the byte order of their keys rather than as stored.
    bool sortedKeys = false;
};

// Appends the text as a JSON string literal, the one escaping of the system: quotes around it;
// '"', '\\', backspace, form feed, line feed, carriage return and tab as two-character escapes;
// other control characters as "\u00xx" (lower-case hex); "/" as "\/" when asked; every other
// character as its UTF-8 bytes. Returns false, appending nothing, when the text is not well-formed UTF-8.
bool appendJSONString(std::string& out, std::string_view text, bool escapeSlashes = false);

// The generic JSON tree in which venue replies and messages arrive and request bodies are built.
//
// A value is immutable once built. Arrays, objects and long texts live in nodes shared between copies
// (copying a tree is a reference count and never allocates), which is safe because nothing ever
// changes a shared node; short texts live inside the value. `Array` and `Object` are the forms in
// which new arrays and objects are handed over for building.
//
// An object's stored members are `Member`s: the key is a view into memory the object's node holds
// (with the rest of a tree read from text), so it lives as long as the object does, as do the
// views `string()` gives. Copy a key out (`std::string(member.first)`) to keep it longer.
//
// Objects keep no member order of their own: members are held sorted by key (UTF-8 byte order) with
// unique keys, so writing always lists members sorted by key. Keys are held in Unicode Normalization
// Form C, so two keys that are canonically equivalent texts are the same key. When a text or a
// built object has the same key twice, the last member wins.
//
// Typed records are read and written through two conventions:
//   struct Foo { static Foo fromJSON(const JSONValue&); JSONValue toJSON() const; };
// and, for types that cannot have members (enumerations), free functions beside the type:
//   Foo fromJSON(const JSONValue&, std::type_identity<Foo>);  JSONValue toJSON(Foo);
// `decode<Foo>()` calls whichever exists. `fromJSON` throws JSONError (keyNotFound, typeMismatch,
// dataCorrupted) and leaves the tree as it was.
class JSONValue {
public:
    // The cases, in their fixed order.
    enum class Kind : std::uint8_t { object, array, string, integer, number, bool_, null };

    using Array = std::vector<JSONValue>;
    // A stored member: the key viewed in the object's own memory, and the value.
    using Member = std::pair<std::string_view, JSONValue>;
    // A member handed over for building, owning its key.
    using BuildMember = std::pair<std::string, JSONValue>;
    using Object = std::vector<BuildMember>;

    JSONValue() noexcept { payload_.integer = 0; }
    JSONValue(std::nullptr_t) noexcept : JSONValue() {}
    // A template so that pointers do not quietly become booleans.
    template <std::same_as<bool> B>
    JSONValue(B value) noexcept : kind_(Kind::bool_) {
        payload_.integer = 0;
        payload_.boolean = value;
    }
    // Integers up to the signed 64-bit maximum are `integer`; larger unsigned values become `number`,
    // as they do when read from text.
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    JSONValue(I value) noexcept {
        if constexpr (std::is_unsigned_v<I> && sizeof(I) >= sizeof(std::int64_t)) {
            if (value > static_cast<std::uint64_t>(INT64_MAX)) {
                kind_ = Kind::number;
                payload_.number = static_cast<double>(value);
                return;
            }
        }
        kind_ = Kind::integer;
        payload_.integer = static_cast<std::int64_t>(value);
    }
    template <std::floating_point F>
    JSONValue(F value) noexcept : kind_(Kind::number) {
        payload_.number = static_cast<double>(value);
    }
    JSONValue(std::string_view text);
    JSONValue(const std::string& text) : JSONValue(std::string_view(text)) {}
    JSONValue(const char* text) : JSONValue(std::string_view(text)) {}
    JSONValue(Array elements);
    // Keys are normalised and sorted; for a repeated key the last member wins.
    JSONValue(Object members);

    JSONValue(const JSONValue& other) noexcept
        : kind_(other.kind_), shared_(other.shared_), smallSize_(other.smallSize_), head_(other.head_),
          payload_(other.payload_) {
        if (shared_) retain();
    }
    JSONValue(JSONValue&& other) noexcept
        : kind_(other.kind_), shared_(other.shared_), smallSize_(other.smallSize_), head_(other.head_),
          payload_(other.payload_) {
        other.kind_ = Kind::null;
        other.shared_ = false;
    }
    JSONValue& operator=(const JSONValue& other) noexcept {
        if (this != &other) {
            JSONValue copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    JSONValue& operator=(JSONValue&& other) noexcept {
        if (this != &other) {
            // `other` may live inside the tree this value holds: take it before releasing.
            JSONValue taken(std::move(other));
            if (shared_) release();
            kind_ = taken.kind_;
            shared_ = taken.shared_;
            smallSize_ = taken.smallSize_;
            head_ = taken.head_;
            payload_ = taken.payload_;
            taken.kind_ = Kind::null;
            taken.shared_ = false;
        }
        return *this;
    }
    // Releases nested arrays and objects without recursion, so a tree of any depth can be dropped.
    ~JSONValue() {
        if (shared_) release();
    }

    Kind kind() const noexcept { return kind_; }
    bool isNull() const noexcept { return kind_ == Kind::null; }

    // The member of that key in an object; null for every other case and for a missing key. Never
    // fails. On a temporary the member is returned by value so that it cannot dangle.
    const JSONValue& operator[](std::string_view key) const&;
    JSONValue operator[](std::string_view key) &&;

    // The text of a string; absent for every other case. The view lives as long as this value.
    std::optional<std::string_view> string() const& noexcept;
    std::optional<std::string_view> string() const&& = delete;
    // The payload of a bool; absent for every other case (no conversion of numbers or texts).
    std::optional<bool> bool_() const noexcept;
    // The elements of an array; empty for every other case.
    std::span<const JSONValue> array() const& noexcept;
    std::span<const JSONValue> array() const&& = delete;
    // The members of an object, sorted by key; empty for every other case. The keys' views live as
    // long as this value.
    std::span<const Member> object() const& noexcept;
    std::span<const Member> object() const&& = delete;
    // number: the payload; integer: the nearest double; string: the whole text read as a C-locale
    // floating-point literal (see parseDouble); absent otherwise.
    std::optional<double> double_() const noexcept;
    // integer: the payload; number: when whole and within the signed 64-bit range; string: a strict
    // decimal integer (see parseInt64); absent otherwise.
    std::optional<std::int64_t> int64() const noexcept;

    template <class T>
    T decode() const {
        if constexpr (requires(const JSONValue& v) {
                          { T::fromJSON(v) } -> std::convertible_to<T>;
                      }) {
            return T::fromJSON(*this);
        } else {
            return fromJSON(*this, std::type_identity<T>{});
        }
    }

    // Reads one JSON value from the whole text (surrounding whitespace allowed). Integers that fit
    // the signed 64-bit range are `integer`, every other number is `number`; strings are never read
    // as numbers. Throws JSONError::malformed for bad text, for a number too large for a double and
    // for nesting deeper than kJSONMaxDepth.
    static JSONValue parse(std::string_view text);

    // Compact JSON: no whitespace, object members sorted by key, non-ASCII text as UTF-8. Throws
    // JSONError::unwritable for a non-finite number, for text that is not valid UTF-8 and for
    // nesting deeper than kJSONMaxDepth.
    std::string write(const JSONWriteOptions& options = {}) const;

    // Structural equality: strings under Unicode canonical equivalence; numbers under IEEE rules;
    // an integer equals a number that is whole, in range and converts exactly. Any depth.
    friend bool operator==(const JSONValue& a, const JSONValue& b);

private:
    friend struct JSONValueAccess;
    struct StringNode;
    struct ArrayNode;
    struct ObjectNode;

    // Texts up to this many bytes live inside the value (in `head_` and on through the payload's
    // bytes); longer ones in a shared node. A value is two words, so that the arrays and members of
    // a large tree stay small.
    static constexpr std::size_t kSmallOffset = 3;
    static constexpr std::size_t kSmallCapacity = 16 - kSmallOffset;

    void retain() const noexcept;
    void release() noexcept;
    std::string_view text() const noexcept;
    // The bytes a short text occupies: `head_` and then the payload, read as the value's bytes.
    char* smallBytes() noexcept { return reinterpret_cast<char*>(this) + kSmallOffset; }
    const char* smallBytes() const noexcept { return reinterpret_cast<const char*>(this) + kSmallOffset; }

    // Every payload is plain bits, so a value moves by copying them. Arrays, objects and long
    // texts are shared, immutable nodes with a reference count; `shared_` says a node is held.
    union Payload {
        std::int64_t integer;
        double number;
        bool boolean;
        char tail[8];
        StringNode* string;
        ArrayNode* array;
        ObjectNode* object;
    };
    struct Head {
        char bytes[8 - kSmallOffset];
    };

    Kind kind_ = Kind::null;
    bool shared_ = false;
    std::uint8_t smallSize_ = 0;
    Head head_{};
    Payload payload_;
};

// A decimal integer over the whole text: an optional single "+" or "-", then one or more ASCII
// digits, nothing else; absent when the value leaves the signed 64-bit range.
std::optional<std::int64_t> parseInt64(std::string_view text) noexcept;

// A floating-point literal over the whole text with the C locale's syntax, whatever the process
// locale: an optional sign, then a decimal significand with "." and an optional e/E exponent, or a
// hexadecimal one ("0x" prefix, optional p/P exponent), or inf, infinity or nan in any letter case.
// No surrounding whitespace. Values beyond the double range give infinity, tiny values zero.
std::optional<double> parseDouble(std::string_view text) noexcept;

} // namespace veltrane
