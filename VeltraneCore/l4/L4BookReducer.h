#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "VeltraneCore/l4/L4BookModel.h"
#include "VeltraneCore/l4/L4OrderIDMap.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

namespace veltrane {

namespace l4detail {
struct Book;
}

// A caller's bad read request. No payload; the application shows its own text per case.
class L4BookQueryError final : public Error {
public:
    enum class Case { invalidLimit, invalidPrice, invalidCursor, staleCursor };

    explicit L4BookQueryError(Case c);
    Case errorCase() const noexcept { return case_; }
    bool operator==(const L4BookQueryError& other) const noexcept { return case_ == other.case_; }

private:
    Case case_;
};

// The revision of a price level: drawn at random for every applied block.
using L4LevelRevision = std::array<std::uint8_t, 16>;

// Where the next page of one price level starts; valid only while the level keeps its revision.
struct L4OrderPageCursor {
    NetworkEnvironment environment = NetworkEnvironment::mainnet;
    std::string coin;
    L4OrderIdentity::Side side = L4OrderIdentity::Side::bid;
    Decimal price;
    L4LevelRevision levelRevision{};
    std::uint64_t afterOID = 0;

    bool operator==(const L4OrderPageCursor&) const = default;
};

// One page of the orders resting at one price, in ascending order id.
struct L4OrderPage {
    NetworkEnvironment environment = NetworkEnvironment::mainnet;
    std::string coin;
    L4OrderIdentity::Side side = L4OrderIdentity::Side::bid;
    Decimal price;
    std::uint64_t height = 0;
    std::int64_t time = 0;
    std::optional<L4LevelRevision> levelRevision;
    std::int64_t totalOrderCount = 0;
    Decimal totalSize;
    std::vector<L4Order> orders;
    std::optional<L4OrderPageCursor> nextCursor;

    bool operator==(const L4OrderPage&) const = default;
};

// The numbers of one level of a view: what reading its price and size texts with Decimal::parse gives,
// stored form (coefficient and exponent) included.
struct L4LevelValues {
    Decimal price;
    Decimal size;

    bool operator==(const L4LevelValues&) const = default;
};

// The order-by-order book of one coin on one network. Each block is applied completely or not at
// all; any failure empties the book and demands a snapshot, while the watermark (height and time
// of the last applied block) is kept so that repeated or backward blocks are refused.
//
// A plain value without locks: its owner calls it one operation at a time.
class L4BookReducer {
public:
    enum class Status { awaitingSnapshot, live, resynchronizationRequired };

    static constexpr std::int64_t kLimitCeiling = 2'000'000;
    static constexpr int kApplyViewDepth = 20;

    // Throws L4BookError invalidPayload for a bad coin. The limits are clamped to 1...2,000,000.
    L4BookReducer(NetworkEnvironment environment, std::string coin, std::int64_t maximumOrders,
                  std::int64_t maximumChanges);
    ~L4BookReducer();
    L4BookReducer(L4BookReducer&&) noexcept;
    L4BookReducer& operator=(L4BookReducer&&) noexcept;

    NetworkEnvironment environment() const noexcept { return environment_; }
    const std::string& coin() const noexcept { return coin_; }
    std::int64_t maximumOrders() const noexcept { return maximumOrders_; }
    std::int64_t maximumChanges() const noexcept { return maximumChanges_; }
    Status status() const noexcept { return status_; }
    std::int64_t orderCount() const noexcept;

    // Applies one block and returns the view of the new book, 20 levels per side. Throws an
    // L4BookError after emptying the book (status resynchronizationRequired, watermark kept).
    L4BookView apply(const L4BookUpdate& update);

    // The numbers of the levels of the view the last `apply` returned, `[side][i]` those of
    // `book.levels[side][i]`, which the reducer holds already: a presentation of that view then reads
    // no text again. Both sides empty after a failed apply, or when some level's texts would read to
    // another stored form than the one held (a price text beyond the plain fast form, a total beyond
    // 64 bits): the texts are then the only source.
    const std::array<std::vector<L4LevelValues>, 2>& appliedViewValues() const noexcept { return viewValues_; }

    // Empties the book and demands a snapshot; the watermark stays.
    void invalidate() noexcept;
    // Empties the book and forgets the watermark, for a new connection.
    void resetForNewConnection() noexcept;

    // The aggregated view, 1 to 1,000 levels per side. Throws L4BookError.
    L4BookView view(int maximumLevelsPerSide) const;
    std::optional<L4Order> order(std::uint64_t oid) const;
    // Every order at the price, ascending by id; empty without a level.
    std::vector<L4Order> ordersSortedByID(L4OrderIdentity::Side side, const Decimal& price) const;
    // Up to `limit` (1 to 500) orders of one level above the cursor's id. Throws L4BookQueryError for
    // a bad request and L4BookError for a book without trusted state.
    L4OrderPage orderPage(L4OrderIdentity::Side side, const Decimal& price,
                          const std::optional<L4OrderPageCursor>& after, int limit) const;

private:
    L4BookView applyBlock(const L4BookUpdate& update);
    void emptyBook() noexcept;
    void clearViewValues() noexcept;
    static L4Order rebuildOrder(const l4detail::Book& book, std::uint32_t slot, const std::string& coin);

    NetworkEnvironment environment_;
    std::string coin_;
    std::int64_t maximumOrders_;
    std::int64_t maximumChanges_;
    Status status_ = Status::awaitingSnapshot;
    std::optional<std::uint64_t> height_;
    std::optional<std::int64_t> time_;
    std::unique_ptr<l4detail::Book> book_;
    std::array<std::vector<L4LevelValues>, 2> viewValues_;
};

} // namespace veltrane
