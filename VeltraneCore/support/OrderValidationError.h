#pragma once

#include "VeltraneCore/support/Error.h"

#include <string>

namespace veltrane {

// The error of order planning and the pre-trade checks. Its one case carries a complete English
// sentence, shown to the user exactly as written: what() is that sentence and nothing else.
class OrderValidationError final : public Error {
public:
    enum class Case { invalid };

    static OrderValidationError invalid(std::string sentence) {
        return OrderValidationError(Case::invalid, std::move(sentence));
    }

    Case kind() const noexcept { return kind_; }
    const std::string& sentence() const noexcept { return description(); }

private:
    OrderValidationError(Case kind, std::string sentence) : Error(std::move(sentence)), kind_(kind) {}

    Case kind_;
};

} // namespace veltrane
