// The shared list's log of single-element changes: a reader holding an earlier revision is told exactly
// the steps that lead to the current list, across several copies on write, and is told nothing it could
// misread once the list was changed some other way or the reader fell further behind than the log;
// and a change of a list readers hold costs the writer the changed elements, never a copy of the rest,
// while nothing a reader holds is ever written.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VeltraneCore/support/SharedList.h"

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


// An element that counts its copies, to see what a change of a list readers hold costs.
struct Counted {
    static inline int copies = 0;
    int value = 0;
    Counted(int v = 0) : value(v) {}
    Counted(const Counted& other) : value(other.value) { ++copies; }
    Counted(Counted&&) noexcept = default;
    Counted& operator=(const Counted& other) {
        value = other.value;
        ++copies;
        return *this;
    }
    Counted& operator=(Counted&&) noexcept = default;
    bool operator==(const Counted&) const = default;
};

TEST(SharedListSteps, AChangeOfAListAReaderHoldsCopiesTheChangedElementsNotTheList) {
    std::vector<Counted> items;
    for (int i = 0; i < 1'000; ++i) items.emplace_back(i);
    SharedList<Counted> list(std::move(items));
    std::vector<int> expected(1'000);
    for (int i = 0; i < 1'000; ++i) expected[static_cast<std::size_t>(i)] = i;
    SharedList<Counted> reader = list;
    // The first change while a reader holds the list copies it once: there is nothing to take back yet.
    list.assign(5, Counted(-5));
    expected[5] = -5;
    for (int round = 0; round < 30; ++round) {
        // The reader moves to the published list and lets the one before go, as a view does each frame.
        reader = list;
        const SharedList<Counted> held = reader;
        Counted::copies = 0;
        const int at = 10 + round * 7;
        switch (round % 3) {
        case 0:
            list.assign(static_cast<std::size_t>(at), Counted(-at));
            expected[static_cast<std::size_t>(at)] = -at;
            break;
        case 1:
            list.insert(static_cast<std::size_t>(at), Counted(at * 100));
            expected.insert(expected.begin() + at, at * 100);
            break;
        case 2:
            list.erase(static_cast<std::size_t>(at));
            expected.erase(expected.begin() + at);
            break;
        }
        // The storage the reader let go is brought up to date with the last frame's step and this one:
        // a few elements copied, never the thousand.
        EXPECT_LE(Counted::copies, 8) << round;
        ASSERT_EQ(list.size(), expected.size()) << round;
        for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(list[i].value, expected[i]) << round << " " << i;
        // What the reader holds did not move, and it follows the list through the steps.
        EXPECT_TRUE(held.sharesStorageWith(reader));
        EXPECT_EQ(list.stepsSince(reader)->size(), 1U) << round;
    }
}

TEST(SharedListSteps, AStorageAReaderStillHoldsIsNeverWrittenAndACopyCarriesNoSpare) {
    SharedList<std::string> list(std::vector<std::string>{"a", "b", "c"});
    const SharedList<std::string> first = list;
    list.assign(0, "A");
    const SharedList<std::string> second = list;  // both earlier storages are held now
    list.assign(1, "B");
    list.insert(3, "d");
    const SharedList<std::string> third = list;
    list.erase(0);
    EXPECT_EQ(*first, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(*second, (std::vector<std::string>{"A", "b", "c"}));
    EXPECT_EQ(*third, (std::vector<std::string>{"A", "B", "c", "d"}));
    EXPECT_EQ(*list, (std::vector<std::string>{"B", "c", "d"}));
    // A reader's copy changed in its turn writes its own storage, never the writer's or another reader's.
    SharedList<std::string> fork = third;
    fork.assign(0, "x");
    EXPECT_EQ(*third, (std::vector<std::string>{"A", "B", "c", "d"}));
    EXPECT_EQ(*list, (std::vector<std::string>{"B", "c", "d"}));
    EXPECT_EQ(*fork, (std::vector<std::string>{"x", "B", "c", "d"}));
    // An edit or a replacement drops what was logged; the next change copies and the old storages stay.
    list.edit().push_back("e");
    const SharedList<std::string> fourth = list;
    list.assign(0, "b");
    EXPECT_EQ(*fourth, (std::vector<std::string>{"B", "c", "d", "e"}));
    EXPECT_EQ(*list, (std::vector<std::string>{"b", "c", "d", "e"}));
}

} // namespace
} // namespace veltrane

namespace veltrane {
namespace {

// An erase step names the element it took out, so a reader that keys its own state by something in the
// elements knows which one left; the writer and every revision a reader holds still read as before.
TEST(SharedListSteps, AnEraseStepCarriesTheElementItTookOut) {
    List list(std::vector<std::string>{"a", "b", "c", "d"});
    const List reader = list;
    list.erase(1);
    list.assign(0, "A");
    list.erase(2);
    const auto steps = list.stepsSince(reader);
    ASSERT_TRUE(steps);
    ASSERT_EQ(steps->size(), 3U);
    EXPECT_EQ((*steps)[0].value, "b");
    EXPECT_EQ((*steps)[2].value, "d");
    EXPECT_EQ(*list, (std::vector<std::string>{"A", "c"}));
    EXPECT_EQ(*reader, (std::vector<std::string>{"a", "b", "c", "d"}));
}

// Two revisions that the log links by assignments are compared only where the steps assigned: the
// answer is always the one an element-by-element comparison gives, whichever side is the earlier,
// also when the assignments put the earlier values back.
TEST(SharedListSteps, ComparingRevisionsLinkedByTheLogGivesTheElementByElementAnswer) {
    struct Case {
        const char* name;
        void (*change)(List&);
    };
    const Case cases[] = {
        {"nothing", [](List&) {}},
        {"one assignment", [](List& l) { l.assign(1, "B"); }},
        {"the same value assigned", [](List& l) { l.assign(1, "a"); }},
        {"changed and put back", [](List& l) {
             l.assign(2, "x");
             l.assign(0, "y");
             l.assign(2, "b");
             l.assign(0, "a");
         }},
        {"changed twice", [](List& l) {
             l.assign(2, "x");
             l.assign(2, "z");
         }},
        {"an insertion and an erasure", [](List& l) {
             l.insert(0, "n");
             l.erase(3);
         }},
        {"an erasure and the same insertion", [](List& l) {
             l.erase(1);
             l.insert(1, "a");
         }},
        {"an erasure and an insertion that agree where they were made", [](List& l) {
             l.erase(0);
             l.insert(3, "b");
         }},
        {"past the log", [](List& l) {
             for (std::size_t i = 0; i <= List::kLoggedSteps; ++i) l.assign(0, std::to_string(i));
         }},
        {"replaced", [](List& l) { l.replace({"a", "a", "b", "q"}); }},
    };
    for (const Case& c : cases) {
        List list(std::vector<std::string>{"a", "a", "b", "b"});
        const List reader = list;
        c.change(list);
        const bool same = *reader == *list;
        EXPECT_EQ(reader == list, same) << c.name;
        EXPECT_EQ(list == reader, same) << c.name;
        EXPECT_EQ(*reader, (std::vector<std::string>{"a", "a", "b", "b"})) << c.name;
    }
}

} // namespace
} // namespace veltrane
