#pragma once

// The trading side of the loopback venue: one account that the scenario starts (positions, open
// orders, balances, fills) and that the signed actions posted to /exchange change, as the venue does:
// an agent approved by the owner's wallet is listed, a limit order rests, a market order fills and
// moves the position, the take-profit and stop-loss legs of a grouped order rest as triggers, a cancel
// takes its order away. The info reads of that account and its socket channels answer from it, so the
// program sees its own orders come back the way they do from the venue.
//
// Every exchange post is recorded in <folder>/exchange.jsonl as one JSON line: the action's own bytes,
// its type, its nonce, the signer recovered from the signature over the action (the agent's address,
// for an action an agent signs), the address of an approved agent, and the reply sent. The scenario's
// "faults" drop the reply to the n-th action of a type: the connection is closed with nothing written,
// as when a reply is lost on its way; the action takes effect unless the fault says "applied": false.
// A fault with "refuse" answers instead with the venue's refusal in that text (an order's status error,
// or an "err" reply for any other action), and the action takes no effect. A fault with "delay" (seconds)
// answers that late: the action takes effect at once and only its reply waits; with "refuse" too, the
// refusal is late.
//
// A fault with "noReply" takes the action and never answers: the connection stays open and silent.
//
// Money moves the account: a withdrawal or a USDC send takes its amount from the perpetual account's
// value (refused, as the venue does, beyond what can be withdrawn), a perp/spot transfer moves USDC
// between that value and the spot USDC balance, a spot send takes the token's amount from its spot
// balance. The account channels then send the new state.
//
// Positions follow the venue's margin rules, through the core's own margin tables (the "marginTables"
// of the "metaAndAssetCtxs" reply) and their liquidation formula: a fill opens, grows, reduces, closes
// or flips a position (the entry is the average of what opened it; a reduction realises its profit);
// every position is valued at its coin's mark, with its unrealised profit, its margin and its
// liquidation price. A cross position's margin is its value over its leverage, its liquidation price
// where the cross equity meets the maintenance of every cross position; an isolated position holds
// its own margin ("updateLeverage" with isCross false moves a position's initial margin out of the
// cross balance, "updateIsolatedMargin" adds or removes margin) and its liquidation price is where
// that margin alone meets its maintenance. The marks start at the scenario's "marks" (else a coin's
// fill price, else the entry) and move with its "steps" (see step()); the market streams' marks and
// mids of those coins are the venue's (marked()).
//
// What the account may trade follows its margin, as the venue's does: "activeAssetData" answers, for
// each side, the available margin (the cross value less the cross positions' margin) times the coin's
// leverage over its mark, plus what closes the position held on the other side, rounded down to the
// coin's size decimals. An order that opens more than that margin carries is refused ("Insufficient
// margin to place order."), and a market order (IOC) fills only where its limit allows: a buy at most
// at its price, a sell at least at it; otherwise nothing fills and the venue says so ("Order could not
// immediately match against any resting orders.").
//
// A modify ("batchModify", "modify") changes the resting order it names, which keeps its order id, and
// answers with one status per modified order, as the venue does: the order resting, or the venue's
// error for an order no longer open.

#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/venue/MarginTable.h"

namespace veltrane::test {

class VenueExchange {
public:
    struct Reply {
        unsigned status = 200;
        std::string body;
        // Set: the connection is closed without a reply.
        bool drop = false;
        // How long the reply waits before it is sent.
        std::chrono::milliseconds delay{0};
        // Set: the request is never answered and the connection stays open.
        bool hold = false;
    };

    // `scenario` is the whole scenario; its "account" names the fixture of the account's first state,
    // its "fills" the price a market order of a coin fills at, its "faults" the replies to drop.
    // `universe` is the reply to "metaAndAssetCtxs" (an order names its market by index in it).
    VenueExchange(const JSONValue& scenario, const std::string& folder, const std::string& universe);

    // The answer to an info read about the account or to an exchange post; nothing for any other.
    std::optional<Reply> answer(const std::string& target, const std::string& body);

    // The messages an account channel sends when subscribed (its snapshot); nothing when the
    // subscription is not one of the account's channels.
    std::optional<std::vector<std::string>> subscribe(const JSONValue& subscription);
    // Counts the account's changes: a socket sends its channels' news when it moves.
    std::uint64_t revision();
    // What an account channel sends since `since` (a revision): the channel's new snapshot, or its
    // order updates and fills since then.
    std::vector<std::string> news(const JSONValue& subscription, std::uint64_t since);

