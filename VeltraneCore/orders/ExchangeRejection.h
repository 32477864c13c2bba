#pragma once

#include "VeltraneCore/support/Error.h"

#include <string>

namespace veltrane {

// An exchange reply that the venue did not accept: the action did not happen. The description is the
// venue's text unchanged.
class ExchangeRejection final : public Error {
public:
    enum class Case { rejected };

    static ExchangeRejection rejected(std::string text) { return ExchangeRejection(std::move(text)); }
    Case errorCase() const noexcept { return Case::rejected; }

private:
    explicit ExchangeRejection(std::string text) : Error(std::move(text)) {}
};

} // namespace veltrane
