#pragma once

// The wallet page the bridge serves at "/": a self-contained HTML and JavaScript page (no outside
// scripts, fonts or styles) that finds the browser's wallets, connects one, polls for the pending
// request and returns the wallet's answer. Its texts are the catalog's wallet-page entries in the
// user's language, handed to the page as JSON and set there as plain text.

#include <string>
#include <string_view>

namespace veltrane {

std::string walletPageHTML();

// The page as shipped: its texts marker and its preferred-wallet statement still in place.
std::string_view walletPageResource();

} // namespace veltrane
