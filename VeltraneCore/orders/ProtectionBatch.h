#pragma once

// A take-profit / stop-loss submission that the user approves with one signature: two or three orders
// (legs) of one market, each a planned order intent with its role and client order id. Plain values;
// writing a batch as the signed exchange action is the signing layer's business.

#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/orders/OrderVocabulary.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/OpenOrder.h"
#include "VeltraneCore/venue/Position.h"

#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace veltrane {

// What a leg does in its batch.
enum class ProtectionRole { entry, takeProfit, stopLoss };

std::string_view rawValue(ProtectionRole role); // "Entry", "Take profit", "Stop loss"
// Exact, case-sensitive match of the whole text.
std::optional<ProtectionRole> parseProtectionRole(std::string_view text);
// In JSON a role is its raw text; reading throws JSONError typeMismatch for a value that is not a
// string and dataCorrupted for any other text.
JSONValue toJSON(ProtectionRole role);
ProtectionRole fromJSON(const JSONValue& value, std::type_identity<ProtectionRole>);

// The user's definition of one take-profit or stop-loss, as typed.
struct ProtectionTrigger {
    std::string trigger;                                    // trigger price text
    TriggerExecution execution = TriggerExecution::market;  // how the order executes once triggered
    std::string limit;                                      // limit price text, read for limit execution

    bool operator==(const ProtectionTrigger&) const = default;
};

// One order of a batch. Identity is the client order id.
struct ProtectionLeg {
    ProtectionRole role = ProtectionRole::entry;
    OrderIntent intent;
    std::string clientID; // "0x" and 32 lower-case hexadecimal digits

    const std::string& id() const noexcept { return clientID; }
    // The order id of the resting order this leg replaces: the original of the intent's modification
    // guard; absent for a leg that places a new order.
    std::optional<std::uint64_t> originalOID() const;

    bool operator==(const ProtectionLeg&) const = default;
};

// A fresh client order id: "0x" and the 32 hexadecimal digits of a random identifier, lower-cased.
std::string makeProtectionClientID();

struct ProtectionBatch {
    // The raw text is also the mode's title in the preview.
    enum class Mode { position, bracket, modify };

    boost::uuids::uuid id{};
    std::string owner; // lower-cased account address
    NetworkEnvironment environment = NetworkEnvironment::mainnet;
    Mode mode = Mode::position;
    std::vector<ProtectionLeg> legs; // position and modify: take-profit, stop-loss; bracket: entry first
    std::optional<OpenOrder> linkedParent; // modify mode only, when the originals hang on a parent order
    double createdAt = 0; // same clock as OrderIntent::createdAt; start of the 30-second validity

    // The market of the first leg (every leg trades it). Throws OrderValidationError "This TP/SL batch
    // has no orders. Prepare a fresh review." for a batch without legs.
    const Market& market() const;
    // The intent of the first entry leg (a bracket's parent order); absent in the other modes.
    std::optional<OrderIntent> parent() const;

    // The builders, one per mode. Each leg's intent is what the order planner's preview makes of the
    // leg (reduce-only, good-til-canceled, the definition's trigger and limit texts, the given mark and
    // `now`), with every check of the preview; the take-profit is checked completely before the
    // stop-loss. The first failure throws OrderValidationError (or the error of a called rule) and
    // nothing is built. Every leg gets a fresh client order id and the owner is stored lower-cased.

    // Protects an open perpetual position with a take-profit and a stop-loss that both close the entire
    // position when they trigger (closing side, the position's size and leverage). Created at `now`.
    static ProtectionBatch position(std::string_view owner, NetworkEnvironment environment, const Position& position,
                                    const Market& market, double mark, const ProtectionTrigger& takeProfit,
                                    const ProtectionTrigger& stopLoss, double now);

    // The reviewed opening entry order followed by a take-profit and a stop-loss of its size on the
    // opposite side, whose triggers must also lie on either side of the entry's reference price. The
    // entry must be fresh, and the batch's validity starts with the entry's own preview.
    static ProtectionBatch bracket(std::string_view owner, NetworkEnvironment environment, const OrderIntent& parent,
                                   double mark, const ProtectionTrigger& takeProfit, const ProtectionTrigger& stopLoss,
                                   double now);

    // Replaces a resting take-profit / stop-loss pair (originals: the take-profit first) with new
    // trigger and limit prices, keeping each original's side, kind, execution and sizing. The pair is
    // explicit position protection, or the two children of `linkedParent`. Created at `now`.
    static ProtectionBatch modification(std::string_view owner, NetworkEnvironment environment, const Market& market,
                                        const std::optional<Position>& position,
                                        const std::vector<OpenOrder>& originals,
                                        const std::optional<OpenOrder>& linkedParent, double mark,
                                        const ProtectionTrigger& takeProfit, const ProtectionTrigger& stopLoss,
                                        double now);

    // Throws OrderValidationError "TP/SL preview expired. Prepare a fresh review." unless
    // 0 <= now - createdAt < 30 seconds (an age that is not a number fails too).
    void validateFreshness(double now) const;

    // The account and market restriction of paired protection: a well-formed account address on a
    // validator perpetual market (asset id 0 to 9999, no ":" in the coin) with a supported margin mode.
    // Throws "Paired protection supports a connected validator perpetual account." otherwise.
    static void validateMarket(std::string_view owner, const Market& market);

    bool operator==(const ProtectionBatch&) const = default;
};

std::string_view rawValue(ProtectionBatch::Mode mode); // "Position TP / SL", "Entry with TP / SL", "Modify TP / SL"
// Exact, case-sensitive match of the whole text.
std::optional<ProtectionBatch::Mode> parseProtectionBatchMode(std::string_view text);

} // namespace veltrane
