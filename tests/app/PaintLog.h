#pragma once

// Which widgets under a root received paint events, and the region the root itself was asked to draw:
// for views that must draw only what changed.

#include <set>

#include <QCoreApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>

namespace veltrane::test {

struct WidgetPaintLog : QObject {
    explicit WidgetPaintLog(QWidget* watched) : root(watched) { QCoreApplication::instance()->installEventFilter(this); }
    ~WidgetPaintLog() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Paint || !object->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(object);
        if (widget == root) {
            own += static_cast<QPaintEvent*>(event)->region();
            ++ownPaints;
        }
        if (widget == root || root->isAncestorOf(widget)) painted.insert(widget);
        return false;
    }
    void settle() {
        for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
    }
    void forget() {
        painted.clear();
        own = QRegion();
        ownPaints = 0;
    }
    // The share of the root's area it was asked to draw.
    double ownShare() const {
        long long area = 0;
        for (const QRect& r : own & QRegion(root->rect())) area += static_cast<long long>(r.width()) * r.height();
        const long long whole = static_cast<long long>(root->width()) * root->height();
        return whole > 0 ? static_cast<double>(area) / static_cast<double>(whole) : 0;
    }
    QWidget* root;
    std::set<QWidget*> painted;
    QRegion own;
    int ownPaints = 0;
};

} // namespace veltrane::test
