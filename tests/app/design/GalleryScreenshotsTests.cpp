// The design gallery's scenes, as its screenshot mode photographs them (design-gallery --screenshot),
// through the checks every view's screenshot run makes: each registered entry in both schemes at every
// text scale the gallery shows.

#include <memory>
#include <set>
#include <string>

#include <QWidget>

#include <gtest/gtest.h>

#include "VeltraneApp/design/gallery/Gallery.h"
#include "tests/app/LayoutCheck.h"

namespace veltrane {
namespace {

TEST(GalleryScreenshots, EveryEntryPassesTheLayoutChecksInBothSchemesAtEveryTextScale) {
    const std::vector<GalleryEntry> entries = galleryEntries();
    // The entries of every gallery file are linked in: one of each area at least.
    std::set<std::string> areas;
    for (const GalleryEntry& entry : entries) areas.insert(entry.area);
    EXPECT_EQ(areas, (std::set<std::string>{"Account", "Design", "Shell"}));
    ASSERT_GE(entries.size(), 10U);

    for (const GalleryEntry& entry : entries) {
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            for (const double scale : kGalleryScales) {
                const QString scene = QStringLiteral("%1-%2-%3-%4")
                                          .arg(QString::fromStdString(entry.area), QString::fromStdString(entry.name),
                                               scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                          .arg(qRound(scale * 100));
                SCOPED_TRACE(scene.toStdString());
                const std::unique_ptr<QWidget> host(makeGalleryScene(entry, scheme, scale));
                ASSERT_NE(host, nullptr);
                host->show();
                test::checkLayout(*host, scene);
            }
        }
    }
}

} // namespace
} // namespace veltrane
