#include "VeltraneCore/l4/ProviderL4WireDecoder.h"
#include "VeltraneCore/l4/ShortTextCompare.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include <google/protobuf/stubs/logging.h>

#include "VeltraneCore/l4/ProviderL4StreamError.h"
#include "VeltraneCore/l4/ProviderL4WireMapping.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/Unicode.h"

namespace veltrane {

// Named, as the build may compile this file in one unit with its neighbours.
namespace l4wire {

constexpr std::uint64_t kLargestTime = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// How many messages and groups may nest inside the message: the protobuf runtime's default.
constexpr int kNestingLimit = 100;

enum WireType : std::uint32_t { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2, kGroupStart = 3, kGroupEnd = 4, kFixed32 = 5 };

// The tags of the fields read, as (field number << 3) | wire type.
constexpr std::uint32_t kTimeTag = (1 << 3) | kVarint;
constexpr std::uint32_t kHeightTag = (2 << 3) | kVarint;
constexpr std::uint32_t kDiffTag = (3 << 3) | kLengthDelimited;
constexpr std::uint32_t kSnapshotTag = (4 << 3) | kVarint;
constexpr std::uint32_t kDiffTypeTag = (1 << 3) | kVarint;
constexpr std::uint32_t kCoinTag = (2 << 3) | kLengthDelimited;
constexpr std::uint32_t kOidTag = (3 << 3) | kVarint;
constexpr std::uint32_t kUserTag = (4 << 3) | kLengthDelimited;
constexpr std::uint32_t kSideTag = (5 << 3) | kLengthDelimited;
constexpr std::uint32_t kPriceTag = (6 << 3) | kLengthDelimited;
constexpr std::uint32_t kSizeTag = (7 << 3) | kLengthDelimited;


[[noreturn]] void refuse() {
    throw ProviderL4StreamError::transportFailure();
}

// A cursor over the bytes of one message or of a message inside it; `end` is where it ends.
struct Cursor {
    const unsigned char* at;
    const unsigned char* end;

    bool done() const noexcept { return at == end; }

    // At most ten bytes; bits above 64 are dropped, as the runtime drops them.
    [[gnu::always_inline]] std::uint64_t varint() {
        if (at != end && *at < 0x80) {
            return *at++;
        }
        return longVarint();
    }

    [[gnu::noinline]] std::uint64_t longVarint() {
        std::uint64_t value = 0;
        for (int i = 0; i < 10; ++i) {
            if (at == end) {
                refuse();
            }
            const std::uint64_t byte = *at++;
            value |= (byte & 0x7F) << (7 * i);
            if (byte < 0x80) {
                return value;
            }
        }
        refuse();
    }

    // At most five bytes, kept to 32 bits.
    std::uint32_t tag() {
        if (at != end && *at < 0x80) {
            return *at++;
        }
        std::uint64_t value = 0;
        for (int i = 0; i < 5; ++i) {
            if (at == end) {
                refuse();
            }
            const std::uint64_t byte = *at++;
            value |= (byte & 0x7F) << (7 * i);
            if (byte < 0x80) {
                return static_cast<std::uint32_t>(value);
            }
        }
        refuse();
    }

    // A length of at most five bytes that fits what is left. A diff and each of its texts are shorter
    // than 128 bytes: one byte, read inline.
    [[gnu::always_inline]] std::size_t length() {
        if (at != end && *at < 0x80 && *at <= static_cast<std::size_t>(end - at - 1)) {
            return *at++;
        }
        return longLength();
    }

    [[gnu::noinline]] std::size_t longLength() {
        std::uint64_t value = 0;
        for (int i = 0;; ++i) {
            if (i == 5 || at == end) {
                refuse();
            }
            const std::uint64_t byte = *at++;
            value |= (byte & 0x7F) << (7 * i);
            if (byte < 0x80) {
                break;
            }
        }
        if (value > static_cast<std::uint64_t>(end - at)) {
            refuse();
        }
        return static_cast<std::size_t>(value);
    }

    void skip(std::size_t bytes) {
        if (bytes > static_cast<std::size_t>(end - at)) {
            refuse();
        }
        at += bytes;
    }

    [[gnu::always_inline]] std::string_view text() {
        const std::size_t size = length();
        const std::string_view value(reinterpret_cast<const char*>(at), size);
        at += size;
        return value;
    }

