#pragma once

// The two containers every settings pane is laid out with. A form is the padded, full-width column of
// one pane; a row is a fixed-width, right-aligned label beside a content column, so that the content
// columns of all rows of a pane start at the same x. Lengths are points at 100 % text size; both
// containers re-apply them when the workspace text scale changes.

#include <QString>
#include <QWidget>

#include "VeltraneApp/shell/WorkspaceTypography.h"

class QLabel;

namespace veltrane {

class SettingsForm : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    static constexpr double spacing = 24;
    static constexpr double padding = 28;

    explicit SettingsForm(double scale = 1, QWidget* parent = nullptr);

    // Appends below what the form holds; the content takes the form's width and hugs its left edge.
    void add(QWidget* widget);

    WorkspaceVStack* stack() const { return stack_; }
    void applyWorkspaceTextScale(double scale) override;

private:
    WorkspaceVStack* stack_;
};

class SettingsRow : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    static constexpr double spacing = 18;
    static constexpr double labelWidth = 148;
    static constexpr double labelFontSize = 13;
    static constexpr double contentSpacing = 7;

    // `title` is already localised and shown as written; an empty title shows no colon and no label at
    // all (nothing for assistive technology to read), but keeps the label column's width.
    explicit SettingsRow(const QString& title, double scale = 1, QWidget* parent = nullptr);

    // Appends to the content column.
    void add(QWidget* widget);

    QString title() const { return title_; }
    // The label, or null for an empty title.
    QLabel* label() const { return label_; }
    // What stands in the label column (the label, or its empty stand-in).
    QWidget* labelColumn() const { return labelColumn_; }
    QWidget* content() const { return content_; }

    // The label's first baseline and that of the first shown content widget, in the row's coordinates.
    double labelBaseline() const;
    double contentBaseline() const;

    void applyWorkspaceTextScale(double scale) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Moves the label down so that its first baseline meets that of the content's first line.
    void alignBaselines();
    QWidget* firstShownContent() const;

    QString title_;
    QLabel* label_ = nullptr;
    QWidget* labelColumn_;
    QWidget* content_;
    WorkspaceHStack* stack_;
    WorkspaceVStack* contentStack_;
    bool aligning_ = false;
};

// The first text baseline of a widget in its own coordinates: a label's first line (labels of settings
// panes are top-aligned), otherwise a single line centred in the widget's height.
double firstBaseline(const QWidget* widget);

} // namespace veltrane
