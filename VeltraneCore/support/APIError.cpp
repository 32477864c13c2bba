#include "support/APIError.h"

namespace veltrane {

APIError::APIError(Case c, std::int64_t status, std::string text, std::string description)
    : Error(std::move(description)), case_(c), status_(status), text_(std::move(text)) {}

APIError APIError::http(std::int64_t status, std::string body) {
    std::string description = "HTTP " + std::to_string(status) + ": " + body;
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
