#include "VeltraneApp/design/BrandIconResources.h"

#include <QFile>

namespace veltrane {

std::optional<QByteArray> BrandIconResources::data(const QString& name) {
    // A name is one file name: it never reaches another folder of the resources.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) {
        return std::nullopt;
    }
    const QString fileName = name + QStringLiteral(".svg");
    for (const QString& path : {QStringLiteral(":/BrandIcons/") + fileName, QStringLiteral(":/") + fileName}) {
        QFile file(path);
        if (!file.exists()) {
            continue;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        return file.readAll();
    }
    return std::nullopt;
}

} // namespace veltrane
