#pragma once

// Reads one message of the provider's L4 stream straight from its protobuf wire bytes into an
// L4BookUpdate, without protobuf message objects: the block's fields are read in place and each diff's
// texts are looked at where they lie in the buffer, so a block costs no allocation beyond its changes.
//
// It accepts and refuses exactly what the protobuf runtime's parse of an L4BookUpdatesUpdate followed
// by ProviderL4WireMapping accepts and refuses: the last occurrence of a scalar or text field wins,
// each occurrence of field 3 is one more diff, a known field with another wire type and every unknown
// field (groups included, nested at most as deep as the runtime allows) is skipped, every text field
// of a diff must be UTF-8, and a tag of field 0, an unmatched end of group, wire types 6 and 7, a varint
// longer than ten bytes and a length beyond its enclosing message refuse the whole message.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "VeltraneCore/l4/L4BookModel.h"

namespace veltrane {

class ProviderL4WireDecoder {
public:
    // The bytes of one message as an update of `coin`. Throws ProviderL4StreamError transportFailure for
    // bytes that are not such a message (checked over the whole message first), then what
    // ProviderL4WireMapping::decode throws for the same message: L4BookError invalidPayload for a time
    // above the signed 64-bit range, more diffs than `maximumChanges`, an unknown diff type or an
    // invalid requested coin, ProviderL4DecodingFailure for the first unusable field of a diff.
    L4BookUpdate decode(std::string_view bytes, std::string_view coin, std::int64_t maximumChanges);

    // The most diffs whose places the decoder keeps between messages (a busy block has a few thousand);
    // after a larger block (a big snapshot) it lets that room go.
    static constexpr std::size_t kLargestKeptDiffs = 16'384;

private:
    // One diff as it lies in the message: its texts point into the message's bytes.
    struct Diff {
        std::int32_t type = 0;
        std::uint64_t oid = 0;
        std::string_view coin;
        std::string_view user;
        std::string_view side;
        std::string_view price;
        std::string_view size;
    };

    std::vector<Diff> diffs_;
};

} // namespace veltrane
