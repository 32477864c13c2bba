#pragma once

// How the view tests write the screenshots they take for review: PNG files made at zlib's fastest level.
// The runs write hundreds of large pictures, and the default level spends several times the CPU on
// them for files a fifth smaller; the pictures read back pixel for pixel the same either way.

#include <QImage>
#include <QImageWriter>
#include <QString>

namespace veltrane::test {

// Qt's PNG writer maps a quality q of 0..100 to zlib's level (100 - q) * 9 / 91: 80 is level 1.
inline constexpr int kFastPNGQuality = 80;

// Writes `picture` to `file` as a PNG; false when it could not be written.
inline bool saveScreenshot(const QImage& picture, const QString& file) {
    QImageWriter writer(file, "png");
    writer.setQuality(kFastPNGQuality);
    return writer.write(picture);
}

} // namespace veltrane::test
