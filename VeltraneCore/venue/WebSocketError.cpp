/*
 * Builds each connection error from a case and a fixed English text, adding the system's reason
 * where a factory takes one. The constructor is private, so new errors come from these factories
 * and a case stays paired with its text. Callers should branch on errorCase(), because the text
 * varies with the detail.
 */
#include "VeltraneCore/venue/WebSocketError.h"

namespace veltrane {

namespace {

// An empty detail leaves the text unchanged, so no message ends in empty brackets.
std::string withDetail(std::string text, const std::string& detail) {
    if (!detail.empty()) {
        text += " (" + detail + ")";
    }
    return text;
}

} // namespace

WebSocketError WebSocketError::connectFailed(std::string detail) {
    return WebSocketError(Case::connectFailed, withDetail("Could not connect to the WebSocket server", detail));
}

WebSocketError WebSocketError::tlsFailed(std::string detail) {
    return WebSocketError(Case::tlsFailed, withDetail("The secure connection to the WebSocket server failed", detail));
}

WebSocketError WebSocketError::timedOut() {
    return WebSocketError(Case::timedOut, "The WebSocket connection could not be opened in time");
}

WebSocketError WebSocketError::connectionFailed(std::string detail) {
    return WebSocketError(Case::connectionFailed, withDetail("The WebSocket connection failed", detail));
}

WebSocketError WebSocketError::closed() { return WebSocketError(Case::closed, "The WebSocket connection is closed"); }

WebSocketError WebSocketError::sendBufferFull() {
    return WebSocketError(Case::sendBufferFull, "WebSocket send buffer exceeds the size limit; reconnecting");
}

} // namespace veltrane