    // A text field of the schema: the runtime refuses a message whose such field is not UTF-8.
    // The feed's texts are short and plain ASCII, which is looked at here first. A refusal is logged
    // as the runtime logs it (through protobuf's log, so the same bounded sink prints it), naming only
    // the field.
    [[gnu::always_inline]] std::string_view utf8Text(const char* field) {
        const std::string_view value = text();
        // Eight bytes at a time: the owner's 42 characters are most of a diff's text.
        std::uint64_t all = 0;
        std::size_t i = 0;
        for (; i + 8 <= value.size(); i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, value.data() + i, sizeof word);
            all |= word;
        }
        for (; i < value.size(); ++i) {
            all |= static_cast<unsigned char>(value[i]);
        }
        if ((all & 0x8080808080808080ULL) != 0 && !isValidUTF8(value)) {
            refuseText(field);
        }
        return value;
    }

    [[noreturn, gnu::noinline]] static void refuseText(const char* field) {
        GOOGLE_LOG(ERROR) << "String field '" << field
                          << "' contains invalid UTF-8 data when parsing a protocol buffer.";
        refuse();
    }

    // Skips the value of a field the decoder does not read (a field unknown to the schema or sent with
    // another wire type). `depth` is how many more levels of nesting are allowed here.
    void skipField(std::uint32_t tag, int depth) {
        if ((tag >> 3) == 0) {
            refuse();
        }
        switch (tag & 7) {
        case kVarint: varint(); return;
        case kFixed64: skip(8); return;
        case kLengthDelimited: skip(length()); return;
        case kFixed32: skip(4); return;
        case kGroupStart: {
            if (depth <= 0) {
                refuse();
            }
            for (;;) {
                if (done()) {
                    refuse();
                }
                const std::uint32_t inner = this->tag();
                if ((inner & 7) == kGroupEnd) {
                    // Only the end of this very group closes it.
                    if (inner != tag + 1) {
                        refuse();
                    }
                    return;
                }
                if (inner == 0) {
                    refuse();
                }
                skipField(inner, depth - 1);
            }
        }
        default: refuse();
        }
    }

    // Steps over the next tag when it is `expected` (a tag of one byte), else stays.
    bool next(std::uint32_t expected) noexcept {
        if (at != end && *at == expected) {
            ++at;
            return true;
        }
        return false;
    }

    // A tag that ends the message it is read in (zero or an end of group) ends it badly here: the
    // decoder reads whole messages only.
    std::uint32_t fieldTag() {
        const std::uint32_t value = tag();
        if (value == 0 || (value & 7) == kGroupEnd) {
            refuse();
        }
        return value;
    }
};

// The fields of one diff. The provider writes each field once, in the schema's order, each tag, length
// and the type in one byte: that form is read in a straight line, with one byte compared per tag.
// Anything else (a field left out, repeated, unknown or out of order, a longer tag or length, a fault in
// the bytes, a text that is not plain ASCII) is read again from the diff's start by the general way,
// where the last occurrence of a field wins and each text is checked in turn: the straight line never
// refuses, so every refusal, and the log line of a text that is not UTF-8, comes from the general way,
// at the place where the bytes first go wrong.
//
// Its members start unset: the straight line stores each of them, and the general way sets them all
// first. (Cleared on making, the diff's place would be cleared as a whole once per diff, a wide store
// its fields' own stores then wait behind.)
struct DiffFields {
    std::int32_t type;
    std::uint64_t oid;
    std::string_view coin;
    std::string_view user;
    std::string_view side;
    std::string_view price;
    std::string_view size;

    void typeOf(Cursor& fields) { type = static_cast<std::int32_t>(static_cast<std::uint32_t>(fields.varint())); }

    // A text of the straight line: its length in one byte, within the diff.
    [[gnu::always_inline]] static bool shortText(Cursor& fields, std::string_view& value) noexcept {
        if (fields.at == fields.end || *fields.at >= 0x80 ||
            *fields.at > static_cast<std::size_t>(fields.end - fields.at - 1)) {
            return false;
        }
        const std::size_t size = *fields.at++;
        value = std::string_view(reinterpret_cast<const char*>(fields.at), size);
        fields.at += size;
        return true;
    }

