#include "marketdata/IncrementalOrderBook.h"

#include "support/APIError.h"
#include "support/Base64.h"
#include "support/ReviewDecimal.h"
#include "text/L10n.h"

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
        snapshot_.reset();
        throw invalidOrderBook();
    }
}

IncrementalOrderBook::Prepared IncrementalOrderBook::apply(const MarketDataPayload& payload) {
    try {
        return applyPayload(payload);
    } catch (...) {
        snapshot_.reset();
        throw invalidOrderBook();
    }
}

IncrementalOrderBook::Prepared IncrementalOrderBook::applyPayload(const MarketDataPayload& payload) {
    OrderBook book;
    bool allowsUnknownOrderCounts = false;
    if (const auto* snapshot = std::get_if<MarketDataPayload::L2Snapshot>(&payload.value)) {
        book = snapshot->book;
        const std::int64_t earliest = snapshot_ ? snapshot_->time : 0;
        if (book.coin != coin_ || book.time < earliest || book.levels.size() != 2) {
            throw Refused{};
        }
    } else if (const auto* delta = std::get_if<MarketDataPayload::WebL2Delta>(&payload.value)) {
        book = applying(delta->delta);
        if (book.levels.size() != 2) {
            throw Refused{};
        }
        // Changed levels carry no order count.
        allowsUnknownOrderCounts = true;
    } else {
        throw Refused{};
    }
    for (const auto& side : book.levels) {
        if (side.size() > kMaximumLevelsPerSide) {
            throw Refused{};
        }
    }
    DepthPresentation depth(book, static_cast<std::int64_t>(kMaximumLevelsPerSide), false, allowsUnknownOrderCounts);
    snapshot_ = book;
    return Prepared{std::move(book), std::move(depth)};
}

OrderBook IncrementalOrderBook::applying(const JSONValue& delta) const {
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

    OrderBook result;
    result.coin = coin_;
    result.time = *time;
    for (std::size_t side = 0; side < 2; ++side) {
        const JSONValue& changes = changed.array()[side];
        const JSONValue& removals = removed.array()[side];
        if (changes.kind() != JSONValue::Kind::array || changes.array().size() > kMaximumLevelsPerSide ||
            removals.kind() != JSONValue::Kind::array || removals.array().size() > kMaximumLevelsPerSide) {
            throw Refused{};
        }
        const std::vector<BookLevel>& held = snapshot_->levels[side];
        std::vector<bool> gone(held.size(), false);
        for (const JSONValue& entry : removals.array()) {
            const auto position = entry.int64();
            if (!position || *position < 0 || *position >= static_cast<std::int64_t>(held.size()) ||
                gone[static_cast<std::size_t>(*position)]) {
                throw Refused{};
            }
            gone[static_cast<std::size_t>(*position)] = true;
        }
        // At most 20 kept levels and 20 changes: a short list searched in place.
        std::vector<std::pair<Decimal, BookLevel>> levels;
        levels.reserve(held.size() + changes.array().size());
        for (std::size_t i = 0; i < held.size(); ++i) {
            if (!gone[i]) {
                levels.emplace_back(positiveText(held[i].px), held[i]);
            }
        }
        std::vector<Decimal> seen;
        for (const JSONValue& entry : changes.array()) {
            const auto price = entry["p"].string();
            const auto size = entry["s"].string();
            if (!price || !size) {
                throw Refused{};
            }
            positiveText(*size);
            const Decimal value = positiveText(*price);
            if (std::find(seen.begin(), seen.end(), value) != seen.end()) {
                throw Refused{};
            }
            seen.push_back(value);
            BookLevel level{std::string(*price), std::string(*size), 0};
            const auto existing = std::find_if(levels.begin(), levels.end(),
                                               [&](const auto& kept) { return kept.first == value; });
            if (existing != levels.end()) {
                existing->second = std::move(level);
            } else {
                levels.emplace_back(value, std::move(level));
            }
        }
        std::sort(levels.begin(), levels.end(), [side](const auto& a, const auto& b) {
            return side == 0 ? b.first < a.first : a.first < b.first;
        });
        std::vector<BookLevel> sideLevels;
        sideLevels.reserve(levels.size());
        for (auto& [price, level] : levels) {
            sideLevels.push_back(std::move(level));
        }
        result.levels.push_back(std::move(sideLevels));
    }
    return result;
}

} // namespace veltrane
