#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/venue/OrderBook.h"

namespace veltrane {

class L4BookReducer;
class L4OrderChange;
struct L4ChangeFields;

// Everything that can go wrong with order-by-order book data. The cases carry no payload; the
// application shows its own text per case, so the description here is only a developer's label.
class L4BookError final : public Error {
public:
    enum class Case {
        snapshotRequired,
        invalidOrder,
        duplicateOrder,
        unknownOrder,
        identityChanged,
        invalidWatermark,
        capacityExceeded,
        arithmeticOverflow,
        crossedBook,
        invalidPayload,
    };

    explicit L4BookError(Case c);
    Case errorCase() const noexcept { return case_; }
    bool operator==(const L4BookError& other) const noexcept { return case_ == other.case_; }

    static L4BookError snapshotRequired() { return L4BookError(Case::snapshotRequired); }
    static L4BookError invalidOrder() { return L4BookError(Case::invalidOrder); }
    static L4BookError duplicateOrder() { return L4BookError(Case::duplicateOrder); }
    static L4BookError unknownOrder() { return L4BookError(Case::unknownOrder); }
    static L4BookError identityChanged() { return L4BookError(Case::identityChanged); }
    static L4BookError invalidWatermark() { return L4BookError(Case::invalidWatermark); }
    static L4BookError capacityExceeded() { return L4BookError(Case::capacityExceeded); }
    static L4BookError arithmeticOverflow() { return L4BookError(Case::arithmeticOverflow); }
    static L4BookError crossedBook() { return L4BookError(Case::crossedBook); }
    static L4BookError invalidPayload() { return L4BookError(Case::invalidPayload); }

private:
    Case case_;
};

// The one reader of the feed's price and size texts.
struct L4Decimal {
    L4Decimal() = delete;

    // At most 128 bytes, at most 38 significant characters, the strict decimal grammar (optional "-",
    // digits, optionally "." and digits) and not below zero; the value is returned exactly as written.
    // Anything else throws L4BookError invalidOrder.
    static Decimal nonnegative(std::string_view text);
    // True for a text in the plain form `nonnegative` reads by its fast way (at most 19 digits, at most
    // one point between digits): its value is then held as all its digits over the fraction's length,
    // the stored form Decimal::parse gives for it too.
    static bool isPlain(std::string_view text) noexcept;
};

// The hash of a price by value, as the books of an L4 stream look levels up by it: equal values hash
// alike (100 and 100.0), so the zeros that end the coefficient are taken off first. Inline and without a
// mixing step of its own: every change of a block hashes its price, and the level table mixes the hash
// with the side before it uses it.
inline std::size_t l4PriceHash(const Decimal& price) noexcept {
    if (price.isNaN()) {
        return 0x6e616e;
    }
    unsigned __int128 coefficient = price.coefficient();
    if (coefficient == 0) {
        return 0;
    }
    int exponent = price.exponent();
    while ((coefficient >> 64) != 0 && coefficient % 10 == 0) {
        coefficient /= 10;
        ++exponent;
    }
    auto low = static_cast<std::uint64_t>(coefficient);
    const auto high = static_cast<std::uint64_t>(coefficient >> 64);
    if (high == 0) {
        while (low % 10 == 0) {
            low /= 10;
            ++exponent;
        }
    }
    const std::uint64_t form = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(exponent)) << 1) |
                               (price.sign() < 0 ? 1 : 0);
    return static_cast<std::size_t>(low * 0x9e3779b97f4a7c15ULL + high * 0xc2b2ae3d27d4eb4fULL +
                                    form * 0x165667b19e3779f9ULL);
}

// 1 to 128 UTF-8 bytes and no leading or trailing white space or line break. Never trims.
bool isValidL4Coin(std::string_view coin) noexcept;

// The owner of an order ("0x" and 40 hexadecimal digits) as its 20 bytes.
using L4OwnerKey = std::array<std::uint8_t, 20>;

// What identifies a resting order. Only valid values exist: a non-zero id, a well-formed owner
// (stored lower-cased), a clean coin and a price above zero.
class L4OrderIdentity {
public:
    enum class Side { bid, ask };

    // Throws L4BookError invalidOrder.
    L4OrderIdentity(std::uint64_t oid, std::string_view user, std::string_view coin, Side side,
                    std::string_view price);

    std::uint64_t oid() const noexcept { return oid_; }
    // The owner as text, "0x" and 40 lower-case hexadecimal digits, written from its bytes: an identity
    // keeps only the bytes, so that a change of a block allocates nothing for its owner.
    std::string user() const;
    // The owner's 20 bytes, read once when the identity is made: books compare owners by them.
    const L4OwnerKey& ownerKey() const noexcept { return ownerKey_; }
    const std::string& coin() const noexcept { return coin_; }
    Side side() const noexcept { return side_; }
    const std::string& rawPrice() const noexcept { return rawPrice_; }
    const Decimal& price() const noexcept { return price_; }
    // The price's hash (l4PriceHash), taken once when the identity is made: books look levels up by it.
    std::size_t priceHash() const noexcept { return priceHash_; }

