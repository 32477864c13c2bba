#pragma once

#include <optional>
#include <string_view>

namespace veltrane {

// Measures chart texts in the user-interface font at 10 × text scale: the view supplies the platform's
// font metrics, tests a fixed-width stand-in. Widths are in points; none when the text cannot be laid
// out or the scale lies outside 1 ... 2.
class ChartTextMetrics {
public:
    virtual ~ChartTextMetrics() = default;
    virtual std::optional<double> width(std::string_view text, double textScale, bool monospaced) const = 0;
};

} // namespace veltrane
