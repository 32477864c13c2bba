/*
 * Turns a market reference into drag data and back: make() writes JSON under one content type,
 * offers() tests for that type, and references() gives nothing unless the type is present and the
 * drop loader accepts the bytes.
 */
#include "VeltraneApp/sidebar/MarketDragMime.h"

#include <string>

#include <QMimeData>

#include "VeltraneApp/platform/ApplicationIdentity.h"
#include "VeltraneCore/marketdata/MarketDragPayload.h"
#include "VeltraneCore/marketdata/MarketDropLoader.h"

namespace veltrane {

QString MarketDragMime::contentType() {
    static const QString type = QString::fromStdString(MarketDragPayload::contentType(kApplicationIdentifier));
    return type;
}

QMimeData* MarketDragMime::make(const MarketReference& reference) {
    auto* data = new QMimeData;
    data->setData(contentType(), QByteArray::fromStdString(MarketDragPayload{reference}.toJSONText()));
    return data;
}

bool MarketDragMime::offers(const QMimeData* data) { return data != nullptr && data->hasFormat(contentType()); }

std::optional<std::vector<MarketReference>> MarketDragMime::references(const QMimeData* data) {
    if (!offers(data)) return std::nullopt;
    // Qt hands one item per drop; its size is checked before any copy into our own text.
    const QByteArray bytes = data->data(contentType());
    // The view borrows the bytes, so `bytes` must stay alive until load() returns. Passing the
    // size explicitly means a zero byte inside the data does not end the text early.
    const std::string_view item(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    try {
        return MarketDropLoader::load(std::span<const std::string_view>(&item, 1));
    } catch (const MarketDropLoader::Failure&) {
        return std::nullopt;
    }
}

} // namespace veltrane
