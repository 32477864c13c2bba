#pragma once

// The one thread on which downloaded logos are decoded and drawn. A logo within the byte limit may
// still take a noticeable time to read and to draw, so none of that happens on the main thread, and
// one job runs at a time: logos never take more than one core, however many arrive together.
// Awaiting tasks resume on their own executor; a cancelled one stops waiting, and its job is skipped
// when it has not started yet.

#include <cstddef>

#include <QByteArray>
#include <QImage>

#include "VeltraneApp/design/SVGLogo.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane::SVGLogoWorker {

// decodeSVGLogo(document, byteLimit) on the worker.
Task<SVGLogo> decode(QByteArray document, std::size_t byteLimit);

// logo->image(pixels) on the worker (at once when that size is already drawn).
Task<QImage> render(SVGLogo logo, int pixels);

} // namespace veltrane::SVGLogoWorker
