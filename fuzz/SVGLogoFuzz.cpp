// The logo check and Qt's static SVG renderer behind it, fed a downloaded document. No document may
// crash either; one the check accepts is one the renderer may load and draw.

#include "FuzzSupport.h"
#include "design/SVGLogo.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    // The renderer's text needs fonts, which need an application (offscreen: no display). It is
    // destroyed at exit, so the font library's caches are released with it.
    static const std::unique_ptr<QGuiApplication> application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        return std::make_unique<QGuiApplication>(argc, argv);
    }();
    const QByteArray document(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const SVGLogo logo = decodeSVGLogo(document, 1'048'576);
    if (logo) {
        fuzz::check(isSelfContainedSVG(document), "a logo passed without the check");
        QImage canvas(16, 16, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        logo->render(&painter, QRectF(0, 0, 16, 16));
    }
    return 0;
}
