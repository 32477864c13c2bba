#pragma once

// Brand logos shipped inside the application (SVG files compiled in as Qt resources under
// resources/BrandIcons/). The coin icons take USDC's logo from here instead of downloading it.

#include <optional>

#include <QByteArray>
#include <QString>

namespace veltrane {

class BrandIconResources {
public:
    BrandIconResources() = delete;

    // The bytes of the resource "<name>.svg" in the "BrandIcons" folder, else at the top level of the
    // application's resources; none when neither exists, when it cannot be read, or for a name that
    // is empty or holds a path separator.
    static std::optional<QByteArray> data(const QString& name);
};

} // namespace veltrane
