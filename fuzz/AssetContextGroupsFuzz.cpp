// The price stream's grouped asset contexts, {"ctxs": [[dex, [context, ...]], ...]}, read against a fixed
// catalog of validator perpetuals, builder-deployed perpetuals of two dexes and a spot pair. The input is
// one message's bytes. A reading may only be refused with a documented error; what it returns holds
// only catalog perpetuals, and the book takes it as a stream write.

#include "VeltraneCore/l4/MarketContextBook.h"
#include "fuzz/FuzzSupport.h"

#include <optional>
#include <vector>

namespace {

using namespace veltrane;

Market market(std::string coin, std::int64_t assetID, Market::Kind kind, std::optional<std::int64_t> dexIndex) {
    return Market(coin, coin, assetID, 2, 10, kind, false, std::nullopt, std::nullopt, std::nullopt, false,
                  std::nullopt, dexIndex);
}

const std::vector<Market>& catalog() {
    static const std::vector<Market> markets{
        market("BTC", 0, Market::Kind::perp, std::nullopt),
        market("ETH", 1, Market::Kind::perp, std::nullopt),
        market("SOL", 2, Market::Kind::perp, std::nullopt),
        market("PURR/USDC", 10'000, Market::Kind::spot, std::nullopt),
        market("xyz:ABC", 110'000, Market::Kind::perp, 1),
        market("xyz:DEF", 110'001, Market::Kind::perp, 1),
        market("abc:GHI", 120'000, Market::Kind::perp, 2),
    };
    return markets;
}

bool isCatalogPerp(const std::string& coin, bool validatorOnly) {
    for (const Market& m : catalog()) {
        if (m.coin == coin) {
            return m.kind == Market::Kind::perp && !(validatorOnly && m.isBuilderPerp());
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<JSONValue> payload;
    fuzz::refusedOnlyByDocumentedErrors([&] { payload = JSONValue::parse(fuzz::text(data, size)); });
    if (!payload) {
        return 0;
    }
    std::optional<AssetContextMap> all;
    fuzz::refusedOnlyByDocumentedErrors([&] { all = MarketContextBook::assetContexts(*payload, catalog()); });
    std::optional<AssetContextMap> validator;
    fuzz::refusedOnlyByDocumentedErrors([&] { validator = MarketContextBook::validatorContexts(*payload, catalog()); });

    if (all) {
        for (const auto& [coin, context] : *all) {
            fuzz::check(isCatalogPerp(coin, false), "a context for a coin that is no catalog perpetual");
        }
        MarketContextBook book;
        book.applyStream(*all, 1);
        fuzz::check(book.revision() == 1, "a stream write did not bump the revision once");
        fuzz::check(book.contexts() == *all, "the book does not hold what the stream wrote");
        for (const auto& [coin, mark] : book.freshMarks(1, 0)) {
            fuzz::check(all->contains(coin) && mark > 0, "a fresh mark that was never written");
        }
    }
    if (validator) {
        for (const auto& [coin, context] : *validator) {
            fuzz::check(isCatalogPerp(coin, true), "a validator context for another market");
            fuzz::check(!all || all->at(coin) == context, "the two readings disagree on a validator market");
        }
    }
    return 0;
}
