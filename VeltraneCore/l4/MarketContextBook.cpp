/*
 * Keeps two maps in step: the contexts by coin, and one record per coin that points at its context
 * and holds its versions and last usable mark. Stream, mid and REST writes each take a new
 * revision and stamp it on what they change, and mergeREST compares those stamps with the revision
 * its request began at. Whole-context writes end in noteMark, which decides whether
 * forEachFreshMark can hand out the coin's mark. The two static parsers touch no book; they turn a
 * grouped payload and a catalog into the kind of map the writes take.
 */
#include "VeltraneCore/l4/MarketContextBook.h"

#include <cmath>
#include <unordered_set>
#include <vector>

#include "VeltraneCore/support/APIError.h"

namespace veltrane {

namespace {

// A mark or mid is usable when the whole text reads (C locale) as a finite number above zero.
std::optional<double> validPrice(std::string_view text) noexcept {
    const auto value = parseDouble(text);
    // "0", "-1", "inf" and "nan" all parse or fail to the same result here: no price.
    if (!value || !std::isfinite(*value) || !(*value > 0)) {
        return std::nullopt;
    }
    return value;
}

bool validReceiptTime(double seconds) noexcept { return std::isfinite(seconds) && seconds >= 0; }

} // namespace

MarketContextBook::MarketContextBook(const MarketContextBook& other)
    : contexts_(other.contexts_), revision_(other.revision_), coins_(other.coins_) {
    // The copied records still point into the other book's contexts; without relinking, a write to
    // this copy would change the other book, or freed memory once that is gone.
    relinkRecords();
}

MarketContextBook& MarketContextBook::operator=(const MarketContextBook& other) {
    if (this != &other) {
        contexts_ = other.contexts_;
        revision_ = other.revision_;
        coins_ = other.coins_;
        relinkRecords();
    }
    return *this;
}

void MarketContextBook::relinkRecords() noexcept {
    for (auto& [coin, record] : coins_) {
        const auto found = contexts_.find(coin);
        record.context = found == contexts_.end() ? nullptr : &found->second;
    }
}

// Mid writes leave this version alone, which lets mergeREST tell a coin with only a newer mid from
// one with a newer context.
std::optional<std::int64_t> MarketContextBook::contextVersion(const std::string& coin) const {
    const auto found = coins_.find(coin);
    return found == coins_.end() ? std::nullopt : found->second.contextVersion;
}

std::optional<std::int64_t> MarketContextBook::midVersion(const std::string& coin) const {
    const auto found = coins_.find(coin);
    return found == coins_.end() ? std::nullopt : found->second.midVersion;
}

std::optional<double> MarketContextBook::markReceipt(const std::string& coin) const {
    const auto found = coins_.find(coin);
    return found == coins_.end() ? std::nullopt : found->second.markReceipt;
}

void MarketContextBook::invalidateMarks() noexcept {
    // Clearing the receipt is enough: forEachFreshMark skips a record without one, so the old
    // number is not read until noteMark sets both again.
    for (auto& entry : coins_) entry.second.markReceipt.reset();
}

void MarketContextBook::noteMark(CoinRecord& record, const AssetContext& context, double receivedAt) noexcept {
    if (const auto mark = validPrice(context.markPx)) {
        record.markReceipt = receivedAt;
        record.mark = *mark;
    } else {
        // An unreadable mark withdraws the previous one, so the coin has no fresh mark rather than
        // one its context no longer shows.
        record.markReceipt.reset();
    }
}

void MarketContextBook::applyStream(const AssetContextMap& contexts, double receivedAt) {
    if (!validReceiptTime(receivedAt)) {
        return;
    }
    const std::int64_t version = ++revision_;
    for (const auto& [coin, context] : contexts) {
        CoinRecord& record = coins_[coin];
        if (record.context != nullptr) {
            *record.context = context;
        } else {
            record.context = &contexts_.insert_or_assign(coin, context).first->second;
        }
        record.contextVersion = version;
        // The streamed context brings its own mid, so both parts now date from this revision.
        record.midVersion = version;
        noteMark(record, context, receivedAt);
    }
}

void MarketContextBook::applyMids(const std::unordered_map<std::string, std::string>& mids) {
    const std::int64_t version = ++revision_;
    for (const auto& [coin, mid] : mids) {
        const auto record = coins_.find(coin);
        // An unusable mid leaves the held mid and its version as they were.
        if (record == coins_.end() || record->second.context == nullptr || !validPrice(mid)) {
            continue;
        }
        // The mark and its receipt stay untouched: a new mid does not make an old mark fresh.
        record->second.context->midPx = mid;
        record->second.midVersion = version;
    }
}

void MarketContextBook::mergeREST(const AssetContextMap& contexts, std::int64_t startedAt, double receivedAt) {
    if (!validReceiptTime(receivedAt) || startedAt < 0 || startedAt > revision_) {
        return;
    }
    const std::int64_t version = ++revision_;
    // A whole catalog's contexts arrive at once: each is assigned into the coin's held entry, whose
    // node and texts are reused, found through its record in one search.
    for (const auto& [coin, restContext] : contexts) {
        CoinRecord& record = coins_.try_emplace(coin).first->second;
        // A version equal to startedAt came from a write made before the request went out.
        if (record.contextVersion && *record.contextVersion > startedAt) {
            // The mark and its receipt are kept along with the context.
            continue;
        }
        const bool added = record.context == nullptr;
        if (added) record.context = &contexts_.try_emplace(coin).first->second;
        AssetContext& context = *record.context;
        // Say the stream wrote the coin at 5, the request started at 5 and a mid came at 6. The
        // context is replaced, since 5 is not above 5, but the mid survives, since 6 is.
        // contextVersion becomes 7 and midVersion stays 6.
        if (record.midVersion && *record.midVersion > startedAt) {
            // The mid has to be taken out before the assignment below overwrites the whole
            // context.
            std::optional<std::string> mid = added ? std::nullopt : std::move(context.midPx);
            context = restContext;
            context.midPx = std::move(mid);
        } else {
            context = restContext;
            record.midVersion = version;
        }
        record.contextVersion = version;
        noteMark(record, context, receivedAt);
    }
}

std::unordered_map<std::string, double> MarketContextBook::freshMarks(double now, double maximumAge) const {
    std::unordered_map<std::string, double> marks;
    // With now 100 and maximumAge 5, a mark received at 95 is kept, while 94 is too old and 101
    // lies in the future.
    forEachFreshMark(now, maximumAge, [&](const std::string& coin, double mark) { marks.emplace(coin, mark); });
    return marks;
}

AssetContextMap MarketContextBook::assetContexts(const JSONValue& payload, std::span<const Market> markets) {
    const JSONValue& groupsValue = payload["ctxs"];
    if (groupsValue.kind() != JSONValue::Kind::array) {
        throw APIError::malformed("Missing asset context groups");
    }
    // The spans view the payload's own arrays, so no context is copied before it is decoded.
    std::unordered_map<std::string, std::span<const JSONValue>> groups;
    for (const JSONValue& group : groupsValue.array()) {
        const auto members = group.array();
        const bool wellFormed = group.kind() == JSONValue::Kind::array && members.size() == 2 &&
                                members[0].kind() == JSONValue::Kind::string &&
                                members[1].kind() == JSONValue::Kind::array;
        if (!wellFormed || !groups.emplace(std::string(*members[0].string()), members[1].array()).second) {
            throw APIError::malformed("Invalid or duplicate asset context group");
        }
    }
    // This group is required even if no market uses it; a missing builder group merely leaves its
    // markets out.
    if (!groups.contains("")) {
        throw APIError::malformed("Missing validator asset contexts");
    }

    AssetContextMap result;
    std::unordered_set<std::string> usedSlots;
    for (const Market& market : markets) {
        if (market.kind == Market::Kind::spot) {
            continue;
        }
        // perpDex() is the builder's dex name, and the empty name of the validator-operated dex.
        std::string dex = market.perpDex();
        const auto group = groups.find(dex);
        if (group == groups.end()) {
            continue;
        }
        const auto index = market.contextIndex();
        // With 3 contexts, indexes 0 to 2 pass; 3, a negative or an absent index rejects the whole
        // payload.
        if (!index || *index < 0 || static_cast<std::uint64_t>(*index) >= group->second.size()) {
            throw APIError::malformed("Asset contexts do not match the market catalog");
        }
        std::string slot = std::move(dex) + ":" + std::to_string(*index);
        // Two markets may share neither a context slot nor a coin name; index 4 in two different
        // dexes gives two distinct slots.
        if (!usedSlots.insert(std::move(slot)).second || result.contains(market.coin)) {
            throw APIError::malformed("Asset contexts do not match the market catalog");
        }
        result.emplace(market.coin, AssetContext::fromJSON(group->second[static_cast<std::size_t>(*index)]));
    }
    return result;
}

AssetContextMap MarketContextBook::validatorContexts(const JSONValue& payload, std::span<const Market> markets) {
    std::vector<Market> validatorMarkets;
    validatorMarkets.reserve(markets.size());
    for (const Market& market : markets) {
        // Spot markets pass this test too and are dropped by assetContexts, which still checks
        // every group, so a malformed builder group fails this call as well.
        if (!market.isBuilderPerp()) {
            validatorMarkets.push_back(market);
        }
    }
    return assetContexts(payload, validatorMarkets);
}

} // namespace veltrane
