// The in-window sheet and its dismissal by a click beside it: real widgets in a shown window on the
// offscreen platform, pressed through QTest, so every press takes the way a user's would (the
// platform window first, then the widget under the pointer).

#include <memory>

#include <QMouseEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "VeltraneApp/shell/SheetBackdropDismiss.h"
#include "VeltraneApp/shell/SheetOverlay.h"
#include "tests/app/ApplicationFixture.h"

namespace veltrane {
namespace {

// A panel of a fixed size with one button on it.
QWidget* panelOf(QSize size, QPushButton** button) {
    auto* panel = new QWidget();
    panel->setFixedSize(size);
    auto* layout = new QVBoxLayout(panel);
    *button = new QPushButton(QStringLiteral("Inside"));
    layout->addWidget(*button);
    return panel;
}

// Counts the presses a widget receives itself.
struct PressCounter : QObject {
    int presses = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) ++presses;
        return false;
    }
};

// Presses go to the platform window, which hands them to the widget under the pointer, as a user's do.
// A window whose content holds a button in its upper left corner, and a sheet over the content.
struct SheetRig {
    SheetRig() {
        window.resize(800, 600);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        beneath = new QPushButton(QStringLiteral("Beneath"), content);
        beneath->setGeometry(10, 10, 120, 30);
        QObject::connect(beneath, &QPushButton::clicked, [this] { ++beneathClicks; });
        sheet = new SheetOverlay(content, panelOf(QSize(300, 200), &inside));
        QObject::connect(inside, &QPushButton::clicked, [this] { ++insideClicks; });
        dismissView = new SheetBackdropDismissView(sheet->panel());
        dismissView->setDismiss([this] { ++dismissals; });
        sheet->installEventFilter(&backdropPresses);
        window.show();
        sheet->present();
        test::settleEvents();
    }

    QWidget window;
    QWidget* content = new QWidget();
    QPushButton* beneath = nullptr;
    QPushButton* inside = nullptr;
    SheetOverlay* sheet = nullptr;
    SheetBackdropDismissView* dismissView = nullptr;
    PressCounter backdropPresses;
    int beneathClicks = 0;
    int insideClicks = 0;
    int dismissals = 0;
};

TEST(SheetOverlay, CoversItsHostAndCentresThePanel) {
    SheetRig r;
    EXPECT_EQ(r.sheet->geometry(), r.content->rect());
    const auto centred = [&] {
        return QRect((r.content->width() - 300) / 2, (r.content->height() - 200) / 2, 300, 200);
    };
    EXPECT_EQ(r.sheet->panelGeometry(), centred());
    EXPECT_EQ(SheetOverlay::attachedSheet(r.content), r.sheet);
    r.window.resize(1000, 800);
    test::settleEvents();
    EXPECT_EQ(r.sheet->geometry(), r.content->rect());
    EXPECT_EQ(r.sheet->panelGeometry(), centred());
    r.sheet->close();
    EXPECT_EQ(SheetOverlay::attachedSheet(r.content), nullptr);
}