    // No byte of [from, to) has its high bit set, eight bytes at a time; the last eight (or four) bytes
    // are read as one word that may overlap the ones before, instead of byte by byte: a diff's texts
    // end at any length.
    [[gnu::always_inline]] static bool plainBytes(const unsigned char* from, const unsigned char* to) noexcept {
        const std::ptrdiff_t count = to - from;
        std::uint64_t all = 0;
        if (count >= 8) {
            for (; to - from > 8; from += 8) {
                std::uint64_t word = 0;
                std::memcpy(&word, from, sizeof word);
                all |= word;
            }
            std::uint64_t last = 0;
            std::memcpy(&last, to - 8, sizeof last);
            all |= last;
        } else if (count >= 4) {
            std::uint32_t first = 0;
            std::uint32_t last = 0;
            std::memcpy(&first, from, sizeof first);
            std::memcpy(&last, to - 4, sizeof last);
            all = first | last;
        } else {
            for (; from != to; ++from) {
                all |= *from;
            }
        }
        return (all & 0x8080808080808080ULL) == 0;
    }

    [[gnu::always_inline]] bool readInOrder(Cursor fields) noexcept {
        const unsigned char* const start = fields.at;
        if (!fields.next(kDiffTypeTag) || fields.done() || *fields.at >= 0x80) return false;
        type = *fields.at++;
        if (!fields.next(kCoinTag) || !shortText(fields, coin)) return false;
        if (!fields.next(kOidTag)) return false;
        // The id, at most ten bytes (bits above 64 dropped, as the runtime drops them). The bytes of the
        // id are the only ones of the diff that may have their high bit set.
        const unsigned char* const idStart = fields.at;
        std::uint64_t id = 0;
        for (int i = 0;; ++i) {
            if (i == 10 || fields.done()) return false;
            const std::uint64_t byte = *fields.at++;
            id |= (byte & 0x7F) << (7 * i);
            if (byte < 0x80) break;
        }
        oid = id;
        const unsigned char* const idEnd = fields.at;
        if (!fields.next(kUserTag) || !shortText(fields, user)) return false;
        if (!fields.next(kSideTag) || !shortText(fields, side)) return false;
        if (!fields.next(kPriceTag) || !shortText(fields, price)) return false;
        if (!fields.next(kSizeTag) || !shortText(fields, size)) return false;
        // Every text plain ASCII (so UTF-8): checked over the diff's bytes around the id at once, the
        // tags, lengths and type in them being below 0x80 here.
        return fields.done() && plainBytes(start, idStart) && plainBytes(idEnd, fields.end);
    }

    [[gnu::noinline]] void readAnyOrder(Cursor fields) {
        type = 0;
        oid = 0;
        coin = user = side = price = size = std::string_view();
        while (!fields.done()) {
            const std::uint32_t fieldTag = fields.fieldTag();
            switch (fieldTag) {
            case kDiffTypeTag: typeOf(fields); break;
            case kCoinTag: coin = fields.utf8Text("veltrane.L4OrderDiff.coin"); break;
            case kOidTag: oid = fields.varint(); break;
            case kUserTag: user = fields.utf8Text("veltrane.L4OrderDiff.user"); break;
            case kSideTag: side = fields.utf8Text("veltrane.L4OrderDiff.side"); break;
            case kPriceTag: price = fields.utf8Text("veltrane.L4OrderDiff.px"); break;
            case kSizeTag: size = fields.utf8Text("veltrane.L4OrderDiff.sz"); break;
            // The diff is one level in: a group inside it may nest one level less deep.
            default: fields.skipField(fieldTag, kNestingLimit - 1); break;
            }
        }
    }
};

} // namespace l4wire

using namespace l4wire;

