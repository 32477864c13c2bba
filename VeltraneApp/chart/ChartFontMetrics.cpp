/*
 * Measures chart text with one GlyphLine per scale and design, made on first use.
 */
#include "VeltraneApp/chart/ChartFontMetrics.h"

#include <cmath>

#include <QString>

#include "VeltraneApp/shell/WorkspaceTypography.h"

namespace veltrane {

std::optional<double> ChartFontMetrics::width(std::string_view text, double s, bool monospaced) const {
    // A scale of 1.5 passes; 0.9 or 2.5 gives none. Refusing NaN also protects the map, whose
    // ordering it would break.
    if (!std::isfinite(s) || s < 1 || s > 2) return std::nullopt;
    auto& slot = metrics_[{s, monospaced}];
    if (!slot) {
        slot = std::make_unique<GlyphLine>(workspaceFont(
            10, WorkspaceFontWeight::regular,
            monospaced ? WorkspaceFontDesign::monospaced : WorkspaceFontDesign::default_, s));
    }
    const double w = slot->width(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    if (!std::isfinite(w) || w < 0) return std::nullopt;
    return w;
}

} // namespace veltrane