// The region of every paint the sheet receives.
struct PaintRecorder : QObject {
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

// When the panel shrinks, the backdrop is painted again around the old panel's edge, so no outline of
// the old panel stays on the dimmed backdrop.
TEST(SheetOverlay, AShrinkingPanelLeavesNoOutlineBehind) {
    SheetRig r;
    const QRect before = r.sheet->panelGeometry();
    PaintRecorder recorder;
    r.sheet->installEventFilter(&recorder);
    r.sheet->panel()->setFixedSize(QSize(150, 100));
    test::settleEvents();
    ASSERT_NE(r.sheet->panelGeometry(), before);
    // Just outside the old panel, where its soft edge was drawn.
    for (const QPoint edge : {before.bottomRight() + QPoint(4, 4), before.topLeft() - QPoint(4, 2)}) {
        EXPECT_TRUE(recorder.painted.contains(edge)) << edge.x() << "," << edge.y();
    }
    r.sheet->removeEventFilter(&recorder);
}

TEST(SheetBackdropDismiss, AClickInsideTheSheetReachesItsControlsAndDismissesNothing) {
    SheetRig r;
    QTest::mouseClick(r.inside, Qt::LeftButton);
    EXPECT_EQ(r.insideClicks, 1);
    EXPECT_EQ(r.dismissals, 0);
}

TEST(SheetBackdropDismiss, AClickBesideTheSheetDismissesOnceAndReachesNothing) {
    SheetRig r;
    // The button beneath lies beside the panel; the press goes to the window at its place.
    QTest::mouseClick(r.window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(r.dismissals, 1);
    EXPECT_EQ(r.beneathClicks, 0);
    EXPECT_EQ(r.backdropPresses.presses, 0) << "the press was consumed before any widget saw it";
}

TEST(SheetBackdropDismiss, WithoutAnActionAClickBesideIsStillConsumed) {
    SheetRig r;
    r.dismissView->setDismiss({});
    QTest::mouseClick(r.window.windowHandle(), Qt::LeftButton, {}, QPoint(600, 500));
    EXPECT_EQ(r.dismissals, 0);
    EXPECT_EQ(r.backdropPresses.presses, 0);
}

TEST(SheetBackdropDismiss, OtherButtonsAndOtherWindowsGoThrough) {
    SheetRig r;
    QTest::mouseClick(r.window.windowHandle(), Qt::RightButton, {}, QPoint(20, 20));
    QTest::mouseClick(r.window.windowHandle(), Qt::MiddleButton, {}, QPoint(600, 500));
    EXPECT_EQ(r.dismissals, 0);
    EXPECT_EQ(r.backdropPresses.presses, 2) << "let through to the backdrop, which keeps them";

    QWidget other;
    auto* button = new QPushButton(QStringLiteral("Elsewhere"), &other);
    int otherClicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++otherClicks; });
    other.show();
    test::settleEvents();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(otherClicks, 1);
    EXPECT_EQ(r.dismissals, 0);
}

TEST(SheetBackdropDismiss, WithASecondSheetOnTopClicksGoThroughAndCloseNothing) {
    SheetRig r;
    QPushButton* nestedButton = nullptr;
    auto* nested = new SheetOverlay(r.sheet->panel(), panelOf(QSize(120, 80), &nestedButton));
    auto* nestedView = new SheetBackdropDismissView(nested->panel());
    int nestedDismissals = 0;
    nestedView->setDismiss([&] { ++nestedDismissals; });
    nested->present();
    test::settleEvents();
    ASSERT_EQ(r.sheet->nestedSheet(), nested);

    QTest::mouseClick(r.window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(r.dismissals, 0);
    EXPECT_EQ(nestedDismissals, 0);
    EXPECT_EQ(r.backdropPresses.presses, 1) << "let through: the lower sheet's backdrop keeps it";
    EXPECT_EQ(r.beneathClicks, 0);

    nested->close();
    QTest::mouseClick(r.window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(r.dismissals, 1) << "alone again, the sheet closes on a click beside it";
}

TEST(SheetBackdropDismiss, ASheetNoLongerAttachedLetsClicksThroughAndWatchesNoMore) {
    SheetRig r;
    EXPECT_TRUE(r.dismissView->monitoring());
    r.sheet->close();
    EXPECT_FALSE(r.dismissView->monitoring());
    QTest::mouseClick(r.window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(r.dismissals, 0);
    EXPECT_EQ(r.beneathClicks, 1);

    r.sheet->present();
    EXPECT_TRUE(r.dismissView->monitoring());
    r.dismissView->dismantle();
    EXPECT_FALSE(r.dismissView->monitoring());
}

TEST(SheetBackdropDismiss, WhileAnotherSheetIsTheAttachedOneClicksGoThrough) {
    SheetRig r;
    QPushButton* otherButton = nullptr;
    auto* other = new SheetOverlay(r.content, panelOf(QSize(100, 100), &otherButton));
    other->present();
    test::settleEvents();
    ASSERT_EQ(SheetOverlay::attachedSheet(r.content), other);
    QTest::mouseClick(r.window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(r.dismissals, 0);
}

TEST(SheetOverlay, EscapeInsideTheSheetAsksForDismissal) {
    SheetRig r;
    int asked = 0;
    QObject::connect(r.sheet, &SheetOverlay::escapePressed, [&] { ++asked; });
    r.inside->setFocus();
    QTest::keyClick(r.inside, Qt::Key_Escape);
    EXPECT_EQ(asked, 1);
}

} // namespace
} // namespace veltrane
