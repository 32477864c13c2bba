#pragma once

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

#include <QObject>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;

namespace veltrane {

// A keyboard-focus state owned by a caller and shared with a field both ways: setting it focuses or
// unfocuses the field, and the field sets it when the user moves focus.
class FocusBinding : public QObject {
    Q_OBJECT
public:
    explicit FocusBinding(QObject* parent = nullptr) : QObject(parent) {}
    bool value() const { return value_; }
    void set(bool value) {
        if (value == value_) return;
        value_ = value;
        Q_EMIT changed(value);
    }

Q_SIGNALS:
    void changed(bool value);

private:
    bool value_ = false;
};

// The labelled numeric entry: a `muted` title above a box holding a one-line input and a unit text.
// Every keystroke is reported through valueEdited(); the caller parses and validates the text. Return
// runs `onSubmit` when one is given. While focused, the box carries a 2-point outline in the desktop's
// accent colour.
class Field : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    // `focus` (the caller's, may be null) ties the field's keyboard focus to the caller's state;
    // without one the field keeps its own.
    Field(const QString& title, const QString& value, const QString& suffix, ColorScheme scheme,
          ColorSchemeContrast contrast = ColorSchemeContrast::standard, double scale = 1,
          FocusBinding* focus = nullptr, std::function<void()> onSubmit = {}, QWidget* parent = nullptr);

    QString value() const;
    // Shows the caller's text (no signal).
    void setValue(const QString& value);
    // Whether the outline shows: the caller's focus state when given, else the field's own.
    bool isFocused() const;

    void setColorScheme(ColorScheme scheme, ColorSchemeContrast contrast = ColorSchemeContrast::standard);
    void applyWorkspaceTextScale(double scale) override;

    QLineEdit* input() const { return input_; }
    QLabel* suffixLabel() const { return suffix_; }
    QLabel* titleLabel() const { return title_; }
    // The box behind the input and the unit text.
    QWidget* box() const { return box_; }

    // The outline's width and the box's corner radius (not scaled).
    static constexpr double outlineWidth = 2;
    static constexpr double cornerRadius = 7;

Q_SIGNALS:
    // Every keystroke's resulting text.
    void valueEdited(const QString& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void recolour();
    void setLocalFocus(bool focused);

    QLabel* title_;
    QWidget* box_;
    QLineEdit* input_;
    QLabel* suffix_;
    FocusBinding* focus_;
    std::function<void()> onSubmit_;
    bool localFocus_ = false;
    Palette colors_;
};

} // namespace veltrane
