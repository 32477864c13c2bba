/*
 * Turns a typed-data JSON document into the 32-byte digest a wallet signs. digest hashes the
 * domain and then the message through hashStruct, which puts the hash of the type text from
 * encodeType in front of one 32-byte word per member. encodeValue makes those words and recurses,
 * into encodeArray for arrays and back into hashStruct for nested structs. No state is kept
 * between calls: the "types" object is handed down the whole recursion and must outlive it, since
 * member names and types are held as views. A mismatch between types and values found here ends in
 * invalid(), so callers see one error text.
 */
#include "VeltraneCore/signing/TypedDataDigest.h"

#include "VeltraneCore/signing/Keccak256.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/Bytes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

namespace veltrane::TypedDataDigest {

namespace {

using Word = EthereumSigning::Word;

// Being noreturn lets encodeValue end on this call without returning a value.
[[noreturn]] void invalid() { throw WalletError::invalid("Invalid typed data"); }

Word keccak(std::span<const std::uint8_t> bytes) { return Keccak256::hash(bytes); }

Word keccakText(std::string_view text) {
    return Keccak256::hash(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The members of a struct type: its list in "types", or none when the name is not a struct type.
const JSONValue* structMembers(const JSONValue& types, std::string_view type) {
    // The first entry with the name wins. A name that is present with something other than a list
    // throws, so it is not mistaken for an atomic type.
    for (const auto& [name, members] : types.object()) {
        if (name == type) {
            if (members.kind() != JSONValue::Kind::array) invalid();
            return &members;
        }
    }
    return nullptr;
}

// Both views come from the JSON of "types", so a Member must not outlive that document.
struct Member {
    std::string_view name;
    std::string_view type;
};

// Keeps the order of the list, which fixes both the type text and the order in which hashStruct
// encodes the values.
std::vector<Member> membersOf(const JSONValue& members) {
    std::vector<Member> out;
    for (const auto& member : members.array()) {
        const auto name = member["name"].string();
        const auto type = member["type"].string();
        if (!name || !type || type->empty()) invalid();
        out.push_back({*name, *type});
    }
    return out;
}

// "Name[2][]" -> "Name".
std::string_view baseType(std::string_view type) {
    const auto bracket = type.find('[');
    return bracket == std::string_view::npos ? type : type.substr(0, bracket);
}

// Gathers the names of the struct types reachable from a type, itself included. Array brackets are
// stripped first, so "Person[]" leads to "Person"; atomic types have no member list and add
// nothing.
void collectDependencies(const JSONValue& types, std::string_view type, std::set<std::string, std::less<>>& found) {
    const auto base = baseType(type);
    if (found.contains(base)) return;
    const JSONValue* members = structMembers(types, base);
    if (!members) return;
    // Entered before the recursion: the set is also the record of visited types, so a struct that
    // refers to itself, directly or through others, stops at the contains check above.
    found.emplace(base);
    for (const auto& member : membersOf(*members)) collectDependencies(types, member.type, found);
}

// A Mail struct with a Person called from and a string called contents gives "Mail(Person
// from,string contents)". Array members keep their brackets, and there is no space after a comma.
std::string typeText(const JSONValue& types, std::string_view type) {
    const JSONValue* members = structMembers(types, type);
    if (!members) invalid();
    std::string out(type);
    out += '(';
    bool first = true;
    for (const auto& member : membersOf(*members)) {
        if (!first) out += ',';
        first = false;
        out.append(member.type).append(" ").append(member.name);
    }
    out += ')';
    return out;
}

// --- integers -------------------------------------------------------------------------------------

// value = value * factor + add on a 256-bit big-endian number; false on overflow.
bool multiplyAdd(Word& value, unsigned factor, unsigned add) {
    // The carry starts as the number to add and moves from the last byte to the first. With 255,
    // factor 10 and add 7, the result 2557 leaves 253 in byte 31 and carries 9 into byte 30. A
    // carry left after byte 0 means the value passed 256 bits.
    unsigned carry = add;
    for (int i = 31; i >= 0; --i) {
        const unsigned next = value[static_cast<std::size_t>(i)] * factor + carry;
        value[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(next & 0xff);
        carry = next >> 8;
    }
    return carry == 0;
}

// Sign and magnitude are apart, so "-0" is negative with a zero magnitude; encodeValue tests both
// before treating a value as below zero.
struct Integer {
    bool negative = false;
    Word magnitude{};
};

// Reads the three accepted forms without regard to the width of the target type, which encodeValue
// checks afterwards. An empty result means the value is not an integer or needs more than 256
// bits.
std::optional<Integer> parseInteger(const JSONValue& value) {
    Integer out;
    if (value.kind() == JSONValue::Kind::integer) {
        const std::int64_t v = *value.int64();
        out.negative = v < 0;
        // Negating in unsigned arithmetic also covers the smallest int64, whose magnitude 2^63 has
        // no signed counterpart.
        const std::uint64_t m = v < 0 ? (~static_cast<std::uint64_t>(v) + 1) : static_cast<std::uint64_t>(v);
        out.magnitude = EthereumSigning::word(m);
        return out;
    }
    if (value.kind() == JSONValue::Kind::number) {
        const double d = *value.double_();
        // Only what a double holds exactly.
        if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9007199254740992.0) return std::nullopt;
        // The checks above make the cast below exact: 1000.0 passes, 1.5 is refused, and the
        // largest magnitude let through is 2^53.
        out.negative = d < 0;
        out.magnitude = EthereumSigning::word(static_cast<std::uint64_t>(std::fabs(d)));
        return out;
    }
    auto text = value.string();
    if (!text || text->empty()) return std::nullopt;
    std::string_view t = *text;
    if (t.front() == '-') {
        out.negative = true;
        t.remove_prefix(1);
    }
    // The sign is already off, so "-0x10" reads as minus 16. A bare "0x" is too short for this
    // branch and fails in the decimal loop at the x.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        t.remove_prefix(2);
        for (char c : t) {
            int digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else return std::nullopt;
            // Factor 16 moves the number up by one hex digit. Leading zeros cost nothing; a 65th
            // significant digit overflows and refuses the text.
            if (!multiplyAdd(out.magnitude, 16, static_cast<unsigned>(digit))) return std::nullopt;
        }
        return out;
    }
    // A lone "-" gets here with nothing left.
    if (t.empty()) return std::nullopt;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        if (!multiplyAdd(out.magnitude, 10, static_cast<unsigned>(c - '0'))) return std::nullopt;
    }
    return out;
}

bool isZero(const Word& w) {
    return std::all_of(w.begin(), w.end(), [](std::uint8_t b) { return b == 0; });
}

// True when `value` < 2^bits.
bool fitsBits(const Word& value, unsigned bits) {
    // Looks for a set bit at position bits or above, where bit 0 is the lowest bit of byte 31. For
    // 8 bits, the value 256 has bit 8 set, found in byte 30, and fails; for 256 bits there is
    // nothing to look at.
    for (unsigned bit = bits; bit < 256; ++bit) {
        const std::size_t byte = 31 - bit / 8;
        if (value[byte] & (1u << (bit % 8))) return false;
    }
    return true;
}

// Two's complement of a magnitude.
Word negate(const Word& magnitude) {
    Word out{};
    // Inverts the bytes and adds one from the low end, so 1 becomes thirty-two 0xff bytes. The
    // sign thus fills the whole word whatever the width of the intN type.
    unsigned carry = 1;
    for (int i = 31; i >= 0; --i) {
        const unsigned next = static_cast<std::uint8_t>(~magnitude[static_cast<std::size_t>(i)]) + carry;
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(next & 0xff);
        carry = next >> 8;
    }
    return out;
}

// The N of "uintN" / "intN" / "bytesN" after the given prefix: 0 when the type is not of that form.
unsigned sizeSuffix(std::string_view type, std::string_view prefix, unsigned defaultSize, unsigned step, unsigned max) {
    // Zero makes the callers' if fall through to the next type. With prefix "uint", step 8 and
    // maximum 256, "uint" gives 256 and "uint16" gives 16, while "uint7", "uint08" and "uint264"
    // give 0.
    if (!type.starts_with(prefix)) return 0;
    const auto digits = type.substr(prefix.size());
    if (digits.empty()) return defaultSize;
    if (digits.size() > 3 || digits[0] == '0') return 0;
    unsigned n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    return (n == 0 || n > max || n % step != 0) ? 0 : n;
}

// The "0x" is required and cut off here, so bytesFromHex sees the digits alone.
Bytes hexBytes(const JSONValue& value) {
    const auto text = value.string();
    if (!text || text->size() < 2 || (*text)[0] != '0' || ((*text)[1] != 'x' && (*text)[1] != 'X')) invalid();
    auto bytes = bytesFromHex(text->substr(2));
    if (!bytes) invalid();
    return std::move(*bytes);
}

// Declared ahead because encodeArray and encodeValue call each other.
Word encodeValue(const JSONValue& types, std::string_view type, const JSONValue& value);

// An array's word is the hash of its elements' words joined in order, so inner arrays, structs and
// strings are already hashed when they are joined.
Word encodeArray(const JSONValue& types, std::string_view type, const JSONValue& value) {
    // "T[n]" or "T[]": the element type is everything before the last bracket pair.
    const auto open = type.rfind('[');
    // The caller has checked that the type ends in a closing bracket and has an opening one, so
    // the length cannot wrap below zero. For "uint8[2][]" the dimension is empty and the element
    // type is "uint8[2]".
    const auto dimension = type.substr(open + 1, type.size() - open - 2);
    const auto element = type.substr(0, open);
    if (value.kind() != JSONValue::Kind::array) invalid();
    const auto items = value.array();
    if (!dimension.empty()) {
        std::size_t n = 0;
        // Six digits at most keep the sum below far from overflow.
        if (dimension.size() > 6) invalid();
        for (char c : dimension) {
            if (c < '0' || c > '9') invalid();
            n = n * 10 + static_cast<std::size_t>(c - '0');
        }
        if (n != items.size()) invalid();
    }
    std::vector<std::uint8_t> joined;
    joined.reserve(items.size() * 32);
    for (const auto& item : items) {
        const Word w = encodeValue(types, element, item);
        joined.insert(joined.end(), w.begin(), w.end());
    }
    return keccak(joined);
}

// The order of the tests matters: the array suffix goes first, because "Person[]" is not a name in
// "types", and struct names go before the built-in types.
Word encodeValue(const JSONValue& types, std::string_view type, const JSONValue& value) {
    if (type.ends_with(']')) {
        if (type.rfind('[') == std::string_view::npos) invalid();
        return encodeArray(types, type, value);
    }
    if (structMembers(types, type)) return hashStruct(types, type, value);
    if (type == "string") {
        const auto text = value.string();
        if (!text) invalid();
        return keccakText(*text);
    }
    if (type == "bytes") return keccak(hexBytes(value));
    if (type == "bool") {
        const auto flag = value.bool_();
        if (!flag) invalid();
        return EthereumSigning::word(*flag ? 1 : 0);
    }
    if (type == "address") {
        const auto text = value.string();
        if (!text || !EthereumSigning::isAddressText(*text)) invalid();
        return EthereumSigning::addressWord(*text);
    }
    if (const unsigned bits = sizeSuffix(type, "uint", 256, 8, 256)) {
        const auto integer = parseInteger(value);
        // Minus zero counts as zero; other negative values are refused for unsigned types.
        if (!integer || (integer->negative && !isZero(integer->magnitude)) || !fitsBits(integer->magnitude, bits)) invalid();
        return integer->magnitude;
    }
    if (const unsigned bits = sizeSuffix(type, "int", 256, 8, 256)) {
        const auto integer = parseInteger(value);
        if (!integer) invalid();
        if (integer->negative && !isZero(integer->magnitude)) {
            // -2^(bits-1) is the smallest: magnitude - 1 must fit bits - 1.
            Word less = integer->magnitude;  // magnitude - 1
            // Subtracts one with borrow: a zero byte wraps to 0xff and the loop moves on, the
            // first other byte ends it. For int8, -128 leaves 127, which fits 7 bits, while -129
            // leaves 128, which does not.
            for (int i = 31; i >= 0; --i) {
                auto& b = less[static_cast<std::size_t>(i)];
                if (b-- != 0) break;
            }
            if (!fitsBits(less, bits - 1)) invalid();
            return negate(integer->magnitude);
        }
        if (!fitsBits(integer->magnitude, bits - 1)) invalid();
        return integer->magnitude;
    }
    // The default of 0 keeps plain "bytes" out, which was hashed above. The bytes sit at the start
    // of the word with zeros after them, so bytes2 0xabcd gives ab, cd and thirty zero bytes,
    // whereas integers sit at the end.
    if (const unsigned size = sizeSuffix(type, "bytes", 0, 1, 32)) {
        const Bytes bytes = hexBytes(value);
        if (bytes.size() != size) invalid();
        Word w{};
        std::memcpy(w.data(), bytes.data(), bytes.size());
        return w;
    }
    invalid();
}

// The domain type wallets assume when the document leaves it out.
JSONValue derivedDomainType(const JSONValue& domain) {
    // The outer loop runs over this table, so the domain's own member order has no effect: a
    // domain listing chainId before name still gives name, then chainId. Domain members outside
    // the table are left out of the type.
    static constexpr std::pair<const char*, const char*> standard[] = {
        {"name", "string"}, {"version", "string"}, {"chainId", "uint256"}, {"verifyingContract", "address"},
        {"salt", "bytes32"}};
    JSONValue::Array members;
    for (const auto& [name, type] : standard) {
        for (const auto& member : domain.object()) {
            if (member.first == name) {
                members.push_back(JSONValue(JSONValue::Object{{"name", JSONValue(name)}, {"type", JSONValue(type)}}));
                break;
            }
        }
    }
    return JSONValue(std::move(members));
}

} // namespace

std::string encodeType(const JSONValue& types, std::string_view type) {
    std::set<std::string, std::less<>> dependencies;
    collectDependencies(types, type, dependencies);
    // The name must be a struct type exactly as given. "Mail[]" collects "Mail" but not itself, so
    // it is refused here, as an unknown name is.
    if (!dependencies.contains(type)) invalid();
    // The type itself comes first in the text; taken out of the set, it is not repeated among the
    // others, which the set yields sorted by name.
    dependencies.erase(dependencies.find(type));
    std::string out = typeText(types, type);
    for (const auto& dependency : dependencies) out += typeText(types, dependency);
    return out;
}

Word hashStruct(const JSONValue& types, std::string_view type, const JSONValue& value) {
    const JSONValue* members = structMembers(types, type);
    if (!members || value.kind() != JSONValue::Kind::object) invalid();
    std::vector<std::uint8_t> data;
    const Word typeHash = keccakText(encodeType(types, type));
    data.insert(data.end(), typeHash.begin(), typeHash.end());
    // The type's list drives the loop, not the value: members are encoded in declared order, a
    // missing one is refused, and extra ones in the value do not enter the hash.
    for (const auto& member : membersOf(*members)) {
        const JSONValue* field = nullptr;
        for (const auto& [name, v] : value.object()) {
            if (name == member.name) {
                field = &v;
                break;
            }
        }
        if (!field) invalid();
        const Word w = encodeValue(types, member.type, *field);
        data.insert(data.end(), w.begin(), w.end());
    }
    return keccak(data);
}

Word digest(const JSONValue& document) {
    if (document.kind() != JSONValue::Kind::object) invalid();
    const JSONValue& types = document["types"];
    const JSONValue& domain = document["domain"];
    const auto primaryType = document["primaryType"].string();
    if (types.kind() != JSONValue::Kind::object || domain.kind() != JSONValue::Kind::object || !primaryType) invalid();
    Word domainHash;
    if (structMembers(types, "EIP712Domain")) {
        domainHash = hashStruct(types, "EIP712Domain", domain);
    } else {
        // The derived domain type goes into a copy, so the caller's document is unchanged and the
        // message below is hashed with its own types. The temporary JSONValue lives until
        // hashStruct returns, which covers the views taken from it.
        JSONValue::Object withDomain(types.object().begin(), types.object().end());
        withDomain.emplace_back("EIP712Domain", derivedDomainType(domain));
        domainHash = hashStruct(JSONValue(std::move(withDomain)), "EIP712Domain", domain);
    }
    // The domain is hashed separately, so it cannot also be the message.
    if (*primaryType == "EIP712Domain") invalid();
    const Word messageHash = hashStruct(types, *primaryType, document["message"]);
    return EthereumSigning::typedDataDigest(domainHash, messageHash);
}

} // namespace veltrane::TypedDataDigest
