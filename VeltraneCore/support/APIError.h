#pragma once

#include <cstdint>
#include <string>

#include "VeltraneCore/support/Error.h"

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
    // The same, keeping beside it the real cause where the text the user sees is a broader one. The
    // detail is for diagnosis only: it is never part of the description.
    static APIError malformed(std::string text, std::string detail);

    Case errorCase() const noexcept { return case_; }
    // The status of an `http` error (0 for `malformed`).
    std::int64_t status() const noexcept { return status_; }
    // The body text of an `http` error, or the text of a `malformed` one.
    const std::string& text() const noexcept { return text_; }
    // The real cause behind a broader text, or empty.
    const std::string& detail() const noexcept { return detail_; }

private:
    APIError(Case c, std::int64_t status, std::string text, std::string description);

    Case case_;
    std::int64_t status_;
    std::string text_;
    std::string detail_;
};

} // namespace veltrane
