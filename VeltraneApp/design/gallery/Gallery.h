#pragma once

// The design gallery's registry. Each component area adds its entries from a file of its own in this
// folder (<Area>Gallery.cpp), with a registration object at namespace scope:
//
//     namespace {
//     const veltrane::GalleryRegistration hoverHelp{"Shell", "HoverHelpLabel",
//         [](veltrane::ColorScheme scheme, double scale) -> QWidget* { return new HoverHelpLabel(...); }};
//     }
//
// The factory builds the component for the scheme and text scale; the gallery owns what it returns.
// These files are linked straight into the design-gallery program and the application's tests (which
// check every scene), never into the library.

#include <functional>
#include <string>
#include <vector>

#include "VeltraneApp/design/ColorScheme.h"

class QWidget;

namespace veltrane {

struct GalleryEntry {
    std::string area;
    std::string name;
    std::function<QWidget*(ColorScheme scheme, double scale)> make;
};

class GalleryRegistration {
public:
    GalleryRegistration(std::string area, std::string name, std::function<QWidget*(ColorScheme, double)> make);
};

// Every registered entry, ordered by area, then name.
std::vector<GalleryEntry> galleryEntries();

// The text scales every entry is shown at, as in the screenshots' names (100, 150 and 200 %).
inline constexpr double kGalleryScales[] = {1.0, 1.5, 2.0};

// One entry's scene: the component on a window of its scheme, with the workspace's base font at the
// given text scale, at its own size (adjusted, not yet shown). The screenshot mode photographs it and
// the view tests check it; the caller owns it.
QWidget* makeGalleryScene(const GalleryEntry& entry, ColorScheme scheme, double scale);

} // namespace veltrane
