#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <QFontMetricsF>

#include "chart/ChartTextMetrics.h"

namespace veltrane {

// Chart texts measured in the workspace font of 10 × scale points (the fixed-pitch one when
// monospaced), as the plot draws them. Metrics are kept per scale and design for the drawings of one
// view.
class ChartFontMetrics final : public ChartTextMetrics {
public:
    std::optional<double> width(std::string_view text, double textScale, bool monospaced) const override;

private:
    mutable std::map<std::pair<double, bool>, std::unique_ptr<QFontMetricsF>> metrics_;
};

} // namespace veltrane
