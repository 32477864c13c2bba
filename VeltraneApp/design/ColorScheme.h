#pragma once

// The two colour schemes every view is drawn in. A view that colours itself takes the scheme (with the
// text scale) when it is built and builds its colours from it.

namespace veltrane {

enum class ColorScheme { light, dark };

} // namespace veltrane
