#pragma once

// The offscreen platform and its fonts for a whole bench program: one application object, made on
// first use and kept to the end.

#include <memory>

#include <QApplication>
#include <QByteArray>

namespace veltrane::bench {

inline QApplication& offscreenApplication() {
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static const std::unique_ptr<QApplication> app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QApplication>(argc, argv);
    }();
    return *app;
}

} // namespace veltrane::bench