    // Plays the scenario's next "steps" entry ({"marks": {"<coin>": "<price>"}, "trades": {"<coin>":
    // [[price, size, "B" or "A"], ...]}}): its marks become the coins' marks (the positions, and the
    // account channels, follow), its trades are printed now. Returns the number of steps played, or
    // nothing when no step was left.
    std::optional<unsigned> step();
    // The trades messages of step `played` (1 for the first) for a market subscription; none for
    // other subscriptions.
    std::vector<std::string> stepMessages(const JSONValue& subscription, unsigned played);
    // A market stream's message with the venue's own marks written in (the asset contexts' "markPx"
    // and the mids of the coins whose mark the scenario sets); others unchanged.
    std::string marked(const std::string& message);
private:
    struct Order {
        std::uint64_t oid = 0;
        std::string coin;
        bool buy = true;
        std::string price;
        std::string size;
        bool reduceOnly = false;
        std::string tif;  // "Gtc", "Alo", "Ioc"; empty for a trigger
        std::optional<std::string> triggerPrice;
        std::string tpsl;  // "tp" or "sl" for a trigger
        std::optional<std::string> cloid;
        std::int64_t timestamp = 0;
    };
    struct Position {
        std::string coin;
        double size = 0;
        double entryPrice = 0;
        std::int64_t leverage = 10;
        bool isolated = false;
        // An isolated position's own margin at its entry: its equity is this plus its unrealised profit.
        double margin = 0;
    };
    // The leverage a coin's next position opens with, as "updateLeverage" sets it.
    struct LeverageSetting {
        std::int64_t value = 10;
        bool cross = true;
    };
    // A position valued at its mark.
    struct Valued {
        double mark = 0;
        double value = 0;      // |size| x mark
        double pnl = 0;        // size x (mark - entry)
        double margin = 0;     // cross: value / leverage; isolated: its equity
        double maintenance = 0;
    };
    struct Step {
        std::map<std::string, double> marks;
        std::map<std::string, JSONValue::Array> trades;  // coin -> the trades message's elements
    };
    struct OrderUpdate {
        std::uint64_t revision = 0;
        Order order;
        std::string status;  // "open", "filled", "canceled"
        std::int64_t at = 0;
    };
    struct FillRecord {
        std::uint64_t revision = 0;
        JSONValue fill;
    };

    Reply exchange(const std::string& body);
    Reply order(const JSONValue& action, const std::string& grouping);
    Reply cancel(const JSONValue& action);
    Reply modify(const JSONValue& action);
    Reply updateLeverage(const JSONValue& action);
    Reply updateIsolatedMargin(const JSONValue& action);
    // Moves the coin's position by a fill of `size` (signed) at `price`; returns the profit it realised.
    double fill(const std::string& coin, double size, double price, std::string& direction);
    double markOf(const std::string& coin) const;
    // The margin the account has left for new exposure: the cross value less the cross positions' margin.
    double availableMargin() const;
    // The coin's signed position size (0 without one).
    double heldSize(const std::string& coin) const;
    // The largest order of each side ({buy, sell}), as "activeAssetData" reports it.
    std::pair<double, double> maxTradeSizes(const std::string& coin) const;
    // The venue's refusal of an order it cannot take as it stands, or nothing.
    std::optional<std::string> orderRefusal(const Order& order, std::int64_t asset, const std::string& fillPrice) const;
    Valued valued(const Position& position) const;
    const MarginTable* table(const std::string& coin) const;
    // The cross positions' balance: the cash plus their unrealised profit.
    double crossEquity() const;
    double crossMarginUsed() const;
    std::optional<double> liquidationPrice(const Position& position) const;
    JSONValue info(const JSONValue& request);
    JSONValue clearinghouse() const;
    JSONValue openOrders() const;
    JSONValue spotState() const;
    JSONValue fills() const;
    static JSONValue orderJSON(const Order& order);
    void changed();
    struct Fault {
        std::uint64_t nth = 1;
        // False: the action is lost before the venue takes it, so it has no effect either.
        bool applied = true;
        // Set: the venue refuses the action with this text; it replies, and nothing changes.
        std::optional<std::string> refuse;
        // The reply waits this long; with nothing else set the action is taken and answered late.
        std::chrono::milliseconds delay{0};
        // Set: the action is taken and never answered.
        bool noReply = false;
    };
    Reply refusal(const std::string& type, const std::string& text) const;
    Reply moveMoney(const std::string& type, const JSONValue& action);
    double spotTotal(const std::string& coin) const;
    void setSpotTotal(const std::string& coin, double total);
    std::optional<Fault> fault(const std::string& type);
    void record(const std::string& actionText, const std::string& type, std::uint64_t nonce, const std::string& signer,
                const std::string& agent, const Reply& reply);

    std::mutex mutex_;
    std::ofstream log_;
    std::vector<std::string> coins_;
    std::map<std::string, std::string> fillPrices_;
    std::map<std::string, std::vector<Fault>> faults_;  // action type -> the ordinals whose replies drop
    std::map<std::string, std::uint64_t> counts_;               // action type -> actions seen
    std::vector<Position> positions_;
    std::map<std::string, LeverageSetting> leverage_;
    std::map<std::string, MarginTable> tables_;
    std::map<std::string, std::int64_t> maxLeverage_;
    std::map<std::string, std::int64_t> sizeDecimals_;
    // The marks the venue sets itself (the scenario's and its steps'); other coins are marked at their
    // fill price.
    std::map<std::string, double> marks_;
    std::vector<Step> steps_;
    unsigned played_ = 0;
    std::vector<std::int64_t> playedAt_;
    std::vector<Order> orders_;
    std::vector<JSONValue> balances_;
    std::vector<FillRecord> fills_;
    std::vector<OrderUpdate> updates_;
    // The perpetual account's USDC outside the isolated positions' margins, profits realised.
    double cash_ = 100000;
    std::optional<JSONValue> agent_;
    std::uint64_t nextOid_ = 1000;
    std::uint64_t nextTid_ = 5000;
    std::uint64_t revision_ = 1;
};

} // namespace veltrane::test
