#include "book/SegmentedPicker.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

namespace veltrane {

SegmentedPicker::SegmentedPicker(const QString& name, const std::vector<QString>& segments, int selected, double scale,
                                 QWidget* parent)
    : QWidget(parent) {
    setAccessibleName(name);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        auto* segment = new QPushButton(segments[i], this);
        segment->setCheckable(true);
        segment->setChecked(static_cast<int>(i) == selected);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group_->addButton(segment, static_cast<int>(i));
        row->addWidget(segment, 1);
        segments_.push_back(segment);
    }
    QObject::connect(group_, &QButtonGroup::idClicked, this, [this](int index) {
        if (onSelect) onSelect(index);
    });
    applyWorkspaceTextScale(scale);
}

int SegmentedPicker::selected() const { return group_->checkedId(); }

void SegmentedPicker::setSelected(int index) {
    if (QAbstractButton* button = group_->button(index)) button->setChecked(true);
}

void SegmentedPicker::applyWorkspaceTextScale(double scale) {
    for (QPushButton* segment : segments_) {
        segment->setFont(workspaceFont(11, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
    }
}

} // namespace veltrane
