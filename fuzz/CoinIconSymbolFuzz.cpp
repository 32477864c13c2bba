// The coin symbol check and the logo address built from it. Whatever the symbol, an accepted one
// stays one path segment of the address: nothing in it opens another segment, a query or a fragment,
// and the placeholder's character comes from the symbol itself.

#include "VeltraneCore/design/CoinIconRules.h"
#include "fuzz/FuzzSupport.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    const std::string_view symbol = fuzz::text(data, size);
    const std::string placeholder = coinIconPlaceholderText(symbol);
    fuzz::check(symbol.empty() == placeholder.empty(), "placeholder of a non-empty symbol is empty");
    if (!isValidCoinIconSymbol(symbol)) {
        return 0;
    }
    fuzz::check(symbol.find(placeholder) != std::string_view::npos, "placeholder is not part of the symbol");
    const std::string base = "https://h";
    const std::string address = coinLogoAddress(base, symbol);
    const std::string_view segment = std::string_view(address).substr(base.size() + 7);
    fuzz::check(address.rfind("https://h/coins/", 0) == 0, "address lost its prefix");
    fuzz::check(segment.size() >= 4 && segment.substr(segment.size() - 4) == ".svg", "address lost its suffix");
    for (const char c : segment) {
        const auto b = static_cast<unsigned char>(c);
        fuzz::check(b > 0x20 && b < 0x7F && c != '/' && c != '?' && c != '#' && c != '\\',
                    "segment holds a separator or a raw byte");
    }
    return 0;
}
