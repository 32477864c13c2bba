#include "VeltraneCore/marketdata/ExplorerTradePayload.h"

#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/JSONFields.h"
#include "VeltraneCore/support/NetworkWebHost.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace veltrane {

namespace {

// isASCIIHexDigit by table: it runs over 64 digits of every trade's hash.
constexpr auto kHexDigits = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) table[static_cast<std::size_t>(c)] = isASCIIHexDigit(static_cast<char>(c));
    return table;
}();

bool isHexDigit(char c) noexcept { return kHexDigits[static_cast<unsigned char>(c)]; }

} // namespace

ExplorerTradePayload ExplorerTradePayload::fromJSON(const JSONValue& value) {
    View view = read(value);
    return {std::move(view.trade), view.hash ? std::optional<std::string>(*view.hash) : std::nullopt};
}

ExplorerTradePayload::View ExplorerTradePayload::read(const JSONValue& value) {
    json::requireObject(value, "a trade");
    // The trade's keys and "hash", found in one walk over the object.
    static constexpr std::array<std::string_view, 7> keys = {"coin", "hash", "px", "side", "sz", "tid", "time"};
    static_assert(Trade::jsonKeys ==
                  std::array<std::string_view, 6>{keys[0], keys[2], keys[3], keys[4], keys[5], keys[6]});
    const auto members = json::findMembers(value, keys);
    return {Trade::fromMembers(std::array{members[0], members[2], members[3], members[4], members[5], members[6]}),
            members[1]->string()};
}

std::optional<std::string> ExplorerTradePayload::explorerURL(NetworkEnvironment environment) const {
    if (!hash) return std::nullopt;
    return explorerURL(*hash, environment);
}

std::optional<std::string> ExplorerTradePayload::explorerURL(std::string_view hash, NetworkEnvironment environment) {
    if (hash.size() != kHashLength || !hash.starts_with("0x")) return std::nullopt;
    if (!std::all_of(hash.begin() + 2, hash.end(), isHexDigit)) return std::nullopt;
    static constexpr std::string_view scheme = "https://";
    static constexpr std::string_view path = "/explorer/tx/";
    const std::string_view host = webHost(environment);
    std::string url;
    url.reserve(scheme.size() + host.size() + path.size() + hash.size());
    url.append(scheme).append(host).append(path).append(hash);
    return url;
}

} // namespace veltrane
