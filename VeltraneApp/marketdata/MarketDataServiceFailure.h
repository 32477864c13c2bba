#pragma once

// How the market data service's tasks word a failure they show: the error's own description, bounded
// like any text from outside (a venue reply body can be anything and any length).

#include <exception>
#include <string>

#include "VeltraneCore/support/OutsideText.h"

namespace veltrane::marketdata {

inline std::string describeFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return OutsideText::message(e.what());
    } catch (...) {
        return "Unknown error";
    }
}

} // namespace veltrane::marketdata
