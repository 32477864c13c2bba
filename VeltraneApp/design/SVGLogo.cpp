#include "VeltraneApp/design/SVGLogo.h"

#include <algorithm>
#include <cstdlib>

#include <QPainter>
#include <QStringView>
#include <QSvgRenderer>
#include <QXmlStreamReader>

namespace veltrane {
namespace {

// A reference inside the document: "#id" (spaces around it allowed).
bool isFragmentReference(QStringView value) { return value.trimmed().startsWith(QLatin1Char('#')); }

// Every "url(" in an attribute value or a style sheet must point at a fragment of the document.
bool referencesOnlyFragments(QStringView text) {
    qsizetype at = 0;
    for (;;) {
        at = text.indexOf(QLatin1String("url("), at, Qt::CaseInsensitive);
        if (at < 0) {
            return true;
        }
        at += 4;
        QStringView rest = text.mid(at).trimmed();
        if (rest.startsWith(QLatin1Char('"')) || rest.startsWith(QLatin1Char('\''))) {
            rest = rest.mid(1).trimmed();
        }
        if (!rest.startsWith(QLatin1Char('#'))) {
            return false;
        }
    }
}

// How many numbers path data ("d", "points") holds, by the SVG number grammar: an optional sign,
// digits with at most one point, an optional exponent. Anything else separates them.
qsizetype countNumbers(QStringView data) {
    const auto isDigit = [&](qsizetype i) { return i < data.size() && data[i] >= u'0' && data[i] <= u'9'; };
    qsizetype count = 0;
    qsizetype i = 0;
    while (i < data.size()) {
        qsizetype at = i;
        if (data[at] == u'+' || data[at] == u'-') ++at;
        const bool startsNumber = isDigit(at) || (at < data.size() && data[at] == u'.' && isDigit(at + 1));
        if (!startsNumber) {
            ++i;
            continue;
        }
        ++count;
        while (isDigit(at)) ++at;
        if (at < data.size() && data[at] == u'.') {
            ++at;
            while (isDigit(at)) ++at;
        }
        if (at < data.size() && (data[at] == u'e' || data[at] == u'E')) {
            qsizetype exponent = at + 1;
            if (exponent < data.size() && (data[exponent] == u'+' || data[exponent] == u'-')) ++exponent;
            if (isDigit(exponent)) {
                at = exponent;
                while (isDigit(at)) ++at;
            }
        }
        i = at;
    }
    return count;
}

bool isTextElement(QStringView name) {
    return name == QLatin1String("text") || name == QLatin1String("tspan") || name == QLatin1String("textArea") ||
           name == QLatin1String("textPath");
}

enum class Check { selfContained, workBound };

// One pass over the document for either check. Both need well-formed XML with one <svg> root.
bool scan(const QByteArray& document, Check check) {
    QXmlStreamReader reader(document);
    int depth = 0;
    bool sawRoot = false;
    qsizetype elements = 0;
    qsizetype pathNumbers = 0;
    qsizetype textCharacters = 0;
    int textDepth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (depth == 0) {
                if (sawRoot || reader.name() != QLatin1String("svg")) {
                    return false;
                }
                sawRoot = true;
            }
            ++depth;
            if (check == Check::workBound) {
                if (++elements > kSVGLogoMaxElements) {
                    return false;
                }
                if (isTextElement(reader.name())) {
                    ++textDepth;
                }
                for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                    if (attribute.name() == QLatin1String("d") || attribute.name() == QLatin1String("points")) {
                        pathNumbers += countNumbers(attribute.value());
                        if (pathNumbers > kSVGLogoMaxPathNumbers) {
                            return false;
                        }
                    }
                }
                break;
            }
            if (depth > kSVGLogoMaxDepth) {
                return false;
            }
            // The renderer reads an image's reference as a file name, even one that looks like a
            // fragment, and decodes embedded ones with every image reader installed: no images.
            if (reader.name() == QLatin1String("image")) {
                return false;
            }
            for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                if (attribute.name() == QLatin1String("href") && !isFragmentReference(attribute.value())) {
                    return false;
                }
                if (!referencesOnlyFragments(attribute.value())) {
                    return false;
                }
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            if (check == Check::workBound && isTextElement(reader.name())) {
                --textDepth;
            }
            break;
        case QXmlStreamReader::Characters:
            if (check == Check::workBound) {
                if (textDepth > 0) {
                    textCharacters += reader.text().size();
                    if (textCharacters > kSVGLogoMaxTextCharacters) {
                        return false;
                    }
                }
                break;
            }
            if (reader.text().contains(QLatin1String("@import"), Qt::CaseInsensitive) ||
                !referencesOnlyFragments(reader.text())) {
                return false;
            }
            break;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::Invalid:
            return false;
        default:
            break;
        }
    }
    return !reader.hasError() && sawRoot;
}

} // namespace

