// The shared list's log of single-element changes: a reader holding an earlier revision is told exactly
// the steps that lead to the current list, across several copies on write, and is told nothing it could
// misread once the list was changed some other way or the reader fell further behind than the log.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/SharedList.h"

namespace veltrane {
namespace {

using List = SharedList<std::string>;

// The earlier list's elements with the steps done on them.
std::optional<std::vector<std::string>> replayed(const List& earlier, const List& later) {
    const auto steps = later.stepsSince(earlier);
    if (!steps) return std::nullopt;
    std::vector<std::string> items = *earlier;
    for (const auto& step : *steps) {
        const auto at = items.begin() + static_cast<std::ptrdiff_t>(step.index);
        switch (step.kind) {
        case List::Step::Kind::assign: *at = *step.value; break;
        case List::Step::Kind::insert: items.insert(at, *step.value); break;
        case List::Step::Kind::erase: items.erase(at); break;
        }
    }
    return items;
}

TEST(SharedListSteps, EveryEarlierRevisionReplaysToTheCurrentListAndIsLeftUnchanged) {
    List list;
    std::vector<List> seen{list};
    std::vector<std::vector<std::string>> contents{{}};
    unsigned seed = 3;
    const auto random = [&](std::size_t bound) {
        seed = seed * 1'103'515'245U + 12'345U;
        return bound == 0 ? 0 : (seed >> 8) % bound;
    };
    for (int i = 0; i < 40; ++i) {
        const std::size_t kind = list.size() < 2 ? 1 : random(3);
        const std::string value = "v" + std::to_string(i);
        if (kind == 0) list.assign(random(list.size()), value);
        if (kind == 1) list.insert(random(list.size() + 1), value);
        if (kind == 2) list.erase(random(list.size()));
        // Some revisions are held by a reader (the next step copies), the others changed in place.
        if (random(2) == 0) {
            seen.push_back(list);
            contents.push_back(*list);
        }
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(*seen[i], contents[i]) << i;
        EXPECT_EQ(replayed(seen[i], list), *list) << i;
    }
    EXPECT_EQ(list.stepsSince(list)->size(), 0U);
}

TEST(SharedListSteps, NoStepsAfterAChangeOfAnyKindOrFromAnUnrelatedOrTooOldList) {
    const List start(std::vector<std::string>{"a", "b", "c"});
    struct Case {
        const char* name;
        void (*change)(List&);
    };
    const Case cases[] = {
        {"edit", [](List& l) { l.edit().push_back("d"); }},
        {"replace", [](List& l) { l.replace({"x"}); }},
        {"longer than the log", [](List& l) {
             for (std::size_t i = 0; i <= List::kLoggedSteps; ++i) l.assign(0, std::to_string(i));
         }},
    };
    for (const Case& c : cases) {
        List list = start;
        list.assign(1, "B");
        c.change(list);
        EXPECT_FALSE(list.stepsSince(start).has_value()) << c.name;
        EXPECT_EQ(*start, (std::vector<std::string>{"a", "b", "c"})) << c.name;
    }
    // The same contents made apart are another list: no steps lead from one to the other.
    const List twin(std::vector<std::string>{"a", "b", "c"});
    List list = start;
    list.assign(0, "A");
    EXPECT_FALSE(list.stepsSince(twin).has_value());
    EXPECT_EQ(replayed(start, list), (std::vector<std::string>{"A", "b", "c"}));
    // Within the log's length a reader still follows.
    List behind = start;
    for (std::size_t i = 0; i < List::kLoggedSteps; ++i) behind.assign(2, std::to_string(i));
    EXPECT_EQ(replayed(start, behind), (std::vector<std::string>{"a", "b", std::to_string(List::kLoggedSteps - 1)}));
}

} // namespace
} // namespace veltrane
