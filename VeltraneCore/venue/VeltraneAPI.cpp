/*
 * Queries the venue over HTTP and turns its replies into typed values. A typed query builds a
 * request object and awaits info, which writes it as JSON and goes through post; exchange takes a
 * body already written and uses the same path. post sends the text and parses the reply on the
 * executor, after which the query decodes and checks it. parseCatalog works without I/O, joining
 * perpetual and spot metadata into one list of markets, with contexts keyed by coin.
 */
#include "VeltraneCore/venue/VeltraneAPI.h"

#include <algorithm>
#include <array>
#include <exception>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/JSONUniqueKeys.h"
#include "VeltraneCore/support/Unicode.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/Cancellation.h"
#include "VeltraneCore/support/JSONFields.h"
#include "VeltraneCore/support/TaskGroup.h"

namespace veltrane {

// Instances are held by shared_ptr because orderRisk takes a shared reference to the object while
// its reads run.
std::shared_ptr<VeltraneAPI> VeltraneAPI::create(NetworkEnvironment environment, HTTPTransport transport,
                                                 Options options) {
    return std::make_shared<VeltraneAPI>(environment, std::move(transport), std::move(options),
                                         NetworkRuntime::shared().executor());
}

// A base URL in the options overrides the one belonging to the environment. Without a clock in the
// options the system clock is used; candles asks it for the default end time.
VeltraneAPI::VeltraneAPI(NetworkEnvironment environment, HTTPTransport transport, Options options,
                         const boost::asio::any_io_executor& executor)
    : Actor(executor),
      environment_(environment),
      executor_(executor),
      transport_(std::move(transport)),
      baseURL_(options.baseURL.value_or(apiURL(environment))),
      clock_(options.clock ? options.clock : Clock::system()) {}

// ---- requests ----------------------------------------------------------------------------------------

Task<JSONValue> VeltraneAPI::post(std::string path, std::string body) {
    // The slash is added here, so callers pass a bare path such as "info".
    std::string url = baseURL_ + "/" + path;
    auto pending = transport_.post(std::move(url), std::move(body));
    std::string reply = co_await std::move(pending);
    // Read away from the caller: a page of account history runs to megabytes, and a caller on the main
    // thread would freeze the window while it is read. Replies of different callers are read side by side.
    auto reading = runOn(executor_, [reply = std::move(reply)]() -> Task<JSONValue> {
        // The text was moved into this lambda, so a large reply is not copied, and the outer
        // variable must not be read again.
        co_return parseJSONWithUniqueKeys(reply);
    });
    co_return co_await std::move(reading);
}

// Returns the parsed reply without judging its shape; each caller decodes it and raises its own
// errors.
Task<JSONValue> VeltraneAPI::info(JSONValue::Object request) {
    // Written before any I/O: a request that cannot be written is refused without sending anything.
    std::string body = JSONValue(std::move(request)).write();
    auto pending = post("info", std::move(body));
    co_return co_await std::move(pending);
}

// The body is sent as given, without being rebuilt, and the meaning of the reply is left to the
// caller.
Task<JSONValue> VeltraneAPI::exchange(std::string body) {
    auto pending = post("exchange", std::move(body));
    co_return co_await std::move(pending);
}

// ---- typed queries -----------------------------------------------------------------------------------

Task<MarketCatalog> VeltraneAPI::catalog() {
    auto pending = catalogSnapshot(false);
    MarketCatalogSnapshot snapshot = co_await std::move(pending);
    // The snapshot belongs to this coroutine, so its markets and contexts can be moved out rather
    // than copied.
    co_return MarketCatalog{std::move(snapshot.markets), std::move(snapshot.contexts)};
}

// The span of 500 candles: a timeframe of 60,000 ms looks back 30,000,000 ms, which is 8 hours and
// 20 minutes.
std::int64_t VeltraneAPI::defaultLookBack(Timeframe timeframe) noexcept { return milliseconds(timeframe) * 500; }

Task<std::vector<Candle>> VeltraneAPI::candles(std::string coin, Timeframe timeframe,
                                               std::optional<std::int64_t> startTime,
                                               std::optional<std::int64_t> endTime) {
    // A missing end means now by the wall clock, read once so that the default start is measured
    // from the same instant.
    const std::int64_t end = endTime ? *endTime : clock_->wallMilliseconds();
    std::int64_t start = 0;
    if (startTime) {
        start = *startTime;
    } else if (end < std::numeric_limits<std::int64_t>::min() + defaultLookBack(timeframe)) {
        // Reached when subtracting the look-back would pass the 64-bit minimum. The test adds to
        // the minimum instead of subtracting from the end, since signed overflow is undefined.
        throw APIError::malformed("Invalid candle time range");
    } else {
        start = end - defaultLookBack(timeframe);
    }
    // Also catches a default start that falls before zero: an end of 10,000,000 with a look-back
    // of 30,000,000 gives -20,000,000. A start equal to the end is allowed.
    if (end < start || start < 0) {
        throw APIError::malformed("Invalid candle time range");
    }
    const std::string interval(rawValue(timeframe));
    JSONValue::Object req{{"coin", JSONValue(coin)},
                          {"interval", JSONValue(interval)},
                          {"startTime", JSONValue(start)},
                          {"endTime", JSONValue(end)}};
    JSONValue::Object request{{"type", JSONValue("candleSnapshot")}, {"req", JSONValue(std::move(req))}};
    auto pending = info(std::move(request));
    JSONValue reply = co_await std::move(pending);
    std::vector<Candle> result = json::decodeArray<Candle>(reply);
    for (const Candle& candle : result) {
        // One candle of another coin or interval rejects the whole reply, so a caller never gets a
        // mixed series. The comparison is by Unicode canonical equivalence, so composed and
        // decomposed spellings of a name match.
        if (!canonicallyEquivalent(candle.s, coin) || !canonicallyEquivalent(candle.i, interval)) {
            throw APIError::malformed("Candle snapshot does not match the requested market");
        }
    }
    // Callers get ascending open times whatever order the reply had; candles with equal times keep
    // their reply order.
    std::stable_sort(result.begin(), result.end(), [](const Candle& a, const Candle& b) { return a.t < b.t; });
    co_return result;
}

Task<OrderBook> VeltraneAPI::book(std::string coin) {
    JSONValue::Object request{{"type", JSONValue("l2Book")}, {"coin", JSONValue(std::move(coin))}};
    auto pending = info(std::move(request));
    JSONValue reply = co_await std::move(pending);
    co_return OrderBook::fromJSON(reply);
}

Task<AccountState> VeltraneAPI::account(std::string address) {
    JSONValue::Object request{{"type", JSONValue("clearinghouseState")}, {"user", JSONValue(std::move(address))}};
    auto pending = info(std::move(request));
    JSONValue reply = co_await std::move(pending);
    co_return AccountState::fromJSON(reply);
}

// The reply is handed on as raw JSON, so checking its shape is up to the caller.
Task<JSONValue> VeltraneAPI::spotBalances(std::string address) {
    JSONValue::Object request{{"type", JSONValue("spotClearinghouseState")}, {"user", JSONValue(std::move(address))}};
    auto pending = info(std::move(request));
    co_return co_await std::move(pending);
}

Task<std::vector<OpenOrder>> VeltraneAPI::orders(std::string address) {
    JSONValue::Object request{{"type", JSONValue("frontendOpenOrders")}, {"user", JSONValue(std::move(address))}};
    auto pending = info(std::move(request));
    JSONValue reply = co_await std::move(pending);
    co_return json::decodeArray<OpenOrder>(reply);
}

Task<std::vector<Fill>> VeltraneAPI::fills(std::string address) {
    JSONValue::Object request{{"type", JSONValue("userFills")}, {"user", JSONValue(std::move(address))}};
    auto pending = info(std::move(request));
    JSONValue reply = co_await std::move(pending);
    co_return json::decodeArray<Fill>(reply);
}

Task<UserFeeRates> VeltraneAPI::userFees(std::string address) {
    JSONValue::Object request{{"type", JSONValue("userFees")}, {"user", JSONValue(std::move(address))}};
    auto pending = info(std::move(request));
    JSONValue reply = co_await std::move(pending);
    co_return UserFeeRates::fromResponse(reply);
}

// The request names no market: the whole metadata is fetched on each call and the table for this
// market is picked out of it.
Task<MarginTable> VeltraneAPI::marginTable(Market market) {
    JSONValue::Object request{{"type", JSONValue("meta")}};
    auto pending = info(std::move(request));
    JSONValue reply = co_await std::move(pending);
    co_return MarginTable::parse(reply, market);
}

Task<ActiveAssetData> VeltraneAPI::activeAssetData(std::string address, Market market) {
    // Refused before anything is sent, so a spot market costs no request.
    if (market.kind != Market::Kind::perp) {
        throw APIError::malformed("Asset trading limits are available for perpetuals");
    }
    // The address and coin are copied, not moved, because validate needs them after the reply has
    // arrived.
    JSONValue::Object request{
        {"type", JSONValue("activeAssetData")}, {"user", JSONValue(address)}, {"coin", JSONValue(market.coin)}};
    auto pending = info(std::move(request));
    JSONValue reply = co_await std::move(pending);
    ActiveAssetData data = ActiveAssetData::fromJSON(reply);
    // The reply is checked against the address and market that were asked for before it is
    // returned.
    data.validate(address, market);
    co_return data;
}

// The three reads run side by side; their failures are reported as if they had been awaited one after
// the other (account, margin table, mode).
Task<OrderRiskReads> VeltraneAPI::orderRisk(std::string address, Market market) {
    // The lambdas hold this reference and their own copies of the arguments, so the reads do not
    // depend on the caller keeping the object alive.
    auto self = shared_from_this();
    auto reads = whenAllInOrder([self, address]() { return self->account(address); },
                                [self, market]() { return self->marginTable(market); },
                                [self, address]() {
                                    return self->info(JSONValue::Object{{"type", JSONValue("userAbstraction")},
                                                                        {"user", JSONValue(address)}});
                                });
    auto results = co_await std::move(reads);
    // The mode reply is expected to be a bare JSON string. The view points into results, so that
    // element must stay in place until the text is copied below.
    auto abstraction = std::get<2>(results).string();
    if (!abstraction) {
        throw APIError::malformed("Account mode is unavailable");
    }
    co_return OrderRiskReads{std::move(std::get<0>(results)), std::move(std::get<1>(results)),
                             std::string(*abstraction)};
}

// ---- catalog parsing ---------------------------------------------------------------------------------

namespace {

// A catalog number: a JSON integer or number, or a string holding a C-locale floating-point literal.
std::optional<double> catalogNumber(const JSONValue& value) { return value.double_(); }

// The catalog number truncated toward zero. Numbers that are not finite or do not fit 64 bits are
// treated as missing, so the entry holding them is left out like any other unusable entry.
std::optional<std::int64_t> catalogInteger(const JSONValue& value) {
    // Fractions are dropped toward zero: 5.9 gives 5 and -5.9 gives -5.
    auto number = catalogNumber(value);
    if (!number || !std::isfinite(*number)) {
        return std::nullopt;
    }
    const double truncated = std::trunc(*number);
    // The lower bound is -2^63, which fits, so it is compared with a strict sign. The upper one is
    // 2^63, the first double that does not fit, so it is excluded. Casting a value outside this
    // range would be undefined.
    if (truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(truncated);
}

bool isNonEmptyObject(const JSONValue& value) {
    return value.kind() == JSONValue::Kind::object && !value.object().empty();
}

// The shape of both catalog replies, metadata first and contexts second, and of a spot pair's
// token list, base first and quote second.
bool isTwoElementArray(const JSONValue& value) {
    return value.kind() == JSONValue::Kind::array && value.array().size() == 2;
}

} // namespace

// Broken structure throws and loses the whole catalog, while an entry that is merely unusable is
// skipped. Perpetuals come first in the result, then spot markets, each in universe order.
MarketCatalog VeltraneAPI::parseCatalog(const JSONValue& perp, const JSONValue& spot) {
    if (!isTwoElementArray(perp) || !isTwoElementArray(spot)) {
        throw APIError::malformed("Invalid market metadata");
    }
    MarketCatalog catalog;

    // Perpetual markets: asset numbers are universe positions, counting entries left out.
    const JSONValue& perpMeta = perp.array()[0];
    const auto perpUniverse = perpMeta["universe"].array();
    const auto perpContexts = perp.array()[1].array();
    for (std::size_t i = 0; i < perpUniverse.size(); ++i) {
        const JSONValue& entry = perpUniverse[i];
        if (!isNonEmptyObject(entry)) {
            continue;
        }
        // An absent flag, or one that is not a boolean, compares unequal to true, so the market
        // stays listed.
        if (entry["isDelisted"].bool_() == true) {
            continue;
        }
        auto name = entry["name"].string();
        if (!name) {
            continue;
        }
        auto sizeDecimals = catalogInteger(entry["szDecimals"]);
        if (!sizeDecimals) {
            continue;
        }
        auto maxLeverage = catalogInteger(entry["maxLeverage"]);
        if (!maxLeverage) {
            continue;
        }
        const JSONValue& marginMode = entry["marginMode"];
        // Absent or null is accepted, but another type ends the parse instead of skipping the
        // entry, so a market is not listed with its margin mode silently lost.
        if (!marginMode.isNull() && !marginMode.string()) {
            throw APIError::malformed("Invalid market margin mode");
        }
        const JSONValue& onlyIsolated = entry["onlyIsolated"];
        // The same strictness matters here because value_or(false) below would turn a mistyped
        // flag into "not isolated only".
        if (!onlyIsolated.isNull() && !onlyIsolated.bool_()) {
            throw APIError::malformed("Invalid market margin mode");
        }
        std::optional<std::string> mode;
        if (auto text = marginMode.string()) {
            mode = std::string(*text);
        }
        const std::string coin(*name);
        // The number comes from the loop index, not from the size of the list: if the second entry
        // is skipped, the third still gets 2.
        catalog.markets.emplace_back(coin, coin, static_cast<std::int64_t>(i), *sizeDecimals, *maxLeverage,
                                     Market::Kind::perp, onlyIsolated.bool_().value_or(false), std::move(mode),
                                     std::nullopt, std::nullopt, false, std::nullopt, std::nullopt);
        // Contexts are matched by the same universe position, so skipped entries do not shift
        // them. A market beyond the end of the contexts is still listed, just without one.
        if (i < perpContexts.size()) {
            catalog.contexts[coin] = AssetContext::fromJSON(perpContexts[i]);
        }
    }

    // Spot token table.
    const JSONValue& spotMeta = spot.array()[0];
    // Maps token numbers to objects inside the spot argument; the pointers are used only during
    // this call.
    std::unordered_map<std::int64_t, const JSONValue*> tokens;
    for (const JSONValue& token : spotMeta["tokens"].array()) {
        if (!isNonEmptyObject(token)) {
            continue;
        }
        auto index = catalogInteger(token["index"]);
        if (!index) {
            continue;
        }
        if (!tokens.emplace(*index, &token).second) {
            // Two tokens under one number leave the table ambiguous.
            throw APIError::malformed("Invalid market metadata");
        }
    }

    // Quote tokens: the last token of every pair.
    const auto spotUniverse = spotMeta["universe"].array();
    // Gathered from all pairs before any market is built, including pairs skipped later, because a
    // market is flagged when its base token serves as quote in any pair, even a later one.
    std::unordered_set<std::int64_t> quoteTokens;
    for (const JSONValue& pair : spotUniverse) {
        if (pair.kind() != JSONValue::Kind::object) {
            continue;
        }
        const auto pairTokens = pair["tokens"].array();
        if (pairTokens.empty()) {
            continue;
        }
        if (auto quote = pairTokens.back().int64()) {
            quoteTokens.insert(*quote);
        }
    }

    // Spot contexts by coin; a later element replaces an earlier one.
    const auto spotContexts = spot.array()[1].array();
    std::unordered_map<std::string, const JSONValue*> contextsByCoin;
    for (const JSONValue& context : spotContexts) {
        if (context.kind() != JSONValue::Kind::object) {
            continue;
        }
        if (auto coin = context["coin"].string()) {
            contextsByCoin[std::string(*coin)] = &context;
        }
    }

    const JSONValue* usdc = nullptr;
    if (auto it = tokens.find(0); it != tokens.end()) {
        usdc = it->second;
    }
    // Token 0 must exist and be named exactly USDC. If not, no spot market is listed at all, since
    // the pair loop requires this.
    const bool quoteIsUSDC = usdc && (*usdc)["name"].string() == std::optional<std::string_view>("USDC");

    for (std::size_t p = 0; p < spotUniverse.size(); ++p) {
        const JSONValue& pair = spotUniverse[p];
        if (pair.kind() != JSONValue::Kind::object) {
            continue;
        }
        const JSONValue& pairTokensValue = pair["tokens"];
        if (!isTwoElementArray(pairTokensValue)) {
            continue;
        }
        auto base = catalogInteger(pairTokensValue.array()[0]);
        if (!base) {
            continue;
        }
        auto quote = catalogInteger(pairTokensValue.array()[1]);
        if (!quote) {
            continue;
        }
        auto baseToken = tokens.find(*base);
        // A pair whose base number is not in the token table has no name or size precision to
        // offer, so it is left out.
        if (tokens.empty() || baseToken == tokens.end()) {
            continue;
        }
        // Only pairs quoted in token 0 are kept.
        if (*quote != 0 || !quoteIsUSDC) {
            continue;
        }
        auto index = catalogInteger(pair["index"]);
        // The limit leaves room for the 10,000 added to form the asset number, which would
        // otherwise overflow.
        if (!index || *index > std::numeric_limits<std::int64_t>::max() - 10'000) {
            continue;
        }
        const JSONValue& baseObject = *baseToken->second;
        auto baseName = baseObject["name"].string();
        if (!baseName) {
            continue;
        }
        auto sizeDecimals = catalogInteger(baseObject["szDecimals"]);
        if (!sizeDecimals) {
            continue;
        }
        // The coin is the key for contexts: index 107 becomes "@107", while index 0 uses the
        // pair's own name, or the fixed text if it has none.
        std::string coin;
        if (*index != 0) {
            coin = "@" + std::to_string(*index);
        } else if (auto pairName = pair["name"].string()) {
            coin = std::string(*pairName);
        } else {
            coin = "PURR/USDC";
        }
        // Spot asset numbers are offset by 10,000, so index 107 becomes 10107. Size precision
        // comes from the base token, and leverage is fixed at 1.
        catalog.markets.emplace_back(coin, std::string(*baseName), 10'000 + *index, *sizeDecimals, 1,
                                     Market::Kind::spot, false, std::nullopt, *base, 0,
                                     quoteTokens.count(*base) > 0, std::nullopt, std::nullopt);
        // A context that names the coin wins over one matched by position.
        if (auto named = contextsByCoin.find(coin); named != contextsByCoin.end()) {
            catalog.contexts[coin] = AssetContext::fromJSON(*named->second);
        } else if (spotContexts.size() == spotUniverse.size()) {
            // Position is trusted only when both lists have the same length, which also keeps p
            // within range.
            const JSONValue& positional = spotContexts[p];
            // An element that names a coin belongs to that coin, so it is not attached here by
            // position; the market then stays without a context.
            if (!positional["coin"].string()) {
                catalog.contexts[coin] = AssetContext::fromJSON(positional);
            }
        }
    }
    return catalog;
}

} // namespace veltrane
