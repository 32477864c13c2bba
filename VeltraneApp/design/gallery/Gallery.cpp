#include "design/gallery/Gallery.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace veltrane {

namespace {

// Made on first use, so registrations in any file may run before or after this one's statics.
std::vector<GalleryEntry>& registry() {
    static std::vector<GalleryEntry> entries;
    return entries;
}

} // namespace

GalleryRegistration::GalleryRegistration(std::string area, std::string name,
                                         std::function<QWidget*(ColorScheme, double)> make) {
    registry().push_back(GalleryEntry{std::move(area), std::move(name), std::move(make)});
}

std::vector<GalleryEntry> galleryEntries() {
    auto entries = registry();
    std::stable_sort(entries.begin(), entries.end(), [](const GalleryEntry& a, const GalleryEntry& b) {
        return std::tie(a.area, a.name) < std::tie(b.area, b.name);
    });
    return entries;
}

} // namespace veltrane
