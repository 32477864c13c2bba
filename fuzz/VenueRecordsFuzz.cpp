// The venue's record decoders: pushed socket messages, the typed records of replies and messages, and
// the market catalog parsers. The input is one message's bytes. Every decoder is tried on the message,
// on its "data" member and on their array elements; a record decoded from the message must survive its
// own JSON form unchanged. The readers of trading replies (fee rates, trading limits with the capacity
// built from them, margin tables, spot balances) are run on the message too.

#include "fuzz/FuzzSupport.h"
#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/orders/PerpTradingCapacity.h"
#include "VeltraneCore/orders/SpotOrderBudget.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/venue/ActiveAssetData.h"
#include "VeltraneCore/venue/MarginTable.h"
#include "VeltraneCore/venue/UserFeeRates.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/venue/AccountState.h"
#include "VeltraneCore/venue/AssetContext.h"
#include "VeltraneCore/venue/Candle.h"
#include "VeltraneCore/venue/Fill.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/OpenOrder.h"
#include "VeltraneCore/venue/OrderBook.h"
#include "VeltraneCore/venue/Position.h"
#include "VeltraneCore/venue/SocketMessage.h"
#include "VeltraneCore/venue/Trade.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

using veltrane::JSONValue;


// Nothing tells which record a value is meant to be, so each decoder gets it in turn. A refusal by
// one is an expected outcome and does not keep the value from the next.
void decodeEveryRecord(const JSONValue& value) {
    veltrane::fuzz::decodeAndRoundTrip<veltrane::AccountState>(value);
    veltrane::fuzz::decodeAndRoundTrip<veltrane::AssetContext>(value);
    veltrane::fuzz::decodeAndRoundTrip<veltrane::Candle>(value);
    veltrane::fuzz::decodeAndRoundTrip<veltrane::Fill>(value);
    veltrane::fuzz::decodeAndRoundTrip<veltrane::Market>(value);
    veltrane::fuzz::decodeAndRoundTrip<veltrane::OpenOrder>(value);
    veltrane::fuzz::decodeAndRoundTrip<veltrane::OrderBook>(value);
    veltrane::fuzz::decodeAndRoundTrip<veltrane::Position>(value);
    veltrane::fuzz::decodeAndRoundTrip<veltrane::Trade>(value);
    veltrane::fuzz::decodeAndRoundTrip<veltrane::ActiveAssetData>(value);
    // A socket message is only decoded here; unlike the records above, it is not written back and
    // compared.
    veltrane::fuzz::refusedOnlyByDocumentedErrors([&] { (void)veltrane::SocketMessage::fromJSON(value); });
}

// Builds the perpetual that a reader needs beside a reply. The coin fills both leading arguments,
// and whatever the callers do not vary is fixed or absent.
veltrane::Market perp(std::string coin, std::int64_t assetID, std::int64_t maxLeverage,
                      std::optional<std::string> mode = std::nullopt, bool onlyIsolated = false) {
    return veltrane::Market(coin, coin, assetID, 2, maxLeverage, veltrane::Market::Kind::perp, onlyIsolated,
                            std::move(mode), std::nullopt, std::nullopt, false, std::nullopt, std::nullopt);
}

void readFeeRates(const JSONValue& value) {
    using namespace veltrane;
    fuzz::refusedOnlyByDocumentedErrors([&] {
        const UserFeeRates rates = UserFeeRates::fromResponse(value);
        // Only the sign of the taker rates is checked, with no upper bound, while the discount is
        // a fraction: 0.04 passes and 4 fails.
        fuzz::check(rates.perpTaker >= 0 && rates.spotTaker >= 0, "a negative taker rate was accepted");
        fuzz::check(rates.referralDiscount >= 0 && rates.referralDiscount <= 1, "a discount outside 0 to 1");
    });
}

