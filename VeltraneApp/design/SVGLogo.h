#pragma once

// Logo documents from outside the application (a coin's SVG from the venue's web app) are drawn by Qt's
// static SVG renderer only, and only when they are self-contained: a document that could make the
// renderer fetch or open anything (a DTD or entity, a processing instruction, an <image> element, a
// reference to anything but a fragment of the document itself) is refused before the renderer sees it, as is one nested
// deeper than the renderer's recursion can take. Nothing in an SVG is ever run.
//
// A document within the byte limit can still hold enough geometry to keep the renderer busy for
// seconds, so the same scan bounds the work: the elements, the numbers of the path data and the
// characters of text. A decoded logo is drawn into an image once per size and kept; views paint that
// image. Downloaded logos are decoded and drawn on the logo worker (SVGLogoWorker.h), never on the main
// thread.

#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QSizeF>

class QSvgRenderer;

namespace veltrane {

inline constexpr int kSVGLogoMaxDepth = 64;
// The work bound of a logo document: elements, numbers in path data ("d" and "points") and characters
// of text content.
inline constexpr int kSVGLogoMaxElements = 4096;
inline constexpr int kSVGLogoMaxPathNumbers = 32768;
inline constexpr int kSVGLogoMaxTextCharacters = 4096;

// A decoded logo: the checked document, read once, and the images drawn from it. Immutable apart from
// its images; usable from any thread (drawing is serialised per logo).
class SVGLogoDocument {
public:
    // The largest image drawn, in device pixels a side; larger squares are painted with it, scaled.
    static constexpr int maxPixels = 256;
    // Images of up to this many sizes are kept (the latest drawn or asked for), as long as they hold
    // no more than keptPixels pixels together: the sizes one logo is shown at side by side stay drawn,
    // and a logo drawn large keeps few.
    static constexpr std::size_t keptSizes = 8;
    static constexpr qsizetype keptPixels = 2 * maxPixels * maxPixels;

    ~SVGLogoDocument();
    SVGLogoDocument(const SVGLogoDocument&) = delete;
    SVGLogoDocument& operator=(const SVGLogoDocument&) = delete;

    // The document's view box size (never empty).
    QSizeF size() const { return size_; }
    // The application's own logo (from its resources) rather than a downloaded one: small, and drawn
    // on the main thread where a view needs it at once.
    bool isBundled() const noexcept { return bundled_; }

    // The logo in a transparent square image `pixels` device pixels a side (at most maxPixels),
    // scaled to fit and centred. Drawn the first time a size is asked for, then kept.
    QImage image(int pixels) const;
    // The image of that size when it has been drawn; a null image otherwise. Never draws, and never
    // waits for a drawing under way.
    QImage cachedImage(int pixels) const;
    // The kept image nearest in size (a larger one first), for a view to show scaled while its own
    // size is being drawn; a null image when none has been drawn.
    QImage nearestImage(int pixels) const;

    // For tests and diagnostics: how many images have been drawn, and the thread that decoded it.
    int renderCount() const;
    std::thread::id decodingThread() const noexcept { return decodingThread_; }

private:
    friend std::shared_ptr<const SVGLogoDocument> decodeSVGLogo(const QByteArray&, std::size_t, bool);
    SVGLogoDocument(std::unique_ptr<QSvgRenderer> renderer, bool bundled);

    static int clampedPixels(int pixels);

    mutable std::mutex drawingMutex_;  // held while drawing: the renderer draws one image at a time
    mutable std::mutex mutex_;         // guards images_ and renders_, never held while drawing
    std::unique_ptr<QSvgRenderer> renderer_;
    QSizeF size_;
    bool bundled_;
    std::thread::id decodingThread_;
    mutable std::vector<std::pair<int, QImage>> images_;  // the latest used first
    mutable int renders_ = 0;
};

// A decoded logo, shared between the loader's cache and the views showing it.
using SVGLogo = std::shared_ptr<const SVGLogoDocument>;

// True when `document` is well-formed XML with an <svg> root that names nothing outside itself (see
// above) and nests at most kSVGLogoMaxDepth elements deep.
bool isSelfContainedSVG(const QByteArray& document);

// True when `document` stays within the work bound: at most kSVGLogoMaxElements elements,
// kSVGLogoMaxPathNumbers numbers in path data and kSVGLogoMaxTextCharacters characters of text.
bool isWithinSVGLogoWorkBound(const QByteArray& document);

// The document as a logo: none when it is longer than `byteLimit`, not self-contained, beyond the work
// bound, or not a valid SVG with a non-empty view box or size. Runs on the calling thread: downloaded
// documents go through SVGLogoWorker::decode. `bundled` marks the application's own logos.
SVGLogo decodeSVGLogo(const QByteArray& document, std::size_t byteLimit, bool bundled = false);

} // namespace veltrane
