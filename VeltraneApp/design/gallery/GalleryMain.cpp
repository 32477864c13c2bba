// The design gallery: every registered component in the light and dark schemes at three text scales.
//
//     design-gallery                    shows the components in a window (light, 100 %)
//     design-gallery --screenshot DIR   writes DIR/<area>-<name>-<scheme>-<percent>.png for each one
//     design-gallery --help             prints the usage; any other argument is refused (status 2)

#include <cstdio>
#include <string>
#include <string_view>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include "VeltraneApp/design/gallery/Gallery.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

namespace {

using namespace veltrane;

// Keeps file names to letters, digits and dashes.
QString fileStem(const std::string& text) {
    QString stem;
    // Goes byte by byte, so "a/b" becomes "a-b" and a two-byte UTF-8 letter becomes two dashes.
    // Entries need stems that differ, since the stems alone tell their files apart. The explicit
    // ranges keep the result independent of the locale.
    for (char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        stem += plain ? QChar(c) : QChar('-');
    }
    return stem;
}

// Returns the process's exit status. Each entry gives six files, two schemes by three scales; the
// first failed write stops the run with 1 and leaves the earlier files in place.
int writeScreenshots(const QString& folder) {
    const auto entries = galleryEntries();
    if (entries.empty()) {
        std::fputs("design-gallery: no components are registered\n", stderr);
        return 1;
    }
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "design-gallery: cannot create %s\n", folder.toLocal8Bit().constData());
        return 1;
    }
    int written = 0;
    for (const auto& entry : entries) {
        for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
            for (double scale : kGalleryScales) {
                QWidget* host = makeGalleryScene(entry, scheme, scale);
                host->show();
                const QPixmap image = host->grab();
                // Shell, HoverHelpLabel, dark and 1.5 give Shell-HoverHelpLabel-dark-150.png.
                const QString name = QStringLiteral("%1-%2-%3-%4.png")
                                         .arg(fileStem(entry.area), fileStem(entry.name),
                                              scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                         .arg(qRound(scale * 100));
                const QString path = QDir(folder).filePath(name);
                // The scene has no parent, so it is freed here by hand. The pixmap is independent
                // of it, and deleting before the save covers the failure return too.
                delete host;
                if (!image.save(path, "PNG")) {
                    std::fprintf(stderr, "design-gallery: cannot write %s\n", path.toLocal8Bit().constData());
                    return 1;
                }
                ++written;
            }
        }
    }
    std::printf("design-gallery: wrote %d screenshots to %s\n", written, folder.toLocal8Bit().constData());
    return 0;
}

int showWindow() {
    auto* page = new QWidget;
    auto* stack = new WorkspaceVStack(Qt::Alignment(), 16, 1.0, page);
    applyWorkspacePadding(stack, workspaceAllEdges, 16, 1.0);
    for (const auto& entry : galleryEntries()) {
        auto* caption = new QLabel(QString::fromStdString(entry.area + " / " + entry.name));
        // QLabel would otherwise guess the format and could render a name that looks like markup
        // as rich text.
        caption->setTextFormat(Qt::PlainText);
        stack->add(caption);
        stack->add(makeGalleryScene(entry, ColorScheme::light, 1.0));
    }
    stack->addStretch();
    // The scroll area owns the page once it is set, so the captions and scenes go when this local
    // leaves scope, while main's QApplication is still alive.
    QScrollArea window;
    window.setWidgetResizable(true);
    window.setWidget(page);
    window.setWindowTitle(QStringLiteral("Design gallery"));
    window.resize(900, 700);
    window.show();
    return QApplication::exec();
}

constexpr const char* kUsage =
    "usage: design-gallery [--screenshot DIR]\n"
    "  (no option)       show the components in a window\n"
    "  --screenshot DIR  write one PNG per component, scheme and text scale into DIR, then exit\n"
    "  --help            print this text\n";

} // namespace

int main(int argc, char** argv) {
    // Arguments are read before QApplication exists, so the help and the errors need no display.
    // Qt's own options, such as -platform, are refused like any unknown one.
    QString screenshotFolder;
    // Only the options above: anything else would otherwise open the window, which never ends on its own.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argument == "--screenshot") {
            // An empty folder is refused because an empty string below means window mode. The
            // count is tested first, so the next argument is read only if there is one; a second
            // --screenshot also ends with status 2.
            if (i + 1 >= argc || *argv[i + 1] == '\0' || !screenshotFolder.isEmpty()) {
                std::fprintf(stderr, "design-gallery: --screenshot takes one folder\n%s", kUsage);
                return 2;
            }
            // The increment consumes the folder, so it is not parsed as an option itself.
            screenshotFolder = QString::fromLocal8Bit(argv[++i]);
            continue;
        }
        std::fprintf(stderr, "design-gallery: unknown argument \"%s\"\n%s", argv[i], kUsage);
        return 2;
    }
    // Screenshots need no display.
    if (!screenshotFolder.isEmpty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Has to precede the QApplication constructor, which picks the platform plugin. A platform
        // already set in the environment wins.
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    }
    QApplication application(argc, argv);
    return screenshotFolder.isEmpty() ? showWindow() : writeScreenshots(screenshotFolder);
}
