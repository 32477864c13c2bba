#pragma once

// What a view drew and laid out while a test watched it: the widgets at or under a root that
// received paint events, the region each of them drew (the root's own also as `own`), and the layout
// passes asked of them. Views that follow every data frame use it to show that the same inputs draw
// nothing and a change draws only what it changed.

#include <map>
#include <set>

#include <QCoreApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QStringList>
#include <QWidget>

namespace veltrane::test {

struct PaintLog : QObject {
    explicit PaintLog(QWidget* watched) : root(watched) { QCoreApplication::instance()->installEventFilter(this); }
    ~PaintLog() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject* object, QEvent* event) override {
        if (!object->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(object);
        if (widget != root && !root->isAncestorOf(widget)) return false;
        if (event->type() == QEvent::Paint) {
            const QRegion& drawn = static_cast<QPaintEvent*>(event)->region();
            painted.insert(widget);
            regions[widget] += drawn;
            if (widget == root) {
                own += drawn;
                ++ownPaints;
            }
        } else if (event->type() == QEvent::LayoutRequest) {
            ++layoutRequests;
        }
        return false;
    }
    // Lets every posted paint and layout request be delivered.
    static void settle() {
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    void forget() {
        painted.clear();
        regions.clear();
        own = QRegion();
        ownPaints = 0;
        layoutRequests = 0;
    }
    QRegion region(QWidget* widget) const {
        const auto found = regions.find(widget);
        return found == regions.end() ? QRegion() : found->second;
    }
    // The share of the root's area it was asked to draw.
    double ownShare() const {
        long long area = 0;
        for (const QRect& r : own & QRegion(root->rect())) area += static_cast<long long>(r.width()) * r.height();
        const long long whole = static_cast<long long>(root->width()) * root->height();
        return whole > 0 ? static_cast<double>(area) / static_cast<double>(whole) : 0;
    }
    // The drawn widgets, by class and object name, for a failure's message.
    QString names() const {
        QStringList list;
        for (const QWidget* widget : painted) {
            list << QString::fromUtf8(widget->metaObject()->className()) + QStringLiteral("#") + widget->objectName();
        }
        return list.join(QStringLiteral(", "));
    }

    QWidget* root;
    std::set<QWidget*> painted;
    std::map<QWidget*, QRegion> regions;
    QRegion own;
    int ownPaints = 0;
    int layoutRequests = 0;
};

} // namespace veltrane::test
