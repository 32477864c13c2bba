// The L4 stream's messages on the wire: the bytes of a request, defaults of an empty update, open diff
// types and unknown fields kept through a round trip, and the size bound before decoding.

#include <gtest/gtest.h>

#include <string>

#include "VeltraneCore/l4/ProviderL4BoundedDeserializer.h"
#include "VeltraneCore/l4/ProviderL4Client.h"
#include "l4_stream.pb.h"
#include "tests/l4/L4StreamTestMessages.h"

namespace veltrane {
namespace {

std::string bytesOf(std::initializer_list<unsigned char> list) {
    return std::string(list.begin(), list.end());
}

// Every input here is far shorter than 1024 bytes, so a refusal can only come from broken bytes.
// Its exception leaves this function and fails the calling test.
L4BookUpdatesUpdate decoded(const std::string& bytes) {
    L4BookUpdatesUpdate message;
    ProviderL4BoundedDeserializer(1024).deserialize(bytes, message);
    return message;
}

TEST(ProviderL4Schema, OneCoinRequestIsTagLengthAndLetters) {
    L4BookUpdatesRequest request;
    request.add_coins("ETH");
    // 0x0A is field 1 of wire type 2, (1 << 3) | 2 = 10, followed by the length 3.
    EXPECT_EQ(request.SerializeAsString(), bytesOf({0x0A, 0x03, 'E', 'T', 'H'}));
}

TEST(ProviderL4Schema, EmptyBytesDecodeToDefaults) {
    const L4BookUpdatesUpdate message = decoded("");
    EXPECT_EQ(message.time(), 0u);
    EXPECT_EQ(message.height(), 0u);
    EXPECT_EQ(message.diffs_size(), 0);
    EXPECT_FALSE(message.snapshot());
}

TEST(ProviderL4Schema, FieldNumbersAndWireTypes) {
    // time 1, height 2, one diff (3) of type new (1) with coin "X" (2), oid 5 (3), and snapshot (4).
    const std::string bytes = bytesOf({0x08, 0x07, 0x10, 0x09, 0x1A, 0x07, 0x08, 0x01, 0x12, 0x01, 'X', 0x18, 0x05,
                                       0x20, 0x01});
    // The diff's length 0x07 counts the seven bytes from 0x08 to 0x05 and leaves 0x20 0x01 to the
    // outer message. Adding or removing a byte inside the diff means changing that length too, or
    // the boundary moves.
    const L4BookUpdatesUpdate message = decoded(bytes);
    EXPECT_EQ(message.time(), 7u);
    EXPECT_EQ(message.height(), 9u);
    ASSERT_EQ(message.diffs_size(), 1);
    EXPECT_EQ(message.diffs(0).diff_type(), L4_ORDER_DIFF_TYPE_NEW);
    EXPECT_EQ(message.diffs(0).coin(), "X");
    EXPECT_EQ(message.diffs(0).oid(), 5u);
    EXPECT_TRUE(message.snapshot());
    // The bytes can be compared because the input has its fields in number order and its varints
    // at their shortest, which is how the runtime writes them.
    EXPECT_EQ(message.SerializeAsString(), bytes);
}

TEST(ProviderL4Schema, UnrecognisedDiffTypeKeepsItsNumber) {
    // One diff whose field 1 holds 7.
    const std::string bytes = bytesOf({0x1A, 0x02, 0x08, 0x07});
    const L4BookUpdatesUpdate message = decoded(bytes);
    ASSERT_EQ(message.diffs_size(), 1);
    // The enum is open: a number without a name stays in the field itself rather than among the
    // unknown fields, so a reader sees 7 and has to check it.
    EXPECT_EQ(static_cast<int>(message.diffs(0).diff_type()), 7);
    EXPECT_FALSE(L4OrderDiffType_IsValid(message.diffs(0).diff_type()));
    EXPECT_EQ(message.SerializeAsString(), bytes);
}

TEST(ProviderL4Schema, UnspecifiedDiffTypeIsNotWritten) {
    L4OrderDiff diff;
    diff.set_diff_type(L4_ORDER_DIFF_TYPE_UNSPECIFIED);
    diff.set_coin("X");
    // Zero is the default and leaves no trace in the bytes: they start at 0x12, the coin. Reading
    // them back gives the type that an absent field gives.
    EXPECT_EQ(diff.SerializeAsString(), bytesOf({0x12, 0x01, 'X'}));
    L4OrderDiff back;
    ASSERT_TRUE(back.ParseFromString(diff.SerializeAsString()));
    EXPECT_EQ(back.diff_type(), L4_ORDER_DIFF_TYPE_UNSPECIFIED);
}

TEST(ProviderL4Schema, UnknownFieldSurvivesRoundTripAndCountsForEquality) {
    // height 1, then a field 9 (varint 5) the schema does not name.
    const std::string withUnknown = bytesOf({0x10, 0x01, 0x48, 0x05});
    const L4BookUpdatesUpdate message = decoded(withUnknown);
    EXPECT_EQ(message.height(), 1u);
    // Unknown fields are written after the known ones, so the bytes match only because field 9
    // stands last in the input.
    EXPECT_EQ(message.SerializeAsString(), withUnknown);
    // Equal known fields, different unknown ones: not the same message.
    EXPECT_NE(decoded(bytesOf({0x10, 0x01})).SerializeAsString(), message.SerializeAsString());
}

TEST(ProviderL4Schema, NamesOfTheCallAndMessages) {
    EXPECT_EQ(L4BookUpdatesRequest::descriptor()->full_name(), "veltrane.L4BookUpdatesRequest");
    EXPECT_EQ(L4BookUpdatesUpdate::descriptor()->full_name(), "veltrane.L4BookUpdatesUpdate");
    EXPECT_EQ(L4OrderDiff::descriptor()->full_name(), "veltrane.L4OrderDiff");
    EXPECT_EQ(L4OrderDiffType_Name(L4_ORDER_DIFF_TYPE_REMOVE), "L4_ORDER_DIFF_TYPE_REMOVE");
    const auto* service = L4BookUpdatesRequest::descriptor()->file()->FindServiceByName("OrderBookStreaming");
    ASSERT_NE(service, nullptr);
    const auto* method = service->FindMethodByName("StreamL4BookUpdates");
    ASSERT_NE(method, nullptr);
    EXPECT_TRUE(method->server_streaming());
    EXPECT_FALSE(method->client_streaming());
    EXPECT_EQ("/" + service->full_name() + "/" + method->name(), ProviderL4Client::kMethodPath);
}

TEST(ProviderL4BoundedDeserializer, RefusesAMessageAboveItsLimitAndBrokenBytes) {
    const L4BookUpdatesUpdate block = l4test::blockOf(1, 2, false, {{}});
    const std::string bytes = block.SerializeAsString();
    L4BookUpdatesUpdate out;
    // The limit is inclusive: a message of exactly that many bytes is decoded, while a limit one
    // byte lower refuses it below as resourceExhausted.
    ProviderL4BoundedDeserializer(bytes.size()).deserialize(bytes, out);
    EXPECT_EQ(out.SerializeAsString(), bytes);
    try {
        ProviderL4BoundedDeserializer(bytes.size() - 1).deserialize(bytes, out);
        ADD_FAILURE() << "a message one byte over the limit was decoded";
    } catch (const ProviderL4StreamError& error) {
        EXPECT_EQ(error.errorCase(), ProviderL4StreamError::Case::resourceExhausted);
    }
    try {
        // A length-delimited field 3 that claims more bytes than there are.
        ProviderL4BoundedDeserializer(1024).deserialize(bytesOf({0x1A, 0x10, 0x08}), out);
        ADD_FAILURE() << "broken bytes were decoded";
    } catch (const ProviderL4StreamError& error) {
        // The length 0x10 claims 16 bytes and one follows. The input is well under 1024 bytes, so
        // this refusal comes from parsing and carries another case than the size limit does.
        EXPECT_EQ(error.errorCase(), ProviderL4StreamError::Case::transportFailure);
    }
}

} // namespace
} // namespace veltrane