bool isSelfContainedSVG(const QByteArray& document) { return scan(document, Check::selfContained); }

bool isWithinSVGLogoWorkBound(const QByteArray& document) { return scan(document, Check::workBound); }

SVGLogoDocument::SVGLogoDocument(std::unique_ptr<QSvgRenderer> renderer, bool bundled)
    : renderer_(std::move(renderer)),
      size_(renderer_->viewBoxF().size()),
      bundled_(bundled),
      decodingThread_(std::this_thread::get_id()) {}

SVGLogoDocument::~SVGLogoDocument() = default;

int SVGLogoDocument::clampedPixels(int pixels) { return std::clamp(pixels, 1, maxPixels); }

QImage SVGLogoDocument::image(int pixels) const {
    pixels = clampedPixels(pixels);
    if (QImage kept = cachedImage(pixels); !kept.isNull()) {
        return kept;
    }
    // One drawing at a time; the kept images stay readable meanwhile, so a paint never waits for it.
    std::lock_guard drawing(drawingMutex_);
    if (QImage kept = cachedImage(pixels); !kept.isNull()) {
        return kept;  // drawn while this call waited
    }
    QImage picture(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        // Scaled to fit, centred.
        QSizeF natural = size_;
        natural.scale(QSizeF(pixels, pixels), Qt::KeepAspectRatio);
        QRectF target(QPointF(), natural);
        target.moveCenter(QRectF(0, 0, pixels, pixels).center());
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer_->render(&painter, target);
    }
    std::lock_guard lock(mutex_);
    ++renders_;
    images_.insert(images_.begin(), {pixels, picture});
    qsizetype kept = 0;
    for (std::size_t i = 0; i < images_.size(); ++i) {
        kept += qsizetype{images_[i].first} * images_[i].first;
        // The newest always stays.
        if (i > 0 && (i >= keptSizes || kept > keptPixels)) {
            images_.resize(i);
            break;
        }
    }
    return picture;
}

QImage SVGLogoDocument::cachedImage(int pixels) const {
    pixels = clampedPixels(pixels);
    std::lock_guard lock(mutex_);
    for (auto it = images_.begin(); it != images_.end(); ++it) {
        if (it->first == pixels) {
            // The latest used first: a size in use is the last to go.
            std::rotate(images_.begin(), it, it + 1);
            return images_.front().second;
        }
    }
    return {};
}

QImage SVGLogoDocument::nearestImage(int pixels) const {
    pixels = clampedPixels(pixels);
    std::lock_guard lock(mutex_);
    const std::pair<int, QImage>* best = nullptr;
    // Larger images first (scaled down they stay sharp), then the nearest.
    const auto rank = [pixels](int side) { return std::pair(side < pixels, std::abs(side - pixels)); };
    for (const auto& entry : images_) {
        if (!best || rank(entry.first) < rank(best->first)) best = &entry;
    }
    return best ? best->second : QImage();
}

int SVGLogoDocument::renderCount() const {
    std::lock_guard lock(mutex_);
    return renders_;
}

SVGLogo decodeSVGLogo(const QByteArray& document, std::size_t byteLimit, bool bundled) {
    if (static_cast<std::size_t>(document.size()) > byteLimit || !isSelfContainedSVG(document) ||
        !isWithinSVGLogoWorkBound(document)) {
        return nullptr;
    }
    auto renderer = std::make_unique<QSvgRenderer>();
    // A logo is drawn still: no animation timer, which would belong to the decoding thread.
    renderer->setFramesPerSecond(0);
    if (!renderer->load(document) || !renderer->isValid() || renderer->viewBoxF().isEmpty()) {
        return nullptr;
    }
    // Drawn from whichever thread holds the logo, never sent events: it belongs to no thread.
    renderer->moveToThread(nullptr);
    return SVGLogo(new SVGLogoDocument(std::move(renderer), bundled));
}

} // namespace veltrane
