/*
 * Loads at most one translation table for the language chosen from the environment, then answers
 * text lookups from it, with the English built into each entry as the fallback. Parsing drops
 * entries of the wrong shape, while placeholders are checked only when an entry is looked up, so
 * one faulty translation costs only its own text. Plural lookups ask ICU's rules for the count's
 * category, pick that form and place it into the entry's plural format. All state sits in Impl,
 * which is filled during construction and only read by lookups.
 */
#include "VeltraneCore/text/TextCatalog.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <variant>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include "VeltraneCore/text/TextFormat.h"

namespace veltrane {
namespace {

// Larger tables are refused unread: the whole catalog in any language is far below this.
constexpr std::uintmax_t kMaxTableBytes = 8u * 1024u * 1024u;

// Spelled like ICU's plural keywords, so a selector's result can be compared directly with the
// keys of a table's forms.
constexpr std::array<std::string_view, 6> kCategories{"zero", "one", "two", "few", "many", "other"};

using PluralForms = std::map<std::string, std::string, std::less<>>;
using Translation = std::variant<std::string, PluralForms>;
using Table = std::unordered_map<std::string, Translation>;

bool isCategory(std::string_view name) {
    for (std::string_view c : kCategories) {
        if (c == name) {
            return true;
        }
    }
    return false;
}

// Nothing when the text is not a JSON object. Entries of the wrong shape are left out one by one.
std::optional<Table> parseTable(std::string_view json) {
    Table table;
    // With an error code passed in, malformed JSON is reported here instead of being thrown.
    boost::system::error_code error;
    const boost::json::value root = boost::json::parse(json, error);
    if (error || !root.is_object()) {
        return std::nullopt;
    }
    for (const auto& item : root.as_object()) {
        const std::string key(item.key());
        if (item.value().is_string()) {
            table.emplace(key, std::string(item.value().as_string()));
        } else if (item.value().is_object()) {
            PluralForms forms;
            bool usable = true;
            for (const auto& form : item.value().as_object()) {
                // One bad form discards the whole entry, not just that form: { "one": "%d
                // Eintrag", "more": "%d Einträge" } is dropped because "more" is no category, and
                // the key then counts as missing.
                if (!form.value().is_string() || !isCategory(form.key())) {
                    usable = false;
                    break;
                }
                forms.emplace(std::string(form.key()), std::string(form.value().as_string()));
            }
            // An empty object gets this far and is stored without forms; finishPlural later
            // refuses it because "other" is missing.
            if (usable) {
                table.emplace(key, std::move(forms));
            }
        }
    }
    return table;
}

std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
    std::error_code error;
    // Directories, pipes and devices are turned away before opening; a missing file also ends
    // here.
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > kMaxTableBytes) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::string contents(static_cast<std::size_t>(size), '\0');
    // A file that shrank after its size was taken makes this read fail, so a truncated table is
    // never returned.
    if (!in.read(contents.data(), static_cast<std::streamsize>(contents.size()))) {
        return std::nullopt;
    }
    return contents;
}

// "de_DE.UTF-8@euro" -> "de_DE". Nothing for a value that is not a plain language tag, so an outside
// value can never name a path outside the table folder.
std::optional<std::string> normalizedLanguage(std::string_view value) {
    const auto end = value.find_first_of(".@");
    if (end != std::string_view::npos) {
        value = value.substr(0, end);
    }
    if (value.empty() || value.size() > 32) {
        return std::nullopt;
    }
    std::string tag;
    for (char c : value) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (letterOrDigit) {
            tag.push_back(c);
        } else if (c == '_' || c == '-') {
            // Both separators become an underscore, so "pt-BR" and "pt_BR" lead to the same table
            // file name.
            tag.push_back('_');
        } else {
            return std::nullopt;
        }
    }
    return tag;
}

// Expects a tag from normalizedLanguage, so "C.UTF-8" arrives as "C". The comparison is
// case-sensitive.
bool isEnglish(std::string_view tag) {
    return tag == "C" || tag == "POSIX" || tag == "en" || tag.starts_with("en_");
}

// Plural rules of one language, with the number formatter whose output they judge (exact for every
// 64-bit count, unlike a conversion to double).
class PluralSelector {
public:
    explicit PluralSelector(const std::string& language) : locale_(language.c_str()) {
        UErrorCode status = U_ZERO_ERROR;
        // forLocale hands over ownership of the rules. If it fails, rules_ stays null and category
        // answers "other" for every count.
        rules_.reset(icu::PluralRules::forLocale(locale_, status));
        if (U_FAILURE(status)) {
            rules_.reset();
        }
        formatter_ = icu::number::NumberFormatter::withLocale(locale_);
    }

