#pragma once

// Which rows of a depth ladder flash when a new book arrives. A level flashes when its price was
// nowhere in the previous book (either side, any depth); its pulse is keyed by the row's position
// from the best price and carries a stagger delay so that neighbouring rows start at scattered
// times. This value only keeps the pulses; the rows that draw levels read them and animate.
//
// A plain value held in view state by the view that owns a ladder and updated on the main thread
// whenever its book changes. Times are seconds of the monotonic system uptime.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "VeltraneCore/marketdata/BookGrouping.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/venue/OrderBook.h"

namespace veltrane {

class DepthFlashState {
public:
    struct Pulse {
        double startedAt = 0; // the `now` of the update that started it
        double delay = 0;     // stagger before the flash begins

        // While running, a pulse is not restarted.
        bool isRunning(double now) const noexcept { return startedAt + delay + kProtection > now; }

        bool operator==(const Pulse&) const = default;
    };

    // Every readable price of one book, both sides. Membership goes by value (1.50 is 1.5).
    //
    // A price of up to 19 significant digits before and 19 after the point is held as those two
    // parts in 64-bit integers, read straight from a plain text without a decimal parse: every
    // price of every book is taken in, so this is the path that counts. Other prices are read as
    // decimals and held as their shortest plain text, or as the decimal when negative.
    class PriceSet {
    public:
        bool contains(const Decimal& price) const;
        std::size_t size() const noexcept { return numbers_.size() + texts_.size() + negatives_.size(); }

    private:
        friend class DepthFlashState;
        // The whole part and the fraction scaled to 19 digits.
        struct Number {
            std::uint64_t whole = 0;
            std::uint64_t fraction = 0;
            auto operator<=>(const Number&) const = default;
        };

        void clear() noexcept;
        // Adds the price written in `text`; false when it does not read as a number.
        bool add(std::string_view text);
        // Sorts what was not added in order.
        void index();
        // Whether the price written in `text` is held; none when it does not read as a number.
        std::optional<bool> lookup(std::string_view text) const;

        std::vector<Number> numbers_; // ascending once indexed
        bool numbersSorted_ = true;
        std::vector<std::string> texts_; // shortest plain texts, ascending by value once indexed
        std::vector<Decimal> negatives_;
    };

    // How long a started pulse is protected from a restart, in seconds.
    static constexpr double kProtection = 0.8;
    // One step of the stagger table, in seconds.
    static constexpr double kStaggerStep = 0.05;

    // The stagger delay of a phase index (taken modulo 10).
    static double delay(std::int64_t phase) noexcept;

    // Takes in the book on screen (none when there is none or it is not shown), the grouping it was
    // built with, the rows per side the ladder shows and the current uptime. The first book after
    // creation, after none or after a change of coin or grouping only fills the previous prices.
    void update(const std::optional<OrderBook>& book, BookGrouping grouping, std::int64_t visibleLimit, double now);

    const std::optional<PriceSet>& previousPrices() const noexcept { return previousPrices_; }
    const std::optional<std::string>& coin() const noexcept { return coin_; }
    const std::optional<BookGrouping>& grouping() const noexcept { return grouping_; }
    // Keyed by row position from the best price (0 = best).
    const std::map<std::int64_t, Pulse>& bids() const noexcept { return bids_; }
    const std::map<std::int64_t, Pulse>& asks() const noexcept { return asks_; }

private:
    void reset() noexcept;
    static void collectPrices(const OrderBook& book, PriceSet& into);
    void flashSide(std::span<const BookLevel> levels, std::map<std::int64_t, Pulse>& pulses, std::int64_t visibleLimit,
                   double now, bool fromDeepest) const;

    std::optional<PriceSet> previousPrices_;
    std::optional<std::string> coin_;
    std::optional<BookGrouping> grouping_;
    std::map<std::int64_t, Pulse> bids_;
    std::map<std::int64_t, Pulse> asks_;
    // The storage of the set before last, reused for the next book's prices.
    PriceSet spare_;
};

} // namespace veltrane
