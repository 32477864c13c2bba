/*
 * Simulates the venue's exchange for one account held in memory. The constructor fills it from the
 * scenario; answer() then takes signed actions and info requests, while subscribe(), news(),
 * stepMessages() and marked() supply the sockets. These entry points, with step() and revision(),
 * take `mutex_`, and the methods they call rely on it being held. Actions change `cash_`,
 * `positions_`, `orders_` and `balances_`, add order updates and fills stamped `revision_ + 1`,
 * and then call changed(), so that a socket can ask for what is newer than the revision it last
 * sent.
 */
#include "tests/journeys/venue/VenueExchange.h"

#include <chrono>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "VeltraneCore/orders/IsolatedMarginState.h"
#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/WalletSignature.h"
#include "VeltraneCore/signing/WireValue.h"
#include "tests/support/OrderedWire.h"
#include "tests/support/ProcessLocale.h"
#include "VeltraneCore/support/Decimal.h"
#include "tests/support/TestPaths.h"

namespace veltrane::test {

namespace {

std::int64_t nowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string text(const JSONValue& value, std::string_view key) {
    return std::string(value[key].string().value_or(""));
}

// The "action" member of a body the program writes ({"action":...,"nonce":...}), as its own bytes.
std::string actionText(const std::string& body) {
    // The signature covers the action as the program wrote it, so its bytes are cut out rather
    // than written again from the parsed value, which could differ in order or spacing.
    // {"action":{"type":"cancel"},"nonce":5} gives {"type":"cancel"}.
    const std::string prefix = "{\"action\":";
    // The last match is taken, because an action may have a nonce member of its own inside.
    const auto nonce = body.rfind(",\"nonce\":");
    // rfind at position 0 tests whether the body starts with the prefix. A body of another shape
    // gives an empty text.
    if (body.rfind(prefix, 0) != 0 || nonce == std::string::npos) return {};
    return body.substr(prefix.size(), nonce - prefix.size());
}

// A decimal text of a double, without a trailing zero ("2.5", "0.01", "3").
std::string decimal(double value) {
    // Eight decimals are asked for so that there is a point in the text: the loop below strips
    // zeros, and "100" without a point would shrink to "1".
    std::string out = test::plainNumber(value, 8);
    while (!out.empty() && out.back() == '0') out.pop_back();
    // "3.00000000" has become "3." by now, and the point goes too.
    if (!out.empty() && out.back() == '.') out.pop_back();
    // A tiny negative value rounds to "-0.00000000" and is stripped to "-0"; it is written as
    // plain zero.
    return out == "-0" ? "0" : out;
}

// Text that is not a number, or is NaN, counts as 0. Callers therefore see a missing amount, price
// or size as zero.
double number(const std::string& value) {
    const std::optional<Decimal> read = Decimal::parse(value);
    if (!read || read->isNaN()) return 0;
    return read->toDouble();
}

JSONValue okReply(std::string type, JSONValue data) {
    JSONValue::Object response{{"type", JSONValue(std::move(type))}};
    // Leaves out the member altogether when there is no data, as in the "default" replies.
    if (!data.isNull()) response.emplace_back("data", std::move(data));
    return JSONValue(JSONValue::Object{{"status", JSONValue("ok")}, {"response", JSONValue(std::move(response))}});
}

JSONValue channelMessage(std::string channel, JSONValue data) {
    return JSONValue(JSONValue::Object{{"channel", JSONValue(std::move(channel))}, {"data", std::move(data)}});
}

// The wrapper for per-order results: one element per order of the request, in the request's order,
// each a success or an error of its own.
JSONValue statuses(JSONValue::Array elements) {
    return JSONValue(JSONValue::Object{{"statuses", JSONValue(std::move(elements))}});
}

} // namespace

// Loads the markets first, then prices, steps and faults, and the account last, because a scenario
// without an account ends the constructor early. No lock is taken, as no other thread can hold the
// object yet.
VenueExchange::VenueExchange(const JSONValue& scenario, const std::string& folder, const std::string& universe)
    : log_(folder + "/exchange.jsonl", std::ios::app) {
    // Without a universe there are no markets, and each order is then refused as an unknown asset.
    if (!universe.empty()) {
        const JSONValue meta = JSONValue::parse(universe);
        // The fixture may be the metadata alone or an array whose first element is the metadata.
        const JSONValue& first = meta.kind() == JSONValue::Kind::array ? meta.array()[0] : meta;
        for (const JSONValue& market : first["universe"].array()) {
            const std::string coin = text(market, "name");
            // The index in `coins_` is the asset number that orders use, and also the place of the
            // coin's context in marked(). The coin is therefore added before the checks below can
            // skip the market; leaving one out would shift those after it.
            coins_.push_back(coin);
            if (coin.empty()) continue;
            const auto maxLeverage = static_cast<std::int64_t>(market["maxLeverage"].double_().value_or(0));
            // Such a market keeps its asset number but gets no size decimals and no margin table,
            // and updateLeverage() then allows it a leverage of 1 at most.
            if (maxLeverage < 1) continue;
            maxLeverage_[coin] = maxLeverage;
            // Some fixtures write the size decimals as text.
            std::int64_t decimals = market["szDecimals"].int64().value_or(0);
            if (const auto written = market["szDecimals"].string()) decimals = static_cast<std::int64_t>(number(std::string(*written)));
            // Kept between 0 and 8, as decimal() writes no more than eight decimals.
            sizeDecimals_[coin] = std::clamp<std::int64_t>(decimals, 0, 8);
            // The market's published tiers, or the one tier of its maximum leverage, as the venue
            // leaves out the tables of plain markets.
            const std::int64_t id = market["marginTableId"].int64().value_or(maxLeverage);
            std::vector<std::pair<Decimal, std::int64_t>> bounds;
            for (const JSONValue& entry : first["marginTables"].array()) {
                // A table is a pair of its id and an object with its tiers; entries of another
                // shape or id are passed over.
                if (entry.kind() != JSONValue::Kind::array || entry.array().size() != 2 ||
                    entry.array()[0].int64() != std::optional<std::int64_t>(id)) {
                    continue;
                }
                for (const JSONValue& tier : entry.array()[1]["marginTiers"].array()) {
                    bounds.emplace_back(Decimal::parse(text(tier, "lowerBound")).value_or(Decimal()),
                                        tier["maxLeverage"].int64().value_or(1));
                }
            }
            // One tier from zero upwards, at the market's maximum leverage.
            if (bounds.empty()) bounds.emplace_back(Decimal(), maxLeverage);
            try {
                tables_.emplace(coin, MarginTable(id, bounds));
            } catch (const std::exception&) {
                // A market whose table the core refuses has no liquidation price here either.
            }
        }
    }
    // Fill prices stay text, so that a fill reports the price just as the scenario writes it.
    // Marks become numbers, since they are calculated with.
    for (const auto& [coin, price] : scenario["fills"].object()) fillPrices_[std::string(coin)] = std::string(price.string().value_or(""));
    for (const auto& [coin, price] : scenario["marks"].object()) marks_[std::string(coin)] = number(std::string(price.string().value_or("")));
    // Steps are only stored here; step() puts them into effect one at a time.
    for (const JSONValue& step : scenario["steps"].array()) {
        Step played;
        for (const auto& [coin, price] : step["marks"].object()) played.marks[std::string(coin)] = number(std::string(price.string().value_or("")));
        for (const auto& [coin, prints] : step["trades"].object()) {
            for (const JSONValue& print : prints.array()) {
                // A print is written as [price, size, side]; one with another number of elements
                // is left out. Its time, hash and id are added by stepMessages().
                if (print.array().size() != 3) continue;
                played.trades[std::string(coin)].emplace_back(JSONValue::Object{{"coin", JSONValue(coin)},
                                                                   {"side", print.array()[2]},
                                                                   {"px", print.array()[0]},
                                                                   {"sz", print.array()[1]}});
            }
        }
        steps_.push_back(std::move(played));
    }
    // Faults are grouped by action type. One that says nothing more hits the first action of its
    // type, which is applied although its reply is lost. The delay is given in seconds: 1.5
    // becomes 1500 ms.
    for (const JSONValue& fault : scenario["faults"].array()) {
        std::optional<std::string> refuse;
        if (const auto said = fault["refuse"].string()) refuse = std::string(*said);
        const auto seconds = fault["delay"].double_().value_or(0);
        faults_[text(fault, "action")].push_back(Fault{static_cast<std::uint64_t>(fault["nth"].int64().value_or(1)),
                                                       fault["applied"].bool_().value_or(true), std::move(refuse),
                                                       std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)),
                                                       fault["noReply"].bool_().value_or(false)});
    }
    const std::string fixture = text(scenario, "account");
    // Without an account fixture there are no positions, orders, balances or fills to load, and
    // "olderFills" has no effect either.
    if (fixture.empty()) return;
    const JSONValue account = JSONValue::parse(readFixture(fixture));
    // Taken as the balance before unrealised profit, since crossEquity() adds the profit of the
    // open cross positions to it.
    if (const auto value = account["accountValue"].string()) cash_ = number(std::string(*value));
    for (const JSONValue& p : account["positions"].array()) {
        // An isolated position names its "margin"; the account's value holds it besides.
        Position position{text(p, "coin"), number(text(p, "szi")), number(text(p, "entryPx")),
                          p["leverage"].int64().value_or(10), p["isolated"].bool_().value_or(false),
                          number(text(p, "margin"))};
        // The margin of an isolated position is kept with the position, so it leaves the cross
        // balance: an account value of 1000 with an isolated margin of 100 leaves 900 in `cash_`.
        if (position.isolated) cash_ -= position.margin;
        // The coin's setting follows its position, so that further orders use the same leverage
        // and margin mode.
        leverage_[position.coin] = LeverageSetting{position.leverage, !position.isolated};
        positions_.push_back(position);
    }
    for (const JSONValue& o : account["orders"].array()) {
        Order order;
        order.oid = static_cast<std::uint64_t>(o["oid"].int64().value_or(0));
        order.coin = text(o, "coin");
        order.buy = text(o, "side") == "B";
        order.price = text(o, "limitPx");
        order.size = text(o, "sz");
        order.tif = "Gtc";
        order.timestamp = o["timestamp"].int64().value_or(0);
        // Revision 0 keeps the fixture's orders out of news(), which sends only newer rows, while
        // an orderStatus request still finds them. The update copies the order, so it has to come
        // before the move below.
        updates_.push_back(OrderUpdate{0, order, "open", order.timestamp});
        orders_.push_back(std::move(order));
    }
    for (const JSONValue& b : account["balances"].array()) balances_.push_back(b);
    // Revision 0 again: these fills belong to the snapshot and are never sent as news.
    for (const JSONValue& f : account["fills"].array()) fills_.push_back(FillRecord{0, f});
    // A busy account: "olderFills" more fills like the account's first one, each a second before the
    // one after it, so that its fills snapshot is as large as a big account's.
    const std::int64_t older = scenario["olderFills"].int64().value_or(0);
    if (older > 0 && !fills_.empty()) {
        const JSONValue::Object first(fills_.front().fill.object().begin(), fills_.front().fill.object().end());
        const std::int64_t time = fills_.front().fill["time"].int64().value_or(0);
        std::vector<FillRecord> history;
        history.reserve(static_cast<std::size_t>(older));
        // Counts down so that the oldest comes first. With two older fills and a first fill at
        // time T, they get T - 2000 and T - 1000.
        for (std::int64_t i = older; i >= 1; --i) {
            JSONValue::Object fill = first;
            for (auto& [key, value] : fill) {
                if (key == "time") value = JSONValue(time - i * 1000);
                // Ids and hashes are derived from `i`, so that no two of these fills share one.
                if (key == "tid") value = JSONValue(1'000'000 + i);
                if (key == "oid") value = JSONValue(2'000'000 + i);
                if (key == "hash") {
                    std::string hash = std::to_string(i);
                    // Padded to the 64 digits of a hash: 12 becomes 62 times "a" followed by "12".
                    value = JSONValue("0x" + std::string(64 - hash.size(), 'a') + hash);
                }
            }
            history.push_back(FillRecord{0, JSONValue(std::move(fill))});
        }
        // `fills_` runs from oldest to newest, so the history goes in front; fills() reads it
        // backwards.
        fills_.insert(fills_.begin(), history.begin(), history.end());
    }
}

