#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace veltrane {

// The columns of one row of an account table. Every row of a table is given the same weights, so the
// header and the data rows line up without measuring each other. Lengths are in points.
struct PositionTableColumns {
    // The row width used when the parent offers none.
    static constexpr double defaultWidth = 900;

    double gap = 0;              // between neighbouring columns
    std::vector<double> widths;  // one per cell, in column order
    std::vector<double> starts;  // leading edge of each cell, from the row's leading edge

    // The columns of a row `width` wide holding `count` cells. A cell without a weight weighs 1; extra
    // weights are ignored. The gap is the spacing (never below 0) but never more than the row width over
    // the number of gaps; the rest of the row is shared by weight, divided by at least 1, so weights
    // adding up to less than 1 leave part of the row empty. A negative or non-finite width or spacing
    // counts as 0.
    static PositionTableColumns compute(double spacing, std::span<const double> weights, double width,
                                        std::size_t count);

    // The width a row reports for an offered width: the default when none is offered, 0 for a negative one.
    static double rowWidth(std::optional<double> offered) noexcept;

    bool operator==(const PositionTableColumns&) const = default;
};

} // namespace veltrane
