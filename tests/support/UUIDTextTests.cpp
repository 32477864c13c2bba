// Random identifiers: version 4 and the RFC 4122 variant on each, one at a time or many from one read
// of the secure source, and no two alike; their text reads back.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VeltraneCore/support/UUIDText.h"

namespace veltrane {
namespace {

TEST(UUIDText, RandomIdentifiersAreVersionFourAndDistinct) {
    std::vector<boost::uuids::uuid> ids = randomUUIDs(500);
    ASSERT_EQ(ids.size(), 500u);
    ids.push_back(randomUUID());
    std::set<std::string> texts;
    for (const auto& id : ids) {
        EXPECT_EQ(id.data[6] >> 4, 4);
        EXPECT_EQ(id.data[8] & 0xc0, 0x80);
        const std::string text = uuidText(id);
        EXPECT_EQ(parseUUIDText(text), id);
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), ids.size());
    EXPECT_TRUE(randomUUIDs(0).empty());
}

} // namespace
} // namespace veltrane
