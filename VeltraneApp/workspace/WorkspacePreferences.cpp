/*
 * Reads and writes typed workspace values as text in the settings store. Every typed getter goes
 * through text() and then a decoder, and every typed setter encodes and goes through setText(), so
 * key() alone decides where a value lives. The free functions at the end rebuild the launch state
 * on top of these accessors and replace what is missing with defaults. migrateLegacyKeys() has to
 * run before them, since they look only under the network keys and would otherwise miss values
 * still held under bare names.
 */
#include "VeltraneApp/workspace/WorkspacePreferences.h"

#include <string>
#include <utility>

#include "VeltraneCore/marketdata/MarketCollection.h"
#include "VeltraneCore/support/JSONValue.h"

namespace veltrane {

namespace {

// The emptiness test comes first because front() on an empty view is undefined.
bool beginsWithAt(std::string_view text) { return !text.empty() && text.front() == '@'; }

// The keys that older builds kept without the network, in the order they are carried over.
enum class LegacyValue { list, other, coin };
struct LegacyKey {
    std::string_view name;
    LegacyValue value;
};
// The kind decides the treatment during the carry-over: a list is filtered entry by entry, a coin
// is taken or skipped whole, and anything else is copied as raw text without being checked.
constexpr LegacyKey kLegacyKeys[] = {{"favorites", LegacyValue::list},
                                     {"recent", LegacyValue::list},
                                     {"showActivity", LegacyValue::other},
                                     {"selectedCoin", LegacyValue::coin},
                                     {"timeframe", LegacyValue::other}};

} // namespace

std::string WorkspacePreferences::key(std::string_view name) const {
    std::string key = "workspace.";
    key += rawValue(network_);
    key += '.';
    key += name;
    return key;
}

std::optional<std::string> WorkspacePreferences::text(std::string_view name) const { return store_.string(key(name)); }

// Only the exact lower-case words decode, so a stored "1" or "True" gives nullopt just as a
// missing key does, and the caller's default applies.
std::optional<bool> WorkspacePreferences::flag(std::string_view name) const {
    const auto stored = text(name);
    return stored ? decodeFlag(*stored) : std::nullopt;
}

std::optional<std::int64_t> WorkspacePreferences::integer(std::string_view name) const {
    const auto stored = text(name);
    return stored ? decodeInteger(*stored) : std::nullopt;
}

std::optional<std::vector<std::string>> WorkspacePreferences::texts(std::string_view name) const {
    const auto stored = text(name);
    return stored ? decodeTexts(*stored) : std::nullopt;
}

void WorkspacePreferences::setText(std::string_view name, std::string value) const {
    store_.setString(key(name), std::move(value));
}

void WorkspacePreferences::setFlag(std::string_view name, bool value) const { setText(name, encodeFlag(value)); }

void WorkspacePreferences::setInteger(std::string_view name, std::int64_t value) const {
    setText(name, std::to_string(value));
}

void WorkspacePreferences::setTexts(std::string_view name, std::span<const std::string> value) const {
    setText(name, encodeTexts(value));
}

void WorkspacePreferences::remove(std::string_view name) const { store_.remove(key(name)); }

std::string WorkspacePreferences::encodeFlag(bool value) { return value ? "true" : "false"; }

std::optional<bool> WorkspacePreferences::decodeFlag(std::string_view text) {
    if (text == "true") return true;
    if (text == "false") return false;
    return std::nullopt;
}

std::optional<std::int64_t> WorkspacePreferences::decodeInteger(std::string_view text) { return parseInt64(text); }

std::string WorkspacePreferences::encodeTexts(std::span<const std::string> value) {
    JSONValue::Array elements;
    elements.reserve(value.size());
    for (const std::string& text : value) elements.emplace_back(text);
    try {
        return JSONValue(std::move(elements)).write();
    } catch (const JSONError&) {
        // A coin that is not UTF-8 cannot come from the venue's catalog; such a list is stored empty
        // rather than as text no reader would take back.
        return "[]";
    }
}

// One element that is not a text rejects the whole list: ["BTC", 5] gives nullopt, not a list
// holding BTC. An empty array is different from no list, as [] decodes to a present, empty vector.
std::optional<std::vector<std::string>> WorkspacePreferences::decodeTexts(std::string_view text) {
    try {
        const JSONValue value = JSONValue::parse(text);
        if (value.kind() != JSONValue::Kind::array) return std::nullopt;
        std::vector<std::string> texts;
        for (const JSONValue& element : value.array()) {
            const auto string = element.string();
            if (!string) return std::nullopt;
            texts.emplace_back(*string);
        }
        return texts;
    } catch (const JSONError&) {
        return std::nullopt;
    }
}

void WorkspacePreferences::migrateLegacyKeys() const {
    if (network_ != NetworkEnvironment::mainnet) return;
    for (const LegacyKey& legacy : kLegacyKeys) {
        // A value already under the network key wins, even one that would not decode, because only
        // its presence as text is tested. This makes repeated runs harmless: the bare keys remain,
        // but they can't overwrite what was saved since.
        if (text(legacy.name)) continue;
        auto stored = store_.string(legacy.name);
        if (!stored) continue;
        if (legacy.value == LegacyValue::coin && beginsWithAt(*stored)) continue;
        if (legacy.value == LegacyValue::list) {
            // A stored ["BTC","@7"] is written as ["BTC"]. The continue then skips the plain copy
            // below, which would put the unfiltered text back. A list that does not decode falls
            // through and is copied unchanged.
            if (auto list = decodeTexts(*stored)) {
                std::erase_if(*list, [](const std::string& entry) { return beginsWithAt(entry); });
                setTexts(legacy.name, *list);
                continue;
            }
        }
        setText(legacy.name, std::move(*stored));
    }
}

RestoredMarketLists restoreMarketLists(const WorkspacePreferences& preferences) {
    RestoredMarketLists lists;
    // A stored empty list counts as stored, so a user who removed every favourite does not get the
    // defaults back; those apply only when the key is absent or unreadable.
    if (auto stored = preferences.texts("favorites")) {
        lists.favorites.insert(stored->begin(), stored->end());
    } else {
        for (std::string_view coin : kDefaultFavorites) lists.favorites.emplace(coin);
    }

    // The merged favourites are written before the old key is removed. If the run ends between the
    // two, the next launch merges again, and the set absorbs the duplicates. With no stored
    // favourites, the defaults are merged in and saved too.
    if (auto watchlist = preferences.texts("watchlist")) {
        for (std::string& coin : MarketCollection::normalized(*watchlist)) lists.favorites.insert(std::move(coin));
        const std::vector<std::string> merged(lists.favorites.begin(), lists.favorites.end());
        preferences.setTexts("favorites", merged);
        preferences.remove("watchlist");
    }

    // This follows the merge so that coins taken from the watchlist keep their place in the order.
    // Favourites missing from the stored order are not added to it here.
    for (std::string& coin : MarketCollection::normalized(preferences.texts("favoriteOrder").value_or(std::vector<std::string>{}))) {
        if (lists.favorites.contains(coin)) lists.favoriteOrder.push_back(std::move(coin));
    }

    const auto storedScope = preferences.text("sidebarScope");
    const auto scope = storedScope ? parseSidebarScope(*storedScope) : std::nullopt;
    lists.sidebarScope = scope && isVisible(*scope) ? *scope : SidebarScope::favorites;
    // The raw text is compared as well, so "Watchlist" is rewritten even when it parses to no
    // scope. Any other unparsable text also yields favourites for this launch, but stays in the
    // store untouched.
    if ((scope && !isVisible(*scope)) || storedScope == "Watchlist") {
        preferences.setText("sidebarScope", std::string(rawValue(SidebarScope::favorites)));
    }

    lists.recent = preferences.texts("recent").value_or(std::vector<std::string>{});
    return lists;
}

// A stored "-3" and text that is no number both give 0, so callers never see a negative revision.
std::int64_t restoreLayoutRevision(const WorkspacePreferences& preferences) {
    const std::int64_t stored = preferences.integer("layoutRevision").value_or(0);
    return stored < 0 ? 0 : stored;
}

} // namespace veltrane
