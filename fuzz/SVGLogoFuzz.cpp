// The logo check and Qt's static SVG renderer behind it, fed a downloaded document. No document may
// crash either; one the check accepts is one the renderer may load and draw.

#include "VeltraneApp/design/SVGLogo.h"
#include "fuzz/FuzzSupport.h"

#include <QGuiApplication>
#include <QImage>

#include <memory>

// Qt 6.4 loses a few of the font library's match patterns for font fallbacks
// (QFontEngineMultiFontConfig::getMatchPatternForFallback keeps no pointer to some it asked for), so a
// long run with text in many font families ends with a leak report inside the font library. Nothing of
// ours allocates there; that one source is left out of the leak check. (Releasing the font library's
// caches at exit is no help: the lost patterns still hold them, and the library aborts on it.) The
// font library is built without frame pointers, so its frames are all a report shows: matched by name.
// With more font families installed (a virtual display's packages bring some), the fallback engines Qt
// builds for them are lost the same way, with their FreeType faces and HarfBuzz fonts: reported from
// inside Qt's own font code, whose frames show only its library's name. The renderer allocates nothing
// of ours through that library, so it is left out as a whole; a leak in our own code still reports.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libQt6Gui.so\nleak:libfreetype.so\nleak:libharfbuzz.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    // The renderer's text needs fonts, which need an application (offscreen: no display). It is
    // destroyed at exit.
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
        fuzz::check(isWithinSVGLogoWorkBound(document), "a logo passed beyond the work bound");
        const QImage image = logo->image(16);
        fuzz::check(image.size() == QSize(16, 16) && logo->image(16) == image && logo->renderCount() == 1,
                    "a logo was not drawn exactly once at its size");
    }
    return 0;
}
