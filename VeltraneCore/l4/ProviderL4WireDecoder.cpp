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
    std::uint64_t varint() {
        if (at != end && *at < 0x80) {
            return *at++;
        }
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

    // A length of at most five bytes that fits what is left.
    std::size_t length() {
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

    std::string_view text() {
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
            Cursor fields{message.at, message.at + size};
            message.at += size;
            // Read in place at the end of the list, and taken off again when it is beyond the limit.
            Diff& diff = diffs_.emplace_back();
            while (!fields.done()) {
                const std::uint32_t fieldTag = fields.fieldTag();
                switch (fieldTag) {
                case kDiffTypeTag: diff.type = static_cast<std::int32_t>(static_cast<std::uint32_t>(fields.varint())); break;
                case kCoinTag: diff.coin = fields.utf8Text("veltrane.L4OrderDiff.coin"); break;
                case kOidTag: diff.oid = fields.varint(); break;
                case kUserTag: diff.user = fields.utf8Text("veltrane.L4OrderDiff.user"); break;
                case kSideTag: diff.side = fields.utf8Text("veltrane.L4OrderDiff.side"); break;
                case kPriceTag: diff.price = fields.utf8Text("veltrane.L4OrderDiff.px"); break;
                case kSizeTag: diff.size = fields.utf8Text("veltrane.L4OrderDiff.sz"); break;
                // The diff is one level in: a group inside it may nest one level less deep.
                default: fields.skipField(fieldTag, kNestingLimit - 1); break;
                }
            }
            if (++diffCount > kept) {
                diffs_.pop_back();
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
    using Field = ProviderL4DecodingFailure::Field;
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
        L4ChangeFields fields{L4OrderChange::Kind::new_, diff.oid, diff.user, diff.coin, *side, diff.price, diff.size};
        switch (diff.type) {
        case 1: fields.kind = L4OrderChange::Kind::new_; break;
        case 2: fields.kind = L4OrderChange::Kind::update; break;
        case 3: fields.kind = L4OrderChange::Kind::remove; break;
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
            if (sameShortText(diff.coin, coin)) {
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
    // Checks the requested coin (only now, so that a faulty diff is reported first).
    return L4BookUpdate(std::string(coin), height, static_cast<std::int64_t>(time), snapshot, std::move(changes));
}

} // namespace veltrane
