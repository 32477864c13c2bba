#pragma once

// The three columns of a book ladder for the ladder's measured width: price 45 %, size 27.5 % and
// total 27.5 % of the content width, which is the width less the two side insets of 15 points at the
// text scale. The titles and every level row use one value, so that their columns line up.

namespace veltrane {

struct MarketColumns {
    double width = 0;     // measured, already scaled
    double textScale = 1;

    // max(0, width − 30 × textScale); 0 for a width that is not a number.
    double content() const noexcept;
    double price() const noexcept { return 0.45 * content(); }
    double size() const noexcept { return 0.275 * content(); }
    double total() const noexcept { return 0.275 * content(); }
    // One side inset.
    double inset() const noexcept { return 15 * textScale; }

    bool operator==(const MarketColumns&) const = default;
};

} // namespace veltrane
