/*
 * Holds the workspace's font, padding, frame and stack helpers to literal tables of expected
 * values, so that a changed rounding or default shows up as a failing row. The scale is passed in
 * directly, until the test that sets one on a widget tree and reads it back from the widgets and
 * layouts below. Font sizes and paddings keep their fractions, while stack spacing is rounded to
 * whole pixels. No window is shown; the widgets serve as owners of layouts and as targets for
 * frames.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <QFont>
#include <QGlyphRun>
#include <QTextLayout>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include "VeltraneApp/shell/WorkspaceTextSize.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

namespace veltrane {
namespace {

// The assistant answers some requests in Chinese: the workspace's fonts draw those characters with a
// font that has them (the CJK font the setup installs), never as empty boxes.
TEST(WorkspaceTypography, ChineseTextFallsBackToAFontThatHasIt) {
    // Eleven characters, each a single UTF-16 unit, so size() below equals the number of
    // characters.
    const QString sentence = QString::fromUtf8("请输入一个工作台问题。");
    for (const WorkspaceFontDesign design : {WorkspaceFontDesign::default_, WorkspaceFontDesign::monospaced}) {
        QTextLayout layout(sentence, workspaceFont(13, WorkspaceFontWeight::regular, design, 1));
        // glyphRuns() has nothing to return until a line is laid out, so these three calls must
        // come before the loop.
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        int glyphs = 0;
        for (const QGlyphRun& run : layout.glyphRuns()) {
            for (const quint32 index : run.glyphIndexes()) {
                // By the OpenType convention index 0 is the missing glyph. The message names the
                // run's font, which tells which fallback was picked.
                EXPECT_NE(index, 0u) << "a missing glyph in " << run.rawFont().familyName().toStdString();
                ++glyphs;
            }
        }
        // Also catches a layout that yields no runs at all, for which the loop above would check
        // nothing.
        EXPECT_EQ(glyphs, sentence.size());
    }
}

TEST(WorkspaceTextSize, TableOfSizes) {
    struct Row {
        WorkspaceTextSize size;
        const char* raw;
        double scale;
        const char* title;
        WorkspaceTextSize larger;
        WorkspaceTextSize smaller;
    };
    using S = WorkspaceTextSize;
    // The ends step to themselves: larger(maximum) stays maximum and smaller(standard) stays
    // standard.
    const Row rows[] = {
        {S::standard, "100", 1.0, "100%", S::comfortable, S::standard},
        {S::comfortable, "125", 1.25, "125%", S::large, S::standard},
        {S::large, "150", 1.5, "150%", S::maximum, S::comfortable},
        {S::maximum, "200", 2.0, "200%", S::maximum, S::large},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(rawValue(row.size), row.raw);
        EXPECT_EQ(parseWorkspaceTextSize(row.raw), row.size);
        EXPECT_EQ(scale(row.size), row.scale);
        EXPECT_EQ(title(row.size), row.title);
        EXPECT_EQ(larger(row.size), row.larger);
        EXPECT_EQ(smaller(row.size), row.smaller);
    }
    // Parsing is exact: no trimming, no percent sign, and neither the scale nor the name stands in
    // for the raw value.
    for (const char* unknown : {"110", "", "100%", " 100", "1.25", "standard"}) {
        EXPECT_EQ(parseWorkspaceTextSize(unknown), std::nullopt) << unknown;
    }
}

TEST(WorkspaceTypography, ScaledLengthsAreExactProducts) {
    const double scales[] = {1.0, 1.25, 1.5, 2.0};
    const double font13[] = {13, 16.25, 19.5, 26};
    const double padding8[] = {8, 10, 12, 16};
    // Without a length the padding starts from 16, which is then scaled like a given one: 16 *
    // 1.25 = 20.
    const double defaultPadding[] = {16, 20, 24, 32};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(scales[i]);
        const QFont font = workspaceFont(13, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scales[i]);
        // QFont::pixelSize() is a whole number and could not give back 16.25, hence the helper and
        // the tight tolerance.
        EXPECT_NEAR(workspaceFontPixelSize(font), font13[i], 1e-9);
        EXPECT_EQ(workspacePadding(workspaceAllEdges, 8.0, scales[i]), QMarginsF(padding8[i], padding8[i], padding8[i], padding8[i]));
        EXPECT_EQ(workspacePadding(workspaceHorizontalEdges, std::nullopt, scales[i]),
                  QMarginsF(defaultPadding[i], 0, defaultPadding[i], 0));
    }
}

TEST(WorkspaceTypography, FontWeightsAndDesigns) {
    struct Row {
        WorkspaceFontWeight weight;
        QFont::Weight qt;
    };
    const Row rows[] = {{WorkspaceFontWeight::light, QFont::Light},
                        {WorkspaceFontWeight::regular, QFont::Normal},
                        {WorkspaceFontWeight::medium, QFont::Medium},
                        {WorkspaceFontWeight::semibold, QFont::DemiBold},
                        {WorkspaceFontWeight::bold, QFont::Bold}};
    for (const auto& row : rows) {
        EXPECT_EQ(workspaceFont(11, row.weight, WorkspaceFontDesign::default_, 1).weight(), row.qt);
    }
    const QFont mono = workspaceFont(11, WorkspaceFontWeight::regular, WorkspaceFontDesign::monospaced, 1.5);
    EXPECT_TRUE(mono.fixedPitch());
    EXPECT_NEAR(workspaceFontPixelSize(mono), 16.5, 1e-9);

    QFont tracked = workspaceFont(11, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, 1.25);
    // Tracking is scaled like any length, 0.8 * 1.25 = 1.0, and set as an absolute distance rather
    // than a percentage.
    applyWorkspaceTracking(tracked, 0.8, 1.25);
    EXPECT_EQ(tracked.letterSpacingType(), QFont::AbsoluteSpacing);
    EXPECT_DOUBLE_EQ(tracked.letterSpacing(), 1.0);
}

TEST(WorkspaceTypography, FramesScaleOnlyTheBoundsGiven) {
    const double infinity = std::numeric_limits<double>::infinity();
    // The fields run minimum, ideal, maximum, first for the width and then for the height: no
    // upper limit on the width, at least 20 high.
    const WorkspaceFrame open{std::nullopt, std::nullopt, infinity, 20.0, std::nullopt, std::nullopt};
    for (double s : {1.0, 1.25, 2.0}) {
        const WorkspaceFrame result = scaled(open, s);
        EXPECT_EQ(result.maxWidth, infinity);
        EXPECT_EQ(result.minHeight, 20.0 * s);
        EXPECT_FALSE(result.minWidth || result.idealWidth || result.idealHeight || result.maxHeight);
    }
    // A fixed width fills all three width bounds with 40 * 1.5 = 60 and leaves the height open.
    EXPECT_EQ(scaled(WorkspaceFrame::fixed(40.0, std::nullopt), 1.5),
              (WorkspaceFrame{60.0, 60.0, 60.0, std::nullopt, std::nullopt, std::nullopt}));

    QWidget widget;
    applyWorkspaceFrame(&widget, open, 1.5);
    EXPECT_EQ(widget.minimumHeight(), 30);
    // An infinite maximum becomes Qt's own value for no maximum.
    EXPECT_EQ(widget.maximumWidth(), QWIDGETSIZE_MAX);
    EXPECT_EQ(widget.minimumWidth(), 0);  // not given: unconstrained
    // The second frame must replace what the first left on the same widget: the minimum height of
    // 30 gives way to 10 * 2 = 20.
    applyWorkspaceFrame(&widget, WorkspaceFrame::fixed(40.0, 10.0), 2);
    EXPECT_EQ(widget.minimumSize(), QSize(80, 20));
    EXPECT_EQ(widget.maximumSize(), QSize(80, 20));
}

TEST(WorkspaceTypography, StacksScaleAnExplicitSpacingAndKeepTheDefault) {
    QWidget style;
    // The default spacing belongs to the platform style, so it is measured here instead of being
    // written as a number.
    const int platform = WorkspaceVStack(Qt::Alignment(), std::nullopt, 1, &style).spacing();
    for (double s : {1.0, 1.25, 1.5, 2.0}) {
        // The owners are declared before their layouts, so the layouts are destroyed first and no
        // widget deletes a layout that lives on the stack.
        QWidget a, b, c;
        WorkspaceVStack none(Qt::Alignment(), std::nullopt, s, &a);
        WorkspaceHStack six(Qt::AlignTop, 6.0, s, &b);
        WorkspaceVStack zero(Qt::AlignLeft, 0.0, s, &c);
        EXPECT_EQ(none.spacing(), platform);
        // At 1.25 the product 7.5 rounds to 8.
        EXPECT_EQ(six.spacing(), qRound(6 * s));  // 6, 7.5, 9, 12 in whole layout pixels
        EXPECT_EQ(zero.spacing(), 0);
        EXPECT_EQ(six.contentsMargins(), QMargins());
    }
}

TEST(WorkspaceTypography, ScaleTravelsDownAndIsReappliedInOnePass) {
    QWidget window;
    auto* inner = new QWidget(&window);
    auto* leaf = new QLabel(inner);
    auto* stack = new WorkspaceHStack(Qt::Alignment(), 10.0, 1.0, inner);
    EXPECT_EQ(workspaceTextScale(leaf), 1.0);  // nothing set: the standard size
    EXPECT_EQ(stack->spacing(), 10);

    setWorkspaceTextScale(&window, 2.0);
    EXPECT_EQ(workspaceTextScale(leaf), 2.0);
    EXPECT_EQ(stack->spacing(), 20);  // a layout deep in the tree took the new scale
    // The inner scale covers its own subtree and leaves the window's 2.0 alone.
    setWorkspaceTextScale(inner, 1.25);
    EXPECT_EQ(workspaceTextScale(leaf), 1.25);  // the nearest scale wins
    EXPECT_EQ(workspaceTextScale(&window), 2.0);
}

TEST(WorkspaceTypography, PaddingSetsOnlyTheSelectedEdges) {
    QWidget widget;
    WorkspaceVStack stack(Qt::Alignment(), std::nullopt, 1, &widget);
    stack.setContentsMargins(1, 2, 3, 4);
    // Top and bottom become 8 * 1.25 = 10, replacing 2 and 4; left and right keep 1 and 3.
    applyWorkspacePadding(&stack, workspaceVerticalEdges, 8.0, 1.25);
    EXPECT_EQ(stack.contentsMargins(), QMargins(1, 10, 3, 10));
}

} // namespace
} // namespace veltrane
