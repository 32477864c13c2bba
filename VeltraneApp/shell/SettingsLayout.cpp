/*
 * Lays out a settings form as a column of rows, each with a fixed-width title beside its content,
 * and keeps the title's first line of text level with that of the first shown control. A row
 * watches its content through an event filter and realigns after a move, resize, show, hide or
 * font change. Alignment works by changing the label's top margin, so it depends on the label
 * being aligned to the top.
 */
#include "VeltraneApp/shell/SettingsLayout.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>

#include <algorithm>
#include <cmath>

namespace veltrane {

// MARK: - SettingsForm

SettingsForm::SettingsForm(double scale, QWidget* parent)
    : QWidget(parent), stack_(new WorkspaceVStack(Qt::Alignment(), spacing, scale, this)) {
    // The whole width offered, and no more height than the content needs: what is left stays below.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    // This stretch stays the last item and takes up spare height; add relies on it by inserting at
    // count() - 1, just before it.
    stack_->addStretch(1);
    applyWorkspaceTextScale(scale);
}

void SettingsForm::add(QWidget* widget) {
    widget->setParent(this);
    stack_->insertWidget(stack_->count() - 1, widget);
}

void SettingsForm::applyWorkspaceTextScale(double scale) {
    applyWorkspacePadding(stack_, workspaceAllEdges, padding, scale);
}

// MARK: - SettingsRow

SettingsRow::SettingsRow(const QString& title, double scale, QWidget* parent)
    : QWidget(parent), title_(title), content_(new QWidget(this)) {
    // An untitled row still gets an empty column of the same width, so its content lines up with
    // the other rows. label_ stays null then, which the baseline methods test for.
    if (title.isEmpty()) {
        labelColumn_ = new QWidget(this);
    } else {
        label_ = new QLabel(title + QLatin1Char(':'), this);
        label_->setTextFormat(Qt::PlainText);
        label_->setAlignment(Qt::AlignRight | Qt::AlignTop);
        labelColumn_ = label_;
    }
    stack_ = new WorkspaceHStack(Qt::AlignTop, spacing, scale, this);
    stack_->add(labelColumn_);
    contentStack_ = new WorkspaceVStack(Qt::Alignment(), contentSpacing, scale, content_);
    content_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stack_->add(content_, 1);
    content_->installEventFilter(this);
    applyWorkspaceTextScale(scale);
}

void SettingsRow::add(QWidget* widget) {
    widget->setParent(content_);
    contentStack_->add(widget);
    widget->installEventFilter(this);
    // Only descendants that exist at this moment are watched, so a compound control should be
    // filled before it is added.
    for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
    alignBaselines();
}

void SettingsRow::applyWorkspaceTextScale(double scale) {
    applyWorkspaceFrame(labelColumn_, WorkspaceFrame::fixed(labelWidth, std::nullopt), scale);
    if (label_ != nullptr) {
        label_->setFont(workspaceFont(labelFontSize, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
    }
    alignBaselines();
}

bool SettingsRow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::FontChange:
        alignBaselines();
        break;
    default:
        break;
    }
    // The event is only observed and always passed on, so the watched controls behave as usual.
    return QWidget::eventFilter(watched, event);
}

QWidget* SettingsRow::firstShownContent() const {
    for (int i = 0; i < contentStack_->count(); ++i) {
        QWidget* widget = contentStack_->itemAt(i)->widget();
        // isHidden is true only for a widget that is itself hidden, so the search also works
        // before the window is shown. Items without a widget, such as spacers, are skipped.
        if (widget == nullptr || widget->isHidden()) continue;
        // A group of controls side by side: its first shown control carries the line.
        if (QLayout* group = widget->layout()) {
            for (int j = 0; j < group->count(); ++j) {
                QWidget* inner = group->itemAt(j)->widget();
                if (inner != nullptr && !inner->isHidden()) return inner;
            }
        }
        return widget;
    }
    return nullptr;
}

double SettingsRow::contentBaseline() const {
    const QWidget* first = firstShownContent();
    if (first == nullptr) return labelBaseline();
    return first->mapTo(this, QPoint(0, 0)).y() + firstBaseline(first);
}

double SettingsRow::labelBaseline() const {
    if (label_ == nullptr) return 0;
    return label_->y() + firstBaseline(label_);
}

void SettingsRow::alignBaselines() {
    // Changing the margin can trigger layout events that come back through eventFilter; the flag
    // stops that from recursing.
    if (label_ == nullptr || aligning_) return;
    aligning_ = true;
    const QWidget* first = firstShownContent();
    int offset = 0;
    if (first != nullptr) {
        const double baseline = first->mapTo(this, QPoint(0, 0)).y() + firstBaseline(first);
        // The margin is the content's baseline less the label font's ascent: baseline 19 and
        // ascent 12 push the title down by 7. It is never negative, so a title with a larger
        // ascent stays at the top.
        offset = std::max(0, static_cast<int>(std::lround(baseline - QFontMetricsF(label_->font()).ascent())));
    }
    if (label_->contentsMargins().top() != offset) label_->setContentsMargins(0, offset, 0, 0);
    aligning_ = false;
}

double firstBaseline(const QWidget* widget) {
    const QFontMetricsF metrics(widget->font());
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        const QRect inside = label->contentsRect();
        if (label->alignment() & Qt::AlignTop) return inside.top() + label->margin() + metrics.ascent();
        const double textHeight = label->wordWrap() ? label->heightForWidth(label->width()) : metrics.height();
        // QRect::bottom() is the last row inside the rectangle, hence the 1 added to reach the
        // real edge.
        if (label->alignment() & Qt::AlignBottom) return inside.bottom() + 1 - textHeight + metrics.ascent();
        return inside.top() + (inside.height() - textHeight) / 2 + metrics.ascent();
    }
    // Other widgets are taken to centre one line of text: height 30, ascent 12 and descent 4 put
    // the baseline at 19.
    return (widget->height() + metrics.ascent() - metrics.descent()) / 2;
}

} // namespace veltrane
