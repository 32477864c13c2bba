#pragma once

// The small views that give the funding sheet one look for addresses and pickers: a copy button, an
// address the user does not type (previews, wallet addresses, a verified deposit address), the field
// in which the user types one, and the captioned frame of a picker. None of them checks, trims or
// rewrites an address: what the user types reaches the funding service as typed and is judged there.
//
// Typed text is capped where it enters (an address field at kAddressCharacters, an amount field at
// kAmountCharacters, longer pasted text cut): every keystroke reaches the service, its balance read
// and its refresh key, so a pasted megabyte would otherwise stall the sheet. Main thread only.

#include <functional>
#include <string>

#include <QString>
#include <QWidget>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

class QLabel;
class QLineEdit;
class QTextEdit;

namespace veltrane {

inline constexpr int kAddressCharacters = 256;
inline constexpr int kAmountCharacters = 64;

// A compact secondary button that shows a symbol, with its text (when any) before it.
class FundingSymbolButton : public SecondaryButton {
    Q_OBJECT

public:
    FundingSymbolButton(const QString& text, const QString& symbol, ColorScheme scheme, ColorSchemeContrast contrast,
                        double scale, QWidget* parent = nullptr);
    QString symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);

protected:
    QSizeF idealSize() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
};

// Copies its value to the clipboard (and the X11 selection) and shows "checkmark" after a copy the
// clipboard took, "doc.on.doc" otherwise, until its value changes. Disabled for an empty or blank value
// and for "—".
class FundingAddressCopyButton final : public FundingSymbolButton {
    Q_OBJECT

public:
    FundingAddressCopyButton(const QString& value, ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                             QWidget* parent = nullptr);
    QString value() const { return value_; }
    // A different value turns the check mark back into the copy symbol.
    void setValue(const QString& value);
    bool copied() const { return copied_; }
    // Whether a value can be copied: not blank after trimming, not "—".
    static bool copyable(const QString& value);
    // The press: writes the value as held, without trimming.
    void copy();

private:
    void refresh();

    QString value_;
    bool copied_ = false;
};

// An address shown for reading and copying: a muted 11-point title above the address (14-point bold
// monospaced, wrapping anywhere, selectable with the mouse) and its copy button.
class FundingAddressDisplay final : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT

public:
    FundingAddressDisplay(const QString& title, const QString& value, ColorScheme scheme,
                          ColorSchemeContrast contrast, double scale, QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString value() const { return value_; }
    QLabel* titleLabel() const { return title_; }
    QTextEdit* addressText() const { return address_; }
    FundingAddressCopyButton* copyButton() const { return copy_; }
    void applyWorkspaceTextScale(double scale) override;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitAddress();

    QString value_;
    QLabel* title_ = nullptr;
    QTextEdit* address_ = nullptr;
    FundingAddressCopyButton* copy_ = nullptr;
    double scale_;
};

// The field in which the user types an address: a muted title above a plain one-line entry on a tinted
// rounded box, ringed in the accent colour while focused, and the copy button of what it holds. Every
// keystroke reaches `onEdit` as typed.
class FundingAddressField final : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT

public:
    FundingAddressField(const QString& title, const QString& placeholder, const QString& value, ColorScheme scheme,
                        ColorSchemeContrast contrast, double scale, QWidget* parent = nullptr);
    // Shows the bound text when it differs from what the entry holds (no edit is reported).
    void setValue(const QString& value);
    QString value() const;
    QLineEdit* input() const { return input_; }
    QWidget* box() const { return box_; }
    QLabel* titleLabel() const { return title_; }
    FundingAddressCopyButton* copyButton() const { return copy_; }
    bool focused() const { return focused_; }
    void applyWorkspaceTextScale(double scale) override;

    std::function<void(const std::string&)> onEdit;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* title_ = nullptr;
    QWidget* box_ = nullptr;
    QLineEdit* input_ = nullptr;
    FundingAddressCopyButton* copy_ = nullptr;
    ColorScheme scheme_;
    ColorSchemeContrast contrast_;
    bool focused_ = false;
};

// A picker under its muted 11-point caption, stretched to the full width.
class FundingPickerField final : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT

public:
    FundingPickerField(const QString& title, QWidget* content, ColorScheme scheme, ColorSchemeContrast contrast,
                       double scale, QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }
    QWidget* content() const { return content_; }
    void applyWorkspaceTextScale(double scale) override;

private:
    QLabel* title_ = nullptr;
    QWidget* content_ = nullptr;
};

// A muted (or coloured) 11- or 12-point text that wraps, shown as plain text.
QLabel* fundingText(const QString& text, double size, const QColor& color, double scale, QWidget* parent = nullptr);

} // namespace veltrane
