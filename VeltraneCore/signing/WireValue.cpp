/*
 * Encodes a tree of values as MessagePack bytes or as compact JSON text. The factories set a kind
 * and fill the one store that belongs to it: maps, arrays and texts have their own member, while
 * integers and booleans share bits_. The kind alone says how to read a value back, so getters,
 * equality and both encoders go by it. The encoders walk the tree recursively, append to one
 * buffer and write map entries in the order the map holds them, so that order is part of the
 * output.
 */
#include "VeltraneCore/signing/WireValue.h"

#include "VeltraneCore/support/JSONValue.h"

#include <charconv>

namespace veltrane {

namespace {

// Writes the low n bytes of the value, highest first: 0x1234 with n = 2 uses the shifts 8 and 0
// and gives 12 34.
void appendBigEndian(Bytes& out, std::uint64_t value, int n) {
    for (int i = 0; i < n; ++i) {
        const int shift = 8 * (n - 1 - i);
        // Shifting a 64-bit value by 64 or more is undefined in C++, so with n above 8 the extra
        // leading bytes are written as zero.
        out.push_back(shift >= 64 ? 0 : static_cast<std::uint8_t>(value >> shift));
    }
}

// Picks the shortest MessagePack form that holds the value, so one number has one encoding: 127 is
// the single byte 7f, 200 is cc c8 and 300 is cd 01 2c.
void appendUnsigned(Bytes& out, std::uint64_t v) {
    if (v <= 0x7f) {
        out.push_back(static_cast<std::uint8_t>(v));
    } else if (v <= 0xff) {
        out.push_back(0xcc);
        appendBigEndian(out, v, 1);
    } else if (v <= 0xffff) {
        out.push_back(0xcd);
        appendBigEndian(out, v, 2);
    } else if (v <= 0xffffffffULL) {
        out.push_back(0xce);
        appendBigEndian(out, v, 4);
    } else {
        out.push_back(0xcf);
        appendBigEndian(out, v, 8);
    }
}

void appendSigned(Bytes& out, std::int64_t v) {
    // Non-negative numbers share the unsigned forms, so int_(5) and uint(5) give the same byte
    // although they do not compare equal.
    if (v >= 0) {
        appendUnsigned(out, static_cast<std::uint64_t>(v));
        return;
    }
    const auto bits = static_cast<std::uint64_t>(v); // two's complement pattern
    // The low byte is already the one-byte negative form: -1 gives ff and -32 gives e0. Below that
    // a type byte comes first, and -200 becomes d1 ff 38.
    if (v >= -32) {
        out.push_back(static_cast<std::uint8_t>(bits));
    } else if (v >= -128) {
        out.push_back(0xd0);
        appendBigEndian(out, bits, 1);
    } else if (v >= -32768) {
        out.push_back(0xd1);
        appendBigEndian(out, bits, 2);
    } else if (v >= -2147483648LL) {
        out.push_back(0xd2);
        appendBigEndian(out, bits, 4);
    } else {
        out.push_back(0xd3);
        appendBigEndian(out, bits, 8);
    }
}

// Header of a map, array or string: the fix form, then the 8/16/32-bit families. Counts never exceed
// 2^32 - 1 (the largest a 32-bit header can carry); larger values cannot be built in memory here.
void appendHeader(Bytes& out, std::size_t n, std::uint8_t fixBase, std::size_t fixMax, int first8,
                  std::uint8_t code16, std::uint8_t code32) {
    // The count sits in the low bits of the type byte, so fixMax keeps it from running into the
    // type: a map of 3 entries is 83, a string of 31 bytes is bf.
    if (n <= fixMax) {
        out.push_back(static_cast<std::uint8_t>(fixBase + n));
    } else if (first8 >= 0 && n <= 0xff) {
        out.push_back(static_cast<std::uint8_t>(first8));
        appendBigEndian(out, n, 1);
    } else if (n <= 0xffff) {
        out.push_back(code16);
        appendBigEndian(out, n, 2);
    } else {
        out.push_back(code32);
        appendBigEndian(out, n, 4);
    }
}

void appendString(Bytes& out, std::string_view s) {
    // The length counts bytes, not characters, as the format asks.
    appendHeader(out, s.size(), 0xa0, 31, 0xd9, 0xda, 0xdb);
    out.insert(out.end(), s.begin(), s.end());
}

// Slashes are escaped as the venue's signed documents expect.
void appendEscapedText(std::string& out, std::string_view s) {
    // A text that cannot be written ends the whole encoding with an exception, so jsonData gives
    // back no half-finished document.
    if (!appendJSONString(out, s, true)) {
        throw WireEncodingError();
    }
}

template <typename Integer>
void appendDecimal(std::string& out, Integer v) {
    // Enough for the longest 64-bit numbers, which take 20 characters with the sign. to_chars adds
    // no closing zero, so the end comes from its result.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, result.ptr);
}

} // namespace

WireValue WireValue::map(Map entries) {
    WireValue v(Kind::map);
    v.map_ = std::move(entries);
    return v;
}
WireValue WireValue::map(std::initializer_list<Entry> entries) { return map(Map(entries)); }
WireValue WireValue::array(Array elements) {
    WireValue v(Kind::array);
    v.array_ = std::move(elements);
    return v;
}
WireValue WireValue::string(std::string text) {
    WireValue v(Kind::string);
    v.text_ = std::move(text);
    return v;
}
WireValue WireValue::uint(std::uint64_t value) {
    WireValue v(Kind::uint);
    v.bits_ = value;
    return v;
}
WireValue WireValue::int_(std::int64_t value) {
    WireValue v(Kind::int_);
    // Keeps the bit pattern: -1 is stored as 2^64 - 1 and becomes -1 again when cast back.
    v.bits_ = static_cast<std::uint64_t>(value);
    return v;
}
WireValue WireValue::bool_(bool value) {
    WireValue v(Kind::bool_);
    v.bits_ = value ? 1 : 0;
    return v;
}

// The getters do not convert between kinds: for uint(5) intValue is empty, though the number would
// fit.
std::optional<std::uint64_t> WireValue::uintValue() const {
    return kind_ == Kind::uint ? std::optional<std::uint64_t>(bits_) : std::nullopt;
}
std::optional<std::int64_t> WireValue::intValue() const {
    return kind_ == Kind::int_ ? std::optional<std::int64_t>(static_cast<std::int64_t>(bits_)) : std::nullopt;
}
std::optional<bool> WireValue::boolValue() const {
    return kind_ == Kind::bool_ ? std::optional<bool>(bits_ != 0) : std::nullopt;
}

bool WireValue::operator==(const WireValue& other) const {
    if (kind_ != other.kind_) return false;
    switch (kind_) {
    case Kind::map: return map_ == other.map_;
    case Kind::array: return array_ == other.array_;
    case Kind::string: return text_ == other.text_;
    case Kind::null: return true;
    // Integers and booleans both live in bits_; the kinds are known to be equal by now, so
    // comparing the bits is enough.
    default: return bits_ == other.bits_;
    }
}

Bytes WireValue::bigEndian(std::uint64_t value, int n) {
    Bytes out;
    // A count of zero or less gives no bytes. The test also keeps a negative n from turning into a
    // huge size in reserve.
    if (n > 0) {
        out.reserve(static_cast<std::size_t>(n));
        appendBigEndian(out, value, n);
    }
    return out;
}

Bytes WireValue::messagePack() const {
    Bytes out;
    out.reserve(64);
    appendMessagePack(out);
    return out;
}

void WireValue::appendMessagePack(Bytes& out) const {
    switch (kind()) {
    case Kind::map: {
        const Map& entries = map_;
        appendHeader(out, entries.size(), 0x80, 15, -1, 0xde, 0xdf);
        for (const Entry& entry : entries) {
            // Key and value alternate without separators; a reader finds its place only through
            // the entry count in the header.
            appendString(out, entry.key);
            entry.value.appendMessagePack(out);
        }
        break;
    }
    case Kind::array: {
        const Array& elements = array_;
        appendHeader(out, elements.size(), 0x90, 15, -1, 0xdc, 0xdd);
        for (const WireValue& element : elements) {
            element.appendMessagePack(out);
        }
        break;
    }
    case Kind::string: appendString(out, text_); break;
    case Kind::uint: appendUnsigned(out, bits_); break;
    // The cast back brings the sign into view again, so that a negative number takes the signed
    // forms.
    case Kind::int_: appendSigned(out, static_cast<std::int64_t>(bits_)); break;
    case Kind::bool_: out.push_back((bits_ != 0) ? 0xc3 : 0xc2); break;
    case Kind::null: out.push_back(0xc0); break;
    }
}

std::string WireValue::jsonData() const {
    std::string out;
    out.reserve(128);
    appendJSON(out);
    return out;
}

void WireValue::appendJSON(std::string& out) const {
    switch (kind()) {
    case Kind::map: {
        out += '{';
        // The comma goes before each entry but the first, so an empty map gives {} and no comma is
        // left at the end.
        bool first = true;
        for (const Entry& entry : map_) {
            if (!first) out += ',';
            first = false;
            appendEscapedText(out, entry.key);
            out += ':';
            entry.value.appendJSON(out);
        }
        out += '}';
        break;
    }
    case Kind::array: {
        out += '[';
        bool first = true;
        for (const WireValue& element : array_) {
            if (!first) out += ',';
            first = false;
            element.appendJSON(out);
        }
        out += ']';
        break;
    }
    case Kind::string: appendEscapedText(out, text_); break;
    case Kind::uint: appendDecimal(out, bits_); break;
    // Without the cast a stored -1 would be printed as 18446744073709551615.
    case Kind::int_: appendDecimal(out, static_cast<std::int64_t>(bits_)); break;
    case Kind::bool_: out += (bits_ != 0) ? "true" : "false"; break;
    case Kind::null: out += "null"; break;
    }
}

} // namespace veltrane
