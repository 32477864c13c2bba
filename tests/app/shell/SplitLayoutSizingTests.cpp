// The workspace splits' pane sizes: limits at a text scale, fitting stored or preferred sizes into a
// split, and their stored form; and the columns' width limits.

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "VeltraneApp/shell/SplitLayoutSizing.h"
#include "VeltraneApp/shell/WorkspaceColumnLimits.h"
#include "VeltraneCore/support/SettingsStore.h"

namespace veltrane {
namespace {

// Checks the arithmetic that turns a split's length, its panes' limits and optionally stored sizes
// into pane sizes that fill the split exactly, or into nothing when no such sizes exist. Stored
// sizes are kept at scale 1: they are divided by the text scale when recorded, multiplied by it
// when read, and only then fitted. No widgets are involved; the stored form goes through an
// in-memory settings store.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
using Sizes = std::vector<double>;

// Takes the whole split's width and lets availableSplitLength subtract the dividers, so 1440 with
// three panes leaves 1438 to share. The span only views the vector in saved, which outlives the
// call.
std::optional<Sizes> restoreColumns(double splitWidth, const std::optional<Sizes>& saved, double scale = 1) {
    const auto columns = panes(WorkspaceSplitRole::columns, scale);
    std::optional<std::span<const double>> savedSpan;
    if (saved) savedSpan = std::span<const double>(*saved);
    return SplitLayoutSizing::restore(availableSplitLength(splitWidth, columns.size(), 1), columns, savedSpan,
                                      flexiblePane(WorkspaceSplitRole::columns));
}

TEST(SplitLayoutSizing, ColumnsFitTheirSplit) {
    struct Case {
        const char* what;
        double splitWidth; // with 1-point dividers
        std::optional<Sizes> saved;
        std::optional<Sizes> expected;
    };
    // With nothing stored, 1438 - 210 - 310 leaves 918 for the content. At 1101 the panes share
    // 1099: the content would get 579, stops at its minimum of 581, and the missing 2 come off the
    // sidebar, 210 to 208. At 1048 the 1046 left equal 180 + 581 + 285; one point less and nothing
    // fits. Out-of-range stored sizes are clamped first: 1438 - 180 - 380 = 878.
    const std::vector<Case> cases{
        {"nothing stored: the content takes the rest", 1440, std::nullopt, Sizes{210, 918, 310}},
        {"stored sizes", 1440, Sizes{200, 900, 300}, Sizes{200, 938, 300}},
        {"narrow: the content shrinks to its minimum, the sidebar gives up the rest", 1101, std::nullopt,
         Sizes{208, 581, 310}},
        {"exactly the minimums", 1048, std::nullopt, Sizes{180, 581, 285}},
        {"under the minimums: nothing yet", 1047, std::nullopt, std::nullopt},
        {"two values for three panes: preferred", 1440, Sizes{200, 900}, Sizes{210, 918, 310}},
        {"a stored 0: preferred", 1440, Sizes{200, 0, 300}, Sizes{210, 918, 310}},
        {"a stored negative: preferred", 1440, Sizes{-200, 900, 300}, Sizes{210, 918, 310}},
        {"a stored non-finite: preferred", 1440, Sizes{200, kNaN, 300}, Sizes{210, 918, 310}},
        {"stored beyond the limits: clamped", 1440, Sizes{50, 900, 1000}, Sizes{180, 878, 380}},
        {"wide: the content has no maximum", 4000, std::nullopt, Sizes{210, 3478, 310}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(restoreColumns(c.splitWidth, c.saved), c.expected);
    }
}

TEST(SplitLayoutSizing, DividersSitAfterEachPaneAndDivider) {
    // The second position counts the first divider too: 210 + 1 + 918 = 1129. No divider follows
    // the last pane.
    EXPECT_EQ(splitDividerPositions(Sizes{210, 918, 310}, 1), (Sizes{210, 1129}));
    EXPECT_EQ(splitDividerPositions(Sizes{600, 255}, 1), (Sizes{600}));
    EXPECT_TRUE(splitDividerPositions(Sizes{}, 1).empty());
}

TEST(SplitLayoutSizing, RefusesUnusableInputAndLimitsThatLeaveADifference) {
    // The values are minimum, maximum and preferred size, so this pair can fill any length from
    // 200 to 400.
    const std::vector<SplitPaneSize> two{{100, 200, 150}, {100, 200, 150}};
    const Sizes none;
    EXPECT_EQ(SplitLayoutSizing::restore(300, two, std::nullopt, 0), (Sizes{150, 150}));
    // Wider than both maximums: the difference cannot go anywhere.
    EXPECT_EQ(SplitLayoutSizing::restore(401, two, std::nullopt, 0), std::nullopt);
    // The flexible second pane would need 250 but stops at 200; the other pane takes the remaining
    // 50.
    EXPECT_EQ(SplitLayoutSizing::restore(400, two, std::nullopt, 1), (Sizes{200, 200}));
    for (const double available : {0.0, -1.0, kNaN, kInf}) {
        EXPECT_EQ(SplitLayoutSizing::restore(available, two, std::nullopt, 0), std::nullopt) << available;
    }
    // The flexible pane is an index, and 2 is one past the end of two panes.
    EXPECT_EQ(SplitLayoutSizing::restore(300, two, std::nullopt, 2), std::nullopt);
    const std::vector<std::vector<SplitPaneSize>> broken{
        {{0, 200, 150}, {100, 200, 150}},   // a zero minimum
        {{100, 90, 150}, {100, 200, 150}},  // a maximum below the minimum
        {{100, kInf, 150}, {100, 200, 150}}, // an infinite maximum
        {{100, 200, kNaN}, {100, 200, 150}}, // a non-finite preferred size
    };
    // The length of 300 suits the sound pair above, so the one bad value in each case is what
    // causes the refusal.
    for (const auto& panesOfCase : broken) {
        EXPECT_EQ(SplitLayoutSizing::restore(300, panesOfCase, std::nullopt, 0), std::nullopt);
    }
}

TEST(SplitLayoutSizing, PanesScaleWithTheTextAndNoMaximumStaysFinite) {
    const auto columns = panes(WorkspaceSplitRole::columns, 1.25);
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0], (SplitPaneSize{225, 356.25, 262.5}));
    EXPECT_EQ(columns[1].minimum, 726.25);
    // The largest double times 1.25 would overflow to infinity, and restore refuses an infinite
    // maximum.
    EXPECT_TRUE(std::isfinite(columns[1].maximum));
    EXPECT_EQ(columns[2], (SplitPaneSize{356.25, 475, 387.5}));
    EXPECT_EQ(panes(WorkspaceSplitRole::chartBook, 1),
              (std::vector<SplitPaneSize>{{350, std::numeric_limits<double>::max(), 600}, {230, 340, 255}}));
    EXPECT_EQ(panes(WorkspaceSplitRole::activity, 2),
              (std::vector<SplitPaneSize>{{710, std::numeric_limits<double>::max(), 1300}, {310, 820, 460}}));

