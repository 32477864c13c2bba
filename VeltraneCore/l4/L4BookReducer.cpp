#include "VeltraneCore/l4/L4BookReducer.h"
#include "VeltraneCore/l4/L4LargeArrayAllocator.h"
#include "VeltraneCore/l4/L4LevelTotal.h"
#include "VeltraneCore/l4/ShortTextCompare.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <functional>
#include <unordered_map>
#include <utility>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>

namespace veltrane {

namespace l4detail {

using Side = L4OrderIdentity::Side;

// Up to a few tens of bytes as two overlapping moves of a fixed size: every change of an order
// copies its size text, and a call of memcpy costs more than such a text. `count` is at most `N`; the
// widest move is left out of a destination too small for it, which is also what tells the compiler
// that no move runs past the destination.
template <std::size_t N>
inline void copyShort(char (&to)[N], const char* from, std::size_t count) noexcept {
    if constexpr (N >= 16) {
        if (count >= 16) {
            std::memcpy(to, from, 16);
            std::memcpy(to + count - 16, from + count - 16, 16);
            return;
        }
    }
    if (count >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + count - 8, from + count - 8, 8);
    } else if (count >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + count - 4, from + count - 4, 4);
    } else if (count > 0) {
        to[0] = from[0];
        to[count / 2] = from[count / 2];
        to[count - 1] = from[count - 1];
    }
}


using UserBytes = L4OwnerKey;

// Owners compare as two words and a half: a plain comparison of the arrays calls memcmp.
inline bool sameOwner(const UserBytes& a, const UserBytes& b) noexcept {
    std::uint64_t a0, a1, b0, b1;
    std::uint32_t a2, b2;
    std::memcpy(&a0, a.data(), 8);
    std::memcpy(&a1, a.data() + 8, 8);
    std::memcpy(&a2, a.data() + 16, 4);
    std::memcpy(&b0, b.data(), 8);
    std::memcpy(&b1, b.data() + 8, 8);
    std::memcpy(&b2, b.data() + 16, 4);
    return ((a0 ^ b0) | (a1 ^ b1) | (a2 ^ b2)) == 0;
}

struct Level {
    std::string rawPrice;  // of the change that created the level
    // `rawPrice` is in the plain form (L4Decimal::isPlain) that Decimal::parse reads to exactly `price`'s
    // stored form.
    bool plainPrice = false;
    Decimal price;         // the key's price
    std::size_t priceHash = 0;
    Side side = Side::bid;
    L4LevelTotal size;     // total remaining size of the members
    std::vector<std::uint32_t> members; // record slots; each record knows its position here
    L4LevelRevision revision{};
    std::uint64_t touchedInBlock = 0; // serial of the last block that named the level
    bool createdInBlock = false;

    // A level is named by its side and its price by value: 100 and 100.0 are one level.
    [[gnu::always_inline]] bool names(Side otherSide, const Decimal& otherPrice, std::size_t otherHash) const noexcept {
        // Equal stored forms, nearly every change of a level, are compared here inline; other forms of
        // one value ("100.0") take the decimal's longer way. The signs need no look: a level's price is
        // above zero, and a price of the same stored form and the other sign never has its hash
        // (l4PriceHash adds a multiple of the sign that is not zero).
        return priceHash == otherHash && side == otherSide &&
               ((price.exponent() == otherPrice.exponent() && price.coefficient() == otherPrice.coefficient()) ||
                price == otherPrice);
    }
};

// Open addressing from a level's key to the level, at most half full, linear probing with
// backward-shift deletion. A slot holds the key's hash beside the level, so that a probe compares
// prices only on a matching hash; the hash is the price's, taken once when the price was read, so
// the table never hashes a price again. A few tens of thousands of levels fit in the core's cache,
// where a node-based map would cost a miss for every node it walks.
class LevelTable {
public:
    std::size_t size() const noexcept { return size_; }

    Level* find(Side side, const Decimal& price, std::size_t priceHash) const noexcept {
        if (!slots_) {
            return nullptr;
        }
        const std::size_t hash = keyHash(side, priceHash);
        for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.level == nullptr) {
                return nullptr;
            }
            if (slot.hash == hash && slot.level->names(side, price, priceHash)) {
                return slot.level;
            }
        }
    }

    // Asks for the level a lookup of the key would most likely find, ahead of the lookup.
    void prefetch(Side side, std::size_t priceHash) const noexcept {
        if (slots_) {
            const Level* level = slots_[keyHash(side, priceHash) & mask_].level;
            if (level != nullptr) {
                __builtin_prefetch(level);
            }
        }
    }

    // Adds a level whose key is not present.
    void insert(Level* level) {
        if (!slots_ || (size_ + 1) * 2 > mask_ + 1) {
            rehash(slots_ ? (mask_ + 1) * 2 : 64);
        }
        place(Slot{keyHash(level->side, level->priceHash), level});
        ++size_;
    }

    // Removes a level that is present.
    void erase(const Level* level) noexcept {
        std::size_t i = keyHash(level->side, level->priceHash) & mask_;
        while (slots_[i].level != level) {
            i = (i + 1) & mask_;
        }
        std::size_t hole = i;
        for (std::size_t j = (hole + 1) & mask_; slots_[j].level != nullptr; j = (j + 1) & mask_) {
            const std::size_t home = slots_[j].hash & mask_;
            if (((j - home) & mask_) >= ((j - hole) & mask_)) {
                slots_[hole] = slots_[j];
                hole = j;
            }
        }
        slots_[hole] = Slot{};
        --size_;
    }

    // Forgets every level and keeps the slots.
    void clear() noexcept {
        if (slots_ && size_ != 0) {
            std::fill(slots_.get(), slots_.get() + mask_ + 1, Slot{});
        }
        size_ = 0;
    }

    // Forgets every level and gives the slots back.
    void release() noexcept {
        slots_.reset();
        mask_ = 0;
        size_ = 0;
    }

