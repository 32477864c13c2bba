#include "marketdata/IncrementalOrderBook.h"

#include "support/APIError.h"
#include "support/Base64.h"
#include "support/JSONFields.h"
#include "text/l10n/Common.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <exception>
#include <utility>
#include <vector>

namespace veltrane {

namespace {

APIError invalidOrderBook() { return APIError::malformed(L10n::Common::invalidOrderBook()); }

// Internal refusal inside the merge; every one becomes the invalid-order-book error at the boundary.
struct Refused {};

constexpr std::uint8_t kPriceRead = 1;
constexpr std::uint8_t kSizeRead = 2;
constexpr std::uint8_t kBothRead = kPriceRead | kSizeRead;

// A decimal text of at most 128 bytes in the strict form (digits, optionally a point and digits), held
// exactly, above zero; nothing otherwise. A sign never passes: "-" reads below zero or as zero.
// 10^-k for k = 0...19, each held as the coefficient 1 and the exponent -k.
const std::array<Decimal, 20> kNegativePowers = [] {
    std::array<Decimal, 20> powers{};
    for (std::size_t k = 0; k < powers.size(); ++k) {
        powers[k] = *Decimal::parse("1e-" + std::to_string(k));
    }
    return powers;
}();

std::optional<Decimal> readPositive(std::string_view text) noexcept {
    if (text.empty() || text.size() > IncrementalOrderBook::kMaximumDecimalTextBytes) {
        return std::nullopt;
    }
    // The digits, leading zeros included, as the coefficient while they fit in 19 digits.
    std::uint64_t digits = 0;
    std::size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        digits = digits * 10 + static_cast<std::uint64_t>(text[i] - '0');
        ++i;
    }
    if (i == 0) {
        return std::nullopt;
    }
    std::size_t fraction = 0;
    if (i < text.size()) {
        if (text[i] != '.') {
            return std::nullopt;
        }
        const std::size_t first = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            digits = digits * 10 + static_cast<std::uint64_t>(text[i] - '0');
            ++i;
        }
        if (i == first || i != text.size()) {
            return std::nullopt;
        }
        fraction = i - first;
    }
    if (text.size() - (fraction > 0 ? 1 : 0) <= 19) {
        // What the reader holds for such a text: every digit in the coefficient and the fraction's
        // length as the negative exponent; the product with 10^-k is exact and keeps that form.
        if (digits == 0) {
            return std::nullopt;
        }
        return Decimal::multiply(Decimal(digits), kNegativePowers[fraction]);
    }
    DecimalStatus status;
    const std::optional<Decimal> value = Decimal::parse(text, &status);
    // More than 38 significant digits would be held rounded: refused like any text it cannot keep.
    if (!value || value->isNaN() || status.inexact || value->sign() <= 0) {
        return std::nullopt;
    }
    return value;
}

