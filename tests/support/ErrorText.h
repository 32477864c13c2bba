#pragma once

// The sentence of the error a call throws, for tables of refusals.

#include <string>

#include "VeltraneCore/support/OrderValidationError.h"

namespace veltrane::test {

// The text of the `E` that `call` throws, or "" when it returns. Any other exception passes on, so a
// refusal of the wrong kind fails the test instead of matching by accident.
template <typename E = OrderValidationError, typename F>
std::string failure(F&& call) {
    try {
        call();
    } catch (const E& e) {
        return e.what();
    }
    return "";
}

} // namespace veltrane::test
