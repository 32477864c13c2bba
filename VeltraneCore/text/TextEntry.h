#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace veltrane {

// How a catalog entry is read: a static text takes no argument and is computed once; a formatted text
// fills its placeholders from its arguments on every call; a plural text picks the form of its count.
enum class TextKind : std::uint8_t { staticText, formatted, plural };

// What an argument of a formatted or plural text is: a value shown as text (a text, or an integer as
// decimal digits) that meets "%@", or a 64-bit count that meets "%d" or a plural variable.
enum class ArgumentKind : std::uint8_t { value, count };

// One English plural form: a plural category of the language ("one", "other", ...) and its text, in
// which "%d" stands for the count.
struct PluralForm {
    std::string_view category;
    std::string_view text;
};

// One entry of the text catalog, as generated from its data file. Every field refers to static data.
struct TextEntry {
    std::string_view key;
    // Exactly as the catalog stores it ("%%" for a percent sign); for a plural entry the
    // "Plural format key" text, which is never shown.
    std::string_view englishDefault;
    TextKind kind = TextKind::staticText;
    std::span<const ArgumentKind> arguments;
    // Plural entries: the format around the plural variable (e.g. " · %#@count@") and the English forms.
    std::string_view pluralFormat;
    std::span<const PluralForm> englishForms;
};

} // namespace veltrane
