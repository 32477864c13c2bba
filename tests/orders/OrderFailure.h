#pragma once

// The sentence of the OrderValidationError a call throws, for tables of refusals.

#include <string>

#include "support/OrderValidationError.h"

namespace veltrane::test {

// The sentence of the OrderValidationError `call` throws, or "" when it returns.
template <typename F>
std::string failure(F&& call) {
    try {
        call();
    } catch (const OrderValidationError& e) {
        return e.what();
    }
    return "";
}

} // namespace veltrane::test
