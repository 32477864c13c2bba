#include "VeltraneCore/support/APIError.h"

#include "VeltraneCore/support/OutsideText.h"

namespace veltrane {

APIError::APIError(Case c, std::int64_t status, std::string text, std::string description)
    : Error(std::move(description)), case_(c), status_(status), text_(std::move(text)) {}

APIError APIError::http(std::int64_t status, std::string body) {
    // The body is the peer's text: bounded and cleaned where it becomes a message (a node's 429 or
    // 5xx page may carry control bytes, line breaks or the request's address); the raw body stays
    // in text() for readers of the reply.
    std::string description = "HTTP " + std::to_string(status) + ": " + OutsideText::replyMessage(body);
    return APIError(Case::http, status, std::move(body), std::move(description));
}

APIError APIError::malformed(std::string text) {
    std::string description = text;
    return APIError(Case::malformed, 0, std::move(text), std::move(description));
}

APIError APIError::malformed(std::string text, std::string detail) {
    APIError error = malformed(std::move(text));
    error.detail_ = std::move(detail);
    return error;
}

} // namespace veltrane
