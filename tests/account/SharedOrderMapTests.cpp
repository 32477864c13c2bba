// The order-id map against a plain std::map: every sequence of changes leaves the same entries, a map
// made afresh from those entries has the same shape (compares equal and shows no difference), a copy a
// reader holds keeps what it held, and the differences between two copies are those of the plain maps.

#include "VeltraneCore/account/SharedOrderMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace veltrane {
namespace {

using Map = SharedOrderMap<std::string>;
using Plain = std::map<std::int64_t, std::string>;

std::vector<std::pair<std::int64_t, std::string>> entries(const Map& map) {
    std::vector<std::pair<std::int64_t, std::string>> all;
    for (const auto& [key, value] : map) all.emplace_back(key, value);
    std::sort(all.begin(), all.end());
    return all;
}

std::vector<std::pair<std::int64_t, std::string>> entries(const Plain& plain) { return {plain.begin(), plain.end()}; }

Map fromScratch(const Plain& plain) {
    Map map;
    // Reversed, so that the ids come in another order than the changes brought them.
    for (auto it = plain.rbegin(); it != plain.rend(); ++it) map.insert_or_assign(it->first, it->second);
    return map;
}

// (id, before, after) of every id whose entry differs; "-" for none.
using Difference = std::tuple<std::int64_t, std::string, std::string>;

std::vector<Difference> differences(const Map& earlier, const Map& later) {
    std::vector<Difference> found;
    later.forEachDifference(earlier, [&](std::int64_t key, const std::string* before, const std::string* after) {
        found.emplace_back(key, before ? *before : "-", after ? *after : "-");
    });
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<Difference> differences(const Plain& earlier, const Plain& later) {
    std::vector<Difference> found;
    for (const auto& [key, value] : earlier) {
        const auto now = later.find(key);
        if (now == later.end()) {
            found.emplace_back(key, value, "-");
        } else if (now->second != value) {
            found.emplace_back(key, value, now->second);
        }
    }
    for (const auto& [key, value] : later) {
        if (!earlier.contains(key)) found.emplace_back(key, "-", value);
    }
    std::sort(found.begin(), found.end());
    return found;
}

void expectSame(const Map& map, const Plain& plain, const std::string& where) {
    ASSERT_EQ(entries(map), entries(plain)) << where;
    EXPECT_EQ(map.size(), plain.size()) << where;
    EXPECT_EQ(map.empty(), plain.empty()) << where;
    for (const auto& [key, value] : plain) {
        ASSERT_TRUE(map.contains(key)) << where << " " << key;
        EXPECT_EQ(map.at(key), value) << where << " " << key;
        EXPECT_EQ(map.find(key)->first, key) << where;
    }
    // A made-afresh map of the same entries has the same nodes' shape: equal, no differences.
    const Map rebuilt = fromScratch(plain);
    EXPECT_TRUE(map == rebuilt) << where;
    EXPECT_TRUE(differences(rebuilt, map).empty()) << where;
}

struct Step {
    enum Kind { set, erase, clear } kind;
    std::int64_t key = 0;
    std::string value;
};

// Ids that share their first slots (and the first ids of a venue's counter), erased down to one and
// none so that every branch on the way has to give way again.
TEST(SharedOrderMap, EverySequenceOfChangesEndsAsTheMapMadeAfreshFromItsEntries) {
    std::vector<Step> many;
    for (std::int64_t i = 0; i < 3'000; ++i) many.push_back({Step::set, i * 7'919 + 1, "v" + std::to_string(i)});
    for (std::int64_t i = 0; i < 3'000; i += 2) many.push_back({Step::erase, i * 7'919 + 1, ""});
    for (std::int64_t i = 1; i < 3'000; i += 4) many.push_back({Step::set, i * 7'919 + 1, "w"});
    for (std::int64_t i = 1; i < 3'000; i += 2) many.push_back({Step::erase, i * 7'919 + 1, ""});

    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"add, update, remove one", {{Step::set, 5, "a"}, {Step::set, 5, "b"}, {Step::erase, 5, ""}}},
        {"update to the same value", {{Step::set, 5, "a"}, {Step::set, 6, "b"}, {Step::set, 5, "a"}}},
        {"remove what is not there", {{Step::set, 5, "a"}, {Step::erase, 6, ""}, {Step::erase, 5, ""}, {Step::erase, 5, ""}}},
        {"negative and extreme ids",
         {{Step::set, -1, "n"}, {Step::set, 0, "z"}, {Step::set, INT64_MAX, "max"}, {Step::set, INT64_MIN, "min"},
          {Step::erase, 0, ""}, {Step::set, -1, "m"}}},
        {"replace the whole map", {{Step::set, 1, "a"}, {Step::set, 2, "b"}, {Step::clear, 0, ""}, {Step::set, 3, "c"}}},
        {"thousands, thinned out, changed, emptied", many},
    };
    for (const Case& c : cases) {
        Map map;
        Plain plain;
        // A reader that holds the map from half way through to the end.
        Map midway;
        Plain midwayPlain;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            if (i == c.steps.size() / 2) {
                midway = map;
                midwayPlain = plain;
            }
            // Every step of the short cases is looked at whole, the long case's now and then.
            const bool look = c.steps.size() < 100 || i % 400 == 0 || i + 1 == c.steps.size();
            // A reader holds the map as it was before the change.
            const Map held = map;
            const Plain heldPlain = look ? plain : Plain();
            switch (step.kind) {
            case Step::set:
                map.insert_or_assign(step.key, step.value);
                plain.insert_or_assign(step.key, step.value);
                break;
            case Step::erase: EXPECT_EQ(map.erase(step.key), plain.erase(step.key)) << c.name << " " << i; break;
            case Step::clear:
                map.clear();
                plain.clear();
                break;
            }
            if (!look) continue;
            const std::string where = std::string(c.name) + " step " + std::to_string(i);
            ASSERT_EQ(entries(held), entries(heldPlain)) << where << ": the reader's copy changed";
            EXPECT_EQ(differences(held, map), differences(heldPlain, plain)) << where;
            EXPECT_EQ(held == map, heldPlain == plain) << where;
            expectSame(map, plain, where);
        }
        EXPECT_EQ(entries(midway), entries(midwayPlain)) << c.name << ": the reader's copy changed";
        EXPECT_EQ(differences(midway, map), differences(midwayPlain, plain)) << c.name;
    }
}

TEST(SharedOrderMap, AnUnchangedEntryStaysSharedAndTheEraseIfPredicateSeesEveryEntry) {
    Map map;
    for (std::int64_t i = 0; i < 100; ++i) map.insert_or_assign(i, std::to_string(i));
    const Map held = map;
    map.insert_or_assign(40, "40");  // the same value: nothing is made again
    EXPECT_TRUE(map.sharesStorageWith(held));
    map.erase(1'000);
    EXPECT_TRUE(map.sharesStorageWith(held));
    map.insert_or_assign(40, "forty");
    EXPECT_FALSE(map.sharesStorageWith(held));
    EXPECT_FALSE(map == held);

    std::size_t seen = 0;
    EXPECT_EQ(map.eraseIf([&](const auto& entry) {
        ++seen;
        return entry.first % 3 == 0;
    }),
              34U);
    EXPECT_EQ(seen, 100U);
    EXPECT_EQ(map.size(), 66U);
    EXPECT_FALSE(map.contains(39));
    EXPECT_EQ(map.at(40), "forty");
    EXPECT_THROW((void)map.at(39), std::out_of_range);
    EXPECT_EQ(held.size(), 100U);
}

} // namespace
} // namespace veltrane
