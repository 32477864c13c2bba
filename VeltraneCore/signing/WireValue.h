#pragma once

#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/Error.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <optional>
#include <vector>

namespace veltrane {

// Raised by WireValue::jsonData() when a key or text is not valid UTF-8 and so cannot be written as
// JSON. The builders of venue actions never produce such a text.
class WireEncodingError final : public Error {
public:
    WireEncodingError() : Error("The action contains text that cannot be written as JSON") {}
};

// An ordered value tree of a venue action. The same tree is written as MessagePack (the bytes that are
// hashed and signed) and as compact JSON (the "action" member of the request body), so map entries keep
// their insertion order in both: a different order is a different signature.
class WireValue {
public:
    struct Entry;
    using Map = std::vector<Entry>;
    using Array = std::vector<WireValue>;

    enum class Kind { map, array, string, uint, int_, bool_, null };

    WireValue() = default;

    static WireValue map(Map entries);
    static WireValue map(std::initializer_list<Entry> entries);
    static WireValue array(Array elements);
    static WireValue string(std::string text);
    static WireValue uint(std::uint64_t value);
    static WireValue int_(std::int64_t value);
    static WireValue bool_(bool value);
    static WireValue null();

    Kind kind() const { return kind_; }

    // Payload views: null when the value is of another kind.
    const Map* mapEntries() const { return kind_ == Kind::map ? &map_ : nullptr; }
    const Array* arrayElements() const { return kind_ == Kind::array ? &array_ : nullptr; }
    const std::string* stringValue() const { return kind_ == Kind::string ? &text_ : nullptr; }
    std::optional<std::uint64_t> uintValue() const;
    std::optional<std::int64_t> intValue() const;
    std::optional<bool> boolValue() const;

    // The smallest MessagePack form of every value; a non-negative `int` is written like the `uint` of
    // the same value. Never fails.
    Bytes messagePack() const;
    void appendMessagePack(Bytes& out) const;

    // Compact JSON text (UTF-8), map entries in insertion order, "/" written as "\/". Throws
    // WireEncodingError for a text that is not valid UTF-8, writing nothing.
    std::string jsonData() const;

    // The lowest `n` bytes of `value`, most significant first; a byte whose shift is 64 or more is 0.
    static Bytes bigEndian(std::uint64_t value, int n);

    bool operator==(const WireValue& other) const;

private:
    explicit WireValue(Kind kind);
    void appendJSON(std::string& out) const;

    // A tagged record rather than a variant: only the member of the current kind is used.
    Kind kind_ = Kind::null;
    std::uint64_t bits_ = 0; // uint, int (two's complement) or bool
    std::string text_;
    Map map_;
    Array array_;
};

struct WireValue::Entry {
    std::string key;
    WireValue value;
    bool operator==(const Entry&) const = default;
};

// Defined once Entry is complete: building a WireValue builds its Map, and Clang instantiates the
// vector's members at their first use rather than at the end of the file.
inline WireValue::WireValue(Kind kind) : kind_(kind) {}
inline WireValue WireValue::null() { return WireValue(); }

} // namespace veltrane
