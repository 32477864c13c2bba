/*
 * Decodes one venue message in two steps: decode parses the bytes as JSON text, and fromJSON
 * checks the envelope but leaves the payload as raw JSON.
 */
#include "VeltraneCore/venue/SocketMessage.h"

#include <string_view>

#include "VeltraneCore/support/JSONFields.h"

namespace veltrane {

SocketMessage SocketMessage::fromJSON(const JSONValue& value) {
    json::requireObject(value, "a socket message");
    SocketMessage message;
    message.channel = json::requireString(value, "channel");
    const JSONValue& data = value["data"];
    if (!data.isNull()) {
        message.data = data;
    }
    return message;
}

SocketMessage SocketMessage::decode(std::span<const std::uint8_t> bytes) {
    // The view borrows the caller's bytes without copying them.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return fromJSON(JSONValue::parse(text));
}

} // namespace veltrane
