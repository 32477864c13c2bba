#pragma once

// A failure as a service shows it: the error's own description, bounded as an outside message (a venue
// client's failure carries the whole reply body, of any length); "Unknown error" for anything that is
// not a std::exception.

#include <exception>
#include <string>

#include "support/OutsideText.h"

namespace veltrane {

inline std::string failureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return OutsideText::message(e.what());
    } catch (...) {
        return OutsideText::message("Unknown error");
    }
}

} // namespace veltrane
