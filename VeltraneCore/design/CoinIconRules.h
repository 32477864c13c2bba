#pragma once

// The Qt-free rules of the coin icons: which coin symbols may be looked up at all, where a coin's logo
// is fetched from, and which letter stands in for a logo that is not (yet) there.

#include <cstddef>
#include <string>
#include <string_view>

namespace veltrane {

class SettingsStore;

// The longest symbol, in user-perceived characters, that is ever looked up.
inline constexpr std::size_t kCoinIconSymbolMaxLength = 64;

// The largest logo document accepted, in bytes.
inline constexpr std::size_t kCoinLogoByteLimit = 1'048'576;

// The settings key of the venue web app's base address, and the address used when none is stored.
inline constexpr std::string_view kCoinLogoBaseAddressKey = "coinLogoBaseAddress";
inline constexpr std::string_view kDefaultCoinLogoBaseAddress = "https://app.veltrane.xyz";

// True when the symbol is well-formed UTF-8 of 1 to 64 user-perceived characters, each of whose
// Unicode scalars is a letter, mark or digit of any script or one of "-", "_", "." and ":". Only such
// a symbol ever reaches a cache, a resource name or a request.
bool isValidCoinIconSymbol(std::string_view symbol);

// The logo address of a valid symbol: `baseAddress` (one trailing "/" ignored), "/coins/", the symbol
// as one path segment (case and colons kept; any byte outside the unreserved characters and ":"
// percent-encoded, so nothing in it can open another segment, a query or a fragment) and ".svg".
std::string coinLogoAddress(std::string_view baseAddress, std::string_view symbol);

// The stored base address, or the default when none is stored or the stored one is empty.
std::string coinLogoBaseAddress(const SettingsStore& settings);

// The placeholder's one character: the first user-perceived character of the last non-empty part of
// the symbol split at ":", else of the whole symbol; empty for an empty symbol.
std::string coinIconPlaceholderText(std::string_view symbol);

} // namespace veltrane
