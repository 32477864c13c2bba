/*
 * Builds a small form entry and routes focus, text and colour between its child widgets. The
 * input's focus events pass through eventFilter() to setLocalFocus(), which stores the state in
 * the shared binding or in the field's own flag; the box reads it back through isFocused() when it
 * paints. In the other direction, a change of the binding moves the keyboard focus. The
 * constructor creates the box and its row first, because recolour() and applyWorkspaceTextScale()
 * work on them.
 */
#include "VeltraneApp/design/Field.h"

#include "VeltraneApp/design/LineEditAccessible.h"
#include "VeltraneApp/design/Metric.h"
#include "VeltraneCore/text/l10n/DesignSystem.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace veltrane {
namespace {

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The box behind the input: a 4.5 % `text` fill and, while focused, the accent outline.
class FieldBox : public QWidget {
public:
    // The state is asked for at each paint and not stored here, so whoever changes it has to call
    // update() on the box.
    FieldBox(std::function<bool()> focused, QWidget* parent) : QWidget(parent), focused_(std::move(focused)) {}
    QColor fill;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), Field::cornerRadius, Field::cornerRadius);
        painter.fillPath(path, fill);
        if (focused_()) {
            // Stroked on the path: half of the line falls outside the fill, as far as the box allows.
            painter.strokePath(path, QPen(QApplication::palette().color(QPalette::Highlight), Field::outlineWidth));
        }
    }

private:
    std::function<bool()> focused_;
};

} // namespace

Field::Field(const QString& title, const QString& value, const QString& suffix, ColorScheme scheme,
             ColorSchemeContrast contrast, double scale, FocusBinding* focus, std::function<void()> onSubmit,
             QWidget* parent)
    : QWidget(parent), title_(new QLabel(title)), input_(new QLineEdit(value)), suffix_(new QLabel(suffix)),
      focus_(focus), onSubmit_(std::move(onSubmit)), colors_{scheme, contrast} {
    // Text from assistive technology goes in as typed text does, so valueEdited() reports it too.
    installLineEditAccessible();
    box_ = new FieldBox([this] { return isFocused(); }, nullptr);
    title_->setTextFormat(Qt::PlainText);
    suffix_->setTextFormat(Qt::PlainText);
    suffix_->setVisible(!suffix.isEmpty());

    // The strings table has no entry for the placeholder, so it shows as written.
    input_->setPlaceholderText(QStringLiteral("0.00"));
    // Without a frame, a native focus ring or an opaque base, the input lets the box's fill and
    // outline show around and behind it.
    input_->setFrame(false);
    input_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette inputColors = input_->palette();
    inputColors.setColor(QPalette::Base, Qt::transparent);
    input_->setPalette(inputColors);
    input_->setAccessibleName(title);
    input_->setAccessibleDescription(suffix.isEmpty() ? QString()
                                                      : fromUtf8(L10n::DesignSystem::valueIn(suffix.toStdString())));
    input_->installEventFilter(this);
    // textEdited, unlike textChanged, stays silent on setText(), so setValue() does not echo back
    // to the caller.
    connect(input_, &QLineEdit::textEdited, this, &Field::valueEdited);
    connect(input_, &QLineEdit::returnPressed, this, [this] {
        if (onSubmit_) onSubmit_();
    });
    // The binding is used through a plain pointer at every paint, so it must outlive the field.
    if (focus_) {
        connect(focus_, &FocusBinding::changed, this, [this](bool focused) {
            if (focused) {
                // The resulting focus-in event calls set(true) on a binding that already holds
                // true, which returns early and ends the loop.
                input_->setFocus(Qt::OtherFocusReason);
            } else if (input_->hasFocus()) {
                input_->clearFocus();
            }
            box_->update();
        });
    }

    auto* stack = new WorkspaceVStack(Qt::AlignLeading, 8, scale, this);
    stack->add(title_);
    auto* row = new WorkspaceHStack(Qt::AlignVCenter, std::nullopt, scale, box_);
    row->addWidget(input_, 1);
    row->add(suffix_);
    stack->addWidget(box_);
    recolour();
    applyWorkspaceTextScale(scale);
    // A binding that is already true emits no change, so the first focus has to be requested here.
    if (focus_ && focus_->value()) {
        input_->setFocus(Qt::OtherFocusReason);
    }
}

QString Field::value() const {
    return input_->text();
}

void Field::setValue(const QString& value) {
    // setText() moves the cursor to the end and drops the selection and undo history. If a user
    // turns "25" into "125" and the caller hands "125" back, the cursor stays after the 1.
    if (input_->text() != value) {
        input_->setText(value);
    }
}

bool Field::isFocused() const {
    return focus_ ? focus_->value() : localFocus_;
}

void Field::setLocalFocus(bool focused) {
    if (focus_) {
        focus_->set(focused);
    } else {
        localFocus_ = focused;
    }
    box_->update();
}

bool Field::eventFilter(QObject* watched, QEvent* event) {
    if (watched == input_) {
        if (event->type() == QEvent::FocusIn) {
            setLocalFocus(true);
        } else if (event->type() == QEvent::FocusOut) {
            setLocalFocus(false);
        }
    }
    // The event is only observed, not consumed, so the line edit still handles its own focus
    // change.
    return QWidget::eventFilter(watched, event);
}

void Field::setColorScheme(ColorScheme scheme, ColorSchemeContrast contrast) {
    colors_ = Palette{scheme, contrast};
    recolour();
}

void Field::recolour() {
    QPalette mutedColors = title_->palette();
    mutedColors.setColor(QPalette::WindowText, colors_.muted());
    title_->setPalette(mutedColors);
    suffix_->setPalette(mutedColors);
    // Starting from the current palette keeps the transparent base set in the constructor.
    QPalette inputColors = input_->palette();
    inputColors.setColor(QPalette::Text, colors_.text());
    // The empty field's "0.00" in the secondary text colour of the field's own scheme.
    inputColors.setColor(QPalette::PlaceholderText, colors_.muted());
    input_->setPalette(inputColors);
    // The cast holds because the constructor assigns box_ a FieldBox and nothing else replaces it.
    static_cast<FieldBox*>(box_)->fill = withOpacity(colors_.text(), 0.045);
    box_->update();
}

void Field::applyWorkspaceTextScale(double scale) {
    title_->setFont(workspaceFont(11, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
    input_->setFont(monospacedDigitFont(16, WorkspaceFontWeight::medium, scale));
    suffix_->setFont(workspaceFont(10, WorkspaceFontWeight::medium, WorkspaceFontDesign::default_, scale));
    applyWorkspacePadding(box_->layout(), workspaceAllEdges, 12, scale);
}

} // namespace veltrane
