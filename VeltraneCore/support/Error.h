#pragma once

#include <exception>
#include <string>

namespace veltrane {

// Base of every error enumeration of the system. `what()` is the description the user sees, so it
// never carries a key, token or signature.
class Error : public std::exception {
public:
    explicit Error(std::string description) : description_(std::move(description)) {}
    const char* what() const noexcept override { return description_.c_str(); }
    const std::string& description() const noexcept { return description_; }

private:
    std::string description_;
};

// The one error a cancelled task ends with.
class CancellationError final : public Error {
public:
    CancellationError() : Error("The operation was cancelled") {}
};

} // namespace veltrane