    // Gives the category keyword for the count, for example "few" for 22 under Polish rules but
    // "other" under English ones. Every ICU failure also gives "other", the one form finishPlural
    // insists on, so a failure here still leads to a text.
    std::string category(std::int64_t count) const {
        if (!rules_) {
            return "other";
        }
        UErrorCode status = U_ZERO_ERROR;
        const icu::number::FormattedNumber number = formatter_.formatInt(count, status);
        if (U_FAILURE(status)) {
            return "other";
        }
        const icu::UnicodeString keyword = rules_->select(number, status);
        if (U_FAILURE(status)) {
            return "other";
        }
        std::string result;
        keyword.toUTF8String(result);
        return result;
    }

private:
    icu::Locale locale_;
    std::unique_ptr<icu::PluralRules> rules_;
    icu::number::LocalizedNumberFormatter formatter_;
};

// A form shows the count through at most one "%d", or not at all (some languages' "one").
bool isUsableForm(const std::optional<TextFormat>& form) {
    if (!form) {
        return false;
    }
    const auto references = form->references();
    // The count is the only argument supplied, at index 0, so a reference to another index or with
    // another conversion could not be filled.
    return references.empty() ||
           (references.size() == 1 &&
            references.front() == TextFormat::Reference{0, TextFormat::Conversion::integer});
}

// The finished plural text: the form of the category (or "other") placed into the plural format.
// Nothing when a form is unusable or "other" is missing, so that a faulty table is ignored whatever
// the count.
std::optional<std::string> finishPlural(std::string_view pluralFormat, const PluralForms& forms,
                                        const std::string& category, std::int64_t count) {
    std::optional<TextFormat> chosen;
    std::optional<TextFormat> other;
    // Every form is checked, not just the one needed. With count 1 and the forms "%d Eintrag" and
    // "%d Einträge", category "one" picks the first, which becomes "1 Eintrag" before it goes into
    // the plural format.
    for (const auto& [name, text] : forms) {
        auto form = TextFormat::parse(text);
        if (!isUsableForm(form)) {
            return std::nullopt;
        }
        // This copy must come before the move below: when the category is itself "other", both
        // conditions hold and the reverse order would copy a moved-from format.
        if (name == category) {
            chosen = form;
        }
        if (name == "other") {
            other = std::move(form);
        }
    }
    const auto format = TextFormat::parse(pluralFormat);
    if (!other || !format || !format->isPluralFormat()) {
        return std::nullopt;
    }
    const std::array<TextArgument, 1> arguments{TextArgument(count)};
    return format->format(arguments, (chosen ? *chosen : *other).format(arguments));
}

std::filesystem::path executableDirectory() {
    std::error_code error;
    // The link names the running binary whatever the working directory or the way the program was
    // started.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : executable.parent_path();
}

} // namespace

// translated is set only together with a table that was read. Without it the table is empty and
// English rules apply.
struct TextCatalog::Impl {
    std::string language = "en";
    Table table;
    PluralSelector english{"en"};
    std::optional<PluralSelector> translated;

    // The returned pointer refers into the table, so it is valid only while the table stays
    // unchanged.
    const Translation* find(std::string_view key) const {
        const auto it = table.find(std::string(key));
        return it == table.end() ? nullptr : &it->second;
    }
};

TextCatalog::TextCatalog() : impl_(std::make_unique<Impl>()) {}

TextCatalog::TextCatalog(std::string language, std::string_view tableJSON) : impl_(std::make_unique<Impl>()) {
    // When parsing fails, the language passed in is dropped too and the catalog keeps "en". An
    // empty JSON object counts as read, so its language is kept although each text falls back to
    // English.
    if (auto table = parseTable(tableJSON)) {
        impl_->language = std::move(language);
        impl_->table = std::move(*table);
        impl_->translated.emplace(impl_->language);
    }
}

// Defaulted here, where Impl is a complete type. A moved-from catalog has a null impl_, so it may
// only be assigned to or destroyed.
TextCatalog::TextCatalog(TextCatalog&&) noexcept = default;
TextCatalog& TextCatalog::operator=(TextCatalog&&) noexcept = default;
TextCatalog::~TextCatalog() = default;