// Trading limits checked against the market and account they name, then both capacities built on them.
void readTradingLimits(const JSONValue& value) {
    using namespace veltrane;
    std::optional<ActiveAssetData> data;
    fuzz::refusedOnlyByDocumentedErrors([&] { data = ActiveAssetData::fromJSON(value); });
    if (!data) return;
    // The market is named after the decoded coin, and the decoded user is passed as the account
    // below. With fixed names, nearly every input would stop at a mismatch before reaching the
    // arithmetic.
    const Market market = perp(data->coin, 0, 50);
    for (OrderSide side : {OrderSide::buy, OrderSide::sell}) {
        // Two sides, each without a limit and with a limit of 1, make four capacities from one
        // reply.
        for (const std::optional<std::string>& limit : {std::optional<std::string>(), std::optional<std::string>("1")}) {
            // The guard sits inside both loops, so a combination that is refused does not keep the
            // remaining ones from being tried.
            fuzz::refusedOnlyByDocumentedErrors([&] {
                const PerpTradingCapacity capacity(*data, data->user, market, side, limit);
                fuzz::check(capacity.maximumSize() >= 0, "a negative trading capacity");
                fuzz::check(!capacity.availableMargin().isNaN() && capacity.availableMargin() >= 0,
                            "a negative available margin");
                (void)capacity.percentageSize(1, 100);
            });
        }
    }
}

// Expects a table parsed for this very market, since the first tier is compared with the market's
// own leverage. The caller must hold the guard, because this function catches errors only around
// the arithmetic.
void checkTable(const veltrane::MarginTable& table, const veltrane::Market& market) {
    using namespace veltrane;
    const auto& tiers = table.tiers();
    fuzz::check(!tiers.empty() && tiers.front().lowerBound.isZero(), "a margin table without its first tier");
    fuzz::check(tiers.front().maxLeverage == market.maxLeverage, "a margin table of another leverage");
    // Bounds must rise strictly, while leverage may stay level or fall. Bounds 0, 100, 100 fail;
    // leverages 20, 20, 10 pass.
    for (std::size_t i = 1; i < tiers.size(); ++i) {
        fuzz::check(tiers[i].lowerBound > tiers[i - 1].lowerBound, "margin tier bounds that do not rise");
        fuzz::check(tiers[i].maxLeverage <= tiers[i - 1].maxLeverage, "margin tier leverage that rises");
    }
    // The venue's bounds reach the arithmetic: maintenance at each bound, and a liquidation price of a
    // long and a short, which must lie above 0 when there is one.
    for (const MarginTier& tier : tiers) {
        // Each bound has its own guard, so one too extreme for the arithmetic can be refused while
        // the other tiers are still computed.
        fuzz::refusedOnlyByDocumentedErrors([&] {
            fuzz::check(!(table.maintenance(tier.lowerBound) < 0), "a negative maintenance margin");
        });
    }
    // The sign of the size selects the long or the short. Having no liquidation price is a valid
    // answer, so the value is read only when it is present.
    for (const int size : {1, -1}) {
        fuzz::refusedOnlyByDocumentedErrors([&] {
            const auto price = table.liquidationPrice(Decimal(100), Decimal(size), Decimal(10), Decimal(0));
            fuzz::check(!price || *price > 0, "a liquidation price not above 0");
        });
    }
}

// The margin table of every market the reply's own universe describes.
void readMarginTables(const JSONValue& meta) {
    using namespace veltrane;
    const auto universe = meta["universe"].array();
    // At most eight entries are read, which bounds the work of one input: a universe of 100
    // markets is checked for its first eight. The index also becomes the asset id, so it must
    // remain the entry's place in the universe.
    for (std::size_t i = 0; i < std::min<std::size_t>(universe.size(), 8); ++i) {
        const JSONValue& entry = universe[i];
        std::optional<std::string> mode;
        if (auto text = entry["marginMode"].string()) mode = std::string(*text);
        const auto name = entry["name"].string();
        const auto leverage = entry["maxLeverage"].int64();
        // Missing or mistyped fields fall back to BTC, leverage 20 and not isolated, so a damaged
        // entry still reaches the table parser instead of being skipped. An entry with leverage 50
        // must then give a table whose first tier is 50.
        const Market market = perp(name ? std::string(*name) : "BTC", static_cast<std::int64_t>(i), leverage.value_or(20),
                                   mode, entry["onlyIsolated"].bool_().value_or(false));
        fuzz::refusedOnlyByDocumentedErrors([&] { checkTable(MarginTable::parse(meta, market), market); });
    }
}

// An order of size 1 at price 2, so its value is 2. The 1 and 0 given to the market are the same
// two token numbers whose balances are read below.
veltrane::OrderIntent spotIntent(veltrane::OrderSide side) {
    veltrane::OrderIntent intent;
    intent.market = veltrane::Market("@1", "PURR", 10001, 2, 1, veltrane::Market::Kind::spot, false, std::nullopt, 1, 0,
                                     false, std::nullopt, std::nullopt);
    intent.side = side;
    intent.size = "1";
    intent.price = "2";
    intent.referencePrice = "2";
    return intent;
}

