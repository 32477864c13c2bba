#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "VeltraneCore/text/TextArgument.h"
#include "VeltraneCore/text/TextEntry.h"

namespace veltrane {

// Looks up catalog entries in the user's language and finishes them. The English defaults are part of
// the program; a per-language translation table, when present, replaces them entry by entry. A table
// is a JSON object from catalog key to text, and for a plural entry from key to an object of plural
// category ("zero", "one", "two", "few", "many", "other") to form, in which "%d" is the count:
//   { "common.buy": "Kaufen", "activityView.records": { "one": "%d Eintrag", "other": "%d Einträge" } }
// A translation whose placeholders do not match its entry's arguments, a plural translation without an
// "other" form, and a missing key all give the English default. Lookups never fail and never throw.
// A catalog never changes after construction, so any thread may use it at any time.
class TextCatalog {
public:
    // Reads one environment variable; null when it is not set.
    using EnvironmentLookup = std::function<const char*(const char*)>;

    // English only.
    TextCatalog();
    // A language (e.g. "de" or "pt_BR") with the contents of its table; a table that does not read as
    // a JSON object leaves an English-only catalog.
    TextCatalog(std::string language, std::string_view tableJSON);
    TextCatalog(TextCatalog&&) noexcept;
    TextCatalog& operator=(TextCatalog&&) noexcept;
    ~TextCatalog();

    // The user's language from LANGUAGE (a colon-separated list), LC_ALL, LC_MESSAGES and LANG: the
    // first variable that is set and not empty decides. Its encoding and modifier are dropped
    // ("de_DE.UTF-8@euro" is "de_DE"); "C", "POSIX" and English stay English. The table is
    // "<language>.json" in directory, trying "de_DE.json" before "de.json", and for LANGUAGE each
    // listed language in turn; it is read once, here. Without a readable table the catalog is English.
    static TextCatalog fromEnvironment(const EnvironmentLookup& environment,
                                       const std::filesystem::path& directory);

    // The process-wide catalog, made on first use from the process environment and the tables in the
    // folder "text" beside the running executable.
    static const TextCatalog& shared();

    // The language whose table is in use, or "en".
    const std::string& language() const;

    // A static text: the translation when it holds no placeholder other than "%%", else the English
    // default; "%%" becomes "%".
    std::string staticText(const TextEntry& entry) const;

    // A formatted text with its arguments (one per entry argument, in order) filled in.
    std::string formatted(const TextEntry& entry, std::span<const TextArgument> arguments) const;

    // A plural text: the form for the plural category of count in the table's language, placed into
    // the entry's plural format; the English forms under English rules when no usable translation exists.
    std::string plural(const TextEntry& entry, std::int64_t count) const;

    // The plural category of count under the rules of the catalog's language ("one", "few", ...).
    std::string pluralCategory(std::int64_t count) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace veltrane
