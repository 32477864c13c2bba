#include "VeltraneApp/book/SegmentedPicker.h"

#include <QButtonGroup>
#include <QMetaObject>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionFocusRect>

#include <algorithm>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/StyledButton.h"

namespace veltrane {

namespace {

constexpr double kRadius = 6;
constexpr double kInset = 2;
constexpr double kHorizontalPadding = 10;
constexpr double kVerticalPadding = 4;
constexpr double kMinimumHeight = 24;

// The picker's colours come from the window's palette, which the scene fills from the scheme: button
// text is the scheme's text colour, the one meant for tints of neutral fills and borders. The chosen
// segment is a solid tint with full-strength semibold text, the others take no fill and softer text, so
// the choice reads in both schemes without relying on the toolkit's sunken-button shading.
QColor ink(const QWidget& widget) { return widget.palette().color(QPalette::ButtonText); }

class Segment final : public QPushButton {
public:
    Segment(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

    void setScale(double scale) {
        scale_ = scale;
        updateGeometry();
        update();
    }

    QSize sizeHint() const override {
        // Room for the semibold text of the selected state, so that choosing a segment never clips it.
        QFont label = font();
        label.setWeight(QFont::DemiBold);
        const QFontMetrics metrics(label);
        const double s = scale_;
        const int width = metrics.horizontalAdvance(text()) + qRound(2 * workspaceLength(kHorizontalPadding, s));
        const int height = std::max(metrics.height() + qRound(2 * workspaceLength(kVerticalPadding, s)),
                                    qRound(workspaceLength(kMinimumHeight, s)));
        return {width, height};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        double opacity = isEnabled() ? 1.0 : 0.45;
        if (isDown()) opacity *= 0.6;
        painter.setOpacity(opacity);
        const QColor colour = ink(*this);
        const QRectF bounds(rect());
        const double radius = workspaceLength(kRadius - kInset, scale_);
        if (isChecked()) {
            fillRounded(painter, bounds, radius, withOpacity(colour, 0.16));
            strokeInside(painter, bounds, radius, 1, withOpacity(colour, 0.22));
        }
        QFont label = font();
        label.setWeight(isChecked() ? QFont::DemiBold : QFont::Normal);
        painter.setFont(label);
        painter.setPen(isChecked() ? colour : withOpacity(colour, 0.66));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
        painter.setOpacity(1);
        if (hasFocus()) {
            QStyleOptionFocusRect option;
            option.initFrom(this);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
        }
    }

private:
    double scale_ = 1;
};

} // namespace

SegmentedPicker::SegmentedPicker(const QString& name, const std::vector<QString>& segments, int selected, double scale,
                                 QWidget* parent)
    : QWidget(parent) {
    setAccessibleName(name);
    auto* row = new QHBoxLayout(this);
    row->setSpacing(0);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        auto* segment = new Segment(segments[i], this);
        segment->setCheckable(true);
        // The group keeps exactly one segment checked; marked exclusive too, a segment is announced as
        // what it is, one choice of several (a radio button), and not as a check box.
        segment->setAutoExclusive(true);
        segment->setChecked(static_cast<int>(i) == selected);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group_->addButton(segment, static_cast<int>(i));
        row->addWidget(segment, 1);
        segments_.push_back(segment);
    }
    QObject::connect(group_, &QButtonGroup::idClicked, this, [this](int index) {
        pendingToggle_ = -1;
        if (onSelect) onSelect(index);
    });
    // Assistive technology's one action on a checkable segment toggles it without a click: a segment
    // that became the checked one so reports itself too, once the toggle is over (a click, whose
    // toggle comes first, has reported it by then). The selection set from outside stays quiet.
    QObject::connect(group_, &QButtonGroup::idToggled, this, [this](int index, bool checked) {
        if (!checked || settingSelection_) return;
        pendingToggle_ = index;
        QMetaObject::invokeMethod(
            this,
            [this, index] {
                if (pendingToggle_ != index) return;
                pendingToggle_ = -1;
                if (group_->checkedId() == index && onSelect) onSelect(index);
            },
            Qt::QueuedConnection);
    });
    applyWorkspaceTextScale(scale);
}

int SegmentedPicker::selected() const { return group_->checkedId(); }

void SegmentedPicker::setSelected(int index) {
    if (QAbstractButton* button = group_->button(index)) {
        settingSelection_ = true;
        button->setChecked(true);
        settingSelection_ = false;
    }
}

void SegmentedPicker::applyWorkspaceTextScale(double scale) {
    scale_ = scale;
    const int inset = qRound(workspaceLength(kInset, scale));
    layout()->setContentsMargins(inset, inset, inset, inset);
    static_cast<QHBoxLayout*>(layout())->setSpacing(inset);
    for (QPushButton* segment : segments_) {
        segment->setFont(workspaceFont(11, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
        static_cast<Segment*>(segment)->setScale(scale);
    }
    update();
}

void SegmentedPicker::paintEvent(QPaintEvent*) {
    // The track the segments sit in.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.45);
    const QColor colour = ink(*this);
    const QRectF bounds(rect());
    const double radius = workspaceLength(kRadius, scale_);
    fillRounded(painter, bounds, radius, withOpacity(colour, 0.05));
    strokeInside(painter, bounds, radius, 1, withOpacity(colour, 0.14));
}

} // namespace veltrane
