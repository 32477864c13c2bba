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

#include "marketdata/BookGrouping.h"
#include "support/Decimal.h"
#include "venue/OrderBook.h"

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
    // Held as the shortest plain text of each value (no leading or trailing zeros), which for a
    // plain price of up to 38 digits is a piece of its own text: so a book's prices are taken in
    // without reading them as decimals. Texts in other forms are read as decimals and written out
    // plain; the rare negative value is kept as a decimal.
    class PriceSet {
    public:
        bool contains(const Decimal& price) const;
        std::size_t size() const noexcept { return keys_.size() + negatives_.size(); }

    private:
        friend class DepthFlashState;
        struct Key {
            std::uint32_t offset = 0;
            std::uint32_t length = 0;
            std::uint32_t integerDigits = 0;
        };

        void clear() noexcept;
        // Adds the price written in `text`; false when it does not read as a number.
        bool add(std::string_view text);
        // Sorts the keys by value unless they already are.
        void index();
        // Whether the price written in `text` is held; none when it does not read as a number.
        std::optional<bool> lookup(std::string_view text) const;
        bool containsKey(std::string_view key, std::uint32_t integerDigits) const;
        std::string_view textOf(const Key& key) const noexcept { return {text_.data() + key.offset, key.length}; }
        bool less(const Key& a, const Key& b) const noexcept;

        std::string text_;      // the keys' characters, back to back
        std::vector<Key> keys_; // ascending by value once indexed
        std::vector<Decimal> negatives_;
        bool sorted_ = true; // the keys were added in ascending order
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