void readSpotBalances(const JSONValue& balances) {
    using namespace veltrane;
    // The balances are asked for both tokens whether or not the reply lists them, so a missing
    // token is exercised as well as a present one.
    for (std::int64_t token : {0, 1}) {
        fuzz::refusedOnlyByDocumentedErrors([&] {
            const Decimal free = SpotOrderBudget::available(token, balances);
            fuzz::check(!free.isNaN() && free >= 0, "a negative free balance");
        });
        // When the amount is required, the reader must either give it or refuse with an error. An
        // empty result is accepted only when it was not required.
        for (bool required : {false, true}) {
            fuzz::refusedOnlyByDocumentedErrors([&] {
                const auto amount = SpotOrderBudget::maintenanceAvailable(token, balances, required);
                fuzz::check(!amount || *amount >= 0, "a negative amount after maintenance");
                fuzz::check(amount || !required, "a required amount after maintenance is absent");
            });
        }
    }
    // The order being replaced has the coin, size and price of spotIntent, so the budget is also
    // validated with an existing order of the same value in play.
    OpenOrder replaced;
    replaced.coin = "@1";
    replaced.side = "B";
    replaced.sz = "1";
    replaced.limitPx = "2";
    replaced.orderType = "Limit";
    for (OrderSide side : {OrderSide::buy, OrderSide::sell}) {
        // Each side is validated under both account modes, four calls in all, each with its own
        // guard.
        for (const char* mode : {"default", "unifiedAccount"}) {
            fuzz::refusedOnlyByDocumentedErrors(
                [&] { SpotOrderBudget::validate(spotIntent(side), balances, replaced, mode); });
        }
        // This call takes no account mode, so it stands outside the mode loop and runs once per
        // side. Its result is dropped; only the kind of error matters.
        fuzz::refusedOnlyByDocumentedErrors(
            [&] { (void)SpotOrderBudget::percentageSize(spotIntent(side).market, side, balances, "3", 50); });
    }
}

// The readers share no state and each handles its own refusals, so their order is free and a value
// that suits one still goes through the others.
void readTradingReplies(const JSONValue& value) {
    readFeeRates(value);
    readTradingLimits(value);
    readMarginTables(value);
    readSpotBalances(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    // The raw bytes go to the socket decoder before the JSON parse below, so input that is not
    // JSON still exercises the decoder's own refusal.
    fuzz::refusedOnlyByDocumentedErrors([&] { (void)SocketMessage::decode(fuzz::bytes(data, size)); });

    std::optional<JSONValue> value;
    fuzz::refusedOnlyByDocumentedErrors([&] { value = JSONValue::parse(fuzz::text(data, size)); });
    if (!value) return 0;

    std::vector<JSONValue> candidates{*value, (*value)["data"]};
    // The count is taken before the loop because the loop appends to the same vector. Only the
    // message and its data are expanded, never the elements just added, so there are at most 2 + 2
    // × 8 = 18 candidates. A data array of 20 trades contributes its first 8.
    for (std::size_t i = 0, outer = candidates.size(); i < outer; ++i) {
        const auto elements = candidates[i].array();
        candidates.insert(candidates.end(), elements.begin(), elements.begin() + std::min<std::ptrdiff_t>(elements.size(), 8));
    }
    for (const JSONValue& candidate : candidates) decodeEveryRecord(candidate);
    for (const JSONValue& candidate : candidates) readTradingReplies(candidate);

    // The catalog parsers take several replies: here the elements of one array.
    const auto replies = value->array();
    // The size tests keep the indexing in range. An array of two replies runs only the catalog
    // parser; one of three or more runs both parsers, which then share the first two elements.
    if (replies.size() >= 2) {
        fuzz::refusedOnlyByDocumentedErrors([&] { (void)VeltraneAPI::parseCatalog(replies[0], replies[1]); });
    }
    if (replies.size() >= 3) {
        fuzz::refusedOnlyByDocumentedErrors(
            [&] { (void)VeltraneAPI::parseDXM3Markets(replies[0], replies[1], replies[2]); });
    }
    return 0;
}
