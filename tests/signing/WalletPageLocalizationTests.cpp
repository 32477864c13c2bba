/*
 * Checks how the wallet page receives its texts and the preferred wallet's name. The catalog
 * strings are written as one JSON object in place of a marker, and the wallet name replaces a null
 * constant in the page's script. Both are plain text substitutions, so the tests cover escaping,
 * repeated markers, input without a marker, and the exact text the shipped page must contain.
 */
#include "VeltraneCore/signing/WalletPage.h"
#include "VeltraneCore/signing/WalletPageLocalization.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/text/l10n/WalletPage.h"

#include <gtest/gtest.h>

#include <set>

using namespace veltrane;

namespace {

// Counts matches that do not overlap, since each search resumes after the previous hit: "aa"
// occurs twice in "aaaa". The part must not be empty, or the position would never advance.
std::size_t count(const std::string& text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

} // namespace

TEST(WalletPageLocalization, BuildsTheFortyTwoCatalogTextsAndRoundTripsThem) {
    const auto strings = WalletPageLocalization::strings();
    ASSERT_EQ(strings.size(), 42u);
    EXPECT_EQ(strings.front(), (std::pair<std::string, std::string>{"pageTitle", L10n::WalletPage::pageTitle()}));
    EXPECT_EQ(strings.back().first, "anActionIsAwaitingYourWalletApproval");
    std::set<std::string> keys;
    for (const auto& entry : strings) keys.insert(entry.first);
    // A repeated key would collapse in the set, so equal sizes prove that the keys are unique.
    EXPECT_EQ(keys.size(), 42u);

    const auto page = WalletPageLocalization::apply("<x>__VELTRANEX_LOCALIZATION__</x>", strings);
    // Cuts off the three characters of the opening tag and the four of the closing one, seven in
    // total, leaving only the JSON.
    const auto json = JSONValue::parse(page.substr(3, page.size() - 7));
    ASSERT_EQ(json.object().size(), 42u);
    for (const auto& [key, text] : strings) EXPECT_EQ(json[key], JSONValue(text)) << key;
}

TEST(WalletPageLocalization, EscapesWhatCouldEndTheScriptAtEveryMarker) {
    const WalletPageLocalization::Strings strings{{"a", "</script><b>"}, {"b", "line\u2028para\u2029end"}, {"c", "… · →"}};
    const auto page = WalletPageLocalization::apply("1__VELTRANEX_LOCALIZATION__2__VELTRANEX_LOCALIZATION__3", strings);
    // Only the opening angle bracket needs escaping to keep the text from closing the script
    // element. Each count is two because the marker occurs twice.
    EXPECT_EQ(count(page, "\\u003c/script>"), 2u);
    EXPECT_EQ(page.find('<'), std::string::npos);
    EXPECT_EQ(page.find("\u2028"), std::string::npos);
    EXPECT_EQ(page.find("\u2029"), std::string::npos);
    EXPECT_EQ(count(page, "\\u2028"), 2u);
    EXPECT_EQ(count(page, "\\u2029"), 2u);
    // Other non-ASCII characters pass through unescaped.
    EXPECT_EQ(count(page, "… · →"), 2u);
    EXPECT_EQ(page.find("__VELTRANEX_LOCALIZATION__"), std::string::npos);

    EXPECT_EQ(WalletPageLocalization::apply("[__VELTRANEX_LOCALIZATION__]", {}), "[{}]");
    EXPECT_EQ(WalletPageLocalization::apply("no marker", strings), "no marker");
}

TEST(WalletPageLocalization, TheShippedPageNamesThePreferredWallet) {
    const std::string shipped(walletPageResource());
    EXPECT_EQ(count(shipped, "__VELTRANEX_LOCALIZATION__"), 1u);
    // The replacement depends on this exact spelling, so reformatting that line of the page would
    // break it.
    EXPECT_EQ(count(shipped, "const preferredWallet=null;"), 1u);

    const auto chosen = WalletPageLocalization::preferWallet(shipped, std::string("MetaMask"));
    EXPECT_EQ(count(chosen, "const preferredWallet=\"MetaMask\";"), 1u);
    EXPECT_EQ(chosen.find("const preferredWallet=null;"), std::string::npos);
    EXPECT_EQ(WalletPageLocalization::preferWallet(shipped, std::nullopt), shipped);
    // The name is written as an escaped string literal, so quotes inside it cannot end the literal
    // early.
    EXPECT_EQ(WalletPageLocalization::preferWallet("const preferredWallet=null;", std::string("A \"quoted\" name")),
              "const preferredWallet=\"A \\\"quoted\\\" name\";");
}