    bool operator==(const L4OrderIdentity&) const = default;

private:
    friend class L4BookReducer;
    friend class L4Order;
    // The fields of a change, checked as the public constructor checks them (the coin only when the
    // fields do not say it is known to be valid).
    explicit L4OrderIdentity(const L4ChangeFields& fields);
    struct Trusted {};
    // For the reducer, which rebuilds identities from fields it validated when they arrived.
    L4OrderIdentity(Trusted, std::uint64_t oid, const L4OwnerKey& ownerKey, std::string coin, Side side,
                    std::string rawPrice, Decimal price)
        : oid_(oid), ownerKey_(ownerKey), coin_(std::move(coin)), side_(side), rawPrice_(std::move(rawPrice)),
          price_(price), priceHash_(l4PriceHash(price)) {}

    std::uint64_t oid_ = 0;
    L4OwnerKey ownerKey_{};
    std::string coin_;
    Side side_ = Side::bid;
    std::string rawPrice_;
    Decimal price_;
    std::size_t priceHash_ = 0;
};

// "B" or "A".
std::string_view rawValue(L4OrderIdentity::Side side) noexcept;
inline std::optional<L4OrderIdentity::Side> parseL4Side(std::string_view text) noexcept {
    if (text.size() == 1 && (text[0] == 'B' || text[0] == 'A')) {
        return text[0] == 'B' ? L4OrderIdentity::Side::bid : L4OrderIdentity::Side::ask;
    }
    return std::nullopt;
}

// One resting order with its remaining size.
class L4Order {
public:
    // Throws L4BookError invalidOrder unless the size reads as a number above zero.
    L4Order(L4OrderIdentity identity, std::string_view size);

    const L4OrderIdentity& identity() const noexcept { return identity_; }
    const std::string& rawSize() const noexcept { return rawSize_; }
    const Decimal& size() const noexcept { return size_; }

    bool operator==(const L4Order&) const = default;

private:
    friend class L4OrderChange;
    friend class L4BookReducer;
    struct Trusted {};
    // Checked as the identity's and the public constructor (or the update's and removal's factories)
    // check the fields, and built in place.
    explicit L4Order(const L4ChangeFields& fields);
    L4Order(Trusted, L4OrderIdentity identity, std::string rawSize, Decimal size)
        : identity_(std::move(identity)), rawSize_(std::move(rawSize)), size_(size) {}

    L4OrderIdentity identity_;
    std::string rawSize_;
    Decimal size_;
};

// One change to one order: a new order, a new remaining size (zero: the order is gone), or a removal.
class L4OrderChange {
public:
    enum class Kind { new_, update, remove };

    // The fields of one change as they arrive, checked exactly as building its identity and then
    // `new_`, `update` or `remove` would check them (L4BookError invalidOrder), and built in place: a
    // reader of the feed makes each change where it will stay, its texts copied once.
    explicit L4OrderChange(const L4ChangeFields& fields);

    static L4OrderChange new_(L4Order order) { return L4OrderChange(Kind::new_, std::move(order)); }
    // The remaining size may read as zero. Throws L4BookError invalidOrder.
    static L4OrderChange update(L4OrderIdentity identity, std::string_view remainingSize);
    static L4OrderChange remove(L4OrderIdentity identity);

    Kind kind() const noexcept { return kind_; }
    const L4OrderIdentity& identity() const noexcept { return order_.identity(); }
    // The order of a new or update change; meaningless for a removal.
    const L4Order& order() const noexcept { return order_; }

    bool operator==(const L4OrderChange& other) const;

private:
    L4OrderChange(Kind kind, L4Order order) : kind_(kind), order_(std::move(order)) {}

    Kind kind_;
    L4Order order_;
};

// The texts and numbers of one change, as `L4OrderChange(const L4ChangeFields&)` takes them; the size is
// not read for a removal.
struct L4ChangeFields {
    L4OrderChange::Kind kind = L4OrderChange::Kind::new_;
    std::uint64_t oid = 0;
    std::string_view user;
    std::string_view coin;
    L4OrderIdentity::Side side = L4OrderIdentity::Side::bid;
    std::string_view price;
    std::string_view size;
    // The coin is known to be valid (a reader compared it with a coin it checked once): not checked again.
    bool coinIsValid = false;
};

// One block of changes for one coin, in the order they apply.
class L4BookUpdate {
public:
    // Throws L4BookError invalidPayload for a bad coin, a negative time or a change of another coin.
    L4BookUpdate(std::string coin, std::uint64_t height, std::int64_t time, bool snapshot,
                 std::vector<L4OrderChange> changes);

    const std::string& coin() const noexcept { return coin_; }
    std::uint64_t height() const noexcept { return height_; }
    std::int64_t time() const noexcept { return time_; }
    bool snapshot() const noexcept { return snapshot_; }
    const std::vector<L4OrderChange>& changes() const noexcept { return changes_; }

    bool operator==(const L4BookUpdate&) const = default;

private:
    friend class ProviderL4WireDecoder;
    struct OfItsCoin {};
    // For a reader that kept only changes whose coin it compared with `coin`: checked as the public
    // constructor checks, without looking at each change's coin again.
    L4BookUpdate(OfItsCoin, std::string coin, std::uint64_t height, std::int64_t time, bool snapshot,
                 std::vector<L4OrderChange> changes);

    std::string coin_;
    std::uint64_t height_ = 0;
    std::int64_t time_ = 0;
    bool snapshot_ = false;
    std::vector<L4OrderChange> changes_;
};

// The aggregated price-level view of a book.
struct L4BookView {
    OrderBook book;
    std::uint64_t height = 0;
    std::int64_t orderCount = 0;
    std::int64_t priceLevelCount = 0;
    int maximumLevelsPerSide = 0;

    bool operator==(const L4BookView&) const = default;
};

} // namespace veltrane
