// A window's kept frame: fitting it onto the screens of now (y up), and what the window writes.

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <QSize>

#include "VeltraneApp/application/WorkspaceWindow.h"
#include "VeltraneApp/shell/PersistedWindowFrame.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/SettingsStore.h"

namespace veltrane {
namespace {

// Inputs a frame, a screen or a minimum may hold by accident, which the fitting has to refuse or
// pass over.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A fixed size for these tests, larger than the main window's real minimum of 1024 by 640, so the
// fitting cases do not move when that one changes.
constexpr WindowSize kMainMinimum{1080, 700};
// With y pointing up, y is the lower edge, so the top of this screen is at 900.
const WindowRect kLaptop{0, 0, 1440, 900};

struct FitCase {
    const char* what;
    WindowRect frame;
    // The order matters: when two screens suit a frame equally well, the earlier one is taken.
    std::vector<WindowRect> screens;
    WindowSize minimum;
    // Empty when nothing can be fitted: no usable screen, or a frame or minimum whose sizes are
    // not positive and finite.
    std::optional<WindowRect> expected;
};

// The size is settled first: raised to the minimum, cut to the screen, with the minimum winning if
// the two conflict. The position then follows. On a 1000 by 600 screen the 1080 by 700 minimum
// does not fit, so the window starts at x 0 and hangs from the top at y 600 - 700 = -100, running
// over on the right and below.
TEST(PersistedWindowFrame, FitsOntoTheScreens) {
    // The screen with the larger overlap wins: a frame from x 1300 to 2500 covers 140 of the left
    // screen and 1060 of the right, so it moves to 1440. Without overlap the nearest centre
    // decides, and x is held to 1440 + 1920 - 1200 = 2160. A frame from -600 to 600 overlaps both
    // neighbours by 600 and is equally far from their centres, so the list order decides. In "edge
    // overflows" each number is finite but x plus width is not.
    const std::vector<FitCase> cases{
        {"off the left edge: moved in", {-500, 100, 1200, 800}, {kLaptop}, kMainMinimum, WindowRect{0, 100, 1200, 800}},
        {"larger than the screen: shrunk to it", {0, 0, 3000, 2000}, {kLaptop}, kMainMinimum, WindowRect{0, 0, 1440, 900}},
        {"minimum larger than the screen: left and top aligned",
         {50, 50, 800, 500}, {{0, 0, 1000, 600}}, kMainMinimum, WindowRect{0, -100, 1080, 700}},
        {"inside and large enough: unchanged", {100, 50, 1200, 800}, {kLaptop}, kMainMinimum, WindowRect{100, 50, 1200, 800}},
        {"above the top: hangs from it", {0, 500, 1200, 800}, {kLaptop}, kMainMinimum, WindowRect{0, 100, 1200, 800}},
        {"overlaps the right screen more",
         {1300, 100, 1200, 800}, {kLaptop, {1440, 0, 1920, 1080}}, kMainMinimum, WindowRect{1440, 100, 1200, 800}},
        {"overlaps none: nearest centre, clamped",
         {5000, 0, 1200, 800}, {kLaptop, {1440, 0, 1920, 1080}}, kMainMinimum, WindowRect{2160, 0, 1200, 800}},
        {"a tie in both: the earlier screen",
         {-600, 0, 1200, 800}, {{-1440, 0, 1440, 900}, kLaptop}, kMainMinimum, WindowRect{-1200, 0, 1200, 800}},
        {"a tie in both, the other order", {-600, 0, 1200, 800}, {kLaptop, {-1440, 0, 1440, 900}}, kMainMinimum,
         WindowRect{0, 0, 1200, 800}},
        {"unusable screens are passed over",
         {0, 0, 1200, 800}, {{0, 0, 0, 900}, {kNaN, 0, 100, 100}, {0, 0, kInf, 900}, {2000, 0, 1440, 900}}, kMainMinimum,
         WindowRect{2000, 0, 1200, 800}},
        {"no usable screen", {0, 0, 1200, 800}, {{0, 0, 1440, -1}}, kMainMinimum, std::nullopt},
        {"no screen at all", {0, 0, 1200, 800}, {}, kMainMinimum, std::nullopt},
        {"width 0", {0, 0, 0, 800}, {kLaptop}, kMainMinimum, std::nullopt},
        {"negative height", {0, 0, 1200, -1}, {kLaptop}, kMainMinimum, std::nullopt},
        {"not finite", {kNaN, 0, 1200, 800}, {kLaptop}, kMainMinimum, std::nullopt},
        {"edge overflows", {std::numeric_limits<double>::max(), 0, std::numeric_limits<double>::max(), 800},
         {kLaptop}, kMainMinimum, std::nullopt},
        {"minimum 0", {0, 0, 1200, 800}, {kLaptop}, {0, 700}, std::nullopt},
        {"minimum not finite", {0, 0, 1200, 800}, {kLaptop}, {1080, kInf}, std::nullopt},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Building the frame from a bad rectangle is allowed; it is the fitting that answers with
        // an empty result.
        EXPECT_EQ(PersistedWindowFrame::fromRect(c.frame).fitted(c.screens, c.minimum), c.expected);
    }
}

// A kept frame is held to the smallest size the workspace window itself takes, no larger: a frame the
// trader made just above it comes back as it was, a smaller one at that size.
TEST(PersistedWindowFrame, TheWorkspaceFrameKeepsAnySizeTheWindowAllows) {
    const WindowSize minimum = minimumContentSize(WorkspaceWindowRole::main);
    // The role's minimum and the window's own constant are defined separately. This check fails if
    // one is changed without the other, which would make a kept frame come back at a size the
    // window does not take.
    EXPECT_EQ(QSize(int(minimum.width), int(minimum.height)), WorkspaceWindow::kMinimumSize);
    const WindowRect screen{0, 0, 1920, 1080};
    // 1030 by 650 is just over 1024 by 640 and must come back untouched, while 900 by 500 is
    // raised in both directions and keeps its corner at 0, 0.
    const std::vector<FitCase> cases{
        {"just above the window's minimum", {100, 100, 1030, 650}, {screen}, minimum, WindowRect{100, 100, 1030, 650}},
        {"the window's minimum", {0, 0, 1024, 640}, {screen}, minimum, WindowRect{0, 0, 1024, 640}},
        {"below it", {0, 0, 900, 500}, {screen}, minimum, WindowRect{0, 0, 1024, 640}},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PersistedWindowFrame::fromRect(c.frame).fitted(c.screens, c.minimum), c.expected);
    }
}

TEST(PersistedWindowFrame, RolesHaveTheirMinimumsAndRawValues) {
    EXPECT_EQ(minimumContentSize(WorkspaceWindowRole::main), (WindowSize{1024, 640}));
    EXPECT_EQ(minimumContentSize(WorkspaceWindowRole::execution), (WindowSize{300, 620}));
    EXPECT_TRUE(hidesTitle(WorkspaceWindowRole::main));
    EXPECT_FALSE(hidesTitle(WorkspaceWindowRole::execution));
    for (const auto role : {WorkspaceWindowRole::main, WorkspaceWindowRole::execution}) {
        // Writing a role out and reading it back must give the same role, since these names have
        // to be understood again later.
        EXPECT_EQ(parseWorkspaceWindowRole(rawValue(role)), role);
    }
    // The match is case-sensitive, and an unknown name gives an empty result rather than a default
    // role.
    EXPECT_EQ(parseWorkspaceWindowRole("Main"), std::nullopt);
}

TEST(PersistedWindowFrame, ReadsAnyMemberOrderAndNothingMalformed) {
    const std::string name = "workspace.mainnet.window.v1.main";
    InMemorySettingsStore store;
    // A frame that was never stored reads as empty, which lets the caller fall back to the
    // window's current one.
    EXPECT_EQ(storedWindowFrame(store, name), std::nullopt);

    // Members are found by name, so their order is free, and fractions and negative positions are
    // kept.
    store.setString(name + ".frame", R"({"height":800,"width":1200.5,"y":-3,"x":10})");
    EXPECT_EQ(storedWindowFrame(store, name), (PersistedWindowFrame{10, -3, 1200.5, 800}));

    // In turn: no JSON at all, an array instead of an object, a missing height, a number written
    // as text, and a null. One bad member rejects the whole frame, so a half-read one is never
    // returned.
    for (const char* malformed : {"not json", "[1,2,3,4]", R"({"x":1,"y":2,"width":3})",
                                  R"({"x":"1","y":2,"width":3,"height":4})", R"({"x":null,"y":2,"width":3,"height":4})"}) {
        SCOPED_TRACE(malformed);
        // This overwrites the good frame stored above, so an empty result also shows that no
        // earlier frame is remembered.
        store.setString(name + ".frame", malformed);
        EXPECT_EQ(storedWindowFrame(store, name), std::nullopt);
    }
}

TEST(PersistedWindowFrame, AttachUsesTheStoredFrameElseTheCurrentOne) {
    const std::vector<WindowRect> screens{kLaptop};
    // Partly off the left edge but larger than the minimum, so fitting changes x from -200 to 0
    // and leaves the size alone.
    const WindowRect current{-200, 0, 1100, 720};
    // The stored frame fitted.
    EXPECT_EQ(attachedWindowFrame(PersistedWindowFrame{-500, 100, 1200, 800}, current, screens, kMainMinimum),
              (WindowRect{0, 100, 1200, 800}));
    // None stored, or a stored frame of width 0: the current frame fitted instead.
    EXPECT_EQ(attachedWindowFrame(std::nullopt, current, screens, kMainMinimum), (WindowRect{0, 0, 1100, 720}));
    // The stored frame exists but cannot be fitted, which must count the same as having none.
    EXPECT_EQ(attachedWindowFrame(PersistedWindowFrame{0, 0, 0, 800}, current, screens, kMainMinimum),
              (WindowRect{0, 0, 1100, 720}));
    // Nothing fits: the window keeps its frame.
    EXPECT_EQ(attachedWindowFrame(std::nullopt, current, {}, kMainMinimum), std::nullopt);
}

TEST(PersistedWindowFrame, StoresOnlyAChangedFrameThatCanBeWritten) {
    const std::string name = "workspace.testnet.window.v1.main";
    InMemorySettingsStore store;
    EXPECT_TRUE(storeWindowFrame(store, name, {10, 20, 1200, 800}));
    const auto written = store.string(name + ".frame");
    ASSERT_TRUE(written);
    // Both sides are parsed before comparing, so the check does not depend on the order of the
    // members or on how the numbers are written.
    EXPECT_EQ(JSONValue::parse(*written), JSONValue::parse(R"({"x":10,"y":20,"width":1200,"height":800})"));
    EXPECT_EQ(storedWindowFrame(store, name), (PersistedWindowFrame{10, 20, 1200, 800}));

    // False means nothing was written, here because the stored frame is already equal.
    EXPECT_FALSE(storeWindowFrame(store, name, {10, 20, 1200, 800}));
    // A frame JSON cannot carry leaves the earlier one.
    EXPECT_FALSE(storeWindowFrame(store, name, {kNaN, 20, 1200, 800}));
    EXPECT_EQ(store.string(name + ".frame"), written);
    // A move by a single unit counts as a change, and the refused frame before it does not block
    // later writes.
    EXPECT_TRUE(storeWindowFrame(store, name, {11, 20, 1200, 800}));
}

TEST(PersistedWindowFrame, OnlyTheExecutionWindowRecordsOpenAndAQuitKeepsItOpen) {
    const std::string main = "workspace.mainnet.window.v1.main";
    const std::string execution = "workspace.mainnet.window.v1.execution";
    InMemorySettingsStore store;
    // The flag belongs to the whole process, not to this test. If it were already set, the close
    // by hand below would be taken for a quit, so the test stops here instead.
    ASSERT_FALSE(WorkspaceApplicationLifecycle::terminating());

    recordWindowAttached(store, main, WorkspaceWindowRole::main);
    recordWindowClosed(store, main, WorkspaceWindowRole::main);
    // The main window leaves no open mark, neither on attaching nor on closing.
    EXPECT_EQ(store.string(main + ".open"), std::nullopt);

    // Closed by hand: recorded closed.
    recordWindowAttached(store, execution, WorkspaceWindowRole::execution);
    EXPECT_EQ(store.string(execution + ".open"), "true");
    recordWindowClosed(store, execution, WorkspaceWindowRole::execution);
    EXPECT_EQ(store.string(execution + ".open"), "false");

    // Closed by quitting: stays open, so the next launch reopens it.
    recordWindowAttached(store, execution, WorkspaceWindowRole::execution);
    // The flag has to be set before the close is recorded, because that call decides by it whether
    // to write "false".
    WorkspaceApplicationLifecycle::setTerminating(true);
    recordWindowClosed(store, execution, WorkspaceWindowRole::execution);
    // Cleared again so that tests run later in the same process start from the normal state.
    WorkspaceApplicationLifecycle::setTerminating(false);
    EXPECT_EQ(store.string(execution + ".open"), "true");
}

} // namespace
} // namespace veltrane
