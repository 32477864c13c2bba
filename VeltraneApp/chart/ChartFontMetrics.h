#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "VeltraneApp/design/GlyphLine.h"
#include "VeltraneCore/chart/ChartTextMetrics.h"

namespace veltrane {

// Chart texts measured in the workspace font of 10 × scale points (the fixed-pitch one when
// monospaced), as the plot draws them. Metrics are kept per scale and design for the drawings of one
// view; the axis labels, which come again at every redraw, are measured once (GlyphLine keeps them).
class ChartFontMetrics final : public ChartTextMetrics {
public:
    std::optional<double> width(std::string_view text, double textScale, bool monospaced) const override;

private:
    mutable std::map<std::pair<double, bool>, std::unique_ptr<GlyphLine>> metrics_;
};

} // namespace veltrane
