#include "marketdata/IncrementalOrderBook.h"

#include "support/APIError.h"
#include "support/Base64.h"
#include "support/ReviewDecimal.h"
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

// A decimal text of at most 128 bytes in the strict form, above zero.
Decimal positiveText(std::string_view text) {
    if (text.size() > IncrementalOrderBook::kMaximumDecimalTextBytes) {
        throw Refused{};
    }
    const Decimal value = ReviewDecimal::parse(text);
    if (value.sign() <= 0) {
        throw Refused{};
    }
    return value;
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

OrderBook IncrementalOrderBook::ingest(const JSONValue& message) {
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
        return applyPayload(*payload).book;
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
    prices_[0].clear();
    prices_[1].clear();
    pricesRead_ = false;
}

namespace {

// The price of a level a delta keeps: what `positiveText` reads, or nothing where it refuses.
std::optional<Decimal> keptPrice(std::string_view text) {
    try {
        return positiveText(text);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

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
    } else if (const auto* delta = std::get_if<MarketDataPayload::WebL2Delta>(&payload.value)) {
        applyInPlace(delta->delta);
        // Changed levels carry no order count.
        allowsUnknownOrderCounts = true;
    } else {
        throw Refused{};
    }
    const OrderBook& book = *snapshot_;
    for (const auto& side : book.levels) {
        if (side.size() > kMaximumLevelsPerSide) {
            throw Refused{};
        }
    }
    DepthPresentation depth(book, static_cast<std::int64_t>(kMaximumLevelsPerSide), false, allowsUnknownOrderCounts);
    return Prepared{book, std::move(depth)};
}

void IncrementalOrderBook::applyInPlace(const JSONValue& delta) {
    if (!snapshot_ || snapshot_->levels.size() != 2) {
        throw Refused{};
    }
    const auto coin = delta["c"].string();
    if (!coin || *coin != coin_) {
        throw Refused{};
    }
    const auto time = delta["t"].int64();
    if (!time || *time < snapshot_->time) {
        throw Refused{};
    }
    const JSONValue& changed = delta["l"];
    const JSONValue& removed = delta["r"];
    if (changed.kind() != JSONValue::Kind::array || changed.array().size() != 2 ||
        removed.kind() != JSONValue::Kind::array || removed.array().size() != 2) {
        throw Refused{};
    }
    // A snapshot's prices are read when the first delta needs them: a stream of snapshots alone
    // never reads them twice.
    if (!pricesRead_) {
        for (std::size_t side = 0; side < 2; ++side) {
            prices_[side].clear();
            prices_[side].reserve(snapshot_->levels[side].size());
            for (const BookLevel& level : snapshot_->levels[side]) {
                prices_[side].push_back(keptPrice(level.px));
            }
        }
        pricesRead_ = true;
    }

    // Everything is read and checked first; only then are the sides rebuilt.
    struct Change {
        Decimal price;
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
            if (!gone[side][i] && !prices_[side][i]) {
                throw Refused{};
            }
        }
        std::vector<Change>& list = sideChanges[side];
        list.reserve(changes.array().size());
        for (const JSONValue& entry : changes.array()) {
            const auto price = entry["p"].string();
            const auto size = entry["s"].string();
            if (!price || !size) {
                throw Refused{};
            }
            positiveText(*size);
            list.push_back(Change{positiveText(*price), *price, *size});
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
    for (std::size_t side = 0; side < 2; ++side) {
        // Held levels are strictly ordered (the book passed its depth check), and so are the changes:
        // one merge keeps the order, a change replacing the held level of the same price.
        std::vector<BookLevel>& held = snapshot_->levels[side];
        std::vector<std::optional<Decimal>>& heldPrices = prices_[side];
        const std::vector<Change>& list = sideChanges[side];
        std::vector<BookLevel> levels;
        std::vector<std::optional<Decimal>> prices;
        levels.reserve(held.size() + list.size());
        prices.reserve(held.size() + list.size());
        const auto ahead = [side](const Decimal& a, const Decimal& b) { return side == 0 ? b < a : a < b; };
        std::size_t c = 0;
        for (std::size_t i = 0; i < held.size(); ++i) {
            if (gone[side][i]) {
                continue;
            }
            const Decimal& price = *heldPrices[i];
            while (c < list.size() && ahead(list[c].price, price)) {
                levels.push_back(BookLevel{std::string(list[c].px), std::string(list[c].sz), 0});
                prices.emplace_back(list[c].price);
                ++c;
            }
            if (c < list.size() && list[c].price == price) {
                levels.push_back(BookLevel{std::string(list[c].px), std::string(list[c].sz), 0});
                prices.emplace_back(list[c].price);
                ++c;
                continue;
            }
            levels.push_back(std::move(held[i]));
            prices.emplace_back(price);
        }
        for (; c < list.size(); ++c) {
            levels.push_back(BookLevel{std::string(list[c].px), std::string(list[c].sz), 0});
            prices.emplace_back(list[c].price);
        }
        held.swap(levels);
        heldPrices.swap(prices);
    }
}

} // namespace veltrane
