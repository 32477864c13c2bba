// The event ribbon over a window's content: the event engine's ribbon event shown as a capsule near
// the top, the latest one only, sliding in and out unless motion is reduced. Real widgets on the
// offscreen platform; slides are finished by hand, never waited for.

#include <QDir>
#include <QLabel>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "tests/app/ApplicationFixture.h"
#include "tests/app/ContentWindow.h"
#include "tests/app/LayoutCheck.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneApp/window/WorkspaceEventRibbon.h"
#include "VeltraneApp/events/EventEngine.h"

namespace veltrane {
namespace {

// The engine's ribbon set by the test, as the events subsystem's evaluations set it.
struct RibbonEvents final : EventEngine {
    using EventEngine::EventEngine;
    using EventEngine::setRibbon;
};

// The id is random, so two calls with the same words still give events that differ by id. A test
// that needs the very same event later has to keep the returned value.
WorkspaceEvent riskEvent(std::string title, std::string detail) {
    WorkspaceEvent event;
    event.id = randomUUID();
    event.title = std::move(title);
    event.detail = std::move(detail);
    event.risk = true;
    event.category = LocalMessageCategory::risk;
    return event;
}

// One engine, one window and one ribbon per test. The engine is built from the frame changes, so
// `frames` is declared before `events`. Members go in reverse order, so the window is destroyed
// while the engine the ribbon was built on is still alive.
struct RibbonRig {
    explicit RibbonRig(double scale = 1, ColorScheme scheme = ColorScheme::light) {
        test::fillWithContent(window, content, scheme);
        ribbon = new WorkspaceEventRibbon(events, content, scheme, ColorSchemeContrast::standard, scale);
        window.show();
        test::settleEvents();
    }

    // Setting the ribbon on the engine does not reach the view until the frame is flushed. Events
    // are not settled here, so a test can still look at the running slide before it calls
    // finishSlide().
    void show(std::optional<WorkspaceEvent> event) {
        events.setRibbon(std::move(event));
        frames.flush();
    }
    // Ends the slide that runs, as if its time had passed.
    void finishSlide() {
        // Jumping to the full duration makes the animation apply its end value and finish.
        // Settling afterwards runs the work that the finish has queued. With no slide running,
        // this only settles events.
        if (QVariantAnimation* slide = ribbon->animation()) slide->setCurrentTime(slide->duration());
        test::settleEvents();
    }

