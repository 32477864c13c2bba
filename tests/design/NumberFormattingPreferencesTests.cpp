/*
 * Checks how the chosen number style is loaded, stored and announced. Constructing the preferences
 * reads the numberFormatting key, and select writes it and calls the observers when the style
 * really changes. A recording store shows which writes took place, and the last test reads the
 * selection from several threads while it is being switched.
 */
#include "VeltraneCore/design/NumberFormattingPreferences.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace veltrane {
namespace {

using Style = NumberFormattingStyle;

// Keeps every write, so a test can tell a write of the same value from no write at all.
class RecordingStore final : public SettingsStore {
public:
    std::optional<std::string> string(std::string_view key) const override { return inner.string(key); }
    void setString(std::string_view key, std::string value) override {
        // The text is recorded before value is moved on to the inner store, since a moved-from
        // string no longer has reliable content.
        writes.push_back(std::string(key) + "=" + value);
        inner.setString(key, std::move(value));
    }
    void remove(std::string_view key) override { inner.remove(key); }

    // Tests seed this store directly, which leaves no entry in writes.
    InMemorySettingsStore inner;
    std::vector<std::string> writes;
};

TEST(NumberFormattingPreferencesTests, LoadsTheStoredStyleAndWritesNothingBack) {
    struct Case {
        std::optional<std::string> stored;
        Style expected;
    };
    const Case cases[] = {
        {std::nullopt, Style::commaDot},
        {"commaDot", Style::commaDot},
        {"dotComma", Style::dotComma},
        {"ungroupedComma", Style::ungroupedComma},
        {"spaceComma", Style::spaceComma},
        {"CommaDot", Style::commaDot},
        {"SpaceComma", Style::commaDot},
        {"", Style::commaDot},
    };
    // A name that does not parse exactly falls back to commaDot, yet the stored text stays as it
    // was: SpaceComma is still in the store after loading.
    for (const auto& c : cases) {
        RecordingStore store;
        if (c.stored) store.inner.setString("numberFormatting", *c.stored);
        NumberFormattingPreferences preferences(store);
        EXPECT_EQ(preferences.selection(), c.expected) << c.stored.value_or("(missing)");
        EXPECT_TRUE(store.writes.empty());
        EXPECT_EQ(store.string("numberFormatting"), c.stored);
    }
}

TEST(NumberFormattingPreferencesTests, SelectStoresAndNotifiesOnlyOnChange) {
    RecordingStore store;
    NumberFormattingPreferences preferences(store);
    std::vector<Style> seen;
    std::vector<Style> readInside;
    const auto subscription = preferences.subscribe([&](Style style) {
        seen.push_back(style);
        // The lock is not held while observers run.
        readInside.push_back(preferences.selection());
    });

    // commaDot is already the selection in an empty store, so choosing it counts as no change.
    preferences.select(Style::commaDot);
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(store.writes.empty());

    preferences.select(Style::spaceComma);
    preferences.select(Style::spaceComma);
    preferences.select(Style::dotComma);
    EXPECT_EQ(seen, (std::vector<Style>{Style::spaceComma, Style::dotComma}));
    // An observer that asks for the selection gets the new style, so the change must be in place
    // before observers are called.
    EXPECT_EQ(readInside, seen);
    EXPECT_EQ(store.writes, (std::vector<std::string>{"numberFormatting=spaceComma", "numberFormatting=dotComma"}));
    EXPECT_EQ(preferences.selection(), Style::dotComma);

    preferences.unsubscribe(subscription);
    preferences.select(Style::ungroupedComma);
    EXPECT_EQ(seen.size(), 2u);
    // A new instance over the same store starts from the stored choice.
    EXPECT_EQ(NumberFormattingPreferences(store).selection(), Style::ungroupedComma);
}

TEST(NumberFormattingPreferencesTests, ReadersOnOtherThreadsSeeTheOldOrTheNewStyle) {
    InMemorySettingsStore store;
    NumberFormattingPreferences preferences(store);
    // Readers loop until this is set, so it has to become true before the joins or the test would
    // never end.
    std::atomic<bool> done = false;
    std::atomic<int> reads = 0;
    std::atomic<int> strange = 0;
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const Style style = preferences.selection();
                // Only these two styles are ever selected here, so any other value would be a torn
                // or invalid read.
                if (style != Style::commaDot && style != Style::spaceComma) ++strange;
                ++reads;
            }
        });
    }
    // Switching goes on until the readers have overlapped it many times.
    for (int i = 0; i < 2000 || reads.load() < 2000; ++i) {
        preferences.select(i % 2 ? Style::commaDot : Style::spaceComma);
    }
    // The loop can end after either style, since its length depends on the readers. This last
    // choice gives the final checks a known result.
    preferences.select(Style::commaDot);
    done = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(strange.load(), 0);
    EXPECT_EQ(preferences.selection(), Style::commaDot);
    EXPECT_EQ(store.string("numberFormatting"), "commaDot");
}

} // namespace
} // namespace veltrane