private:
    struct Slot {
        std::size_t hash = 0;
        Level* level = nullptr;
    };

    static std::size_t keyHash(Side side, std::size_t priceHash) noexcept {
        std::uint64_t h = priceHash ^ (side == Side::bid ? 0x9e3779b97f4a7c15ULL : 0);
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        return static_cast<std::size_t>(h);
    }

    void place(Slot slot) noexcept {
        std::size_t i = slot.hash & mask_;
        while (slots_[i].level != nullptr) {
            i = (i + 1) & mask_;
        }
        slots_[i] = slot;
    }

    void rehash(std::size_t count) {
        std::unique_ptr<Slot[]> old = std::move(slots_);
        const std::size_t oldCount = old ? mask_ + 1 : 0;
        slots_ = std::make_unique<Slot[]>(count);
        mask_ = count - 1;
        for (std::size_t i = 0; i < oldCount; ++i) {
            if (old[i].level != nullptr) {
                place(old[i]);
            }
        }
    }

    std::unique_ptr<Slot[]> slots_;
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
};

// One resting order in one cache line: on a big book each change lands on a record at a random place,
// and a record of one line costs one memory access where a wider one costs two or three. It holds
// what nearly every order needs: its price text is its level's (the feed writes a price one way), its
// size is the coefficient and exponent of the decimal's stored form, and the size's text lies inline
// up to 12 bytes. An order that needs more (its own price text, a longer size text, a coefficient
// beyond 64 bits) keeps the rest in the book's overflow, by slot, and says so in `overflow`.
struct alignas(64) OrderRecord {
    static constexpr std::uint8_t kOwnPriceText = 1;
    static constexpr std::uint8_t kLongSizeText = 2;
    static constexpr std::uint8_t kWideSize = 4;
    static constexpr std::size_t kInlineSizeText = 12;

    std::uint64_t oid = 0;
    Level* level = nullptr;
    std::uint64_t sizeUnits = 0; // while not kWideSize
    UserBytes user{};
    std::uint32_t memberIndex = 0;
    std::int16_t sizeExponent = 0;
    std::uint8_t overflow = 0;
    std::uint8_t sizeTextLength = 0;
    char sizeText[kInlineSizeText] = {};
};
static_assert(sizeof(OrderRecord) == 64);

// The part of a record that does not fit its line; each field counts only under its flag.
struct RecordOverflow {
    std::string priceText;
    std::string sizeText;
    Decimal wideSize;
};

// An order ended by an update to size zero in the running block, so that a removal of it that
// follows in the same block is accepted once.
struct ZeroSizeRemoval {
    UserBytes user;
    Level* level;
};

struct Book {
    L4OrderIDMap index; // order id to record slot
    std::vector<OrderRecord, L4LargeArrayAllocator<OrderRecord>> records;
    std::vector<std::uint32_t> freeSlots;
    std::unordered_map<std::uint32_t, RecordOverflow> overflow; // by record slot
    LevelTable levels;
    std::deque<Level> levelStore; // every level made so far; addresses stay put
    std::vector<Level*> spareLevels; // of the store, not in the table
    std::vector<Decimal> bids; // highest first
    std::vector<Decimal> asks; // lowest first
    std::uint64_t blockSerial = 0;

    // Block-local, kept only to reuse their memory.
    std::vector<Level*> touched;
    std::unordered_map<std::uint64_t, ZeroSizeRemoval> zeroSizeRemovals;
    std::array<std::vector<Decimal>, 2> inserted;
    std::array<std::vector<Decimal>, 2> removed;

    const Level* findLevel(Side side, const Decimal& price) const {
        return levels.find(side, price, l4PriceHash(price));
    }

    void touch(Level& level) {
        if (level.touchedInBlock != blockSerial) {
            level.touchedInBlock = blockSerial;
            touched.push_back(&level);
        }
    }

    // The level of the key, created with the text of the change that names it first; marked as
    // named by the running block.
    Level& stageLevel(const L4OrderIdentity& identity) {
        Level* level = levels.find(identity.side(), identity.price(), identity.priceHash());
        if (level == nullptr) {
            if (spareLevels.empty()) {
                // The spares can always take every level back without growing (see clearLevels).
                if (spareLevels.capacity() <= levelStore.size()) {
                    spareLevels.reserve(2 * levelStore.size() + 64);
                }
                level = &levelStore.emplace_back();
            } else {
                level = spareLevels.back();
                spareLevels.pop_back();
            }
            level->rawPrice = identity.rawPrice();
            level->plainPrice = L4Decimal::isPlain(level->rawPrice);
            level->price = identity.price();
            level->priceHash = identity.priceHash();
            level->side = identity.side();
            level->createdInBlock = true;
            levels.insert(level);
        }
        touch(*level);
        return *level;
    }