Decimal positiveText(std::string_view text) {
    const std::optional<Decimal> value = readPositive(text);
    if (!value) {
        throw Refused{};
    }
    return *value;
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

OrderBook IncrementalOrderBook::ingest(const JSONValue& message) { return ingestPrepared(message).book; }

IncrementalOrderBook::Prepared IncrementalOrderBook::ingestPrepared(const JSONValue& message) {
    try {
        const JSONValue& s = message["s"];
        const JSONValue& u = message["u"];
        const JSONValue& c = message["c"];
        std::optional<MarketDataPayload> payload;
        if (!s.isNull() && u.isNull() && c.isNull()) {
            payload = MarketDataPayload::l2Snapshot(OrderBook::fromJSON(s));
        } else if (c.kind() == JSONValue::Kind::string && s.isNull() && u.isNull()) {
            const Bytes inflated = RawBookDeflate::decode(*c.string());
            payload = MarketDataPayload::webL2Delta(JSONValue::parse(
                std::string_view(reinterpret_cast<const char*>(inflated.data()), inflated.size())));
        } else if (!u.isNull() && s.isNull() && c.isNull()) {
            payload = MarketDataPayload::webL2Delta(u);
        } else {
            throw Refused{};
        }
        return applyPayload(*payload);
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
        values_[side].clear();
        read_[side].clear();
    }
    unread_ = 0;
}

void IncrementalOrderBook::readHeldValues() {
    unread_ = 0;
    for (std::size_t side = 0; side < 2; ++side) {
        const std::vector<BookLevel>& levels = snapshot_->levels[side];
        values_[side].clear();
        read_[side].clear();
        values_[side].reserve(levels.size());
        read_[side].reserve(levels.size());
        for (const BookLevel& level : levels) {
            const std::optional<Decimal> price = readPositive(level.px);
            const std::optional<Decimal> size = readPositive(level.sz);
            const std::uint8_t read = (price ? kPriceRead : 0) | (size ? kSizeRead : 0);
            values_[side].push_back(LevelValues{price.value_or(Decimal()), size.value_or(Decimal())});
            read_[side].push_back(read);
            if (read != kBothRead) ++unread_;
        }
    }
}

DepthPresentation IncrementalOrderBook::depth(bool allowsUnknownOrderCounts) const {
    const auto limit = static_cast<std::int64_t>(kMaximumLevelsPerSide);
    if (unread_ != 0) {
        return DepthPresentation(*snapshot_, limit, false, allowsUnknownOrderCounts);
    }
    return DepthPresentation(*snapshot_, {std::span<const LevelValues>(values_[0]), std::span<const LevelValues>(values_[1])},
                             limit, false, allowsUnknownOrderCounts);
}

IncrementalOrderBook::Prepared IncrementalOrderBook::applyPayload(const MarketDataPayload& payload) {
    bool allowsUnknownOrderCounts = false;
    if (const auto* snapshot = std::get_if<MarketDataPayload::L2Snapshot>(&payload.value)) {
        const OrderBook& book = snapshot->book;
        const std::int64_t earliest = snapshot_ ? snapshot_->time : 0;
        if (book.coin != coin_ || book.time < earliest || book.levels.size() != 2) {
            throw Refused{};
        }
        drop();
        snapshot_ = book;
        for (const auto& side : snapshot_->levels) {
            if (side.size() > kMaximumLevelsPerSide) {
                throw Refused{};
            }
        }
        // Read once here: the depth below and every later delta use these values.
        readHeldValues();
    } else if (const auto* delta = std::get_if<MarketDataPayload::WebL2Delta>(&payload.value)) {
        applyInPlace(delta->delta);
        // Changed levels carry no order count.
        allowsUnknownOrderCounts = true;
    } else {
        throw Refused{};
    }
    for (const auto& side : snapshot_->levels) {
        if (side.size() > kMaximumLevelsPerSide) {
            throw Refused{};
        }
    }
    DepthPresentation rows = depth(allowsUnknownOrderCounts);
    return Prepared{*snapshot_, std::move(rows)};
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
    struct Change {
        Decimal price;
        Decimal size;
        std::string_view px;
        std::string_view sz;
    };
    std::array<std::array<bool, kMaximumLevelsPerSide>, 2> gone{};
    std::array<std::vector<Change>, 2> sideChanges;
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
            if (!gone[side][i] && (read_[side][i] & kPriceRead) == 0) {
                throw Refused{};
            }
        }
        std::vector<Change>& list = sideChanges[side];
        list.reserve(changes.array().size());
        for (const JSONValue& entry : changes.array()) {
            static constexpr std::array<std::string_view, 2> levelKeys = {"p", "s"};
            const auto level = json::findMembers(entry, levelKeys);
            const auto price = level[0]->string();
            const auto size = level[1]->string();
            if (!price || !size) {
                throw Refused{};
            }
            const Decimal sizeValue = positiveText(*size);
            list.push_back(Change{positiveText(*price), sizeValue, *price, *size});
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

    snapshot_->time = *time;
    unread_ = 0;
    for (std::size_t side = 0; side < 2; ++side) {
        // Held levels are strictly ordered (the book passed its depth check), and so are the changes:
        // one merge keeps the order, a change replacing the held level of the same price. The merge
        // writes into storage kept from the last delta and then trades places with the held side.
        std::vector<BookLevel>& held = snapshot_->levels[side];
        std::vector<LevelValues>& heldValues = values_[side];
        std::vector<std::uint8_t>& heldRead = read_[side];
        const std::vector<Change>& list = sideChanges[side];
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
            levels.push_back(BookLevel{std::string(change.px), std::string(change.sz), 0});
            values.push_back(LevelValues{change.price, change.size});
            read.push_back(kBothRead);
        };
        std::size_t c = 0;
        for (std::size_t i = 0; i < held.size(); ++i) {
            if (gone[side][i]) {
                continue;
            }
            const Decimal& price = heldValues[i].price;
            while (c < list.size() && ahead(list[c].price, price)) {
                take(list[c++]);
            }
            if (c < list.size() && list[c].price == price) {
                take(list[c++]);
                continue;
            }
            levels.push_back(std::move(held[i]));
            values.push_back(heldValues[i]);
            read.push_back(heldRead[i]);
            if (heldRead[i] != kBothRead) ++unread_;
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
