#include "marketdata/ExplorerTradePayload.h"

#include "support/ASCII.h"
#include "support/NetworkWebHost.h"

#include <algorithm>

namespace veltrane {

ExplorerTradePayload ExplorerTradePayload::fromJSON(const JSONValue& value) {
    ExplorerTradePayload payload{Trade::fromJSON(value), std::nullopt};
    if (const auto hash = value["hash"].string()) payload.hash = std::string(*hash);
    return payload;
}

std::optional<std::string> ExplorerTradePayload::explorerURL(NetworkEnvironment environment) const {
    if (!hash || hash->size() != kHashLength || !hash->starts_with("0x")) return std::nullopt;
    if (!std::all_of(hash->begin() + 2, hash->end(), isASCIIHexDigit)) return std::nullopt;
    std::string url = "https://";
    url += webHost(environment);
    url += "/explorer/tx/";
    url += *hash;
    return url;
}

} // namespace veltrane
