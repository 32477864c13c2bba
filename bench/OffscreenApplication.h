#pragma once

// The offscreen platform and its fonts for a whole bench program: one application object, made on
// first use and never destroyed. A bench keeps its widgets and workspace for the whole run, and an
// application torn down by the exit handlers under widgets that still live crashes the program at its end.

#include <QApplication>
#include <QByteArray>

namespace veltrane::bench {

inline QApplication& offscreenApplication() {
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QApplication* const app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

} // namespace veltrane::bench