// The one way in for requests. No value means that the request is not the exchange's to answer,
// and the caller then tries its fixtures.
std::optional<VenueExchange::Reply> VenueExchange::answer(const std::string& target, const std::string& body) {
    // Held for the whole request, so that an action and the snapshots read by the socket threads
    // cannot interleave. The methods called from here take no lock themselves.
    std::lock_guard lock(mutex_);
    if (target == "/exchange") return exchange(body);
    if (target != "/info") return std::nullopt;
    JSONValue request;
    try {
        request = JSONValue::parse(body);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    JSONValue reply = info(request);
    if (reply.kind() == JSONValue::Kind::null && text(request, "type") != "orderStatus") return std::nullopt;
    return Reply{200, reply.write(), false};
}

// Builds the reply from the account as it stands now. A null value stands for a type that is not
// handled here, which answer() turns into no answer.
JSONValue VenueExchange::info(const JSONValue& request) {
    const std::string type = text(request, "type");
    if (type == "clearinghouseState") return clearinghouse();
    if (type == "spotClearinghouseState") return spotState();
    if (type == "frontendOpenOrders" || type == "openOrders") return openOrders();
    if (type == "userFills" || type == "userFillsByTime") return fills();
    // A list of one agent or none, since approveAgent keeps just the last agent.
    if (type == "extraAgents") return JSONValue(agent_ ? JSONValue::Array{*agent_} : JSONValue::Array{});
    if (type == "userAbstraction") return JSONValue("default");
    if (type == "perpsAtOpenInterestCap" || type == "userNonFundingLedgerUpdates" || type == "userFunding" ||
        type == "historicalOrders" || type == "twapHistory" || type == "subAccounts") {
        return JSONValue(JSONValue::Array{});
    }
    if (type == "maxBuilderFee") return JSONValue(0);
    if (type == "orderStatus") {
        // By the venue's order id or by the client's own (a "0x" text); the latest update of it.
        const auto oid = request["oid"].int64();
        // The same member holds a number for the venue's id and a text for the client's, so at
        // most one of `oid` and `cloid` is set.
        const auto cloid = request["oid"].string();
        // Searched from the newest update back, so that an order placed and then cancelled is
        // reported as cancelled.
        for (auto update = updates_.rbegin(); update != updates_.rend(); ++update) {
            const Order& order = update->order;
            if ((oid && order.oid == static_cast<std::uint64_t>(*oid)) || (cloid && order.cloid && *order.cloid == *cloid)) {
                return JSONValue(JSONValue::Object{
                    {"status", JSONValue("order")},
                    {"order", JSONValue(JSONValue::Object{{"order", orderJSON(order)},
                                                          {"status", JSONValue(update->status)},
                                                          {"statusTimestamp", JSONValue(update->at)}})}});
            }
        }
        return JSONValue(JSONValue::Object{{"status", JSONValue("unknownOid")}});
    }
    if (type == "activeAssetData") {
        const std::string coin = text(request, "coin");
        // A coin whose leverage was never set uses the defaults of LeverageSetting, here as well
        // as in order checks and fills, so that the reported sizes agree with what an order is
        // allowed.
        const LeverageSetting setting = leverage_.contains(coin) ? leverage_.at(coin) : LeverageSetting{};
        const std::string available = decimal(availableMargin());
        const auto [buy, sell] = maxTradeSizes(coin);
        return JSONValue(JSONValue::Object{
            {"user", request["user"]},
            {"coin", JSONValue(coin)},
            {"leverage", JSONValue(JSONValue::Object{{"type", JSONValue(setting.cross ? "cross" : "isolated")},
                                                     {"value", JSONValue(setting.value)}})},
            {"maxTradeSzs", JSONValue(JSONValue::Array{JSONValue(decimal(buy)), JSONValue(decimal(sell))})},
            {"availableToTrade", JSONValue(JSONValue::Array{JSONValue(available), JSONValue(available)})},
            {"markPx", JSONValue(decimal(markOf(coin)))}});
    }
    return JSONValue();
}

// Tries the mark set by the scenario or a step, then the fill price, then the entry price of a
// position, which makes its profit zero. The final 1 gives a coin with none of these a price that
// can be divided by.
double VenueExchange::markOf(const std::string& coin) const {
    if (const auto set = marks_.find(coin); set != marks_.end()) return set->second;
    if (const auto price = fillPrices_.find(coin); price != fillPrices_.end()) return number(price->second);
    for (const Position& p : positions_) {
        if (p.coin == coin) return p.entryPrice;
    }
    return 1;
}

// Counts positions alone: resting orders reserve no margin here.
double VenueExchange::availableMargin() const { return std::max(0.0, crossEquity() - crossMarginUsed()); }

// Signed: positive for a long, negative for a short, 0 without a position.
double VenueExchange::heldSize(const std::string& coin) const {
    for (const Position& p : positions_) {
        if (p.coin == coin) return p.size;
    }
    return 0;
}

// The largest buy and sell. With 1000 available, leverage 10 and a mark of 100, 100 can be opened
// either way; a short of 5 adds 5 to the buy side, as closing it needs no margin, giving 105 and
// 100.
std::pair<double, double> VenueExchange::maxTradeSizes(const std::string& coin) const {
    const LeverageSetting setting = leverage_.contains(coin) ? leverage_.at(coin) : LeverageSetting{};
    const double mark = markOf(coin);
    const double opening = mark > 0 ? availableMargin() * static_cast<double>(std::max<std::int64_t>(1, setting.value)) / mark : 0;
    const double held = heldSize(coin);
    // The number of smallest size units in one coin: two size decimals give 100.
    const double step = std::pow(10.0, static_cast<double>(sizeDecimals_.contains(coin) ? sizeDecimals_.at(coin) : 0));
    // A little above the exact quotient first, so that a size that is whole in the coin's decimals is
    // not lost to the last bit of a division.
    const auto down = [step](double size) { return std::floor(size * step * (1 + 1e-12)) / step; };
    // Rounded down to the coin's decimals. 0.29 * 100 is 28.999999999999996 as a double; the small
    // factor lifts it over 29, so the result is 0.29 and not 0.28.
    return {down(opening + std::max(0.0, -held)), down(opening + std::max(0.0, held))};
}

std::optional<std::string> VenueExchange::orderRefusal(const Order& order, std::int64_t asset,
                                                       const std::string& fillPrice) const {
    const std::string suffix = " asset=" + std::to_string(asset);
    const double limit = number(order.price);
    // "Ioc" marks a market order here: it is checked against the fill price, while other orders
    // are checked at their limit or the mark.
    const bool market = order.tif == "Ioc";
    const double fill = number(fillPrice);
    // The limit is the worst price accepted: a buy with limit 100 is refused at a fill of 101, a
    // sell with limit 100 at a fill of 99.
    if (market && (order.buy ? fill > limit : fill < limit)) {
        return "Order could not immediately match against any resting orders." + suffix;
    }
    // Reduce-only and trigger orders are accepted without a margin check.
    if (order.reduceOnly || order.triggerPrice) return std::nullopt;
    // Only what goes beyond closing the position on the other side needs margin, valued where the
    // order takes it: a market order at its fill, a resting order at its price or the mark, whichever
    // asks less of a buy and more of a sell.
    const double held = heldSize(order.coin);
    // A buy of 5 against a short of 3 opens 2 and is charged for 2; against a long of 3 it opens
    // all 5.
    const double opening = std::max(0.0, number(order.size) - std::max(0.0, order.buy ? -held : held));
    const double mark = markOf(order.coin);
    const double price = market ? fill : (order.buy ? std::min(limit, mark) : std::max(limit, mark));
    const LeverageSetting setting = leverage_.contains(order.coin) ? leverage_.at(order.coin) : LeverageSetting{};
    const double needed = opening * price / static_cast<double>(std::max<std::int64_t>(1, setting.value));
    const double available = availableMargin();
    // The margin allows for rounding, so that an order of the full maxTradeSizes() amount is not
    // refused over the last bits of a double.
    if (needed > available * (1 + 1e-9) + 1e-9) return "Insufficient margin to place order." + suffix;
    return std::nullopt;
}

// Null when the coin has no table. The pointer leads into `tables_`, which is filled in the
// constructor and not changed afterwards.
const MarginTable* VenueExchange::table(const std::string& coin) const {
    const auto found = tables_.find(coin);
    return found == tables_.end() ? nullptr : &found->second;
}

// Values a position at the current mark. A cross long of 2 from 100 with the mark at 110 and
// leverage 10 has a value of 220, a profit of 20 and a margin of 22. The signed size makes a
// short's profit fall as the mark rises.
VenueExchange::Valued VenueExchange::valued(const Position& p) const {
    Valued v;
    v.mark = markOf(p.coin);
    v.value = std::fabs(p.size) * v.mark;
    v.pnl = p.size * (v.mark - p.entryPrice);
    // An isolated margin moves with the profit, so this is what backs the position now; a cross
    // margin is the share of its value that the leverage demands.
    v.margin = p.isolated ? p.margin + v.pnl : v.value / static_cast<double>(std::max<std::int64_t>(1, p.leverage));
    if (const MarginTable* margins = table(p.coin)) {
        try {
            // MarginTable calculates in Decimal, so the value passes through its text of at most
            // eight decimals.
            v.maintenance = margins->maintenance(Decimal::parse(decimal(v.value)).value_or(Decimal())).toDouble();
        } catch (const std::exception&) {
            v.maintenance = 0;
        }
    }
    return v;
}

// The cash plus the profit of open cross positions. Isolated ones are left out, as their margin
// has already been taken from `cash_` and their profit stays with them.
double VenueExchange::crossEquity() const {
    double equity = cash_;
    for (const Position& p : positions_) {
        if (p.size != 0 && !p.isolated) equity += valued(p).pnl;
    }
    return equity;
}

double VenueExchange::crossMarginUsed() const {
    double used = 0;
    // Closed positions stay in the list with size 0, so each sum over positions has to skip them.
    for (const Position& p : positions_) {
        if (p.size != 0 && !p.isolated) used += valued(p).margin;
    }
    return used;
}

// `position` must be the element of `positions_` itself and not a copy: the loop below tells it
// from the others by its address, and a copy's own maintenance would be counted a second time.
std::optional<double> VenueExchange::liquidationPrice(const Position& position) const {
    const MarginTable* margins = table(position.coin);
    if (margins == nullptr || position.size == 0) return std::nullopt;
    const Valued own = valued(position);
    // Isolated: its own margin backs it alone. Cross: the cross equity backs every cross position, so
    // the others' maintenance counts against it.
    double equity = own.margin;
    // Stays zero for an isolated position, which no other position can draw on.
    double others = 0;
    if (!position.isolated) {
        equity = crossEquity();
        for (const Position& p : positions_) {
            if (&p != &position && p.size != 0 && !p.isolated) others += valued(p).maintenance;
        }
    }
    auto exact = [](double value) { return Decimal::parse(decimal(value)).value_or(Decimal()); };
    try {
        const std::optional<Decimal> price =
            margins->liquidationPrice(exact(own.mark), exact(position.size), exact(equity), exact(others));
        // A price at or below zero can never be reached, so the position is reported without a
        // liquidation price.
        if (!price || price->sign() <= 0) return std::nullopt;
        return price->toDouble();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

JSONValue VenueExchange::clearinghouse() const {
    JSONValue::Array assetPositions;
    double notional = 0;
    double marginUsed = 0;
    double crossNotional = 0;
    double crossUsed = 0;
    double crossMaintenance = 0;
    double isolatedEquity = 0;
    for (const Position& p : positions_) {
        // A position closed to zero remains stored for reuse by fill(), but the program must not
        // see it.
        if (p.size == 0) continue;
        const Valued v = valued(p);
        notional += v.value;
        marginUsed += v.margin;
        // The margin of an isolated position includes its profit, so it goes into the account
        // value as a whole. Cross positions add up separately, for the cross summary.
        if (p.isolated) {
            isolatedEquity += v.margin;
        } else {
            crossNotional += v.value;
            crossUsed += v.margin;
            crossMaintenance += v.maintenance;
        }
        const std::optional<double> liquidation = liquidationPrice(p);
        JSONValue::Object leverage{{"type", JSONValue(p.isolated ? "isolated" : "cross")}, {"value", JSONValue(p.leverage)}};
        // The venue reports an isolated position's cash as its margin less what its size cost.
        if (p.isolated) leverage.emplace_back("rawUsd", JSONValue(decimal(p.margin - p.size * p.entryPrice)));
        JSONValue::Object position{
            {"coin", JSONValue(p.coin)},
            {"szi", JSONValue(decimal(p.size))},
            {"entryPx", JSONValue(decimal(p.entryPrice))},
            {"positionValue", JSONValue(decimal(v.value))},
            {"unrealizedPnl", JSONValue(decimal(v.pnl))},
            {"returnOnEquity", JSONValue(decimal(v.margin > 0 ? v.pnl / v.margin : 0))},
            {"marginUsed", JSONValue(decimal(v.margin))},
            {"liquidationPx", liquidation ? JSONValue(decimal(*liquidation)) : JSONValue()},
            {"leverage", JSONValue(std::move(leverage))}};
        assetPositions.emplace_back(JSONValue::Object{{"type", JSONValue("oneWay")}, {"position", JSONValue(std::move(position))}});
    }
    // Cross profit is already part of this figure, so adding the isolated margins gives the
    // account value without counting a position twice.
    const double crossValue = crossEquity();
    const double accountValue = crossValue + isolatedEquity;
    auto summary = [](double value, double used, double held) {
        return JSONValue(JSONValue::Object{{"accountValue", JSONValue(decimal(value))},
                                           {"totalMarginUsed", JSONValue(decimal(used))},
                                           {"totalNtlPos", JSONValue(decimal(held))},
                                           {"totalRawUsd", JSONValue(decimal(value))}});
    };
    return JSONValue(JSONValue::Object{{"assetPositions", JSONValue(std::move(assetPositions))},
                                       {"marginSummary", summary(accountValue, marginUsed, notional)},
                                       {"crossMarginSummary", summary(crossValue, crossUsed, crossNotional)},
                                       {"crossMaintenanceMarginUsed", JSONValue(decimal(crossMaintenance))},
                                       {"withdrawable", JSONValue(decimal(std::max(0.0, crossValue - crossUsed)))},
                                       {"time", JSONValue(nowMilliseconds())}});
}

// Used both for open orders and for order updates, so that an order looks the same in either.
// "origSz" repeats the size because orders fill whole or not at all.
JSONValue VenueExchange::orderJSON(const Order& order) {
    const bool trigger = order.triggerPrice.has_value();
    std::string orderType = "Limit";
    if (trigger) orderType = order.tpsl == "tp" ? "Take Profit Market" : "Stop Market";
    JSONValue::Object members{
        {"coin", JSONValue(order.coin)},
        {"side", JSONValue(order.buy ? "B" : "A")},
        {"limitPx", JSONValue(order.price)},
        {"sz", JSONValue(order.size)},
        {"origSz", JSONValue(order.size)},
        {"oid", JSONValue(order.oid)},
        {"timestamp", JSONValue(order.timestamp)},
        {"isTrigger", JSONValue(trigger)},
        {"triggerPx", JSONValue(order.triggerPrice.value_or("0.0"))},
        {"triggerCondition", JSONValue(trigger ? (order.tpsl == "tp" ? "Price above " : "Price below ") + *order.triggerPrice
                                               : std::string("N/A"))},
        {"children", JSONValue(JSONValue::Array{})},
        {"isPositionTpsl", JSONValue(false)},
        {"reduceOnly", JSONValue(order.reduceOnly)},
        {"orderType", JSONValue(orderType)},
        {"tif", order.tif.empty() ? JSONValue() : JSONValue(order.tif)},
        {"cloid", order.cloid ? JSONValue(*order.cloid) : JSONValue()}};
    return JSONValue(std::move(members));
}

JSONValue VenueExchange::openOrders() const {
    JSONValue::Array list;
    // Newest first, as orders are added at the end.
    for (auto order = orders_.rbegin(); order != orders_.rend(); ++order) list.push_back(orderJSON(*order));
    return JSONValue(std::move(list));
}

JSONValue VenueExchange::spotState() const {
    return JSONValue(JSONValue::Object{{"balances", JSONValue(JSONValue::Array(balances_.begin(), balances_.end()))}});
}

// The full history, newest first; news() sends the later fills from oldest to newest instead.
JSONValue VenueExchange::fills() const {
    JSONValue::Array list;
    for (auto fill = fills_.rbegin(); fill != fills_.rend(); ++fill) list.push_back(fill->fill);
    return JSONValue(std::move(list));
}

// Called after an action's rows were stored with `revision_ + 1`, so that this increment brings
// the revision up to theirs. Called before them, the rows would lie one ahead of the revision.
void VenueExchange::changed() { ++revision_; }

// Counts the action as it looks the fault up, so it must be called exactly once for each action.
// The count is separate per type and starts at 1: a fault with nth 2 on "order" hits the second
// order request, whatever was cancelled in between.
std::optional<VenueExchange::Fault> VenueExchange::fault(const std::string& type) {
    const std::uint64_t ordinal = ++counts_[type];
    const auto found = faults_.find(type);
    if (found == faults_.end()) return std::nullopt;
    for (const Fault& f : found->second) {
        if (f.nth == ordinal) return f;
    }
    return std::nullopt;
}

// Handles one signed action: looks up its fault, recovers the signer, applies the action or
// refuses it, and records the outcome with the reply.
VenueExchange::Reply VenueExchange::exchange(const std::string& body) {
    JSONValue parsed;
    try {
        parsed = JSONValue::parse(body);
    } catch (const std::exception&) {
        return Reply{400, "", false};
    }
    const std::string action = actionText(body);
    const JSONValue& actionValue = parsed["action"];
    const std::string type = text(actionValue, "type");
    const auto nonce = static_cast<std::uint64_t>(parsed["nonce"].int64().value_or(0));
    std::string signer;
    std::string agent;
    Reply reply{200, "", false};
    // Looked up before the action is handled, since the fault decides whether it is applied at
    // all.
    const std::optional<Fault> lost = fault(type);
    if (type == "approveAgent") {
        // The owner's wallet signs this one as typed data; the venue lists the agent it names.
        agent = text(actionValue, "agentAddress");
        const std::string name = text(actionValue, "agentName");
        JSONValue::Object entry{{"name", JSONValue("VeltraneX")}, {"address", JSONValue(agent)}};
        const std::string prefix = "VeltraneX valid_until ";
        // The agent's name may carry its expiry: "VeltraneX valid_until 1700" is listed as
        // "VeltraneX" with a validUntil of 1700.
        if (name.rfind(prefix, 0) == 0) {
            entry.emplace_back("validUntil", JSONValue(std::stoll(name.substr(prefix.size()))));
        }
        // Replaces the agent approved before. Just the extraAgents request reads it, so no new
        // revision is needed.
        agent_ = JSONValue(std::move(entry));
        reply.body = okReply("default", JSONValue()).write();
    } else {
        // The expiry and the vault are part of the signed digest. They are passed on only when the
        // body has them, as a digest made without them would recover another address.
        std::optional<std::uint64_t> expiresAfter;
        if (auto e = parsed["expiresAfter"].int64()) expiresAfter = static_cast<std::uint64_t>(*e);
        std::optional<std::string> vault;
        if (auto v = parsed["vaultAddress"].string()) vault = std::string(*v);
        const JSONValue& sig = parsed["signature"];
        const WalletSignature signature{text(sig, "r"), text(sig, "s"), static_cast<std::uint64_t>(sig["v"].int64().value_or(0))};
        try {
            // Recovered from the action's own text. The address goes into the record alone: it
            // does not decide whether the action is applied.
            signer = EthereumSigning::recover(
                signature, EthereumSigning::actionDigest(OrderedWire::parse(action), nonce, NetworkEnvironment::mainnet,
                                                         vault ? std::optional<std::string_view>(*vault) : std::nullopt,
                                                         expiresAfter));
        } catch (const std::exception& error) {
            // A signature that cannot be recovered is written to the record as text, and the
            // action goes on.
            signer = std::string("unrecoverable: ") + error.what();
        }
        // A refusal comes before "applied": the action leaves the account as it was and the
        // program gets an error to read.
        if (lost && lost->refuse) {
            reply = refusal(type, *lost->refuse);
        } else if (lost && !lost->applied) {
            // The account stays unchanged and the body stays empty, as for an action that was lost
            // on its way in.
            reply.body.clear();
        } else if (type == "order") {
            reply = order(actionValue, text(actionValue, "grouping"));
        } else if (type == "cancel") {
            reply = cancel(actionValue);
        } else if (type == "batchModify" || type == "modify") {
            reply = modify(actionValue);
        } else if (type == "updateLeverage") {
            reply = updateLeverage(actionValue);
        } else if (type == "updateIsolatedMargin") {
            reply = updateIsolatedMargin(actionValue);
        } else if (type == "withdraw3" || type == "usdSend" || type == "usdClassTransfer" || type == "spotSend") {
            reply = moveMoney(type, actionValue);
        } else {
            // Other action types are accepted without changing the account.
            reply.body = okReply("default", JSONValue()).write();
        }
    }
    // A late reply is only late; a fault with nothing else to say loses the reply.
    if (lost && lost->noReply) {
        reply.hold = true;
    } else {
        // A fault with neither a refusal nor a delay drops the reply, though the action may have
        // been applied. With a delay of 2 s the reply arrives whole but late.
        if (lost && !lost->refuse && lost->delay.count() == 0) reply.drop = true;
        if (lost) reply.delay = lost->delay;
    }
    // Written last, because the line also tells whether the reply was dropped or held.
    record(action, type, nonce, signer, agent, reply);
    return reply;
}

// Shapes a refusal as the action's type demands, so that the program reads it through the same
// path as a real one.
VenueExchange::Reply VenueExchange::refusal(const std::string& type, const std::string& said) const {
    if (type == "order" || type == "cancel" || type == "modify" || type == "batchModify") {
        // The venue takes the request and refuses the order inside its statuses.
        return Reply{200, okReply(type == "cancel" ? "cancel" : "order",
                                  statuses(JSONValue::Array{JSONValue(JSONValue::Object{{"error", JSONValue(said)}})}))
                              .write(),
                     false};
    }
    return Reply{200, JSONValue(JSONValue::Object{{"status", JSONValue("err")}, {"response", JSONValue(said)}}).write(),
                 false};
}

// The total as stored, or 0 for a coin without a balance, so that spending more than 0 of it is
// refused.
double VenueExchange::spotTotal(const std::string& coin) const {
    for (const JSONValue& balance : balances_) {
        if (text(balance, "coin") == coin) return number(text(balance, "total"));
    }
    return 0;
}

// Changes the total and keeps the other members and their order; a coin not held yet gets a
// balance of its own.
void VenueExchange::setSpotTotal(const std::string& coin, double total) {
    for (JSONValue& balance : balances_) {
        if (text(balance, "coin") != coin) continue;
        JSONValue::Object members;
        for (const auto& [key, value] : balance.object()) {
            members.emplace_back(key, key == "total" ? JSONValue(decimal(total)) : value);
        }
        // Assigned after the copy is complete, since the loop reads from this same balance.
        balance = JSONValue(std::move(members));
        return;
    }
    balances_.push_back(JSONValue(JSONValue::Object{{"coin", JSONValue(coin)},
                                                    {"token", JSONValue(static_cast<std::int64_t>(balances_.size()))},
                                                    {"total", JSONValue(decimal(total))},
                                                    {"hold", JSONValue("0")}}));
}

// Moves money out of the perpetual account, between it and the spot account, or out of the spot
// account. Each check comes before the first change of its branch, so a refused transfer leaves
// both accounts as they were.
VenueExchange::Reply VenueExchange::moveMoney(const std::string& type, const JSONValue& action) {
    const double amount = number(text(action, "amount"));
    // Written as a negation so that NaN would fail too. A missing or unreadable amount is read as
    // 0 and ends here.
    if (!(amount > 0)) return refusal(type, "Invalid amount");
    double perp = cash_;
    // What may leave the perpetual account: its cross value less the cross positions' margin.
    const double withdrawable = std::max(0.0, crossEquity() - crossMarginUsed());
    if (type == "withdraw3" || type == "usdSend") {
        if (amount > withdrawable) return refusal(type, "Insufficient balance for withdrawal");
        perp -= amount;
    } else if (type == "usdClassTransfer") {
        const double spot = spotTotal("USDC");
        // Moving 20 to the perpetual account with 50 in spot leaves 30 there and adds 20 to the
        // cash; the other direction is limited by what the open cross positions leave free.
        if (action["toPerp"].bool_().value_or(false)) {
            if (amount > spot) return refusal(type, "Insufficient spot balance");
            setSpotTotal("USDC", spot - amount);
            perp += amount;
        } else {
            if (amount > withdrawable) return refusal(type, "Insufficient balance for transfer");
            setSpotTotal("USDC", spot + amount);
            perp -= amount;
        }
    } else {
        // "USDC:0x…": the token's name before its id.
        const std::string token = text(action, "token");
        // A token without a colon is used whole, because find() then returns npos and substr()
        // takes the full text.
        const std::string coin = token.substr(0, token.find(':'));
        const double held = spotTotal(coin);
        if (amount > held) return refusal(type, "Insufficient balance for token transfer");
        setSpotTotal(coin, held - amount);
    }
    cash_ = perp;
    changed();
    return Reply{200, okReply("default", JSONValue()).write(), false};
}

// Places the orders one after another. An order is checked against the account as the earlier ones
// left it, and a refused one adds an error to the results without stopping the rest.
VenueExchange::Reply VenueExchange::order(const JSONValue& action, const std::string&) {
    JSONValue::Array results;
    const std::int64_t now = nowMilliseconds();
    for (const JSONValue& wire : action["orders"].array()) {
        const auto asset = wire["a"].int64().value_or(-1);
        // The asset is an index into `coins_`; a missing one reads as -1 and is refused.
        if (asset < 0 || static_cast<std::size_t>(asset) >= coins_.size()) {
            results.emplace_back(JSONValue::Object{{"error", JSONValue("Unknown asset")}});
            continue;
        }
        Order placed;
        placed.coin = coins_[static_cast<std::size_t>(asset)];
        placed.buy = wire["b"].bool_().value_or(false);
        placed.price = text(wire, "p");
        placed.size = text(wire, "s");
        placed.reduceOnly = wire["r"].bool_().value_or(false);
        placed.timestamp = now;
        if (auto cloid = wire["c"].string()) placed.cloid = std::string(*cloid);
        const JSONValue& kind = wire["t"];
        // A trigger order leaves `tif` empty, so it rests below like a limit order instead of
        // filling at once.
        if (!kind["trigger"].isNull()) {
            placed.triggerPrice = text(kind["trigger"], "triggerPx");
            placed.tpsl = text(kind["trigger"], "tpsl");
        } else {
            placed.tif = text(kind["limit"], "tif");
        }
        // The scenario's fill price when the coin has one, otherwise the order's own limit, at
        // which a market order passes the limit check.
        const std::string price = fillPrices_.contains(placed.coin) ? fillPrices_[placed.coin] : placed.price;
        if (const auto refused = orderRefusal(placed, asset, price)) {
            results.emplace_back(JSONValue::Object{{"error", JSONValue(*refused)}});
            continue;
        }
        // Given only to accepted orders, so a refused one uses up no id.
        placed.oid = nextOid_++;
        if (placed.tif == "Ioc") {
            // A market order: it fills at once, at the scenario's price of the coin.
            const double size = number(placed.size) * (placed.buy ? 1 : -1);
            // Read before fill() changes the position, since the fill reports the size held before
            // it.
            double start = 0;
            for (const Position& p : positions_) {
                if (p.coin == placed.coin) start = p.size;
            }
            std::string direction;
            const double realised = fill(placed.coin, size, number(price), direction);
            const std::uint64_t tid = nextTid_++;
            // Stamped with the revision that changed() makes at the end, so that news() finds it
            // as soon as the revision moves.
            fills_.push_back(FillRecord{revision_ + 1,
                                        JSONValue(JSONValue::Object{{"coin", JSONValue(placed.coin)},
                                                                    {"px", JSONValue(price)},
                                                                    {"sz", JSONValue(placed.size)},
                                                                    {"side", JSONValue(placed.buy ? "B" : "A")},
                                                                    {"time", JSONValue(now)},
                                                                    {"startPosition", JSONValue(decimal(start))},
                                                                    {"dir", JSONValue(direction)},
                                                                    {"closedPnl", JSONValue(decimal(realised))},
                                                                    {"hash", JSONValue("0x" + std::string(64, '0'))},
                                                                    {"oid", JSONValue(placed.oid)},
                                                                    {"crossed", JSONValue(true)},
                                                                    {"fee", JSONValue("0")},
                                                                    {"tid", JSONValue(tid)},
                                                                    {"feeToken", JSONValue("USDC")}})});
            updates_.push_back(OrderUpdate{revision_ + 1, placed, "filled", now});
            results.emplace_back(JSONValue::Object{
                {"filled", JSONValue(JSONValue::Object{{"totalSz", JSONValue(placed.size)},
                                                       {"avgPx", JSONValue(price)},
                                                       {"oid", JSONValue(placed.oid)}})}});
        } else {
            updates_.push_back(OrderUpdate{revision_ + 1, placed, "open", now});
            results.emplace_back(JSONValue::Object{{"resting", JSONValue(JSONValue::Object{{"oid", JSONValue(placed.oid)}})}});
            // Moved last, after the update and the result have read the order.
            orders_.push_back(std::move(placed));
        }
    }
    // One new revision for the whole request, so a socket sends the news of a batch together.
    changed();
    return Reply{200, okReply("order", statuses(std::move(results))).write(), false};
}

// Applies a trade to the coin's position and returns the realised profit. `size` is signed,
// positive for a buy; `direction` is set to the venue's words for what happened. Works in one of
// three ways: opens or adds, closes in part or whole, or closes and opens the other side.
double VenueExchange::fill(const std::string& coin, double size, double price, std::string& direction) {
    Position* held = nullptr;
    for (Position& p : positions_) {
        if (p.coin == coin) held = &p;
    }
    if (held == nullptr) {
        positions_.push_back(Position{coin, 0, price});
        // Taken after push_back, which may move the elements. Nothing is added to `positions_`
        // below, so the pointer stays valid.
        held = &positions_.back();
    }
    const LeverageSetting setting = leverage_.contains(coin) ? leverage_.at(coin) : LeverageSetting{};
    const double leverage = static_cast<double>(std::max<std::int64_t>(1, setting.value));
    const double start = held->size;
    if (start == 0) {
        // A new position takes the coin's leverage and margin mode as they stand.
        held->leverage = setting.value;
        // A position closed earlier is reused with size 0, so its old mode and margin must not
        // carry over.
        held->isolated = !setting.cross;
        held->margin = 0;
    }
    // An isolated position takes the initial margin of what it adds out of the cross balance.
    auto openIsolated = [&](double added) {
        if (!held->isolated) return;
        // Adding 2 at 100 with leverage 10 moves 20 from the cash to the position's margin.
        const double margin = added * price / leverage;
        held->margin += margin;
        cash_ -= margin;
    };
    double realised = 0;
    // Opening, or adding on the same side.
    if (start == 0 || (start > 0) == (size > 0)) {
        const double total = start + size;
        // The average weighted by size: 1 at 100 and 3 more at 120 give (100 + 360) / 4 = 115.
        held->entryPrice = (std::fabs(start) * held->entryPrice + std::fabs(size) * price) / std::fabs(total);
        held->size = total;
        openIsolated(std::fabs(size));
        direction = size > 0 ? "Open Long" : "Open Short";
        // Opening realises no profit.
        return 0;
    }
    // No more than the position holds can be closed; a larger trade flips it further down.
    const double closing = std::min(std::fabs(size), std::fabs(start));
    // Closing 1 of a long from 100 at 110 realises 10; for a short the sign turns and it loses 10.
    realised = closing * (price - held->entryPrice) * (start > 0 ? 1 : -1);
    if (held->isolated) {
        // The share of the margin that belongs to the closed part: closing 1 of 2 with a margin of
        // 40 releases 20. The profit is added to the cash on its own below.
        const double released = held->margin * closing / std::fabs(start);
        held->margin -= released;
        cash_ += released;
    }
    cash_ += realised;
    direction = start > 0 ? "Close Long" : "Close Short";
    held->size = start + size;
    // Doubles leave a remainder, as 0.3 - 0.1 - 0.2 does. It is set to exactly zero, because the
    // rest of the class takes a size of 0 for a closed position.
    if (std::fabs(held->size) < 1e-12) {
        held->size = 0;
        held->margin = 0;
    } else if ((held->size > 0) != (start > 0)) {
        // Flipped: what is left over opens the other side at this price.
        direction = start > 0 ? "Long > Short" : "Short > Long";
        // Selling 5 against a long of 2 closes 2 and leaves a short of 3, which starts from this
        // price. The old margin was released in full above, so the new side takes its own.
        held->entryPrice = price;
        held->margin = 0;
        openIsolated(std::fabs(held->size));
    }
    return realised;
}

// Changes resting orders in place, keeping their ids. A single "modify" is first turned into a
// list of one, so that both forms share the loop.
VenueExchange::Reply VenueExchange::modify(const JSONValue& action) {
    JSONValue::Array modifies;
    if (text(action, "type") == "modify") {
        modifies.emplace_back(JSONValue::Object{{"oid", action["oid"]}, {"order", action["order"]}});
    } else {
        for (const JSONValue& entry : action["modifies"].array()) modifies.push_back(entry);
    }
    JSONValue::Array results;
    const std::int64_t now = nowMilliseconds();
    for (const JSONValue& entry : modifies) {
        const auto oid = entry["oid"].int64();
        const auto cloid = entry["oid"].string();
        Order* target = nullptr;
        for (Order& order : orders_) {
            // Matches the venue's id or the client's own, whichever the entry has.
            if ((oid && order.oid == static_cast<std::uint64_t>(*oid)) || (cloid && order.cloid && *order.cloid == *cloid)) {
                target = &order;
            }
        }
        // An order that has filled or been cancelled is no longer in `orders_`. The error takes
        // its place in the results and the other entries go on.
        if (target == nullptr) {
            results.emplace_back(JSONValue::Object{{"error", JSONValue("Cannot modify canceled or filled order")}});
            continue;
        }
        const JSONValue& wire = entry["order"];
        target->buy = wire["b"].bool_().value_or(target->buy);
        target->price = text(wire, "p");
        target->size = text(wire, "s");
        target->reduceOnly = wire["r"].bool_().value_or(false);
        // An entry without a client id keeps the order's earlier one.
        if (auto id = wire["c"].string()) target->cloid = std::string(*id);
        const JSONValue& kind = wire["t"];
        if (!kind["trigger"].isNull()) {
            target->triggerPrice = text(kind["trigger"], "triggerPx");
            target->tpsl = text(kind["trigger"], "tpsl");
            // An order is either a trigger or a limit order, so switching to one kind clears the
            // members of the other.
            target->tif.clear();
        } else {
            target->triggerPrice.reset();
            target->tpsl.clear();
            target->tif = text(kind["limit"], "tif");
        }
        target->timestamp = now;
        // Adds a row with a copy of the changed order. orderStatus searches from the end and so
        // finds this version first.
        updates_.push_back(OrderUpdate{revision_ + 1, *target, "open", now});
        results.emplace_back(JSONValue::Object{{"resting", JSONValue(JSONValue::Object{{"oid", JSONValue(target->oid)}})}});
    }
    changed();
    return Reply{200, okReply("order", statuses(std::move(results))).write(), false};
}

// Stores the coin's leverage and margin mode and converts an open position to them.
VenueExchange::Reply VenueExchange::updateLeverage(const JSONValue& action) {
    const auto asset = action["asset"].int64().value_or(-1);
    if (asset < 0 || static_cast<std::size_t>(asset) >= coins_.size()) return refusal("updateLeverage", "Unknown asset");
    const std::string coin = coins_[static_cast<std::size_t>(asset)];
    const std::int64_t value = action["leverage"].int64().value_or(0);
    const bool cross = action["isCross"].bool_().value_or(true);
    // A coin without a known maximum may use a leverage of 1 only.
    const std::int64_t maximum = maxLeverage_.contains(coin) ? maxLeverage_.at(coin) : 1;
    if (value < 1 || value > maximum) return refusal("updateLeverage", "Invalid leverage value");
    // Stored even without a position, since the next order's margin check and a new position read
    // it.
    leverage_[coin] = LeverageSetting{value, cross};
    for (Position& p : positions_) {
        if (p.coin != coin || p.size == 0) continue;
        // Valued before the mode or the leverage changes, as the conversion below needs the value
        // and the profit under the old ones.
        const Valued before = valued(p);
        if (p.isolated && cross) {
            // Its margin and profit join the cross balance.
            cash_ += p.margin;
            // The profit needs no booking: once the position counts as cross, crossEquity() adds
            // it. A margin of 100 with a profit of 20 raises the cash by 100 and the cross equity
            // by 120.
            p.margin = 0;
        } else if (!p.isolated && !cross) {
            // It keeps the initial margin of its value at the new leverage as its own.
            p.margin = before.value / static_cast<double>(value) - before.pnl;
            // With a value of 1000, leverage 10 and a profit of 30 the margin is 70; together with
            // the profit the position is backed by 100, its initial margin, and the cross equity
            // falls by the same 100.
            cash_ -= p.margin;
        }
        // Set after the branches above, which compare the old mode with the new one. A position
        // that stays isolated keeps its margin and changes its leverage alone.
        p.isolated = !cross;
        p.leverage = value;
    }
    changed();
    return Reply{200, okReply("default", JSONValue()).write(), false};
}

// Adds margin to an isolated position or takes it out. The amount moves between the position and
// the cash, so the account value stays the same.
VenueExchange::Reply VenueExchange::updateIsolatedMargin(const JSONValue& action) {
    const auto asset = action["asset"].int64().value_or(-1);
    const std::string coin =
        asset >= 0 && static_cast<std::size_t>(asset) < coins_.size() ? coins_[static_cast<std::size_t>(asset)] : "";
    Position* held = nullptr;
    for (Position& p : positions_) {
        if (p.coin == coin && p.size != 0 && p.isolated) held = &p;
    }
    const bool buy = action["isBuy"].bool_().value_or(false);
    // The request names the side as well, and it must be the side the position is on.
    if (held == nullptr || (held->size > 0) != buy) {
        return refusal("updateIsolatedMargin", "Cannot update margin of a position that is not isolated");
    }
    // The amount comes in millionths: 2500000 is 2.5. A negative one takes margin out.
    const double amount = static_cast<double>(action["ntli"].int64().value_or(0)) / 1e6;
    if (amount == 0) return refusal("updateIsolatedMargin", "Invalid amount");
    // Adding is limited to what the cross positions leave free.
    if (amount > 0 && amount > std::max(0.0, crossEquity() - crossMarginUsed())) {
        return refusal("updateIsolatedMargin", "Insufficient balance to add margin");
    }
    if (amount < 0) {
        // What stays must cover the margin the position keeps, by the core's own rule of it.
        const Valued v = valued(*held);
        // `v.margin` includes the profit, so an unrealised gain may be counted towards what must
        // stay and a loss reduces what can be taken out.
        double required = 0;
        try {
            const MarginTable* margins = table(coin);
            const Decimal value = Decimal::parse(decimal(v.value)).value_or(Decimal());
            // The tier is chosen by the position's current value; a coin without a table falls
            // back on the position's own leverage.
            const std::int64_t tierLeverage = margins ? margins->tier(value).maxLeverage : held->leverage;
            required = IsolatedMarginState::requiredMargin(value, tierLeverage, held->leverage).toDouble();
        } catch (const std::exception&) {
            // When the rule cannot be worked out, the full value has to stay, which is the
            // stricter choice.
            required = v.value;
        }
        if (v.margin + amount < required) return refusal("updateIsolatedMargin", "Insufficient margin to remove");
    }
    held->margin += amount;
    cash_ -= amount;
    changed();
    return Reply{200, okReply("default", JSONValue()).write(), false};
}

// Cancels by the venue's id, one result per entry. An id that is not resting gets an error in its
// place and the rest go on.
VenueExchange::Reply VenueExchange::cancel(const JSONValue& action) {
    JSONValue::Array results;
    const std::int64_t now = nowMilliseconds();
    for (const JSONValue& wire : action["cancels"].array()) {
        const auto oid = static_cast<std::uint64_t>(wire["o"].int64().value_or(0));
        bool found = false;
        for (auto order = orders_.begin(); order != orders_.end(); ++order) {
            if (order->oid != oid) continue;
            // The update copies the order, so it has to come before the erase.
            updates_.push_back(OrderUpdate{revision_ + 1, *order, "canceled", now});
            orders_.erase(order);
            found = true;
            // The erase has invalidated the iterator, so the loop must not go on.
            break;
        }
        if (found) {
            results.emplace_back("success");
        } else {
            results.emplace_back(JSONValue::Object{{"error", JSONValue("Order was never placed, already canceled, or filled.")}});
        }
    }
    changed();
    return Reply{200, okReply("cancel", statuses(std::move(results))).write(), false};
}

// Adds one JSON line per action, with the signer and the outcome, for a journey to check.
void VenueExchange::record(const std::string& actionText, const std::string& type, std::uint64_t nonce,
                           const std::string& signer, const std::string& agent, const Reply& reply) {
    JSONValue::Object line{{"action", JSONValue(actionText)},
                           {"type", JSONValue(type)},
                           {"nonce", JSONValue(nonce)},
                           {"signer", JSONValue(signer)},
                           {"reply", JSONValue(reply.drop || reply.hold ? std::string() : reply.body)},
                           {"dropped", JSONValue(reply.drop)},
                           {"held", JSONValue(reply.hold)}};
    if (!agent.empty()) line.emplace_back("agent", JSONValue(agent));
    // One object per line, flushed at once so that a reader sees the action while the venue is
    // still running.
    log_ << JSONValue(std::move(line)).write() << "\n";
    log_.flush();
}

// Plays the next step and returns how many have been played, counting from 1. Returns no value
// when none is left, and the caller then announces nothing to the sockets.
std::optional<unsigned> VenueExchange::step() {
    std::lock_guard lock(mutex_);
    if (played_ >= steps_.size()) return std::nullopt;
    const Step& next = steps_[played_];
    for (const auto& [coin, price] : next.marks) marks_[coin] = price;
    // Added together with the increment below, so that step n has its time at index n - 1.
    playedAt_.push_back(nowMilliseconds());
    ++played_;
    // New marks change profits and margins, so the sockets have to send the account again.
    changed();
    return played_;
}

// The prints of step number `played` for one subscription. Nothing comes back for a step not
// played yet, a stream other than trades, or a coin without prints in that step.
std::vector<std::string> VenueExchange::stepMessages(const JSONValue& subscription, unsigned played) {
    std::lock_guard lock(mutex_);
    if (played == 0 || played > played_ || text(subscription, "type") != "trades") return {};
    const Step& step = steps_[played - 1];
    const auto prints = step.trades.find(text(subscription, "coin"));
    if (prints == step.trades.end() || prints->second.empty()) return {};
    // Printed when the step was played, each with a trade id and hash of its own.
    JSONValue::Array list;
    // Step 2 numbers its prints from 902000. The id depends on the step and the place in the list
    // alone, so sockets subscribed to the same coin receive identical trades.
    std::uint64_t tid = 900'000 + played * 1000;
    for (const JSONValue& print : prints->second) {
        JSONValue::Object trade(print.object().begin(), print.object().end());
        const std::string id = std::to_string(tid);
        // The time the step was played, not the time of sending, so that it does not differ from
        // socket to socket.
        trade.emplace_back("time", JSONValue(playedAt_[played - 1]));
        trade.emplace_back("hash", JSONValue("0x" + std::string(64 - id.size(), 'b') + id));
        trade.emplace_back("tid", JSONValue(tid));
        trade.emplace_back("users", JSONValue(JSONValue::Array{JSONValue("0x" + std::string(40, '3')),
                                                               JSONValue("0x" + std::string(40, '4'))}));
        list.emplace_back(std::move(trade));
        ++tid;
    }
    return {channelMessage("trades", JSONValue(std::move(list))).write()};
}

// Puts the current marks into a fixture message that carries prices and returns other messages
// unchanged. Without it a repeated fixture would undo a step's marks on the program's side.
std::string VenueExchange::marked(const std::string& message) {
    std::lock_guard lock(mutex_);
    if (marks_.empty()) return message;
    // A plain text search comes first, so that the many messages without prices are not parsed.
    // The channel is still checked after parsing, as the word could stand elsewhere in the text.
    if (message.find("\"allDexsAssetCtxs\"") == std::string::npos && message.find("\"allMids\"") == std::string::npos) {
        return message;
    }
    JSONValue parsed;
    try {
        parsed = JSONValue::parse(message);
    } catch (const std::exception&) {
        return message;
    }
    const std::string channel = text(parsed, "channel");
    // Returns a copy of the object with one member changed. A key that is absent is not added, so
    // a mark for a coin missing from the mids has no effect.
    auto replaced = [](const JSONValue& object, const std::string& key, JSONValue value) {
        JSONValue::Object members(object.object().begin(), object.object().end());
        for (auto& [name, member] : members) {
            if (name == key) member = std::move(value);
        }
        return JSONValue(std::move(members));
    };
    if (channel == "allMids") {
        JSONValue mids = parsed["data"]["mids"];
        for (const auto& [coin, price] : marks_) mids = replaced(mids, coin, JSONValue(decimal(price)));
        return replaced(parsed, "data", replaced(parsed["data"], "mids", std::move(mids))).write();
    }
    if (channel != "allDexsAssetCtxs") return message;
    // The first dex's contexts are the universe's, in its order.
    JSONValue::Array dexes;
    // An entry is a pair of the dex's name and its contexts; other dexes and entries of another
    // shape are passed through as they are.
    for (const JSONValue& dex : parsed["data"]["ctxs"].array()) {
        if (dex.array().size() != 2 || dex.array()[0].string() != std::optional<std::string_view>("")) {
            dexes.push_back(dex);
            continue;
        }
        JSONValue::Array contexts;
        std::size_t index = 0;
        for (const JSONValue& context : dex.array()[1].array()) {
            // Contexts carry no coin name, so their place in the list decides, which is why
            // `coins_` has to keep the full universe in order.
            const std::string coin = index < coins_.size() ? coins_[index] : "";
            const auto mark = marks_.find(coin);
            // A coin without a mark keeps the fixture's context.
            contexts.push_back(mark == marks_.end() ? context : replaced(context, "markPx", JSONValue(decimal(mark->second))));
            ++index;
        }
        dexes.emplace_back(JSONValue::Array{dex.array()[0], JSONValue(std::move(contexts))});
    }
    return replaced(parsed, "data", replaced(parsed["data"], "ctxs", JSONValue(std::move(dexes)))).write();
}

// Takes the lock, as actions raise the number from other threads. A socket compares it with its
// last value to learn whether there is news.
std::uint64_t VenueExchange::revision() {
    std::lock_guard lock(mutex_);
    return revision_;
}

// The messages that open an account channel. No value means that it is not an account channel and
// the fixtures serve it; an empty list means that it is one but starts without a snapshot, as
// orderUpdates and userEvents do.
std::optional<std::vector<std::string>> VenueExchange::subscribe(const JSONValue& subscription) {
    const std::string type = text(subscription, "type");
    static const std::set<std::string> channels{"clearinghouseState", "openOrders", "spotState", "userFills",
                                                "userFundings", "userNonFundingLedgerUpdates", "orderUpdates",
                                                "userEvents"};
    if (!channels.contains(type)) return std::nullopt;
    std::vector<std::string> sent;
    // Taken once for the whole snapshot, so that it shows the account between two actions and
    // never in the middle of one.
    std::lock_guard lock(mutex_);
    const JSONValue user = subscription["user"];
    if (type == "clearinghouseState") {
        sent.push_back(channelMessage(type, JSONValue(JSONValue::Object{{"user", user}, {"dex", JSONValue("")},
                                                                        {"clearinghouseState", clearinghouse()}}))
                           .write());
    } else if (type == "openOrders") {
        sent.push_back(
            channelMessage(type, JSONValue(JSONValue::Object{{"user", user}, {"dex", JSONValue("")}, {"orders", openOrders()}}))
                .write());
    } else if (type == "spotState") {
        sent.push_back(channelMessage(type, JSONValue(JSONValue::Object{{"user", user}, {"spotState", spotState()}})).write());
    } else if (type == "userFills") {
        // "isSnapshot" marks this as the history so far; the later messages from news() leave it
        // out.
        sent.push_back(channelMessage(type, JSONValue(JSONValue::Object{{"user", user}, {"isSnapshot", JSONValue(true)},
                                                                        {"fills", fills()}}))
                           .write());
    } else if (type == "userFundings") {
        sent.push_back(channelMessage(type, JSONValue(JSONValue::Object{{"user", user}, {"isSnapshot", JSONValue(true)},
                                                                        {"fundings", JSONValue(JSONValue::Array{})}}))
                           .write());
    } else if (type == "userNonFundingLedgerUpdates") {
        sent.push_back(channelMessage(type, JSONValue(JSONValue::Object{{"user", user}, {"isSnapshot", JSONValue(true)},
                                                                        {"nonFundingLedgerUpdates", JSONValue(JSONValue::Array{})}}))
                           .write());
    }
    return sent;
}

// What changed on one account channel after revision `since`. State channels send their whole
// current state again, while order updates and fills send just the newer rows.
std::vector<std::string> VenueExchange::news(const JSONValue& subscription, std::uint64_t since) {
    const std::string type = text(subscription, "type");
    std::lock_guard lock(mutex_);
    if (since >= revision_) return {};
    const JSONValue user = subscription["user"];
    if (type == "clearinghouseState") {
        return {channelMessage(type, JSONValue(JSONValue::Object{{"user", user}, {"dex", JSONValue("")},
                                                                 {"clearinghouseState", clearinghouse()}}))
                    .write()};
    }
    if (type == "openOrders") {
        return {channelMessage(type, JSONValue(JSONValue::Object{{"user", user}, {"dex", JSONValue("")}, {"orders", openOrders()}}))
                    .write()};
    }
    if (type == "spotState") {
        return {channelMessage(type, JSONValue(JSONValue::Object{{"user", user}, {"spotState", spotState()}})).write()};
    }
    if (type == "orderUpdates") {
        JSONValue::Array list;
        for (const OrderUpdate& update : updates_) {
            // Rows at or below `since` have been sent already. Those from the fixture carry 0 and
            // are therefore never news.
            if (update.revision <= since) continue;
            list.emplace_back(JSONValue::Object{{"order", orderJSON(update.order)},
                                                {"status", JSONValue(update.status)},
                                                {"statusTimestamp", JSONValue(update.at)}});
        }
        // The revision also rises for changes without an order update, such as a transfer or a
        // step; nothing is sent for those.
        if (list.empty()) return {};
        return {channelMessage(type, JSONValue(std::move(list))).write()};
    }
    if (type == "userFills") {
        JSONValue::Array list;
        for (const FillRecord& fill : fills_) {
            if (fill.revision > since) list.push_back(fill.fill);
        }
        if (list.empty()) return {};
        return {channelMessage(type, JSONValue(JSONValue::Object{{"user", user}, {"fills", JSONValue(std::move(list))}})).write()};
    }
    // The remaining channels have nothing to report, as no action here produces funding or ledger
    // entries.
    return {};
}

} // namespace veltrane::test
