/*
 * Wraps a two-segment picker whose index 0 stands for depth and 1 for orders. A click travels up
 * through onMode, while setMode() moves the picker to match the owner's mode.
 */
#include "VeltraneApp/book/L4BookModePicker.h"

#include <QHBoxLayout>

#include "VeltraneApp/book/BookStyle.h"
#include "VeltraneApp/book/SegmentedPicker.h"
#include "VeltraneCore/text/l10n/L4Presentation.h"

namespace veltrane {

L4BookModePicker::L4BookModePicker(L4BookDisplayMode mode, double scale, QWidget* parent)
    : QWidget(parent), mode_(mode) {
    auto* row = new QHBoxLayout(this);
    picker_ = new SegmentedPicker(bookText(L10n::L4Presentation::displayMode()),
                                  {bookText(L10n::L4Presentation::depth()), bookText(L10n::L4Presentation::orders())},
                                  mode == L4BookDisplayMode::depth ? 0 : 1, scale, this);
    picker_->onSelect = [this](int index) {
        const L4BookDisplayMode chosen = index == 0 ? L4BookDisplayMode::depth : L4BookDisplayMode::orders;
        // Stored before the callback runs, so an owner that asks for mode() inside it gets the new
        // choice.
        mode_ = chosen;
        if (onMode) onMode(chosen);
    };
    row->addWidget(picker_, 0, Qt::AlignVCenter);
    setToolTip(plainToolTip(bookText(L10n::L4Presentation::modeHelp())));
    applyWorkspaceTextScale(scale);
}

void L4BookModePicker::setMode(L4BookDisplayMode mode) {
    mode_ = mode;
    picker_->setSelected(mode == L4BookDisplayMode::depth ? 0 : 1);
}

void L4BookModePicker::applyWorkspaceTextScale(double scale) {
    // Sizes are whole pixels: at scale 1.5 the inset of 22.5 becomes 23 and the height is 51.
    const int inset = qRound(horizontalInset * scale);
    layout()->setContentsMargins(inset, 0, inset, 0);
    setFixedHeight(qRound(pickerHeight * scale));
    picker_->applyWorkspaceTextScale(scale);
}

} // namespace veltrane
