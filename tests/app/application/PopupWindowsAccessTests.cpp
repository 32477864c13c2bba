// Every pop-up window on show is a window of the application to a screen reader, named, with its
// controls as its children, and it never takes the window's shortcuts from the trader: Ctrl+Q quits
// while it holds the keyboard.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "VeltraneApp/application/ApplicationAccessible.h"
#include "VeltraneApp/application/SceneWindow.h"
#include "VeltraneApp/ticket/SlippageEditor.h"
#include "VeltraneApp/window/WorkspaceToolbar.h"

namespace veltrane {
namespace {

class PopupHostWindow final : public SceneWindow {
public:
    PopupHostWindow() : SceneWindow(QStringLiteral("popups"), ColorScheme::dark, 1) {
        anchor = new QWidget(this);
        auto* column = new QVBoxLayout(this);
        column->addWidget(anchor);
        resize(400, 300);
    }
    QWidget* anchor;

protected:
    void rebuildContent() override {}
};

// The application's interface as the running program has it: made by the installed factory (one
// made by an earlier test without it is made again).
QAccessibleInterface* applicationInterface() {
    installApplicationAccessible();
    static bool remade = false;
    if (!remade) {
        remade = true;
        if (QAccessibleInterface* earlier = QAccessible::queryAccessibleInterface(qApp)) {
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(earlier));
        }
    }
    return QAccessible::queryAccessibleInterface(qApp);
}

// Whether `root` holds a descendant of that role and name.
bool holds(QAccessibleInterface* root, QAccessible::Role role, const QString& name, int depth = 0) {
    if (root == nullptr || depth > 12) return false;
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        if (child == nullptr) continue;
        if (child->role() == role && child->text(QAccessible::Name) == name) return true;
        if (holds(child, role, name, depth + 1)) return true;
    }
    return false;
}

TEST(PopupWindowsAccess, APopUpIsANamedWindowOfTheApplicationAndCtrlQStillQuits) {
    struct Case {
        const char* name;
        std::function<QWidget*(PopupHostWindow&)> open;
        QString title;
        QAccessible::Role controlRole;
        QString control;
    };
    const std::vector<Case> cases{
        {"the account pop-up",
         [](PopupHostWindow& window) {
             auto* popover = new AccountPopover(window.anchor);
             auto* inside = new QLineEdit(popover);
             inside->setAccessibleName(QStringLiteral("Inside"));
             popover->layout()->addWidget(inside);
             popover->show();
             return static_cast<QWidget*>(popover);
         },
         QStringLiteral("Account"), QAccessible::EditableText, QStringLiteral("Inside")},
        {"the slippage editor",
         [](PopupHostWindow& window) {
             auto* editor = new SlippageEditor(ColorScheme::dark, ColorSchemeContrast::standard, 1, window.anchor);
             editor->setAttribute(Qt::WA_DeleteOnClose);
             editor->open(window.anchor, "0.5");
             return static_cast<QWidget*>(editor);
         },
         QStringLiteral("Slippage limit"), QAccessible::EditableText, QStringLiteral("Custom slippage percent")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PopupHostWindow window;
        int quits = 0;
        window.setQuitAction([&] { ++quits; });
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QAccessibleInterface* application = applicationInterface();
        ASSERT_NE(application, nullptr);
        const int before = application->childCount();
        QPointer<QWidget> popup = c.open(window);
        ASSERT_TRUE(popup->isVisible());
        ASSERT_EQ(application->childCount(), before + 1);
        QAccessibleInterface* shown = application->child(before);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->object(), popup.data());
        EXPECT_EQ(shown->role(), QAccessible::Window);
        EXPECT_EQ(shown->text(QAccessible::Name), c.title);
        EXPECT_EQ(shown->parent(), application);
        EXPECT_EQ(application->indexOfChild(shown), before);
        EXPECT_TRUE(holds(shown, c.controlRole, c.control));
        // The pop-up holds the keyboard; the window's quit still comes.
        ASSERT_EQ(QApplication::activePopupWidget(), popup.data());
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : popup.data(), Qt::Key_Q,
                        Qt::ControlModifier);
        EXPECT_EQ(quits, 1);
        if (popup) popup->close();
        EXPECT_EQ(application->childCount(), before);
    }
}

} // namespace
} // namespace veltrane