TextCatalog TextCatalog::fromEnvironment(const EnvironmentLookup& environment,
                                         const std::filesystem::path& directory) {
    std::vector<std::string> candidates;
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = environment(variable);
        if (value == nullptr || *value == '\0') {
            continue;
        }
        std::string_view list(value);
        while (true) {
            const auto colon = list.find(':');
            candidates.emplace_back(list.substr(0, colon));
            // Only LANGUAGE is read as a list: "de:fr" there gives two candidates, while in LANG
            // it gives just "de".
            if (colon == std::string_view::npos || std::string_view(variable) != "LANGUAGE") {
                break;
            }
            list.remove_prefix(colon + 1);
        }
        // The first variable with a value ends the search even if none of its languages proves
        // usable; later variables are not consulted.
        break;
    }
    for (const std::string& candidate : candidates) {
        const auto tag = normalizedLanguage(candidate);
        // Skips unusable items, such as the empty one in "de::fr", and goes on with the next.
        if (!tag) {
            continue;
        }
        std::vector<std::string> names{*tag};
        if (const auto underscore = tag->find('_'); underscore != std::string::npos) {
            names.push_back(tag->substr(0, underscore));
        }
        if (!directory.empty()) {
            for (const std::string& name : names) {
                // A table that does not read counts as absent.
                if (const auto contents = readSmallFile(directory / (name + ".json"))) {
                    // The catalog takes the name of the file that was found, so "de_DE" served by
                    // "de.json" reports its language as "de".
                    TextCatalog catalog(name, *contents);
                    // Tells a table that parsed from one that did not; after a failure the next
                    // name is tried.
                    if (catalog.impl_->translated) {
                        return catalog;
                    }
                }
            }
        }
        // Checked after the table search, so a table for an English variant such as "en_GB" is
        // still used. Otherwise English ends the list: "fr:en:de" without a French table gives
        // English, not German.
        if (isEnglish(*tag)) {
            break;
        }
    }
    return TextCatalog();
}

const TextCatalog& TextCatalog::shared() {
    // Initialised once, even when several threads make the first call together. Later changes to
    // the environment or the table files have no effect.
    static const TextCatalog catalog = fromEnvironment([](const char* name) { return std::getenv(name); },
                                                       executableDirectory() / "text");
    return catalog;
}

const std::string& TextCatalog::language() const { return impl_->language; }

std::string TextCatalog::staticText(const TextEntry& entry) const {
    if (const Translation* translation = impl_->find(entry.key)) {
        // A plural translation stored under this key does not match here, so the English default
        // is used.
        if (const auto* text = std::get_if<std::string>(translation)) {
            const auto format = TextFormat::parse(*text);
            if (format && format->matches({})) {
                return format->format({});
            }
        }
    }
    const auto format = TextFormat::parse(entry.englishDefault);
    return format ? format->format({}) : std::string(entry.englishDefault);
}

std::string TextCatalog::formatted(const TextEntry& entry, std::span<const TextArgument> arguments) const {
    if (const Translation* translation = impl_->find(entry.key)) {
        if (const auto* text = std::get_if<std::string>(translation)) {
            const auto format = TextFormat::parse(*text);
            // Checked against the arguments the entry declares, not the ones passed in; callers
            // must pass arguments that fit that declaration.
            if (format && format->matches(entry.arguments)) {
                return format->format(arguments);
            }
        }
    }
    const auto format = TextFormat::parse(entry.englishDefault);
    return format ? format->format(arguments) : std::string(entry.englishDefault);
}

std::string TextCatalog::plural(const TextEntry& entry, std::int64_t count) const {
    if (const Translation* translation = impl_->find(entry.key); translation && impl_->translated) {
        if (const auto* forms = std::get_if<PluralForms>(translation)) {
            // The category must come from the table's own language, because its forms are written
            // for those rules.
            if (auto text = finishPlural(entry.pluralFormat, *forms, impl_->translated->category(count), count)) {
                return std::move(*text);
            }
        }
    }
    PluralForms english;
    // The English forms pass through the same checks as a translation. If a category occurs twice,
    // emplace keeps the first.
    for (const PluralForm& form : entry.englishForms) {
        english.emplace(std::string(form.category), std::string(form.text));
    }
    if (auto text = finishPlural(entry.pluralFormat, english, impl_->english.category(count), count)) {
        return std::move(*text);
    }
    // Unreachable for generated entries, whose English forms are checked at build time.
    return std::to_string(count);
}

std::string TextCatalog::pluralCategory(std::int64_t count) const {
    return impl_->translated ? impl_->translated->category(count) : impl_->english.category(count);
}

} // namespace veltrane
