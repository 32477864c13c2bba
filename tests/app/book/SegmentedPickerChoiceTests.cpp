// The segmented picker's choice as each way of making it reports it: a click, and the one action that
// assistive technology offers on a segment (its toggle, which checks the segment without a click).
// Setting the selection from outside reports nothing. Whichever way, a screen reader hears radio
// buttons, the chosen one checked.

#include <optional>
#include <vector>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCoreApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "VeltraneApp/book/SegmentedPicker.h"

namespace veltrane {
namespace {

TEST(SegmentedPickerChoice, EveryWayOfChoosingASegmentReportsItAndSettingItFromOutsideDoesNot) {
    enum class Way { click, assistiveToggle, setFromOutside };
    struct Case {
        const char* name;
        Way way;
        std::vector<int> reported;
    };
    for (const Case& c : {Case{"a click", Way::click, {1}}, Case{"the accessible toggle", Way::assistiveToggle, {1}},
                          Case{"set from outside", Way::setFromOutside, {}}}) {
        SCOPED_TRACE(c.name);
        SegmentedPicker picker(QStringLiteral("Order book display"), {QStringLiteral("Depth"), QStringLiteral("Orders")},
                               0, 1.0);
        picker.resize(240, 32);
        picker.show();
        std::vector<int> reported;
        picker.onSelect = [&](int index) { reported.push_back(index); };
        // A choice of one: radio buttons, the chosen one checked.
        const auto announced = [&](int checked) {
            for (int i = 0; i < 2; ++i) {
                QAccessibleInterface* segment = QAccessible::queryAccessibleInterface(picker.segment(i));
                ASSERT_NE(segment, nullptr);
                EXPECT_EQ(segment->role(), QAccessible::RadioButton) << i;
                EXPECT_TRUE(segment->state().checkable) << i;
                EXPECT_EQ(segment->state().checked, i == checked) << i;
            }
        };
        announced(0);
        switch (c.way) {
        case Way::click: QTest::mouseClick(picker.segment(1), Qt::LeftButton); break;
        case Way::assistiveToggle: {
            QAccessibleInterface* segment = QAccessible::queryAccessibleInterface(picker.segment(1));
            ASSERT_NE(segment, nullptr);
            QAccessibleActionInterface* actions = segment->actionInterface();
            ASSERT_NE(actions, nullptr);
            // A screen reader is offered the segment's toggle, not a press.
            ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
            ASSERT_FALSE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
            actions->doAction(QAccessibleActionInterface::toggleAction());
            break;
        }
        case Way::setFromOutside: picker.setSelected(1); break;
        }
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(picker.selected(), 1);
        EXPECT_EQ(reported, c.reported);
        announced(1);
    }
}

} // namespace
} // namespace veltrane
