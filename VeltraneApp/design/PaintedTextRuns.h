#pragma once

// A view that paints its texts itself (ladders, tapes) tells where its last paint put each of them: the
// text, the box its advance takes in the view's coordinates, and the font's pixel size. Layout checks
// read these to find texts that run into each other, which no widget geometry shows. Main thread only.

#include <vector>

#include <QRectF>
#include <QString>

namespace veltrane {

struct PaintedTextRun {
    QString text;
    QRectF box;
    double fontPixelSize = 0;
};

class PaintedTextRuns {
public:
    virtual ~PaintedTextRuns() = default;
    virtual std::vector<PaintedTextRun> paintedTextRuns() const = 0;
};

} // namespace veltrane
