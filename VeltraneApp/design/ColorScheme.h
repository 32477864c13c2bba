#pragma once

// The environment's colour scheme and contrast setting that every view is drawn in. A view that
// colours itself takes both (with the text scale) when it is built and builds its colours from them.

namespace veltrane {

enum class ColorScheme { light, dark };

// The contrast setting a view is drawn with.
enum class ColorSchemeContrast { standard, increased };

} // namespace veltrane
