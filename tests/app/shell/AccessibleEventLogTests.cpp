// The accessible texts a refresh sets: the same text again announces nothing, a new one announces once;
// a label that says its new text. The events are seen where every widget sends them (see the log).

#include <dlfcn.h>

#include <QAccessible>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include "VeltraneApp/shell/AccessibleText.h"
#include "tests/app/AccessibleEventLog.h"

// The program's own entry for Qt's event dispatch: the widgets' libraries reach it before Qt's, so the
// log sees every event; the event then goes on to Qt's own dispatch unchanged.
void QAccessible::updateAccessibility(QAccessibleEvent* event) {
    using Dispatch = void (*)(QAccessibleEvent*);
    static const auto qtDispatch =
        reinterpret_cast<Dispatch>(dlsym(RTLD_NEXT, "_ZN11QAccessible19updateAccessibilityEP16QAccessibleEvent"));
    if (event != nullptr) veltrane::test::AccessibleEventLog::record(*event);
    if (qtDispatch != nullptr) qtDispatch(event);
}

namespace veltrane {
namespace {

TEST(AccessibleText, TheSameTextAgainAnnouncesNothingAndANewOneAnnouncesOnce) {
    QPushButton button;
    button.setAccessibleName(QStringLiteral("Hide Sidebar"));
    button.setAccessibleDescription(QStringLiteral("No wallets connected"));
    struct Row {
        const char* name;
        bool (*set)(QWidget*, const QString&);
        QAccessible::Event type;
        QString same, other;
    };
    const Row rows[] = {
        {"name", &setAccessibleNameIfChanged, QAccessible::NameChanged, QStringLiteral("Hide Sidebar"),
         QStringLiteral("Show Sidebar")},
        {"description", &setAccessibleDescriptionIfChanged, QAccessible::DescriptionChanged,
         QStringLiteral("No wallets connected"), QStringLiteral("0x1234…5678 · Read only")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::AccessibleEventLog log;
        EXPECT_FALSE(row.set(&button, row.same));
        EXPECT_EQ(log.count(&button, row.type), 0);
        EXPECT_TRUE(row.set(&button, row.other));
        EXPECT_FALSE(row.set(&button, row.other));
        EXPECT_EQ(log.count(&button, row.type), 1);
    }
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Show Sidebar"));
    EXPECT_EQ(button.accessibleDescription(), QStringLiteral("0x1234…5678 · Read only"));
}

TEST(AccessibleText, ALabelsNewTextIsAnnouncedOnceAndTheSameTextNotAgain) {
    QLabel label;
    label.setText(QStringLiteral("WATCH ONLY"));
    test::AccessibleEventLog log;
    EXPECT_FALSE(setLabelTextAnnounced(&label, QStringLiteral("WATCH ONLY")));
    EXPECT_EQ(log.count(&label, QAccessible::TextUpdated), 0);
    EXPECT_EQ(log.names(&label), 0);
    EXPECT_TRUE(setLabelTextAnnounced(&label, QStringLiteral("CONNECTED")));
    EXPECT_FALSE(setLabelTextAnnounced(&label, QStringLiteral("CONNECTED")));
    EXPECT_EQ(label.text(), QStringLiteral("CONNECTED"));
    // Qt's own name change and the text change: one each.
    EXPECT_EQ(log.count(&label, QAccessible::TextUpdated), 1);
    EXPECT_EQ(log.names(&label), 1);
}

} // namespace
} // namespace veltrane
