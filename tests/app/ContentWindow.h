#pragma once

// What the view tests of the window's overlays share: a window whose whole area is one content widget
// on the scheme's window background (the place the overlays cover), and the folder their screenshots
// go to.

#include <QDir>
#include <QPalette>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include "VeltraneApp/application/SceneWindow.h"
#include "VeltraneApp/design/Palette.h"

namespace veltrane::test {

// Makes `content` the whole of `window` (1080 x 700), painted in the scheme's window background, the
// window in the scene palette the application's windows have (so the toolkit's own parts, such as
// scroll bars, take the scheme's colours).
inline void fillWithContent(QWidget& window, QWidget* content, ColorScheme scheme) {
    window.setPalette(SceneWindow::coloured(window.palette(), scheme));
    window.resize(1080, 700);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    QPalette colours = content->palette();
    colours.setColor(QPalette::Window, Palette{scheme}.background());
    content->setPalette(colours);
    content->setAutoFillBackground(true);
}

// "-light-100.png": how a screenshot's file name ends for its scheme and text size.
inline QString screenshotSuffix(ColorScheme scheme, double scale) {
    return QStringLiteral("-%1-%2.png")
        .arg(scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light"))
        .arg(qRound(scale * 100));
}

// build/<preset>/screenshots/<name>, made when missing; empty when the run names no screenshot folder.
inline QString screenshotFolder(const QString& name) {
    const QByteArray root = qgetenv("VT_SCREENSHOTS_DIR");
    if (root.isEmpty()) return {};
    const QString folder = QString::fromLocal8Bit(root) + QLatin1Char('/') + name;
    return QDir().mkpath(folder) ? folder : QString();
}

} // namespace veltrane::test
