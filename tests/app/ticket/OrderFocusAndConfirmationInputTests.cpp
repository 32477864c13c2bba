// The order tickets' focus requests and the confirmation overlay's keys, in real windows: the focus
// lands once, in the requested window's ticket, only when that window can take it; Return and keypad
// Enter reach the overlay's handler with their repeats (also as X11 sends them, release and press pairs
// marked auto-repeat), and everything else that happens cancels without being taken away.

#include <memory>
#include <optional>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include "VeltraneApp/platform/SessionLockMonitor.h"
#include "VeltraneApp/ticket/ConfirmationInput.h"
#include "VeltraneApp/ticket/OrderFocusAnchor.h"
#include "VeltraneApp/workspace/Workspace.h"
#include "tests/app/ApplicationFixture.h"
#include "tests/app/WorkspaceFixture.h"

namespace veltrane {
namespace {

using test::settleEvents;

// ASSERT_TRUE leaves only this helper when the window doesn't become active in time: the calling
// test is marked failed but carries on. The final settleEvents handles what the activation has
// queued, so callers can check focus and counts straight after the call.
void activate(QWidget& window) {
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    settleEvents();
}

// A trading window's stand-in: an order ticket whose anchor counts the focus it was given.
struct Ticket {
    // The callback captures this and the workspace by reference, so a ticket must not outlive its
    // workspace. QWidget can't be copied, so a Ticket can't be either, and the captured this stays
    // valid. The token is read while the request is being served, before the field takes the
    // focus, so focused records which request was answered as well as how often.
    Ticket(Workspace& workspace, WorkspaceWindowRole role) {
        window.resize(300, 200);
        auto* layout = new QVBoxLayout(&window);
        field = new QLineEdit;
        layout->addWidget(field);
        anchor = new OrderFocusAnchor(workspace.ticketPieces(), role, [this, &workspace] {
            focused.push_back(workspace.orderFocus().token());
            field->setFocus();
        }, field);
    }
    QWidget window;
    QLineEdit* field;
    OrderFocusAnchor* anchor;
    std::vector<boost::uuids::uuid> focused;
};

struct FocusTest : ::testing::Test {
    FocusTest() : workspace(f.build()) {}
    // Frames go first, so that the events they post are handled by settleEvents in the same call.
    // Checks for a focus that did not happen need this too, or they would pass simply because
    // nothing had run yet.
    void flush() {
        f.frames.flush();
        settleEvents();
    }
    // Must stay above workspace: members are initialised in the order of declaration, and the
    // reference is bound to what f.build() returns.
    test::WorkspaceFixture f;
    Workspace& workspace;
};

TEST_F(FocusTest, TwoRequestsBackToBackFocusOnceForTheSecond) {
    Ticket main(workspace, WorkspaceWindowRole::main);
    activate(main.window);
    workspace.orderFocus().request(WorkspaceWindowRole::main);
    main.anchor->scheduleFocus();
    workspace.orderFocus().request(WorkspaceWindowRole::main);
    // Read before the flush, to be compared with the token the callback sees. An equal token shows
    // that the second request was served and not the first.
    const auto second = workspace.orderFocus().token();
    main.anchor->scheduleFocus();
    flush();
    // An assertion and not an expectation, since front() on an empty vector is undefined.
    ASSERT_EQ(main.focused.size(), 1u);
    EXPECT_EQ(main.focused.front(), second);
    EXPECT_FALSE(workspace.orderFocus().pending());
    EXPECT_TRUE(main.field->hasFocus());
}

TEST_F(FocusTest, ARequestForTheClosedExecutionWindowWaitsForItAndNeverGoesToTheMainTicket) {
    Ticket main(workspace, WorkspaceWindowRole::main);
    activate(main.window);
    workspace.orderFocus().request(WorkspaceWindowRole::execution);
    // The main window is active and its ticket could take the focus, so the requested role alone
    // keeps the request away from it.
    flush();
    EXPECT_TRUE(main.focused.empty());
    EXPECT_TRUE(workspace.orderFocus().pending());

    // The window opens and becomes the active one.
    Ticket execution(workspace, WorkspaceWindowRole::execution);
    // There is no scheduleFocus() and no flush here: activating the window is enough for its
    // anchor to serve the waiting request.
    activate(execution.window);
    EXPECT_EQ(execution.focused.size(), 1u);
    EXPECT_TRUE(main.focused.empty());
    EXPECT_FALSE(workspace.orderFocus().pending());
}

TEST_F(FocusTest, ARequestWhileAPanelIsShownWaitsUntilItCloses) {
    Ticket main(workspace, WorkspaceWindowRole::main);
    activate(main.window);
    workspace.router().setOverlay(Overlay::account);
    workspace.orderFocus().request(WorkspaceWindowRole::main);
    flush();
    // The anchor is also asked directly, so the request is seen to wait even when a focus attempt
    // is made under the panel.
    main.anchor->scheduleFocus();
    settleEvents();
    EXPECT_TRUE(main.focused.empty());
    EXPECT_TRUE(workspace.orderFocus().pending());
    // No new request follows. Closing the panel must by itself bring the old one to the ticket.
    workspace.router().setOverlay(std::nullopt);
    flush();
    EXPECT_EQ(main.focused.size(), 1u);
}

TEST_F(FocusTest, ClearingTheDraftsWithdrawsAWaitingRequest) {
    // Requested while the ticket's window is closed, withdrawn before it opens.
    Ticket main(workspace, WorkspaceWindowRole::main);
    workspace.orderFocus().request(WorkspaceWindowRole::main);
    flush();
    // The flag is cleared before the activation, which would otherwise serve the request, as it
    // does for the execution window above.
    workspace.orderFocus().setPending(false);
    activate(main.window);
    EXPECT_TRUE(main.focused.empty());
}

// The confirmation overlay's stand-in: a field and a button beside the overlay's widget, whose input
// records what its handler and cancel action were given.
struct ConfirmationTest : ::testing::Test {
    ConfirmationTest() {
        window.resize(320, 200);
        auto* layout = new QVBoxLayout(&window);
        field = new QLineEdit;
        button = new QPushButton(QStringLiteral("Cancel"));
        overlay = new QWidget;
        layout->addWidget(field);
        layout->addWidget(button);
        layout->addWidget(overlay);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        input = new ConfirmationInput(overlay, &lock);
        // Configured before the window is shown, so the session and the input follow the
        // activation from its start.
        input->configure(session, [this](const ConfirmationKeyEvent& key) {
            keys.push_back(key);
            return consume;
        }, [this] { ++cancels; });
        activate(window);
        field->setFocus();
        // Activating the window and moving the focus may already have been recorded. Clearing both
        // last lets the tests compare with exact counts from zero.
        keys.clear();
        cancels = 0;
    }

