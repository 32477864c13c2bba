/*
 * Builds the scroll areas that hold a column of widgets and swaps their contents. Both makers hand
 * a new area to shapeColumnScroll, so every area made here gets the same settings; they differ
 * only in how the area reports its preferred height. Once a column is in place, showWholeWidget
 * scrolls to one of its descendants, and replaceScrolledColumn exchanges the column and sets the
 * height limits again.
 */
#include "VeltraneApp/design/ColumnScroll.h"

#include <algorithm>

#include <QScrollArea>
#include <QScrollBar>
#include <QString>

namespace veltrane {

namespace {

class ContentHeightScroll final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override {
        QSize size = QScrollArea::sizeHint();
        if (const QWidget* content = widget()) {
            // The frame counts twice, at the top and the bottom. With no frame, a column of 300
            // under a maximum of 240 asks for 240, and one of 180 asks for 180.
            const int height = content->sizeHint().height() + 2 * frameWidth();
            size.setHeight(std::min(height, maximumHeight()));
        }
        return size;
    }
};

} // namespace

QScrollArea* makeContentHeightScroll(const QString& name, QWidget* parent) {
    return shapeColumnScroll(new ContentHeightScroll(parent), name);
}

QScrollArea* makeColumnScroll(const QString& name, QWidget* parent) {
    return shapeColumnScroll(new QScrollArea(parent), name);
}

QScrollArea* shapeColumnScroll(QScrollArea* scroll, const QString& name) {
    scroll->setObjectName(name);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

void showWholeWidget(QScrollArea* scroll, const QWidget* child, int xmargin, int ymargin) {
    const QWidget* content = scroll->widget();
    // mapTo needs an ancestor of the child, so a child outside the column leaves the position
    // alone.
    if (content == nullptr || !content->isAncestorOf(child)) return;
    const QRect rect(child->mapTo(content, QPoint(0, 0)), child->size());
    // The toolkit's call takes a point and the room to keep around it: the widget's centre and its
    // half extents (rounded up, so that an odd extent's last pixel is kept too).
    scroll->ensureVisible(rect.left() + rect.width() / 2, rect.top() + rect.height() / 2,
                          (rect.width() + 1) / 2 + xmargin, (rect.height() + 1) / 2 + ymargin);
}

void replaceScrolledColumn(QScrollArea* scroll, QWidget* next, int maximumHeight) {
    // Read before the old column is taken out, because the bar's range follows the column and its
    // value could be lost with it.
    const int position = scroll->widget() != nullptr ? scroll->verticalScrollBar()->value() : 0;
    if (QWidget* old = scroll->takeWidget()) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    scroll->setWidget(next);
    // The bar clamps the value, so a shorter column ends at its own bottom.
    scroll->verticalScrollBar()->setValue(position);
    scroll->setMaximumHeight(maximumHeight);
    scroll->setMinimumHeight(std::min(next->sizeHint().height(), maximumHeight));
}

} // namespace veltrane