    FrameChanges frames;
    RibbonEvents events{frames};
    QWidget window;
    QWidget* content = new QWidget();
    WorkspaceEventRibbon* ribbon = nullptr;
};

TEST(WorkspaceEventRibbon, ShowsTheEventBelowTheTopAndGoesWhenTheEngineClearsIt) {
    RibbonRig r;
    EXPECT_EQ(r.ribbon->capsule(), nullptr);
    r.show(riskEvent("BTC liquidation risk", "4.2% from liquidation"));
    // These are assertions because the later lines dereference the capsule.
    ASSERT_NE(r.ribbon->capsule(), nullptr);
    ASSERT_NE(r.ribbon->animation(), nullptr) << "it slides in";
    r.finishSlide();
    EXPECT_EQ(r.ribbon->titleText(), QStringLiteral("BTC liquidation risk"));
    EXPECT_EQ(r.ribbon->detailText(), QStringLiteral("4.2% from liquidation"));
    const QRect capsule = r.ribbon->capsule()->geometry();
    // Pixel positions are whole numbers, so an exact centre is not always possible: a capsule 301
    // wide in 1080 starts at 389 or 390, with its centre at 539.5 or 540.5 instead of 540.
    EXPECT_NEAR(capsule.x() + capsule.width() / 2.0, r.content->width() / 2.0, 1);
    EXPECT_EQ(r.ribbon->geometry(), r.content->rect());

    r.show(std::nullopt);
    // Clearing the event empties capsule() at once. The old capsule lives on as leavingCapsule()
    // until its slide ends, so the two must be checked separately.
    EXPECT_EQ(r.ribbon->capsule(), nullptr);
    EXPECT_NE(r.ribbon->leavingCapsule(), nullptr) << "it slides out";
    r.finishSlide();
    EXPECT_EQ(r.ribbon->leavingCapsule(), nullptr);
    EXPECT_FALSE(r.ribbon->shownEvent());
}

TEST(WorkspaceEventRibbon, OnlyTheLatestEventShows) {
    RibbonRig r;
    const WorkspaceEvent first = riskEvent("BTC liquidation risk", "4.2% from liquidation");
    const WorkspaceEvent second = riskEvent("ETH liquidation risk", "3.1% from liquidation");
    r.show(first);
    // No finishSlide() in between: the second event arrives while the first capsule is still
    // sliding in, which is the harder case.
    r.show(second);
    EXPECT_EQ(r.ribbon->shownEvent(), second);
    EXPECT_EQ(r.ribbon->titleText(), QStringLiteral("ETH liquidation risk"));
    r.finishSlide();
    // The search goes through all descendants of the ribbon, so a first capsule left behind would
    // add its own title label and make the count 2.
    EXPECT_EQ(r.ribbon->findChildren<QLabel*>(QStringLiteral("ribbonTitle")).size(), 1u)
        << "the first capsule is gone";
}

TEST(WorkspaceEventRibbon, WithReducedMotionItComesAndGoesAtOnce) {
    RibbonRig r;
    // Set before the event is shown, so that no slide is started for it.
    r.ribbon->setReduceMotion(true);
    r.show(riskEvent("Account liquidation", "Review positions and account log"));
    EXPECT_EQ(r.ribbon->animation(), nullptr);
    ASSERT_NE(r.ribbon->capsule(), nullptr);
    // The capsule widget includes 10 pixels for its shadow above the drawn shape. The shape starts
    // at 70, so the widget's own top is 70 - 10 = 60.
    EXPECT_EQ(r.ribbon->capsule()->geometry().top(), qRound(70 - 10.0)) << "in place at once, shadow room aside";
    r.show(std::nullopt);
    EXPECT_EQ(r.ribbon->animation(), nullptr);
    EXPECT_EQ(r.ribbon->capsule(), nullptr);
    EXPECT_EQ(r.ribbon->leavingCapsule(), nullptr);
}

TEST(WorkspaceEventRibbon, TitlesAndDetailsArePlainTextAndClicksGoThrough) {
    RibbonRig r;
    r.ribbon->setReduceMotion(true);
    r.show(riskEvent("<b>BTC</b>", "<a href='x'>link</a>"));
    const auto labels = r.ribbon->capsule()->findChildren<QLabel*>();
    // Without this count, an empty list would let the loop below pass with nothing checked.
    ASSERT_EQ(labels.size(), 2);
    // A label left to detect its format would render these strings as bold text and a link. Plain
    // text shows the tags as characters.
    for (const QLabel* label : labels) EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(r.ribbon->titleText(), QStringLiteral("<b>BTC</b>"));
    // The ribbon covers the whole content, so it would block the controls beneath if it took mouse
    // events.
    EXPECT_TRUE(r.ribbon->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(r.ribbon->capsule()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// MARK: - Screenshots

TEST(WorkspaceEventRibbon, ScreenshotsInBothSchemesAtTwoTextSizes) {
    const QString folder = test::screenshotFolder(QStringLiteral("workspace-sheets"));
    if (folder.isEmpty()) GTEST_SKIP() << "no screenshot folder named";
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 2.0}) {
            RibbonRig r(scale, scheme);
            // With no slide, the capsule is already at its resting place when the picture is
            // taken.
            r.ribbon->setReduceMotion(true);
            r.show(riskEvent("BTC liquidation risk", "4.2% from liquidation"));
            test::settleEvents();
            // The names come out as ribbon-light-100.png up to ribbon-dark-200.png, the number
            // being the text scale in percent.
            const QString name = QStringLiteral("ribbon-%1-%2.png")
                                     .arg(QLatin1String(scheme == ColorScheme::dark ? "dark" : "light"))
                                     .arg(qRound(scale * 100));
            const QPixmap checked = test::checkLayout(*r.content, name);
            // The layout check covers the whole content, but only the strip holding the capsule is
            // saved: the top 240 pixels at scale 1 and 480 at scale 2.
            ASSERT_TRUE(test::saveScreenshot(checked.copy(QRect(0, 0, r.content->width(), qRound(240 * scale))).toImage(),
                                             folder + QLatin1Char('/') + name));
        }
    }
}

} // namespace
} // namespace veltrane
