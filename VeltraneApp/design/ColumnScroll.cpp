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

void replaceScrolledColumn(QScrollArea* scroll, QWidget* next, int maximumHeight) {
    const int position = scroll->widget() != nullptr ? scroll->verticalScrollBar()->value() : 0;
    if (QWidget* old = scroll->takeWidget()) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    scroll->setWidget(next);
    scroll->verticalScrollBar()->setValue(position);
    scroll->setMaximumHeight(maximumHeight);
    scroll->setMinimumHeight(std::min(next->sizeHint().height(), maximumHeight));
}

} // namespace veltrane