    // At 1.25 the stored 200, 900, 300 become 250, 1125, 375 before the fit.
    InMemorySettingsStore store;
    // The key carries no text-size suffix: the stored list is read at any scale and multiplied on
    // the way out.
    store.setString("workspace.mainnet.layout.v1.0.columns.sizes", "[200,900,300]");
    EXPECT_EQ(storedSplitSizes(store, "workspace.mainnet.layout.v1.0.columns", 1.25), (Sizes{250, 1125, 375}));
    // 1800 less two dividers is 1798, and 1798 - 250 - 375 leaves 1173 for the content.
    EXPECT_EQ(restoreColumns(1800, Sizes{250, 1125, 375}, 1.25), (Sizes{250, 1173, 375}));
}

TEST(SplitLayoutSizing, RolesHaveTheirOrientationAndFlexiblePane) {
    for (const auto role : {WorkspaceSplitRole::columns, WorkspaceSplitRole::chartBook, WorkspaceSplitRole::activity}) {
        EXPECT_EQ(parseWorkspaceSplitRole(rawValue(role)), role);
    }
    EXPECT_EQ(parseWorkspaceSplitRole("sidebar"), std::nullopt);
    EXPECT_TRUE(measuredAlongWidth(WorkspaceSplitRole::columns));
    EXPECT_TRUE(measuredAlongWidth(WorkspaceSplitRole::chartBook));
    EXPECT_FALSE(measuredAlongWidth(WorkspaceSplitRole::activity));
    EXPECT_EQ(flexiblePane(WorkspaceSplitRole::columns), 1u);
    EXPECT_EQ(flexiblePane(WorkspaceSplitRole::chartBook), 0u);
    EXPECT_EQ(flexiblePane(WorkspaceSplitRole::activity), 0u);
}

TEST(SplitLayoutSizing, TextScaleIsClampedAndNamesTheAutosave) {
    // Finite values are held between 1 and 2, while infinity falls back to 1 rather than to the
    // upper limit.
    const std::vector<std::pair<double, double>> scales{{2.5, 2}, {0.5, 1}, {kNaN, 1}, {kInf, 1}, {1.25, 1.25}, {2, 2}};
    for (const auto& [given, clamped] : scales) EXPECT_EQ(clampedSplitTextScale(given), clamped) << given;
    EXPECT_EQ(splitAutosaveName("workspace.mainnet.layout.v1.0.chartBook", 1), "workspace.mainnet.layout.v1.0.chartBook");
    // The suffix is the scale in percent; at scale 1 the name stays as it is.
    EXPECT_EQ(splitAutosaveName("n", 1.25), "n.textSize125");
    EXPECT_EQ(splitAutosaveName("n", 1.5), "n.textSize150");
    EXPECT_EQ(splitAutosaveName("n", 2), "n.textSize200");
    EXPECT_EQ(splitSizesKey("n"), "n.sizes");
}

TEST(SplitLayoutSizing, ResizesAreStoredAtScaleOneAndOnlyWhenChanged) {
    // Divided by the scale: 320 / 1.25 = 256, 1000 / 1.25 = 800, 400 / 1.25 = 320.
    EXPECT_EQ(recordedSplitSizes(Sizes{320, 1000, 400}, 1.25), (Sizes{256, 800, 320}));
    for (const Sizes& unrecorded : {Sizes{320, 0, 400}, Sizes{320, -5, 400}, Sizes{320, kNaN, 400}}) {
        EXPECT_EQ(recordedSplitSizes(unrecorded, 1), std::nullopt);
    }

    InMemorySettingsStore store;
    EXPECT_EQ(storedSplitSizes(store, "n", 1), std::nullopt);
    EXPECT_TRUE(storeSplitSizes(store, "n", Sizes{256, 800.5, 320}));
    EXPECT_EQ(storedSplitSizes(store, "n", 1), (Sizes{256, 800.5, 320}));
    // False means nothing was written: here the sizes are unchanged, in the next call one is not
    // finite. The earlier list must survive both.
    EXPECT_FALSE(storeSplitSizes(store, "n", Sizes{256, 800.5, 320}));
    EXPECT_FALSE(storeSplitSizes(store, "n", Sizes{256, kInf, 320}));
    EXPECT_EQ(storedSplitSizes(store, "n", 1), (Sizes{256, 800.5, 320}));

    // One element that is not a number discards the whole list, so a partly readable list never
    // yields fewer panes.
    for (const char* malformed : {"oops", "{\"a\":1}", "[1,\"2\",3]", "[1,null]"}) {
        store.setString("n.sizes", malformed);
        EXPECT_EQ(storedSplitSizes(store, "n", 1), std::nullopt) << malformed;
    }
}

TEST(WorkspaceColumnLimits, FollowTheTextScale) {
    EXPECT_EQ(workspaceColumnLimits(1), (WorkspaceColumnLimits{180, 285, 581, 285, 380}));
    EXPECT_EQ(workspaceColumnLimits(1.25), (WorkspaceColumnLimits{225, 356.25, 726.25, 356.25, 475}));
    EXPECT_EQ(workspaceColumnLimits(2), (WorkspaceColumnLimits{360, 570, 1162, 570, 760}));
}

} // namespace
} // namespace veltrane
