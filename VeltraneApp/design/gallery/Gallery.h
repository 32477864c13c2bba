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
// These files are linked straight into the design-gallery program, never into the library.

#include <functional>
#include <string>
#include <vector>

#include "design/ColorScheme.h"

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

} // namespace veltrane
