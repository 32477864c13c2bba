#pragma once

// The repaint of a table's visible rows: the view shown at 1,400 × 410, its rows painted once (their
// texts made), then painted again per iteration into one image.

#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>

namespace veltrane::bench {

inline void repaintVisibleRows(benchmark::State& state, QAbstractScrollArea& view) {
    view.resize(1400, 410);
    view.show();
    QApplication::processEvents();
    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    view.viewport()->render(&image);
    for (auto _ : state) {
        view.viewport()->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}

} // namespace veltrane::bench
