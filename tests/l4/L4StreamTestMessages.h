#pragma once

// Builders of the L4 stream's protobuf messages for tests.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <google/protobuf/unknown_field_set.h>

#include "l4_stream.pb.h"

namespace veltrane::l4test {

inline const std::string kOwner = "0x" + std::string(40, 'a');

struct DiffFields {
    int type = L4_ORDER_DIFF_TYPE_NEW;
    std::string coin = "BTC";
    std::uint64_t oid = 1;
    std::string user = kOwner;
    std::string side = "B";
    std::string px = "100.5";
    std::string sz = "2";
};

inline L4OrderDiff diffOf(const DiffFields& fields) {
    L4OrderDiff diff;
    diff.set_diff_type(static_cast<L4OrderDiffType>(fields.type));
    diff.set_coin(fields.coin);
    diff.set_oid(fields.oid);
    diff.set_user(fields.user);
    diff.set_side(fields.side);
    diff.set_px(fields.px);
    diff.set_sz(fields.sz);
    return diff;
}

inline L4BookUpdatesUpdate blockOf(std::uint64_t height, std::uint64_t time, bool snapshot,
                                   const std::vector<DiffFields>& diffs) {
    L4BookUpdatesUpdate message;
    message.set_height(height);
    message.set_time(time);
    message.set_snapshot(snapshot);
    for (const DiffFields& fields : diffs) {
        *message.add_diffs() = diffOf(fields);
    }
    return message;
}

// `message` grown to exactly `bytes` encoded bytes by an unknown length-delimited field 15 (which the
// mapping ignores). `bytes` must leave room for the field's tag and length.
inline L4BookUpdatesUpdate paddedTo(L4BookUpdatesUpdate message, std::size_t bytes) {
    const std::size_t base = message.ByteSizeLong();
    // Tag (1 byte) + length varint + padding == bytes - base; find the padding length.
    for (std::size_t lengthBytes = 1; lengthBytes <= 5; ++lengthBytes) {
        if (bytes < base + 1 + lengthBytes) break;
        const std::size_t padding = bytes - base - 1 - lengthBytes;
        std::size_t varint = 1;
        for (std::size_t v = padding; v >= 0x80; v >>= 7) ++varint;
        if (varint == lengthBytes) {
            message.GetReflection()->MutableUnknownFields(&message)->AddLengthDelimited(15, std::string(padding, 'p'));
            return message;
        }
    }
    return message;
}

} // namespace veltrane::l4test
