/*
 * Keeps a process-wide list of component factories and turns an entry into a widget that is ready
 * to show. Registration objects append to the list, usually during static initialisation;
 * galleryEntries returns a sorted copy of it, and makeGalleryScene runs one entry's factory inside
 * a host painted in the scheme's colours. The list has no lock, so register and read it on one
 * thread.
 */
#include "VeltraneApp/design/gallery/Gallery.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include <QPalette>
#include <QWidget>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

namespace veltrane {

namespace {

// Made on first use, so registrations in any file may run before or after this one's statics.
std::vector<GalleryEntry>& registry() {
    static std::vector<GalleryEntry> entries;
    return entries;
}

// The window colours behind the components, the workstation's pane background and text of the scheme;
// the components colour themselves.
QPalette hostPalette(ColorScheme scheme) {
    QPalette palette;
    const Palette colours{scheme, ColorSchemeContrast::standard};
    const QColor background = colours.background();
    const QColor text = colours.text();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipText, text);
    return palette;
}

} // namespace

GalleryRegistration::GalleryRegistration(std::string area, std::string name,
                                         std::function<QWidget*(ColorScheme, double)> make) {
    registry().push_back(GalleryEntry{std::move(area), std::move(name), std::move(make)});
}

std::vector<GalleryEntry> galleryEntries() {
    auto entries = registry();
    // Static initialisation has no fixed order across source files, so the sort gives the order:
    // Design/Field, Design/Metric, Shell/HoverHelpLabel. Two entries with equal area and name both
    // stay, in registration order.
    std::stable_sort(entries.begin(), entries.end(), [](const GalleryEntry& a, const GalleryEntry& b) {
        return std::tie(a.area, a.name) < std::tie(b.area, b.name);
    });
    return entries;
}

QWidget* makeGalleryScene(const GalleryEntry& entry, ColorScheme scheme, double scale) {
    auto* host = new QWidget;
    host->setPalette(hostPalette(scheme));
    host->setAutoFillBackground(true);
    applyWorkspaceFont(host, 13, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale);
    auto* stack = new WorkspaceVStack(Qt::Alignment(), 8, scale, host);
    applyWorkspacePadding(stack, workspaceAllEdges, 12, scale);
    QWidget* component = entry.make(scheme, scale);
    // A factory may return null; the scene is then just the padded, coloured host. The component
    // has to be in the stack before adjustSize measures the host.
    if (component != nullptr) stack->add(component);
    setWorkspaceTextScale(host, scale);
    host->adjustSize();
    return host;
}

} // namespace veltrane