    // Takes an empty level out of the table and keeps it for reuse.
    void dropLevel(Level& level) noexcept {
        levels.erase(&level);
        resetLevel(level);
        spareLevels.push_back(&level);
    }

    static void resetLevel(Level& level) noexcept {
        level.size.reset();
        level.members.clear();
        level.revision = {};
        level.touchedInBlock = 0;
        level.createdInBlock = false;
    }

    // Every level back to the spares, their memory kept.
    void clearLevels() noexcept {
        levels.clear();
        spareLevels.clear();
        for (Level& level : levelStore) {
            resetLevel(level);
            spareLevels.push_back(&level);
        }
    }

    std::uint32_t allocateRecord() {
        if (!freeSlots.empty()) {
            const std::uint32_t slot = freeSlots.back();
            freeSlots.pop_back();
            return slot;
        }
        records.emplace_back();
        return static_cast<std::uint32_t>(records.size() - 1);
    }

    void addMember(Level& level, std::uint32_t slot) {
        records[slot].memberIndex = static_cast<std::uint32_t>(level.members.size());
        level.members.push_back(slot);
    }

    void removeMember(Level& level, std::uint32_t slot) noexcept {
        const std::uint32_t position = records[slot].memberIndex;
        const std::uint32_t last = level.members.back();
        level.members[position] = last;
        records[last].memberIndex = position;
        level.members.pop_back();
    }

    void releaseRecord(std::uint32_t slot) {
        OrderRecord& record = records[slot];
        index.erase(record.oid);
        if (record.overflow != 0) {
            overflow.erase(slot);
        }
        record.overflow = 0;
        record.level = nullptr;
        record.oid = 0;
        freeSlots.push_back(slot);
    }

    Decimal sizeOf(std::uint32_t slot) const {
        const OrderRecord& record = records[slot];
        if ((record.overflow & OrderRecord::kWideSize) != 0) [[unlikely]] {
            return overflow.find(slot)->second.wideSize;
        }
        return Decimal::ofStoredForm(false, record.sizeUnits, record.sizeExponent);
    }

    std::string_view sizeTextOf(std::uint32_t slot) const {
        const OrderRecord& record = records[slot];
        if ((record.overflow & OrderRecord::kLongSizeText) != 0) [[unlikely]] {
            return overflow.find(slot)->second.sizeText;
        }
        return std::string_view(record.sizeText, record.sizeTextLength);
    }

    std::string_view priceTextOf(std::uint32_t slot) const {
        const OrderRecord& record = records[slot];
        if ((record.overflow & OrderRecord::kOwnPriceText) != 0) [[unlikely]] {
            return overflow.find(slot)->second.priceText;
        }
        return record.level->rawPrice;
    }

    // The texts and size of a change (a size above zero) into the record of `slot`, whose level is set.
    // Inline in both callers: a call per change costs as much as the common case's work.
    [[gnu::always_inline]] void store(std::uint32_t slot, std::string_view priceText, const Decimal& size, std::string_view sizeText) {
        OrderRecord& record = records[slot];
        const unsigned __int128 coefficient = size.coefficient();
        std::uint8_t flags = 0;
        if (!sameShortText(priceText, record.level->rawPrice)) [[unlikely]] {
            flags |= OrderRecord::kOwnPriceText;
        }
        if (sizeText.size() > OrderRecord::kInlineSizeText) [[unlikely]] {
            flags |= OrderRecord::kLongSizeText;
        }
        if ((coefficient >> 64) != 0) [[unlikely]] {
            flags |= OrderRecord::kWideSize;
        }
        if ((flags | record.overflow) != 0) [[unlikely]] {
            storeOverflow(slot, flags, priceText, size, sizeText);
        }
        record.overflow = flags;
        record.sizeUnits = static_cast<std::uint64_t>(coefficient);
        record.sizeExponent = static_cast<std::int16_t>(size.exponent());
        if ((flags & OrderRecord::kLongSizeText) == 0) [[likely]] {
            copyShort(record.sizeText, sizeText.data(), sizeText.size());
            record.sizeTextLength = static_cast<std::uint8_t>(sizeText.size());
        } else {
            record.sizeTextLength = 0;
        }
    }

    [[gnu::noinline]] void storeOverflow(std::uint32_t slot, std::uint8_t flags, std::string_view priceText,
                                         const Decimal& size, std::string_view sizeText) {
        if (flags == 0) {
            overflow.erase(slot);
            return;
        }
        RecordOverflow& extra = overflow[slot];
        if ((flags & OrderRecord::kOwnPriceText) != 0) {
            extra.priceText.assign(priceText);
        }
        if ((flags & OrderRecord::kLongSizeText) != 0) {
            extra.sizeText.assign(sizeText);
        }
        if ((flags & OrderRecord::kWideSize) != 0) {
            extra.wideSize = size;
        }
    }
};

} // namespace l4detail

