#pragma once

// Logo documents from outside the application (a coin's SVG from the venue's web app) are drawn by Qt's
// static SVG renderer only, and only when they are self-contained: a document that could make the
// renderer fetch or open anything (a DTD or entity, a processing instruction, an <image> element, a
// reference to anything but a fragment of the document itself) is refused before the renderer sees it, as is one nested
// deeper than the renderer's recursion can take. Nothing in an SVG is ever run.

#include <cstddef>
#include <memory>

#include <QByteArray>

class QSvgRenderer;

namespace veltrane {

// A decoded logo, drawn at any size. Used on the main thread only.
using SVGLogo = std::shared_ptr<QSvgRenderer>;

inline constexpr int kSVGLogoMaxDepth = 64;

// True when `document` is well-formed XML with an <svg> root that names nothing outside itself (see
// above) and nests at most kSVGLogoMaxDepth elements deep.
bool isSelfContainedSVG(const QByteArray& document);

// The document as a logo: none when it is longer than `byteLimit`, not self-contained, or not a valid
// SVG with a non-empty view box or size.
SVGLogo decodeSVGLogo(const QByteArray& document, std::size_t byteLimit);

} // namespace veltrane
