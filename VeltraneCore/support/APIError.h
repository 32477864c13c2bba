#pragma once

#include <cstdint>
#include <string>

#include "support/Error.h"

namespace veltrane {

// The venue client's error: a reply with a status outside 200 to 299, or a reply (or request) that
// breaks a rule of the venue client. The description is what the user sees.
class APIError final : public Error {
public:
    enum class Case { http, malformed };

    // Described as "HTTP <status>: <body>".
    static APIError http(std::int64_t status, std::string body);
    // Described as the text itself.
    static APIError malformed(std::string text);

    Case errorCase() const noexcept { return case_; }
    // The status of an `http` error (0 for `malformed`).
    std::int64_t status() const noexcept { return status_; }
    // The body text of an `http` error, or the text of a `malformed` one.
    const std::string& text() const noexcept { return text_; }

private:
    APIError(Case c, std::int64_t status, std::string text, std::string description);

    Case case_;
    std::int64_t status_;
    std::string text_;
};

} // namespace veltrane
