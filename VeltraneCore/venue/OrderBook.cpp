#include "venue/OrderBook.h"

#include "support/JSONFields.h"
#include "venue/Market.h"

namespace veltrane {

double BookLevel::price() const noexcept { return decimalTextValue(px); }
double BookLevel::size() const noexcept { return decimalTextValue(sz); }

BookLevel BookLevel::fromJSON(const JSONValue& value) {
    json::requireObject(value, "a book level");
    return BookLevel{json::requireString(value, "px"), json::requireString(value, "sz"), json::requireInt64(value, "n")};
}

JSONValue BookLevel::toJSON() const {
    json::ObjectBuilder b;
    b.set("px", px).set("sz", sz).set("n", n);
    return b.build();
}

std::span<const BookLevel> OrderBook::bids() const noexcept {
    if (levels.empty()) {
        return {};
    }
    return levels[0];
}

std::span<const BookLevel> OrderBook::asks() const noexcept {
    if (levels.size() < 2) {
        return {};
    }
    return levels[1];
}

std::optional<double> OrderBook::spread() const noexcept {
    auto b = bids();
    auto a = asks();
    if (b.empty() || a.empty()) {
        return std::nullopt;
    }
    return a.front().price() - b.front().price();
}

OrderBook OrderBook::fromJSON(const JSONValue& value) {
    json::requireObject(value, "an order book");
    OrderBook book;
    book.coin = json::requireString(value, "coin");
    book.time = json::requireInt64(value, "time");
    const JSONValue& sides = json::requireMember(value, "levels");
    if (sides.kind() != JSONValue::Kind::array) {
        throw JSONError::typeMismatch("an array for \"levels\"", sides);
    }
    for (const JSONValue& side : sides.array()) {
        book.levels.push_back(json::decodeArray<BookLevel>(side));
    }
    return book;
}

JSONValue OrderBook::toJSON() const {
    JSONValue::Array sides;
    for (const auto& side : levels) {
        JSONValue::Array entries;
        for (const auto& level : side) {
            entries.push_back(level.toJSON());
        }
        sides.emplace_back(std::move(entries));
    }
    json::ObjectBuilder b;
    b.set("coin", coin).set("time", time).set("levels", JSONValue(std::move(sides)));
    return b.build();
}

} // namespace veltrane
