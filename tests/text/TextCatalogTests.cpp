/*
 * Runs TextCatalog against JSON fixtures and checks which text a caller gets: the translation when
 * it fits the English entry, otherwise the English text. Each test builds its own catalog, looks
 * up an entry by key through entry(), and asks for its static, formatted or plural text. The tests
 * cover German translations, faulty ones, the six Arabic plural categories, tables that cannot be
 * used, and the choice of language from environment variables. Expected strings are tied to the
 * fixture files and to the English catalog, so a change in either has to be matched here.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/TestPaths.h"
#include "VeltraneCore/text/L10nLookup.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/TextCatalog.h"

namespace veltrane {
namespace {

// Throwing turns a mistyped or removed key into a failure that names the key, where dereferencing
// the null result would be undefined behaviour.
const TextEntry& entry(std::string_view key) {
    const TextEntry* found = L10n::findEntry(key);
    if (found == nullptr) {
        throw std::runtime_error("no catalog entry " + std::string(key));
    }
    return *found;
}

TextCatalog german() { return TextCatalog("de", test::readFixture("text/de.json")); }

TEST(TextCatalogTests, TranslationsReplaceTheEnglishTextEntryByEntry) {
    const TextCatalog catalog = german();
    EXPECT_EQ(catalog.staticText(entry("common.buy")), "Kaufen");
    // The variants keep their English texts.
    EXPECT_EQ(catalog.staticText(entry("common.buy2")), "BUY");
    EXPECT_EQ(catalog.staticText(entry("common.reduce25")), "Um 25 % reduzieren");
    EXPECT_EQ(catalog.formatted(entry("accountMenu.copy"), std::vector<TextArgument>{"0xabc"}), "0xabc kopieren");
    // Positional placeholders may reorder the arguments.
    EXPECT_EQ(catalog.formatted(entry("activityView.fee"), std::vector<TextArgument>{"0.1", "USDC"}),
              "Gebühr: USDC (0.1)");
    // The integer 20 and the string "812" are arguments of different kinds. The German text shows
    // the second one first, so the order may change while each placeholder still has to suit its
    // own argument.
    EXPECT_EQ(catalog.formatted(entry("inlineBook.summary"), std::vector<TextArgument>{20, "812"}),
              "Block 812 · oben 20 je Seite");
    EXPECT_EQ(catalog.formatted(entry("l4Presentation.priceLevel"), std::vector<TextArgument>{"101.5", 3}),
              "Preis 101.5, 3 Aufträge");
}

TEST(TextCatalogTests, MismatchedOrMissingTranslationsFallBackToEnglish) {
    const TextCatalog catalog = german();
    struct Case {
        std::string_view key;
        std::vector<TextArgument> arguments;
        std::string_view expected;
    };
    // Each row pairs a key with the English text expected in place of the German one. The
    // arguments are still filled in after the fallback: "3" gives "3 candle gaps excluded", not a
    // bare template.
    const std::vector<Case> cases{
        {"common.sell", {}, "Sell"},                                       // a placeholder in a static text
        {"common.close", {}, "Close"},                                     // not a text
        {"common.long", {}, "LONG"},                                       // plural forms for a static text
        {"common.cancel", {}, "Cancel"},                                   // no entry for the key
        {"accountMenu.disconnect", {"Rabby"}, "Disconnect Rabby"},        // "%d" for a value
        {"chartView.showCandles", {"1h"}, "Show 1h candles"},             // an argument that does not exist
        {"agentService.candleGapsExcluded", {"3"}, "3 candle gaps excluded"},  // an argument left out
        {"agentPresentation.prepareReduction", {"25"}, "Prepare 25% reduction"},  // a lone "%"
        {"orderInspection.pageSummary", {2, 30}, "Page 2 · 30 shown"},   // "%@" for a count
        {"accountMenu.use", {"Rabby"}, "Use Rabby"},                      // no entry for the key
        {"l4Presentation.viewAllOrders", {7}, "View all 7 orders"},       // the plural variable for "%d"
        {"orderInspection.levelSummary", {4, "1.5", "BTC"}, "4 orders · 1.5 BTC"},  // the same, first of three
    };
    for (const Case& c : cases) {
        const TextEntry& e = entry(c.key);
        // The entry's kind picks the call, so rows for static texts leave their arguments empty. A
        // plural entry would end up in formatted() here, so plural keys belong in the tests that
        // call plural().
        const std::string text =
            e.kind == TextKind::staticText ? catalog.staticText(e) : catalog.formatted(e, c.arguments);
        EXPECT_EQ(text, c.expected) << c.key;
    }
}

TEST(TextCatalogTests, PluralTranslationsUseTheirLanguageAndFallBackWhole) {
    const TextCatalog catalog = german();
    EXPECT_EQ(catalog.plural(entry("activityView.records"), 1), "1 Eintrag");
    // German has a separate form for 1 only, so 21 takes the "other" form although it ends in 1.
    EXPECT_EQ(catalog.plural(entry("activityView.records"), 21), "21 Einträge");
    // A form without the count.
    EXPECT_EQ(catalog.plural(entry("commandPanels.markets"), 1), "ein Markt");
    EXPECT_EQ(catalog.plural(entry("commandPanels.markets"), 7), "7 Märkte");
    // A plain text for a plural entry, a form with "%@", no "other" form, an unknown category: English.
    for (std::int64_t n : {1, 2}) {
        const std::string s = n == 1 ? "" : "s";
        // Both counts are tried because one bad form rejects the translation as a whole: 1 must
        // give "1 trade" and 2 must give "2 trades", even if the table has a usable form for one
        // of them.
        EXPECT_EQ(catalog.plural(entry("agentService.trades"), n), std::to_string(n) + " trade" + s);
        EXPECT_EQ(catalog.plural(entry("services.buys"), n), std::to_string(n) + " buy" + s);
        EXPECT_EQ(catalog.plural(entry("services.sells"), n), std::to_string(n) + " sell" + s);
        EXPECT_EQ(catalog.plural(entry("services.trades"), n), " · " + std::to_string(n) + " trade" + s);
    }
}

TEST(TextCatalogTests, EveryPluralEntryUnderALanguageWithSixCategories) {
    const TextCatalog arabic("ar", test::readFixture("text/ar.json"));
    // The category ICU gives each count in Arabic, and the number shown by that category's test form.
    const std::vector<std::pair<std::int64_t, std::string>> counts{
        {0, "zero"}, {1, "one"}, {2, "two"}, {3, "few"}, {10, "few"}, {11, "many"}, {21, "many"},
        {99, "many"}, {100, "other"}, {102, "other"}, {103, "few"}, {1003, "few"}, {1011, "many"},
    };
    // Lists the English noun for each plural entry in the catalog. A new plural entry needs a row
    // here and Arabic forms in the fixture, or this test fails.
    const std::map<std::string_view, std::string_view> nouns{
        {"activityView.records", "records"}, {"agentService.trades", "trades"}, {"commandPanels.markets", "markets"},
        {"services.buys", "buys"},           {"services.sells", "sells"},       {"services.trades", "trades"},
    };
    std::size_t plurals = 0;
    for (const TextEntry& e : L10n::allEntries()) {
        if (e.kind != TextKind::plural) {
            continue;
        }
        ++plurals;
        // Has to come before nouns.at(), which throws on an unknown key; the assertion stops the
        // test with the key in its message.
        ASSERT_TRUE(nouns.contains(e.key)) << e.key;
        const std::string noun(nouns.at(e.key));
        // The separator is part of this entry's text around the plural form, so it stays in front
        // whichever category is chosen.
        const std::string prefix = e.key == "services.trades" ? " · " : "";
        for (const auto& [count, category] : counts) {
            // Checked apart from the text, so a failure shows whether the category or the chosen
            // form is wrong.
            EXPECT_EQ(arabic.pluralCategory(count), category) << count;
            std::string expected;
            // The test forms for one and two spell the number out and carry no digits, while the
            // others end with the count. For "records", 1 gives "one record", 2 gives "two
            // records" and 103 gives "few records 103".
            if (category == "one") {
                expected = "one " + noun.substr(0, noun.size() - 1);
            } else if (category == "two") {
                expected = "two " + noun;
            } else {
                expected = category + " " + noun + " " + std::to_string(count);
            }
            EXPECT_EQ(arabic.plural(e, count), prefix + expected) << e.key << " " << count;
        }
    }
    // The assertion in the loop catches entries without a row; this count catches rows whose entry
    // is gone or is no longer plural.
    EXPECT_EQ(plurals, nouns.size());
}

TEST(TextCatalogTests, EnglishPluralRules) {
    const TextCatalog english;
    EXPECT_EQ(english.language(), "en");
    EXPECT_EQ(english.pluralCategory(0), "other");
    EXPECT_EQ(english.pluralCategory(1), "one");
    // The sign does not affect the category, so -1 counts as one.
    EXPECT_EQ(english.pluralCategory(-1), "one");
    EXPECT_EQ(english.pluralCategory(21), "other");
    EXPECT_EQ(english.pluralCategory(INT64_MAX), "other");
}

TEST(TextCatalogTests, AnUnreadableTableLeavesEnglish) {
    const TextCatalog catalog("de", test::readFixture("text/broken.json"));
    EXPECT_EQ(catalog.staticText(entry("common.buy")), "Buy");
    // Valid JSON, but an array instead of an object with keys, so it offers no translations.
    EXPECT_EQ(TextCatalog("de", "[\"common.buy\"]").staticText(entry("common.buy")), "Buy");
    EXPECT_EQ(TextCatalog("de", "").staticText(entry("common.buy")), "Buy");
}

TEST(TextCatalogTests, LanguageComesFromTheEnvironmentInOrder) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::string_view language;
    };
    // LANGUAGE is consulted first, then LC_ALL, LC_MESSAGES and LANG. In a LANGUAGE list the first
    // usable name wins: "fr:ar:de" skips fr, which has no table, and stops at ar, while "en:de"
    // stops at en. Encoding and modifier suffixes are dropped, and a region is kept when it has
    // its own table: pt_BR stays, but ar_EG becomes ar.
    const std::vector<Case> cases{
        {{}, "en"},
        {{{"LANG", "de_DE.UTF-8"}}, "de"},
        {{{"LANG", "pt_BR.UTF-8"}}, "pt_BR"},
        {{{"LC_ALL", "de@euro"}, {"LANG", "ar"}}, "de"},
        {{{"LC_MESSAGES", "ar_EG"}, {"LANG", "de"}}, "ar"},
        {{{"LANGUAGE", "fr:ar:de"}, {"LANG", "de"}}, "ar"},
        {{{"LANGUAGE", ""}, {"LC_ALL", "C"}, {"LANG", "de"}}, "en"},
        {{{"LANGUAGE", "en:de"}}, "en"},
        {{{"LANGUAGE", "fr"}, {"LANG", "de"}}, "en"},        // LANGUAGE decides even without a table
        {{{"LANG", "../text/de"}}, "en"},                    // never a path
        {{{"LANG", "de/../../de"}}, "en"},
        {{{"LANG", "broken"}}, "en"},                        // the table does not read
    };
    const auto directory = std::filesystem::path(test::fixturePath("text"));
    for (const Case& c : cases) {
        // Behaves like getenv: null for an unset variable, otherwise a pointer into the row's own
        // map, valid as long as the row is.
        const auto lookup = [&](const char* name) -> const char* {
            const auto it = c.environment.find(name);
            return it == c.environment.end() ? nullptr : it->second.c_str();
        };
        const TextCatalog catalog = TextCatalog::fromEnvironment(lookup, directory);
        // Arabic rows expect the English "Buy" too, so for them only the language check tells the
        // Arabic catalog from the English fallback.
        const std::string expectedBuy = c.language == "de" ? "Kaufen" : c.language == "pt_BR" ? "Comprar" : "Buy";
        EXPECT_EQ(catalog.language(), c.language);
        EXPECT_EQ(catalog.staticText(entry("common.buy")), expectedBuy);
    }
}

// Comparing the two addresses shows that repeated calls return the same object, not equal copies.
TEST(TextCatalogTests, TheSharedCatalogIsEnglishWithoutTables) {
    // No table ships beside the test program.
    EXPECT_EQ(&TextCatalog::shared(), &TextCatalog::shared());
    EXPECT_EQ(L10n::Common::buy(), "Buy");
}

} // namespace
} // namespace veltrane
