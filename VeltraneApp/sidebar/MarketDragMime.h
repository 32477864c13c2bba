#pragma once

// A dragged market on the desktop's clipboard machinery: one item of JSON under the application's
// own content type ("application/vnd.<application id>.market-reference+json") and no other format,
// so other programs see nothing but that JSON. Reading goes through the drop loader's bounds: data
// any program may offer under our type is checked before it is parsed.

#include <optional>
#include <vector>

#include <QString>

#include "VeltraneCore/marketdata/MarketReference.h"

class QMimeData;

namespace veltrane {

struct MarketDragMime {
    MarketDragMime() = delete;

    static QString contentType();
    // The data of a drag of `reference`; the caller owns it (QDrag takes it over).
    static QMimeData* make(const MarketReference& reference);
    // Whether the data offers our type (a drag may be taken only then).
    static bool offers(const QMimeData* data);
    // The dropped references, in item order; none when the data is not ours or does not read.
    static std::optional<std::vector<MarketReference>> references(const QMimeData* data);
};

} // namespace veltrane
