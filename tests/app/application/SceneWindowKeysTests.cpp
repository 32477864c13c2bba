// Return and Enter on a focused button of a window press it as Space does; with a modifier they are
// left to the shortcuts, and a field keeps its own Return. A secondary window offers its closing to a
// screen reader as an action of the window.

#include <vector>

#include <QAccessible>
#include <QAction>
#include <QKeySequence>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "VeltraneApp/application/SceneWindow.h"

namespace veltrane {
namespace {

// Sends real key events and accessibility actions to a small concrete SceneWindow and counts what
// comes out. The window holds one push button, one tool button and one line edit, built once in
// the constructor and owned by the window through Qt's parent links. The key test clicks keys on
// these controls in turn and compares signal counts with a table. The closing test acts through
// the accessible interface and then looks at whether the window object still exists. The quit test
// triggers the window's quit action directly.
class KeysWindow final : public SceneWindow {
public:
    explicit KeysWindow(bool secondary = false) : SceneWindow(QStringLiteral("keys"), ColorScheme::light, 1) {
        if (secondary) enableCloseCommands();
        auto* column = new QVBoxLayout(this);
        push = new QPushButton(QStringLiteral("Place Order"), this);
        tool = new QToolButton(this);
        tool->setText(QStringLiteral("Copy"));
        field = new QLineEdit(this);
        column->addWidget(push);
        column->addWidget(tool);
        column->addWidget(field);
        resize(300, 200);
    }
    QPushButton* push;
    QToolButton* tool;
    QLineEdit* field;

protected:
    void rebuildContent() override {}
};

TEST(SceneWindowKeys, ReturnAndEnterPressAFocusedButton) {
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // Expected clicks per button; the push button and the tool button must agree on it.
        int presses;
    };
    const std::vector<Case> cases{
        {"Return", Qt::Key_Return, Qt::NoModifier, 1},
        {"the keypad's Enter", Qt::Key_Enter, Qt::KeypadModifier, 1},
        {"Space, as before", Qt::Key_Space, Qt::NoModifier, 1},
        {"Ctrl+Return is a shortcut's", Qt::Key_Return, Qt::ControlModifier, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeysWindow window;
        window.show();
        window.activateWindow();
        // Keyboard focus is only real in an active window, so without this wait hasFocus() below
        // could still be false.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        int pushes = 0;
        int tools = 0;
        int fieldReturns = 0;
        QObject::connect(window.push, &QPushButton::clicked, [&] { ++pushes; });
        QObject::connect(window.tool, &QToolButton::clicked, [&] { ++tools; });
        QObject::connect(window.field, &QLineEdit::returnPressed, [&] { ++fieldReturns; });
        window.push->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(window.push->hasFocus());
        QTest::keyClick(window.push, c.key, c.modifiers);
        window.tool->setFocus(Qt::TabFocusReason);
        QTest::keyClick(window.tool, c.key, c.modifiers);
        EXPECT_EQ(pushes, c.presses);
        EXPECT_EQ(tools, c.presses);
        window.field->setFocus(Qt::TabFocusReason);
        // The field gets a plain Return whatever the case's key is. In the Ctrl+Return case pushes
        // stays 0 while fieldReturns reaches 1.
        QTest::keyClick(window.field, Qt::Key_Return);
        EXPECT_EQ(fieldReturns, 1);
        // Counted again to show that the field's Return did not also press the push button.
        EXPECT_EQ(pushes, c.presses);
    }
}

TEST(SceneWindowKeys, ASecondaryWindowOffersItsClosingAsAnActionAndTheMainWindowDoesNot) {
    for (const bool secondary : {true, false}) {
        SCOPED_TRACE(secondary);
        // Made on the heap because a secondary window is destroyed by its own closing; the
        // QPointer turns null when that happens.
        auto* window = new KeysWindow(secondary);
        QPointer<QWidget> alive = window;
        window->show();
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::Window);
        ASSERT_NE(accessible->actionInterface(), nullptr);
        const QStringList names = accessible->actionInterface()->actionNames();
        EXPECT_EQ(names.contains(QStringLiteral("Close")), secondary);
        accessible->actionInterface()->doAction(QStringLiteral("Close"));
        QCoreApplication::sendPostedEvents();
        // Deferred deletes requested at this same loop level are not sent by the plain call above,
        // so they are asked for by type.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(alive.isNull(), secondary);
        // Frees the main window, which survived; for the secondary one data() is null and delete
        // does nothing.
        delete alive.data();
    }
}

TEST(SceneWindowKeys, TheQuitCommandIsAnActionAMenuCanShow) {
    KeysWindow window;
    int quits = 0;
    window.setQuitAction([&] { ++quits; });
    QAction* quit = window.quitAction();
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->text(), QStringLiteral("Quit"));
    // Ctrl+Q whatever the desktop's key scheme.
    EXPECT_TRUE(quit->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Q)));
    quit->trigger();
    EXPECT_EQ(quits, 1);
}

} // namespace
} // namespace veltrane