L4BookUpdate ProviderL4WireDecoder::decode(std::string_view bytes, std::string_view coin, std::int64_t maximumChanges) {
    // A refused message may have left the room of a big one.
    if (diffs_.capacity() > kLargestKeptDiffs) {
        diffs_ = std::vector<Diff>();
    }
    diffs_.clear();
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    Cursor message{begin, begin + bytes.size()};
    std::uint64_t time = 0;
    std::uint64_t height = 0;
    bool snapshot = false;
    // Diffs beyond the limit are read (the message must still be whole) but not kept: the count refuses them.
    std::uint64_t diffCount = 0;
    const auto kept = static_cast<std::uint64_t>(std::max<std::int64_t>(maximumChanges, 0));
    while (!message.done()) {
        const std::uint32_t tag = message.fieldTag();
        switch (tag) {
        case kTimeTag: time = message.varint(); break;
        case kHeightTag: height = message.varint(); break;
        case kSnapshotTag: snapshot = message.varint() != 0; break;
        case kDiffTag: {
            const std::size_t size = message.length();
            const Cursor fields{message.at, message.at + size};
            message.at += size;
            DiffFields read;
            if (!read.readInOrder(fields)) {
                read.readAnyOrder(fields);
            }
            // Kept from locals, every member stored once: a place cleared first and then written would
            // be read back through stores the processor cannot forward.
            if (++diffCount <= kept) {
                diffs_.push_back(Diff{read.type, read.oid, read.coin, read.user, read.side, read.price, read.size});
            }
            break;
        }
        default: message.skipField(tag, kNestingLimit); break;
        }
    }

    if (time > kLargestTime || diffCount > kept) {
        throw L4BookError::invalidPayload();
    }
    std::vector<L4OrderChange> changes;
    changes.reserve(diffs_.size());
    // A diff of the requested coin needs no check of its coin beyond the comparison when that coin is
    // itself valid (an invalid one is refused at the end, after the diffs' own failures).
    const bool coinIsValid = isValidL4Coin(coin);
    using Field = ProviderL4DecodingFailure::Field;
    // One set of fields for every diff, each member assigned in turn: an aggregate made afresh per diff
    // is cleared as a whole first, a store the fields' own stores then wait behind.
    L4ChangeFields fields;
    for (const Diff& diff : diffs_) {
        const auto failure = [&](Field field, std::string_view text) {
            return ProviderL4DecodingFailure(field, ProviderL4DecodingFailure::classify(text), height, time, snapshot,
                                             diff.type, diff.coin == coin);
        };
        const std::optional<L4OrderIdentity::Side> side = parseL4Side(diff.side);
        if (!side) {
            throw failure(Field::side, diff.side);
        }
        if (diff.oid == 0) {
            throw failure(Field::oid, "0");
        }
        const bool sameCoin = sameShortText(diff.coin, coin);
        fields.oid = diff.oid;
        fields.user = diff.user;
        fields.coin = diff.coin;
        fields.side = *side;
        fields.price = diff.price;
        fields.size = diff.size;
        fields.coinIsValid = sameCoin && coinIsValid;
        switch (diff.type) {
        case 1: fields.kind = L4OrderChange::Kind::new_; break;
        case 2: fields.kind = L4OrderChange::Kind::update; break;
        default:
            // The identity is looked at before the type, as the mapping of a protobuf message does.
            fields.kind = L4OrderChange::Kind::remove;
            break;
        }
        // Each change is built where it stays; a change of another coin is checked the same way and
        // dropped. Which field was refused is worked out only when one was, so a good diff is read once.
        try {
            if (diff.type < 1 || diff.type > 3) {
                (void)L4OrderChange(fields);
                throw L4BookError::invalidPayload();
            }
            if (sameCoin) {
                changes.emplace_back(fields);
            } else {
                (void)L4OrderChange(fields);
            }
        } catch (const L4BookError& error) {
            if (error.errorCase() != L4BookError::Case::invalidOrder) {
                throw;
            }
            // The identity's fields first, as the identity checks them; then the size.
            try {
                (void)L4OrderIdentity(diff.oid, diff.user, diff.coin, *side, diff.price);
            } catch (const L4BookError&) {
                if (!Address::isValid(diff.user)) {
                    throw failure(Field::user, diff.user);
                }
                if (!isValidL4Coin(diff.coin)) {
                    throw failure(Field::coin, diff.coin);
                }
                throw failure(Field::price, diff.price);
            }
            throw failure(Field::size, diff.size);
        }
    }
    if (diffs_.capacity() > kLargestKeptDiffs) {
        diffs_ = std::vector<Diff>();
    } else {
        diffs_.clear();
    }
    // Checks the requested coin (only now, so that a faulty diff is reported first); every change kept
    // is of that coin already.
    return L4BookUpdate(L4BookUpdate::OfItsCoin{}, std::string(coin), height, static_cast<std::int64_t>(time),
                        snapshot, std::move(changes));
}

} // namespace veltrane
