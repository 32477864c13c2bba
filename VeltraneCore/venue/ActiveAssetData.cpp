/*
 * Reads, writes and checks the venue's trading limits for one account and market. fromJSON()
 * settles only the JSON shape; whether the data belongs to the requested account and market, and
 * whether its amounts are usable, is settled by validate(). Data that was merely decoded may
 * therefore still hold unreadable numbers or lists of the wrong length, so validate() has to come
 * before any use that relies on those.
 */
#include "VeltraneCore/venue/ActiveAssetData.h"

#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/JSONFields.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"

namespace veltrane {

namespace {

// One element that is not a string fails the whole list, since skipping it would shift later
// entries to the wrong side. Any length is accepted here, including an empty list.
std::vector<std::string> requireStringArray(const JSONValue& object, std::string_view key) {
    const JSONValue& member = json::requireMember(object, key);
    if (member.kind() != JSONValue::Kind::array) {
        throw JSONError::typeMismatch("an array", member);
    }
    std::vector<std::string> texts;
    texts.reserve(member.array().size());
    for (const JSONValue& element : member.array()) {
        auto text = element.string();
        if (!text) {
            throw JSONError::typeMismatch("a string", element);
        }
        texts.emplace_back(*text);
    }
    return texts;
}

JSONValue stringArray(const std::vector<std::string>& texts) {
    JSONValue::Array elements;
    elements.reserve(texts.size());
    for (const std::string& text : texts) {
        elements.emplace_back(text);
    }
    return JSONValue(std::move(elements));
}

// Always throws, so each check in validate() can be a plain one-line guard and the code after it
// may rely on that check having passed.
[[noreturn]] void mismatch() {
    throw OrderValidationError::invalid("Trading limits do not match the requested account and market");
}

} // namespace

ActiveAssetData ActiveAssetData::fromJSON(const JSONValue& value) {
    json::requireObject(value, "active asset data");
    ActiveAssetData data;
    data.user = json::requireString(value, "user");
    data.coin = json::requireString(value, "coin");
    data.leverage = Leverage::fromJSON(json::requireMember(value, "leverage"));
    data.maxTradeSzs = requireStringArray(value, "maxTradeSzs");
    data.availableToTrade = requireStringArray(value, "availableToTrade");
    data.markPx = json::requireString(value, "markPx");
    return data;
}

JSONValue ActiveAssetData::toJSON() const {
    json::ObjectBuilder b;
    b.set("user", user)
        .set("coin", coin)
        .set("leverage", leverage.toJSON())
        .set("maxTradeSzs", stringArray(maxTradeSzs))
        .set("availableToTrade", stringArray(availableToTrade))
        .set("markPx", markPx);
    return b.build();
}

void ActiveAssetData::validate(std::string_view address, const Market& market) const {
    if (market.kind != Market::Kind::perp) mismatch();
    // Both addresses are lowercased, so "0xAB" and "0xab" are the same account.
    if (asciiLowercased(user) != asciiLowercased(address)) mismatch();
    if (coin != market.coin) mismatch();
    // Both ends are allowed: with a maximum of 20, leverage 1 and 20 pass while 0 and 21 are
    // refused.
    if (leverage.value < 1 || leverage.value > market.maxLeverage) mismatch();
    if (leverage.type != "cross" && leverage.type != "isolated") mismatch();
    // Has to stay ahead of the reads of entries 0 and 1 below, which would run past the end of a
    // shorter list.
    if (maxTradeSzs.size() != 2 || availableToTrade.size() != 2) mismatch();

    const Decimal maxBuy = ReviewDecimal::parse(maxTradeSzs[0]);
    const Decimal maxSell = ReviewDecimal::parse(maxTradeSzs[1]);
    // Available amounts only have to read; a negative one is the venue's way of saying none.
    (void)ReviewDecimal::parse(availableToTrade[0]);
    (void)ReviewDecimal::parse(availableToTrade[1]);
    // Zero is accepted as a maximum size, meaning nothing can be traded on that side, whereas the
    // mark price below must be strictly positive.
    if (maxBuy < 0 || maxSell < 0) {
        throw OrderValidationError::invalid("Invalid trading limit response");
    }
    if (!(ReviewDecimal::parse(markPx) > 0)) {
        throw OrderValidationError::invalid("Invalid trading limit response");
    }
}

} // namespace veltrane
