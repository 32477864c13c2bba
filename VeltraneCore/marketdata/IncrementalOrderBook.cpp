#include "VeltraneCore/marketdata/IncrementalOrderBook.h"

#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/Base64.h"
#include "VeltraneCore/support/JSONFields.h"
#include "VeltraneCore/text/l10n/Common.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <span>
#include <utility>
#include <vector>

namespace veltrane {

namespace {

APIError invalidOrderBook() { return APIError::malformed(L10n::Common::invalidOrderBook()); }

// Internal refusal inside the merge; every one becomes the invalid-order-book error at the boundary.
struct Refused {};

constexpr std::uint8_t kPriceRead = L2BookReading::kPriceRead;
constexpr std::uint8_t kBothRead = L2BookReading::kBothRead;

// Short texts compared here rather than through a library call: a key of one letter, and a level's
// price text against a change's.
bool isKey(std::string_view key, char letter) noexcept { return key.size() == 1 && key[0] == letter; }

bool sameText(const std::string& a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

Bytes RawBookDeflate::decode(std::string_view text) {
    if (text.size() > kMaximumCompressedTextBytes) {
        throw invalidOrderBook();
    }
    const std::optional<Bytes> input = bytesFromBase64(text);
    if (!input || input->empty()) {
        throw invalidOrderBook();
    }
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) {
        throw invalidOrderBook();
    }
    // One byte more than the limit, so that output beyond it is seen rather than cut off.
    Bytes output(kMaximumInflatedBytes + 1);
    stream.next_in = const_cast<Bytef*>(input->data());
    stream.avail_in = static_cast<uInt>(input->size());
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    const int result = inflate(&stream, Z_FINISH);
    const std::size_t produced = stream.total_out;
    const bool wholeInput = stream.avail_in == 0;
    inflateEnd(&stream);
    if (result != Z_STREAM_END || !wholeInput || produced > kMaximumInflatedBytes) {
        throw invalidOrderBook();
    }
    output.resize(produced);
    return output;
}

OrderBook IncrementalOrderBook::ingest(const JSONValue& message) { return *ingestPrepared(message).book; }

std::optional<OrderBook> IncrementalOrderBook::snapshot() const {
    if (!snapshot_) return std::nullopt;
    return *snapshot_;
}

OrderBook& IncrementalOrderBook::writable() {
    if (snapshot_.use_count() != 1) {
        snapshot_ = std::make_shared<OrderBook>(std::as_const(*snapshot_));
    } else {
        // Every other holder has let go (their release of the count is what was read); their reads
        // of the book come before the writes that follow.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *snapshot_;
}

IncrementalOrderBook::Prepared IncrementalOrderBook::ingestPrepared(const JSONValue& message) {
    try {
        const JSONValue& s = message["s"];
        const JSONValue& u = message["u"];
        const JSONValue& c = message["c"];
        if (!s.isNull() && u.isNull() && c.isNull()) {
            return takeSnapshot(OrderBook::fromJSON(s), std::nullopt);
        }
        if (c.kind() == JSONValue::Kind::string && s.isNull() && u.isNull()) {
            const Bytes inflated = RawBookDeflate::decode(*c.string());
            return applyDelta(JSONValue::parse(
                std::string_view(reinterpret_cast<const char*>(inflated.data()), inflated.size())));
        }
        if (!u.isNull() && s.isNull() && c.isNull()) {
            return applyDelta(u);
        }
        throw Refused{};
    } catch (...) {
        // Whatever the cause, the held book can no longer be trusted.
        drop();
        throw invalidOrderBook();
    }
}

IncrementalOrderBook::Prepared IncrementalOrderBook::apply(const MarketDataPayload& payload) {
    try {
        return applyPayload(payload);
    } catch (...) {
        drop();
        throw invalidOrderBook();
    }
}

void IncrementalOrderBook::drop() noexcept {
    snapshot_.reset();
    for (std::size_t side = 0; side < 2; ++side) {
        reading_.values[side].clear();
        reading_.read[side].clear();
    }
    reading_.unread = 0;
}

DepthPresentation IncrementalOrderBook::depth(bool allowsUnknownOrderCounts) const {
    return L2BookReading::rowsOf(*snapshot_, reading_, static_cast<std::int64_t>(kMaximumLevelsPerSide),
                                 allowsUnknownOrderCounts);
}

IncrementalOrderBook::Prepared IncrementalOrderBook::apply(MarketDataPayload&& payload) {
    try {
        if (auto* snapshot = std::get_if<MarketDataPayload::L2Snapshot>(&payload.value)) {
            return takeSnapshot(std::move(snapshot->book), std::move(snapshot->checked));
        }
        return applyPayload(payload);
    } catch (...) {
        drop();
        throw invalidOrderBook();
    }
}

IncrementalOrderBook::Prepared IncrementalOrderBook::takeSnapshot(OrderBook book, std::optional<CheckedL2Book> checked) {
    const std::int64_t earliest = snapshot_ ? snapshot_->time : 0;
    if (book.coin != coin_ || book.time < earliest || book.levels.size() != 2) {
        throw Refused{};
    }
    drop();
    for (const auto& side : book.levels) {
        if (side.size() > kMaximumLevelsPerSide) {
            throw Refused{};
        }
    }
    snapshot_ = std::make_shared<OrderBook>(std::move(book));
    if (checked) {
        // Read and built where the book was checked, with this reducer's limit and every count known.
        reading_ = std::move(checked->reading);
        return Prepared{snapshot_, std::move(checked->rows)};
    }
    // Read once here: the depth below and every later delta use these values.
    reading_ = L2BookReading::valuesOf(*snapshot_);
    DepthPresentation rows = depth(false);
    return Prepared{snapshot_, std::move(rows)};
}

IncrementalOrderBook::Prepared IncrementalOrderBook::applyPayload(const MarketDataPayload& payload) {
    if (const auto* snapshot = std::get_if<MarketDataPayload::L2Snapshot>(&payload.value)) {
        return takeSnapshot(snapshot->book, snapshot->checked);
    }
    const auto* delta = std::get_if<MarketDataPayload::WebL2Delta>(&payload.value);
    if (!delta) {
        throw Refused{};
    }
    return applyDelta(delta->delta);
}

IncrementalOrderBook::Prepared IncrementalOrderBook::applyDelta(const JSONValue& delta) {
    applyInPlace(delta);
    for (const auto& side : snapshot_->levels) {
        if (side.size() > kMaximumLevelsPerSide) {
            throw Refused{};
        }
    }
    // Changed levels carry no order count.
    DepthPresentation rows = depth(true);
    return Prepared{snapshot_, std::move(rows)};
}

bool IncrementalOrderBook::replacesInPlace(std::size_t side, const std::array<bool, kMaximumLevelsPerSide>& gone,
                                           std::span<const Change> list) {
    // The common delta only gives held prices new sizes (a removed level put back counts as such): then
    // every level keeps its place and the merge comes down to writing the changed levels where they are.
    // Anything else (a new price, a level removed for good) is left to the merge.
    std::vector<BookLevel>& held = snapshot_->levels[side];
    std::vector<LevelValues>& heldValues = reading_.values[side];
    std::vector<std::uint8_t>& heldRead = reading_.read[side];
    const std::size_t heldCount = held.size();
    std::size_t c = 0;
    for (std::size_t i = 0; i < heldCount; ++i) {
        if (c < list.size() && list[c].price == heldValues[i].price) {
            ++c;
            continue;
        }
        const bool ahead = c < list.size() &&
                           (side == 0 ? heldValues[i].price < list[c].price : list[c].price < heldValues[i].price);
        if (gone[i] || ahead) {
            return false;
        }
    }
    if (c != list.size()) {
        return false;
    }
    c = 0;
    for (std::size_t i = 0; i < heldCount; ++i) {
        if (c < list.size() && list[c].price == heldValues[i].price) {
            const Change& change = list[c++];
            BookLevel& level = held[i];
            if (!sameText(level.px, change.px)) {
                level.px.assign(change.px);
            }
            level.sz.assign(change.sz);
            level.n = 0;
            heldValues[i] = LevelValues{change.price, change.size};
            heldRead[i] = kBothRead;
        } else if (heldRead[i] != kBothRead) {
            ++reading_.unread;
        }
    }
    return true;
}

void IncrementalOrderBook::applyInPlace(const JSONValue& delta) {
    if (!snapshot_ || snapshot_->levels.size() != 2) {
        throw Refused{};
    }
    // Each object's members are found in one walk over it.
    static constexpr std::array<std::string_view, 4> deltaKeys = {"c", "l", "r", "t"};
    const auto members = json::findMembers(delta, deltaKeys);
    const auto coin = members[0]->string();
    if (!coin || *coin != coin_) {
        throw Refused{};
    }
    const auto time = members[3]->int64();
    if (!time || *time < snapshot_->time) {
        throw Refused{};
    }
    const JSONValue& changed = *members[1];
    const JSONValue& removed = *members[2];
    if (changed.kind() != JSONValue::Kind::array || changed.array().size() != 2 ||
        removed.kind() != JSONValue::Kind::array || removed.array().size() != 2) {
        throw Refused{};
    }
    // Everything is read and checked first; only then are the sides rebuilt.
    std::array<std::array<bool, kMaximumLevelsPerSide>, 2> gone{};
    std::array<std::array<Change, kMaximumLevelsPerSide>, 2>& sideChanges = changes_;
    std::array<std::size_t, 2> changeCounts{};
    for (std::size_t side = 0; side < 2; ++side) {
        const JSONValue& changes = changed.array()[side];
        const JSONValue& removals = removed.array()[side];
        if (changes.kind() != JSONValue::Kind::array || changes.array().size() > kMaximumLevelsPerSide ||
            removals.kind() != JSONValue::Kind::array || removals.array().size() > kMaximumLevelsPerSide) {
            throw Refused{};
        }
        const std::vector<BookLevel>& held = snapshot_->levels[side];
        if (held.size() > kMaximumLevelsPerSide) {
            throw Refused{};
        }
        for (const JSONValue& entry : removals.array()) {
            const auto position = entry.int64();
            if (!position || *position < 0 || *position >= static_cast<std::int64_t>(held.size()) ||
                gone[side][static_cast<std::size_t>(*position)]) {
                throw Refused{};
            }
            gone[side][static_cast<std::size_t>(*position)] = true;
        }
        for (std::size_t i = 0; i < held.size(); ++i) {
            if (!gone[side][i] && (reading_.read[side][i] & kPriceRead) == 0) {
                throw Refused{};
            }
        }
        const std::span<Change> list(sideChanges[side].data(), changes.array().size());
        changeCounts[side] = list.size();
        std::size_t next = 0;
        for (const JSONValue& entry : changes.array()) {
            static constexpr std::array<std::string_view, 2> levelKeys = {"p", "s"};
            // Members are held sorted with unique keys: a level of exactly its two members (as feeds
            // send it) is read without the general walk.
            const std::span<const JSONValue::Member> members = entry.object();
            const bool plain = members.size() == 2 && isKey(members[0].first, 'p') && isKey(members[1].first, 's');
            const auto level = plain ? std::array<const JSONValue*, 2>{&members[0].second, &members[1].second}
                                     : json::findMembers(entry, levelKeys);
            const auto price = level[0]->string();
            const auto size = level[1]->string();
            if (!price || !size) {
                throw Refused{};
            }
            Change& change = list[next++];
            if (!L2BookReading::readPositive(*price, change.price) || !L2BookReading::readPositive(*size, change.size)) {
                throw Refused{};
            }
            change.px = *price;
            change.sz = *size;
        }
        // Best price first, as the side is held; two changes of one price are refused. Feeds send
        // the changes in that order already, which one pass confirms.
        const auto ahead = [side](const Change& a, const Change& b) {
            return side == 0 ? b.price < a.price : a.price < b.price;
        };
        bool strictlyOrdered = true;
        for (std::size_t i = 1; i < list.size() && strictlyOrdered; ++i) {
            strictlyOrdered = ahead(list[i - 1], list[i]);
        }
        if (!strictlyOrdered) {
            std::sort(list.begin(), list.end(), ahead);
            for (std::size_t i = 1; i < list.size(); ++i) {
                if (list[i - 1].price == list[i].price) {
                    throw Refused{};
                }
            }
        }
    }

    writable().time = *time;
    reading_.unread = 0;
    for (std::size_t side = 0; side < 2; ++side) {
        // Held levels are strictly ordered (the book passed its depth check), and so are the changes:
        // one merge keeps the order, a change replacing the held level of the same price. The merge
        // writes into storage kept from the last delta and then trades places with the held side.
        std::vector<BookLevel>& held = snapshot_->levels[side];
        std::vector<LevelValues>& heldValues = reading_.values[side];
        std::vector<std::uint8_t>& heldRead = reading_.read[side];
        const std::span<const Change> list(sideChanges[side].data(), changeCounts[side]);
        if (replacesInPlace(side, gone[side], list)) {
            continue;
        }
        std::vector<BookLevel>& levels = mergedLevels_[side];
        std::vector<LevelValues>& values = mergedValues_[side];
        std::vector<std::uint8_t>& read = mergedRead_[side];
        levels.clear();
        values.clear();
        read.clear();
        levels.reserve(held.size() + list.size());
        values.reserve(held.size() + list.size());
        read.reserve(held.size() + list.size());
        const auto ahead = [side](const Decimal& a, const Decimal& b) { return side == 0 ? b < a : a < b; };
        const auto take = [&](const Change& change) {
            // Built where it stays, as every level is (a level built aside and moved in would be
            // read back before its texts are stored).
            BookLevel& level = levels.emplace_back();
            level.px.assign(change.px);
            level.sz.assign(change.sz);
            values.push_back(LevelValues{change.price, change.size});
            read.push_back(kBothRead);
        };
        std::size_t c = 0;
        const std::size_t heldCount = held.size();
        for (std::size_t i = 0; i < heldCount; ++i) {
            if (gone[side][i]) {
                continue;
            }
            const Decimal& price = heldValues[i].price;
            while (c < list.size() && ahead(list[c].price, price)) {
                take(list[c++]);
            }
            if (c < list.size() && list[c].price == price) {
                const Change& change = list[c++];
                if (sameText(held[i].px, change.px)) {
                    // A new size for the same price text (the common change): the level keeps its
                    // price text and takes the change's size.
                    BookLevel& level = levels.emplace_back(std::move(held[i]));
                    level.sz.assign(change.sz);
                    level.n = 0;
                    values.push_back(LevelValues{change.price, change.size});
                    read.push_back(kBothRead);
                } else {
                    take(change);
                }
                continue;
            }
            levels.push_back(std::move(held[i]));
            values.push_back(heldValues[i]);
            read.push_back(heldRead[i]);
            if (heldRead[i] != kBothRead) ++reading_.unread;
        }
        for (; c < list.size(); ++c) {
            take(list[c]);
        }
        held.swap(levels);
        heldValues.swap(values);
        heldRead.swap(read);
    }
}

} // namespace veltrane