namespace {

using l4detail::Book;
using l4detail::Level;
using l4detail::OrderRecord;
using Side = L4OrderIdentity::Side;

const char* describe(L4BookQueryError::Case c) {
    switch (c) {
    case L4BookQueryError::Case::invalidLimit: return "L4 book query: invalid limit";
    case L4BookQueryError::Case::invalidPrice: return "L4 book query: invalid price";
    case L4BookQueryError::Case::invalidCursor: return "L4 book query: invalid cursor";
    case L4BookQueryError::Case::staleCursor: return "L4 book query: stale cursor";
    }
    return "L4 book query: error";
}

std::int64_t clampLimit(std::int64_t value) {
    return std::clamp<std::int64_t>(value, 1, L4BookReducer::kLimitCeiling);
}

L4LevelRevision newRevision() {
    thread_local boost::uuids::random_generator generator;
    const boost::uuids::uuid id = generator();
    L4LevelRevision revision{};
    std::copy(id.begin(), id.end(), revision.begin());
    return revision;
}

bool ahead(const Decimal& a, const Decimal& b, bool descending) {
    return descending ? a > b : a < b;
}

// First position whose price is not ahead of `price`.
std::size_t ladderPosition(const std::vector<Decimal>& ladder, const Decimal& price, bool descending) {
    std::size_t low = 0;
    std::size_t high = ladder.size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (ahead(ladder[middle], price, descending)) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

// Applies the prices of levels created and emptied by one block: a few by binary search in place,
// many in one merging pass.
void updateLadder(std::vector<Decimal>& ladder, std::vector<Decimal>& inserted, std::vector<Decimal>& removed,
                  bool descending) {
    if (inserted.empty() && removed.empty()) {
        return;
    }
    if (inserted.size() + removed.size() <= 8) {
        for (const Decimal& price : removed) {
            const std::size_t at = ladderPosition(ladder, price, descending);
            if (at < ladder.size() && ladder[at] == price) {
                ladder.erase(ladder.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
        for (const Decimal& price : inserted) {
            ladder.insert(ladder.begin() + static_cast<std::ptrdiff_t>(ladderPosition(ladder, price, descending)),
                          price);
        }
        return;
    }
    const auto order = [descending](const Decimal& a, const Decimal& b) { return ahead(a, b, descending); };
    std::sort(inserted.begin(), inserted.end(), order);
    std::sort(removed.begin(), removed.end(), order);
    std::vector<Decimal> merged;
    merged.reserve(ladder.size() + inserted.size() - std::min(ladder.size(), removed.size()));
    std::size_t r = 0;
    std::size_t i = 0;
    for (const Decimal& price : ladder) {
        while (r < removed.size() && ahead(removed[r], price, descending)) {
            ++r;
        }
        if (r < removed.size() && removed[r] == price) {
            ++r;
            continue;
        }
        while (i < inserted.size() && ahead(inserted[i], price, descending)) {
            merged.push_back(inserted[i++]);
        }
        merged.push_back(price);
    }
    while (i < inserted.size()) {
        merged.push_back(inserted[i++]);
    }
    ladder.swap(merged);
}

// The stored form Decimal::parse gives for `value.canonicalText()` (the shortest plain notation: no
// trailing zero after a point, every digit of an integer), for a value above zero whose coefficient
// fits 64 bits there; false for any other.
bool canonicalReadForm(const Decimal& value, Decimal& out) noexcept {
    const unsigned __int128 wide = value.coefficient();
    if (value.isNaN() || value.sign() <= 0 || (wide >> 64) != 0) {
        return false;
    }
    auto coefficient = static_cast<std::uint64_t>(wide);
    int exponent = value.exponent();
    while (exponent < 0 && coefficient % 10 == 0) {
        coefficient /= 10;
        ++exponent;
    }
    for (; exponent > 0; --exponent) {
        if (__builtin_mul_overflow(coefficient, std::uint64_t{10}, &coefficient)) {
            return false;
        }
    }
    out = Decimal::ofStoredForm(false, coefficient, exponent);
    return true;
}

// The rows of one side: at most `depth` levels from the best price outwards. With `values`, the
// numbers of each row's texts are added to it; `exact` is cleared when one of them cannot be given.
std::vector<BookLevel> projectSide(const Book& book, const std::vector<Decimal>& ladder, Side side, int depth,
                                   std::vector<L4LevelValues>* values = nullptr, bool* exact = nullptr) {
    std::vector<BookLevel> rows;
    const std::size_t count = std::min(ladder.size(), static_cast<std::size_t>(depth));
    rows.reserve(count);
    Decimal total;
    for (std::size_t i = 0; i < count; ++i) {
        const Level* level = book.findLevel(side, ladder[i]);
        if (level == nullptr || level->members.empty() || level->size.isZero()) {
            throw L4BookError::invalidOrder();
        }
        const Decimal size = level->size.value();
        total = l4exactSum(total, size);
        rows.push_back(BookLevel{level->rawPrice, size.canonicalText(),
                                 static_cast<std::int64_t>(level->members.size())});
        if (values != nullptr && *exact) {
            L4LevelValues& read = values->emplace_back();
            read.price = level->price;
            *exact = level->plainPrice && canonicalReadForm(size, read.size);
        }
    }
    return rows;
}

bool crossed(const Book& book) {
    return !book.bids.empty() && !book.asks.empty() && book.asks.front() < book.bids.front();
}

} // namespace

L4BookQueryError::L4BookQueryError(Case c) : Error(describe(c)), case_(c) {}

L4BookReducer::L4BookReducer(NetworkEnvironment environment, std::string coin, std::int64_t maximumOrders,
                             std::int64_t maximumChanges)
    : environment_(environment), coin_(std::move(coin)), maximumOrders_(clampLimit(maximumOrders)),
      maximumChanges_(clampLimit(maximumChanges)), book_(std::make_unique<Book>()) {
    if (!isValidL4Coin(coin_)) {
        throw L4BookError::invalidPayload();
    }
}

L4BookReducer::~L4BookReducer() = default;
L4BookReducer::L4BookReducer(L4BookReducer&&) noexcept = default;
L4BookReducer& L4BookReducer::operator=(L4BookReducer&&) noexcept = default;

std::int64_t L4BookReducer::orderCount() const noexcept {
    return static_cast<std::int64_t>(book_->index.size());
}

// The book's memory is kept for the next snapshot: a resynchronisation brings a book of about the
// same size, and touching freshly mapped pages again costs more than the data itself. A snapshot far
// smaller than what is held gives the surplus back (see `fitStorage`).
void L4BookReducer::emptyBook() noexcept {
    Book& book = *book_;
    book.index.clear();
    book.records.clear();
    book.freeSlots.clear();
    book.overflow.clear();
    book.clearLevels();
    book.bids.clear();
    book.asks.clear();
    book.touched.clear();
    book.zeroSizeRemovals.clear();
}

void L4BookReducer::invalidate() noexcept {
    emptyBook();
    clearViewValues();
    status_ = Status::resynchronizationRequired;
}

void L4BookReducer::resetForNewConnection() noexcept {
    emptyBook();
    clearViewValues();
    height_.reset();
    time_.reset();
    status_ = Status::awaitingSnapshot;
}

L4BookView L4BookReducer::apply(const L4BookUpdate& update) {
    // Any failure discards the whole book, so a block can work on the book directly: when it fails
    // nothing of it survives, and when it succeeds the result is what staging and committing would
    // give. Only the watermark and the status are set at the very end.
    try {
        return applyBlock(update);
    } catch (...) {
        invalidate();
        throw;
    }
}

void L4BookReducer::clearViewValues() noexcept {
    viewValues_[0].clear();
    viewValues_[1].clear();
}

L4BookView L4BookReducer::applyBlock(const L4BookUpdate& update) {
    clearViewValues();
    const bool snapshot = update.snapshot();
    const auto& changes = update.changes();
    if (update.coin() != coin_ || static_cast<std::int64_t>(changes.size()) > maximumChanges_) {
        throw L4BookError::invalidPayload();
    }
    if (height_ && (snapshot ? update.height() < *height_ : update.height() <= *height_)) {
        throw L4BookError::invalidWatermark();
    }
    if (time_ && update.time() < *time_) {
        throw L4BookError::invalidWatermark();
    }
    if (!snapshot && status_ != Status::live) {
        throw L4BookError::snapshotRequired();
    }

    Book& book = *book_;
    if (snapshot) {
        emptyBook();
        const std::size_t expected = std::min<std::size_t>(changes.size(), static_cast<std::size_t>(maximumOrders_));
        // Kept storage over 8 times what this snapshot needs is given back.
        if (book.records.capacity() / 8 > std::max<std::size_t>(expected, 4096)) {
            decltype(book.records)().swap(book.records);
            std::vector<std::uint32_t>().swap(book.freeSlots);
        }
        if (book.levelStore.size() / 8 > std::max<std::size_t>(expected, 4096)) {
            book.levels.release();
            std::deque<Level>().swap(book.levelStore);
            std::vector<Level*>().swap(book.spareLevels);
        }
        book.index.reserve(expected);
        book.records.reserve(expected);
    }
    ++book.blockSerial;
    book.touched.clear();
    book.zeroSizeRemovals.clear();
    const auto maximumOrders = static_cast<std::size_t>(maximumOrders_);

    // Feeds send runs of new orders at one price, often alternating between the sides: the last
    // level of each side is reused while the key repeats.
    std::array<Level*, 2> lastLevel{nullptr, nullptr};
    // On a big book the id table, the records and the levels are far larger than the caches, and
    // each change lands at a random place of them, one after the other: the bucket names the record,
    // the record its level. The memory of changes ahead is requested while this one is worked on, a
    // step of that chain per distance: the id bucket of the change 64 places ahead, the record of the
    // one 32 ahead (whose bucket came in by now) and the level of the one 16 ahead (whose record did).
    // The distances cover a memory access on a loaded machine; shorter ones left a change waiting for
    // the bucket it had asked for. The slot found for the record is kept for the later steps, so a
    // bucket is searched once per change: a change in between may still move what such a hint points
    // at, which costs the level step only the hint, and the change itself takes the slot only when
    // the record there still holds its id (a live record's id always leads to its slot).
    constexpr std::size_t kBucketDistance = 64;
    constexpr std::size_t kRecordDistance = 32;
    constexpr std::size_t kLevelDistance = 16;
    std::array<std::uint32_t, kRecordDistance> slotHints;
    std::uint32_t lastPrefetchedSlot = L4OrderIDMap::npos;
    std::uint64_t lastAheadOID = 0;
    std::uint32_t lastAheadSlot = L4OrderIDMap::npos;
    slotHints.fill(L4OrderIDMap::npos);
    const std::size_t changeCount = changes.size();
    for (std::size_t at = 0; at < std::min(kBucketDistance, changeCount); ++at) {
        book.index.prefetch(changes[at].identity().oid());
    }
    if (!snapshot) {
        for (std::size_t at = 0; at < std::min(kRecordDistance, changeCount); ++at) {
            if (changes[at].kind() != L4OrderChange::Kind::new_) {
                slotHints[at % kRecordDistance] = book.index.find(changes[at].identity().oid());
            }
        }
    }
    for (std::size_t at = 0; at < changeCount; ++at) {
        const L4OrderChange& change = changes[at];
        const L4OrderIdentity& identity = change.identity();
        const std::uint64_t oid = identity.oid();
        // The hint of this change, read before the record step below reuses its place.
        std::uint32_t slot = slotHints[at % kRecordDistance];
        if (at + kBucketDistance < changeCount) {
            // An update of the order whose id follows the one changed just before takes its record
            // from that neighbour's (below) and needs no bucket; every other change may.
            const L4OrderChange& ahead = changes[at + kBucketDistance];
            const L4OrderChange& before = changes[at + kBucketDistance - 1];
            if (snapshot || ahead.kind() != L4OrderChange::Kind::update ||
                before.kind() == L4OrderChange::Kind::new_ || ahead.identity().oid() != before.identity().oid() + 1) {
                book.index.prefetch(ahead.identity().oid());
            }
        }
        if (!snapshot && at + kRecordDistance < changeCount) {
            const L4OrderChange& ahead = changes[at + kRecordDistance];
            std::uint32_t aheadSlot = L4OrderIDMap::npos;
            if (ahead.kind() != L4OrderChange::Kind::new_) {
                // Orders with ids in turn mostly sit in records in turn (a snapshot lists them by id
                // and a feed numbers them as they come): the record after the one of the last update
                // or removal ahead is taken without a lookup when the id follows its id. It is only
                // a hint, which the change takes only when that record holds its id.
                const std::uint64_t aheadOID = ahead.identity().oid();
                if (lastAheadSlot != L4OrderIDMap::npos && aheadOID == lastAheadOID + 1) {
                    aheadSlot = lastAheadSlot + 1;
                } else {
                    aheadSlot = book.index.find(aheadOID);
                }
                lastAheadOID = aheadOID;
                lastAheadSlot = aheadSlot;
                if (aheadSlot != L4OrderIDMap::npos && aheadSlot < book.records.size()) {
                    // A record spans two or three cache lines, and a change reads all of them.
                    // Records one after the other (changes of neighbouring orders of a snapshot)
                    // stream in by the hardware's own prefetch; asking again only takes the
                    // memory requests the random ones need.
                    if (aheadSlot - lastPrefetchedSlot > 1) {
                        __builtin_prefetch(&book.records[aheadSlot]);
                    }
                    lastPrefetchedSlot = aheadSlot;
                }
            }
            slotHints[(at + kRecordDistance) % kRecordDistance] = aheadSlot;
        }
        if (at + kLevelDistance < changeCount) {
            const L4OrderChange& ahead = changes[at + kLevelDistance];
            if (ahead.kind() == L4OrderChange::Kind::new_) {
                book.levels.prefetch(ahead.identity().side(), ahead.identity().priceHash());
            } else if (!snapshot) {
                const std::uint32_t hint = slotHints[(at + kLevelDistance) % kRecordDistance];
                if (hint != L4OrderIDMap::npos && hint < book.records.size()) {
                    __builtin_prefetch(book.records[hint].level);
                }
            }
        }
        if (change.kind() == L4OrderChange::Kind::new_ || slot == L4OrderIDMap::npos ||
            slot >= book.records.size() || book.records[slot].oid != oid) {
            slot = book.index.find(oid);
        }
        // A new order finds its level by its key; an update or a removal by its record, whose level
        // must then be the one the change names.
        Level* level = nullptr;
        if (change.kind() == L4OrderChange::Kind::new_) {
            Level*& cached = lastLevel[identity.side() == Side::bid ? 0 : 1];
            if (cached == nullptr || !cached->names(identity.side(), identity.price(), identity.priceHash())) {
                cached = &book.stageLevel(identity);
            } else {
                book.touch(*cached);
            }
            level = cached;
        }

        switch (change.kind()) {
        case L4OrderChange::Kind::new_: {
            const L4Order& order = change.order();
            if (order.size().sign() <= 0) {
                throw L4BookError::invalidOrder();
            }
            if (!book.zeroSizeRemovals.empty()) {
                book.zeroSizeRemovals.erase(oid);
            }
            if (slot != L4OrderIDMap::npos) {
                throw L4BookError::duplicateOrder();
            }
            if (book.index.size() >= maximumOrders) {
                throw L4BookError::capacityExceeded();
            }
            level->size.add(order.size());
            const std::uint32_t created = book.allocateRecord();
            OrderRecord& record = book.records[created];
            record.oid = oid;
            record.level = level;
            record.user = identity.ownerKey();
            book.store(created, identity.rawPrice(), order.size(), order.rawSize());
            book.addMember(*level, created);
            book.index.insert(oid, created);
            break;
        }
        case L4OrderChange::Kind::update: {
            if (snapshot) {
                throw L4BookError::invalidOrder();
            }
            if (slot == L4OrderIDMap::npos) {
                throw L4BookError::unknownOrder();
            }
            OrderRecord& record = book.records[slot];
            level = record.level;
            const l4detail::UserBytes& user = identity.ownerKey();
            if (!level->names(identity.side(), identity.price(), identity.priceHash()) || !l4detail::sameOwner(record.user, user)) {
                throw L4BookError::identityChanged();
            }
            book.touch(*level);
            const L4Order& order = change.order();
            if ((record.overflow & OrderRecord::kWideSize) == 0) [[likely]] {
                level->size.replaceStored(record.sizeUnits, record.sizeExponent, order.size());
            } else {
                level->size.replace(book.sizeOf(slot), order.size());
            }
            if (order.size().isZero()) {
                book.removeMember(*level, slot);
                book.releaseRecord(slot);
                book.zeroSizeRemovals.insert_or_assign(oid, l4detail::ZeroSizeRemoval{user, level});
            } else {
                book.store(slot, identity.rawPrice(), order.size(), order.rawSize());
            }
            break;
        }
        case L4OrderChange::Kind::remove: {
            if (snapshot) {
                throw L4BookError::invalidOrder();
            }
            const l4detail::UserBytes& user = identity.ownerKey();
            if (slot == L4OrderIDMap::npos) {
                const auto recorded = book.zeroSizeRemovals.find(oid);
                if (recorded == book.zeroSizeRemovals.end()) {
                    throw L4BookError::unknownOrder();
                }
                const bool same = recorded->second.level->names(identity.side(), identity.price(), identity.priceHash()) &&
                                  l4detail::sameOwner(recorded->second.user, user);
                book.zeroSizeRemovals.erase(recorded);
                if (!same) {
                    throw L4BookError::identityChanged();
                }
                continue; // the order already left with its zero-size update
            }
            OrderRecord& record = book.records[slot];
            level = record.level;
            if (!level->names(identity.side(), identity.price(), identity.priceHash()) || !l4detail::sameOwner(record.user, user)) {
                throw L4BookError::identityChanged();
            }
            book.touch(*level);
            if ((record.overflow & OrderRecord::kWideSize) == 0) [[likely]] {
                level->size.subtractStored(record.sizeUnits, record.sizeExponent);
            } else {
                level->size.subtract(book.sizeOf(slot));
            }
            book.removeMember(*level, slot);
            book.releaseRecord(slot);
            break;
        }
        }
        if (level->members.empty() != level->size.isZero()) {
            throw L4BookError::invalidOrder();
        }
    }

    // Ladders: a price enters when its level was created and keeps members, and leaves when a level
    // that existed before the block has none left.
    for (auto& list : book.inserted) {
        list.clear();
    }
    for (auto& list : book.removed) {
        list.clear();
    }
    for (Level* touched : book.touched) {
        const std::size_t sideIndex = touched->side == Side::bid ? 0 : 1;
        if (touched->createdInBlock && !touched->members.empty()) {
            book.inserted[sideIndex].push_back(touched->price);
        } else if (!touched->createdInBlock && touched->members.empty()) {
            book.removed[sideIndex].push_back(touched->price);
        }
    }
    updateLadder(book.bids, book.inserted[0], book.removed[0], true);
    updateLadder(book.asks, book.inserted[1], book.removed[1], false);
    if (crossed(book)) {
        throw L4BookError::crossedBook();
    }

    L4BookView view;
    view.book.coin = coin_;
    view.book.time = update.time();
    bool exact = true;
    view.book.levels.push_back(projectSide(book, book.bids, Side::bid, kApplyViewDepth, &viewValues_[0], &exact));
    view.book.levels.push_back(projectSide(book, book.asks, Side::ask, kApplyViewDepth, &viewValues_[1], &exact));
    if (!exact) {
        clearViewValues();
    }

    // Commit: every level the block named gets the block's revision; empty ones go.
    const L4LevelRevision revision = newRevision();
    for (Level* touched : book.touched) {
        touched->createdInBlock = false;
        if (touched->members.empty()) {
            book.dropLevel(*touched);
        } else {
            touched->revision = revision;
        }
    }
    book.touched.clear();
    book.zeroSizeRemovals.clear();
    height_ = update.height();
    time_ = update.time();
    status_ = Status::live;

    view.height = update.height();
    view.orderCount = orderCount();
    view.priceLevelCount = static_cast<std::int64_t>(book.bids.size() + book.asks.size());
    view.maximumLevelsPerSide = kApplyViewDepth;
    return view;
}

L4BookView L4BookReducer::view(int maximumLevelsPerSide) const {
    if (status_ != Status::live || !height_ || !time_) {
        throw L4BookError::snapshotRequired();
    }
    if (maximumLevelsPerSide < 1 || maximumLevelsPerSide > 1000) {
        throw L4BookError::capacityExceeded();
    }
    const Book& book = *book_;
    if (crossed(book)) {
        throw L4BookError::crossedBook();
    }
    L4BookView view;
    view.book.coin = coin_;
    view.book.time = *time_;
    view.book.levels.push_back(projectSide(book, book.bids, Side::bid, maximumLevelsPerSide));
    view.book.levels.push_back(projectSide(book, book.asks, Side::ask, maximumLevelsPerSide));
    view.height = *height_;
    view.orderCount = orderCount();
    view.priceLevelCount = static_cast<std::int64_t>(book.bids.size() + book.asks.size());
    view.maximumLevelsPerSide = maximumLevelsPerSide;
    return view;
}

L4Order L4BookReducer::rebuildOrder(const Book& book, std::uint32_t slot, const std::string& coin) {
    const OrderRecord& record = book.records[slot];
    return L4Order(L4Order::Trusted{},
                   L4OrderIdentity(L4OrderIdentity::Trusted{}, record.oid, record.user, coin, record.level->side,
                                   std::string(book.priceTextOf(slot)), record.level->price),
                   std::string(book.sizeTextOf(slot)), book.sizeOf(slot));
}

std::optional<L4Order> L4BookReducer::order(std::uint64_t oid) const {
    const std::uint32_t slot = book_->index.find(oid);
    if (oid == 0 || slot == L4OrderIDMap::npos) {
        return std::nullopt;
    }
    return rebuildOrder(*book_, slot, coin_);
}

std::vector<L4Order> L4BookReducer::ordersSortedByID(L4OrderIdentity::Side side, const Decimal& price) const {
    std::vector<L4Order> result;
    if (price.isNaN()) {
        return result;
    }
    const Book& book = *book_;
    const Level* level = book.findLevel(side, price);
    if (level == nullptr) {
        return result;
    }
    std::vector<std::pair<std::uint64_t, std::uint32_t>> ids;
    ids.reserve(level->members.size());
    for (const std::uint32_t slot : level->members) {
        ids.emplace_back(book.records[slot].oid, slot);
    }
    std::sort(ids.begin(), ids.end());
    result.reserve(ids.size());
    for (const auto& [oid, slot] : ids) {
        result.push_back(rebuildOrder(book, slot, coin_));
    }
    return result;
}

L4OrderPage L4BookReducer::orderPage(L4OrderIdentity::Side side, const Decimal& price,
                                     const std::optional<L4OrderPageCursor>& after, int limit) const {
    if (limit < 1 || limit > 500) {
        throw L4BookQueryError(L4BookQueryError::Case::invalidLimit);
    }
    if (price.isNaN() || price.sign() <= 0) {
        throw L4BookQueryError(L4BookQueryError::Case::invalidPrice);
    }
    if (status_ != Status::live || !height_ || !time_) {
        throw L4BookError::snapshotRequired();
    }
    const Book& book = *book_;
    const Level* level = book.findLevel(side, price);
    if (after) {
        if (after->environment != environment_ || after->coin != coin_ || after->side != side ||
            !(after->price == price) || after->afterOID == 0) {
            throw L4BookQueryError(L4BookQueryError::Case::invalidCursor);
        }
        if (level == nullptr || level->revision != after->levelRevision) {
            throw L4BookQueryError(L4BookQueryError::Case::staleCursor);
        }
    }

    // The smallest limit + 1 ids above the cursor, in one pass with a bounded max-heap.
    const std::size_t capacity = static_cast<std::size_t>(limit) + 1;
    const std::uint64_t floor = after ? after->afterOID : 0;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> heap;
    if (level != nullptr) {
        heap.reserve(std::min(capacity, level->members.size()));
        for (const std::uint32_t slot : level->members) {
            const std::uint64_t oid = book.records[slot].oid;
            if (after && oid <= floor) {
                continue;
            }
            if (heap.size() < capacity) {
                heap.emplace_back(oid, slot);
                std::push_heap(heap.begin(), heap.end());
            } else if (oid < heap.front().first) {
                std::pop_heap(heap.begin(), heap.end());
                heap.back() = {oid, slot};
                std::push_heap(heap.begin(), heap.end());
            }
        }
        std::sort_heap(heap.begin(), heap.end());
    }

    L4OrderPage page;
    page.environment = environment_;
    page.coin = coin_;
    page.side = side;
    page.price = price;
    page.height = *height_;
    page.time = *time_;
    const std::size_t count = std::min(heap.size(), static_cast<std::size_t>(limit));
    page.orders.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const OrderRecord& record = book.records[heap[i].second];
        if (record.oid != heap[i].first || record.level != level) {
            throw L4BookError::invalidOrder();
        }
        page.orders.push_back(rebuildOrder(book, heap[i].second, coin_));
    }
    if (level != nullptr) {
        page.levelRevision = level->revision;
        page.totalOrderCount = static_cast<std::int64_t>(level->members.size());
        page.totalSize = level->size.value();
        if (heap.size() > static_cast<std::size_t>(limit) && !page.orders.empty()) {
            page.nextCursor = L4OrderPageCursor{environment_, coin_, side, price, level->revision,
                                                page.orders.back().identity().oid()};
        }
    }
    return page;
}

} // namespace veltrane