    // Null until the native window exists. The constructor has shown the window by the time a test
    // calls this.
    QWindow* handle() { return window.windowHandle(); }
    // Return and keypad Enter carry a carriage return as their text, other keys carry none, so
    // Key_A types nothing into the field. Events are settled before returning, so a test can check
    // its counts after each key.
    void key(QEvent::Type type, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false) {
        // Through the window system's entry, as the display server delivers it.
        qt_handleKeyEvent(handle(), type, code, modifiers, code == Qt::Key_Return || code == Qt::Key_Enter
                                                                 ? QStringLiteral("\r") : QString(),
                          repeat);
        settleEvents();
    }

    // Declared before window and so destroyed after it: the input inside the window was given this
    // object's address.
    SessionLockMonitor lock{nullptr, nullptr, QString()};
    std::shared_ptr<ConfirmationWindowSession> session = std::make_shared<ConfirmationWindowSession>();
    QWidget window;
    QLineEdit* field;
    QPushButton* button;
    QWidget* overlay;
    ConfirmationInput* input;
    std::vector<ConfirmationKeyEvent> keys;
    int cancels = 0;
    int clicks = 0;
    // The handler's answer: true takes the key, so it doesn't reach the field. The key is recorded
    // before the answer is given, so keys fills up either way.
    bool consume = true;
};

using Kind = ConfirmationKeyEvent::Kind;
const ConfirmationKeyEvent kDown{Kind::down, false, false};
// Differs from kDown only in the second value, which marks an auto-repeated press.
const ConfirmationKeyEvent kRepeat{Kind::down, true, false};
const ConfirmationKeyEvent kUp{Kind::up, false, false};

TEST_F(ConfirmationTest, ReturnHeldGivesOneDownRepeatsAndOneUpAlsoWithX11RepeatPairs) {
    EXPECT_TRUE(session->active());
    EXPECT_EQ(session->window(), &window);
    // Both forms must give the same five events. Presses only: one press, three repeats and one
    // release, five sent. With pairs, three releases marked as repeats come in between, eight
    // sent, and those three must not be reported as up.
    for (const bool x11 : {false, true}) {
        SCOPED_TRACE(x11 ? "release and press pairs" : "presses only");
        keys.clear();
        key(QEvent::KeyPress, Qt::Key_Return);
        for (int i = 0; i < 3; ++i) {
            if (x11) key(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, true);
            key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, true);
        }
        key(QEvent::KeyRelease, Qt::Key_Return);
        EXPECT_EQ(keys, (std::vector<ConfirmationKeyEvent>{kDown, kRepeat, kRepeat, kRepeat, kUp}));
        EXPECT_EQ(cancels, 0);
    }
    // The handler took the keys: the field never saw them.
    EXPECT_TRUE(field->text().isEmpty());
}

TEST_F(ConfirmationTest, ShiftReturnIsModifiedAndKeypadEnterIsNot) {
    consume = false;
    key(QEvent::KeyPress, Qt::Key_Return, Qt::ShiftModifier);
    // Qt sets KeypadModifier for the key's place on the keyboard, not for a held key, so it must
    // not count as modified.
    key(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_TRUE(keys[0].modified);
    EXPECT_FALSE(keys[1].modified);
    EXPECT_EQ(keys[1].kind, Kind::down);
}

TEST_F(ConfirmationTest, ModifierChangesCancelWhileABlockedModifierStaysHeld) {
    struct Step {
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers before;
        // The running total after the step, not the step's own share. Shift down gives 1, Control
        // down 2, and Shift up 3 because Control is still held. Control up leaves nothing held, so
        // the total stays at 3. Caps Lock adds nothing.
        int cancels;
    };
    // Modifier state as it stands before the change, as X11 reports it.
    const std::vector<Step> steps{
        {QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier, 1},
        {QEvent::KeyPress, Qt::Key_Control, Qt::ShiftModifier, 2},
        {QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier | Qt::ControlModifier, 3},
        {QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier, 3},
        {QEvent::KeyPress, Qt::Key_CapsLock, Qt::NoModifier, 3},
        {QEvent::KeyPress, Qt::Key_Alt, Qt::NoModifier, 4},
        {QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier, 4},
        {QEvent::KeyPress, Qt::Key_Meta, Qt::NoModifier, 5},
        {QEvent::KeyRelease, Qt::Key_Meta, Qt::MetaModifier, 5},
    };
    for (const Step& step : steps) {
        key(step.type, step.key, step.before);
        EXPECT_EQ(cancels, step.cancels) << step.key;
    }
    EXPECT_TRUE(keys.empty());
}

TEST_F(ConfirmationTest, AClickInTheWindowCancelsAndStillClicks) {
    // Through the window, as the display server delivers a click.
    QTest::mouseClick(handle(), Qt::LeftButton, Qt::NoModifier, button->mapTo(&window, button->rect().center()));
    settleEvents();
    // One click is a press and a release, yet it cancels once.
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(clicks, 1);
}

TEST_F(ConfirmationTest, OtherKeysCancelOnPressAndAreStillDelivered) {
    key(QEvent::KeyPress, Qt::Key_A);
    // The release adds nothing: the total is still 1 after the pair.
    key(QEvent::KeyRelease, Qt::Key_A);
    EXPECT_EQ(cancels, 1);
    key(QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_EQ(cancels, 2);
    EXPECT_TRUE(keys.empty());
}

TEST_F(ConfirmationTest, AReturnWhileTheWindowIsNotActiveCancels) {
    QWidget other;
    other.resize(100, 100);
    activate(other);
    // Losing the activation may cancel more than once, so the count is kept and the key is checked
    // against it. The key below goes straight to the first window's handle and so arrives there
    // although the other window is active.
    const int afterDeactivation = cancels;
    EXPECT_GE(afterDeactivation, 1);
    EXPECT_FALSE(session->active());
    key(QEvent::KeyPress, Qt::Key_Return);
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(cancels, afterDeactivation + 1);
}

TEST_F(ConfirmationTest, SleepAndTheApplicationGoingToTheBackgroundCancel) {
    // The signals are emitted by hand, and no events are settled before the counts are read, so
    // the cancel action has to run within the emission itself.
    Q_EMIT lock.willSleep();
    EXPECT_EQ(cancels, 1);
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(cancels, 2);
}

TEST_F(ConfirmationTest, ClosingTheWindowCancelsAndShowingItAgainWatchesAgain) {
    window.close();
    settleEvents();
    // At least one, as closing the window also takes its activation away.
    EXPECT_GE(cancels, 1);
    EXPECT_FALSE(input->monitoring());
    // The input is not configured again: the handler and session given in the constructor must
    // still serve after the window returns.
    activate(window);
    EXPECT_TRUE(input->monitoring());
    keys.clear();
    key(QEvent::KeyPress, Qt::Key_Return);
    EXPECT_EQ(keys, std::vector<ConfirmationKeyEvent>{kDown});
}

} // namespace
} // namespace veltrane
