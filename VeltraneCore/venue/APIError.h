#pragma once

#include <cstdint>
#include <string>

#include "support/Error.h"

namespace veltrane {

// The error enumeration of the venue client core. Its description is what the user sees:
// "HTTP <status>: <body>" for a bad status, the text itself for a malformed reply or input.
class APIError final : public Error {
public:
    enum class Case { http, malformed };

    static APIError http(std::int64_t status, std::string body);
    static APIError malformed(std::string text);

    Case kind() const noexcept { return kind_; }
    // The status of an `http` error (0 for `malformed`).
    std::int64_t status() const noexcept { return status_; }
    // The body text of an `http` error, or the text of a `malformed` one.
    const std::string& text() const noexcept { return text_; }

    bool operator==(const APIError& other) const {
        return kind_ == other.kind_ && status_ == other.status_ && text_ == other.text_;
    }

private:
    APIError(Case kind, std::int64_t status, std::string text, std::string description);

    Case kind_;
    std::int64_t status_;
    std::string text_;
};

} // namespace veltrane
