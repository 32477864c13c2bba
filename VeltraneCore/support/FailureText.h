#pragma once

// A failure as a service shows it: the error's own description, bounded as an outside message (a venue
// client's failure carries the whole reply body, of any length); "Unknown error" for anything that is
// not a std::exception.

#include <exception>
#include <string>

#include "VeltraneCore/support/OutsideText.h"

namespace veltrane {

// The description as it is, not yet bounded: for a caller that must read the whole text before it is
// cut (one that withholds credentials the text may echo, then bounds it with OutsideText).
inline std::string failureDescription(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

inline std::string failureText(const std::exception_ptr& failure) {
    return OutsideText::message(failureDescription(failure));
}

inline std::string failureText(const std::exception& error) { return OutsideText::message(error.what()); }

} // namespace veltrane
