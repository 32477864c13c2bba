#include "design/SVGLogo.h"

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

} // namespace

bool isSelfContainedSVG(const QByteArray& document) {
    QXmlStreamReader reader(document);
    int depth = 0;
    bool sawRoot = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (depth == 0) {
                if (sawRoot || reader.name() != QLatin1String("svg")) {
                    return false;
                }
                sawRoot = true;
            }
            if (++depth > kSVGLogoMaxDepth) {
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
            break;
        case QXmlStreamReader::Characters:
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

SVGLogo decodeSVGLogo(const QByteArray& document, std::size_t byteLimit) {
    if (static_cast<std::size_t>(document.size()) > byteLimit || !isSelfContainedSVG(document)) {
        return nullptr;
    }
    auto renderer = std::make_shared<QSvgRenderer>();
    if (!renderer->load(document) || !renderer->isValid() || renderer->viewBoxF().isEmpty()) {
        return nullptr;
    }
    return renderer;
}

} // namespace veltrane
