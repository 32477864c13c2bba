// A field's text from assistive technology goes in as typed text does: the owner hears it as an edit,
// the field's validator and length limit apply, a read-only field takes nothing, and a password field
// reads out its length only.

#include <string>
#include <vector>

#include <QAccessible>
#include <QIntValidator>
#include <QLineEdit>
#include <QStringList>

#include <gtest/gtest.h>

#include "VeltraneApp/design/Field.h"

namespace veltrane {
namespace {

// Drives a Field's line edit through Qt's accessibility interfaces and compares the text the field
// then holds with the valueEdited signals it sent. The first test replaces the whole text once per
// table row, after the validator, limit and read-only flag are in place. The second deletes a
// range, then turns on password echo and reads the rest back. Both fields start with a known text,
// so a refused write shows as that text kept and an empty list of edits.
TEST(FieldAccessibility, TextFromAssistiveTechnologyIsTypedText) {
    struct Case {
        const char* name;
        QString given;
        // The field's set-up: a validator of whole numbers 0 to 999, a limit of 4 characters.
        bool validator;
        int limit;
        bool readOnly;
        QString held;
        QStringList edits;
    };
    const std::vector<Case> cases{
        {"plain", QStringLiteral("96000"), false, 64, false, QStringLiteral("96000"), {QStringLiteral("96000")}},
        {"cut at the limit", QStringLiteral("123456"), false, 4, false, QStringLiteral("1234"), {QStringLiteral("1234")}},
        {"refused by the validator", QStringLiteral("abc"), true, 64, false, QStringLiteral("7"), {}},
        {"taken by the validator", QStringLiteral("42"), true, 64, false, QStringLiteral("42"), {QStringLiteral("42")}},
        {"read-only", QStringLiteral("5"), false, 64, true, QStringLiteral("7"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Field field(QStringLiteral("Limit price"), QStringLiteral("7"), QStringLiteral("USDC"), ColorScheme::light);
        field.show();
        QIntValidator digits(0, 999);
        if (c.validator) field.input()->setValidator(&digits);
        field.input()->setMaxLength(c.limit);
        field.input()->setReadOnly(c.readOnly);
        QStringList edits;
        // Connected after the set-up, so the list holds only what the accessible write causes.
        QObject::connect(&field, &Field::valueEdited, [&](const QString& value) { edits.push_back(value); });
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field.input());
        ASSERT_NE(accessible, nullptr);
        ASSERT_NE(accessible->editableTextInterface(), nullptr);
        ASSERT_NE(accessible->textInterface(), nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Limit price"));
        EXPECT_EQ(accessible->state().editable, !c.readOnly);
        // Covers the old text from 0 to its character count, so the "7" is replaced and not added
        // to: "123456" under a limit of 4 leaves "1234".
        accessible->editableTextInterface()->replaceText(0, accessible->textInterface()->characterCount(), c.given);
        EXPECT_EQ(field.value(), c.held);
        EXPECT_EQ(edits, c.edits);
        // The line edit does not own the validator, which goes out of scope before the field does,
        // so it is detached first.
        field.input()->setValidator(nullptr);
    }
}

TEST(FieldAccessibility, DeletingThroughTheEditableTextIsAnEditAndAPasswordReadsAsItsLength) {
    Field field(QStringLiteral("Secret"), QStringLiteral("abcd"), {}, ColorScheme::dark);
    QStringList edits;
    QObject::connect(&field, &Field::valueEdited, [&](const QString& value) { edits.push_back(value); });
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field.input());
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->editableTextInterface(), nullptr);
    // The end offset is exclusive: 1 to 3 of "abcd" removes "bc" and leaves "ad".
    accessible->editableTextInterface()->deleteText(1, 3);
    EXPECT_EQ(field.value(), QStringLiteral("ad"));
    EXPECT_EQ(edits, QStringList{QStringLiteral("ad")});
    field.input()->setEchoMode(QLineEdit::Password);
    EXPECT_TRUE(accessible->state().passwordEdit);
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("**"));
    // An end of -1 has to read to the end of the text, with one asterisk for each of the two
    // characters left.
    EXPECT_EQ(accessible->textInterface()->text(0, -1), QStringLiteral("**"));
}

} // namespace
} // namespace veltrane
