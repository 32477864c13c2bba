#pragma once

#include "support/Error.h"

#include <cstdint>
#include <string>

namespace veltrane {

// The error of the venue client core. `http` reads "HTTP <status>: <body>"; `malformed` reports a reply
// or value of an unexpected shape and reads as its text.
class APIError final : public Error {
public:
    enum class Case { http, malformed };

    static APIError http(std::int64_t status, std::string body) {
        return APIError(Case::http, "HTTP " + std::to_string(status) + ": " + body, status, std::move(body));
    }
    static APIError malformed(std::string text) { return APIError(Case::malformed, std::move(text), 0, {}); }

    Case errorCase() const noexcept { return case_; }
    std::int64_t status() const noexcept { return status_; }
    const std::string& body() const noexcept { return body_; }

private:
    APIError(Case c, std::string description, std::int64_t status, std::string body)
        : Error(std::move(description)), case_(c), status_(status), body_(std::move(body)) {}

    Case case_;
    std::int64_t status_;
    std::string body_;
};

} // namespace veltrane
