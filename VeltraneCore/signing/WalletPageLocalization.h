#pragma once

// The wallet page's texts: the 42 catalog entries of the page in the user's language, handed to the
// page as one JSON object at its marker. The page sets each text with textContent, never as markup;
// the JSON is also made safe to stand inside the page's script element.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane::WalletPageLocalization {

// Where the page expects its texts object (every occurrence is replaced).
inline constexpr std::string_view kMarker = "__VELTRANEX_LOCALIZATION__";
// The page's statement of the wallet to preselect, rewritten when the user chose one.
inline constexpr std::string_view kPreferredWalletStatement = "const preferredWallet=null;";

// Key (the catalog member name) and text, in the page's fixed order.
using Strings = std::vector<std::pair<std::string, std::string>>;

// The 42 texts, read anew from the catalog on every call.
Strings strings();

// The page with the table, as compact JSON in which "<", U+2028 and U+2029 are written as \u escapes,
// at every marker; a page without the marker comes back unchanged.
std::string apply(std::string_view page, const Strings& strings);

// The page with every "const preferredWallet=null;" naming the given wallet as a JSON string; with
// none the page comes back unchanged.
std::string preferWallet(std::string_view page, const std::optional<std::string>& wallet);

} // namespace veltrane::WalletPageLocalization
