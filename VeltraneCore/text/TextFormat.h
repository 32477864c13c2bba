#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "VeltraneCore/text/TextArgument.h"
#include "VeltraneCore/text/TextEntry.h"

namespace veltrane {

// The placeholder formatter of catalog texts. It understands exactly:
//   "%%"             one percent sign
//   "%@", "%d"       the next argument, as text or as a decimal integer
//   "%1$@", "%2$d"   argument 1, 2, ... wherever it stands
//   "%#@count@"      the plural variable of a plural text (takes the next argument, its count)
// Any other "%" makes the text malformed, and one text never mixes sequential and positional
// placeholders. Argument texts are inserted as they stand and never read as formats. C printf is never
// used on catalog text.
class TextFormat {
public:
    enum class Conversion : std::uint8_t { text, integer, plural };

    struct Reference {
        std::size_t argument = 0;  // from 0
        Conversion conversion = Conversion::text;
        bool operator==(const Reference&) const = default;
    };

    // Nothing when the text is malformed.
    static std::optional<TextFormat> parse(std::string_view text);

    // The placeholders in text order.
    std::vector<Reference> references() const;

    // True when the text uses every argument exactly once, with the conversion its kind needs ("%@"
    // for a value, "%d" for a count), and refers to nothing else. The plural variable belongs only to
    // the format of a plural entry, so a text holding one never matches.
    bool matches(std::span<const ArgumentKind> arguments) const;

    // True when the text is the format of a plural entry: exactly one placeholder, the plural variable.
    bool isPluralFormat() const;

    // The finished text: literal text with "%%" as "%", each placeholder replaced by its argument and
    // the plural variable by pluralText. A placeholder without an argument yields nothing; callers
    // check matches() first.
    std::string format(std::span<const TextArgument> arguments, std::string_view pluralText = {}) const;

private:
    struct Piece {
        std::string literal;
        std::optional<Reference> reference;
    };
    std::vector<Piece> pieces_;
};

} // namespace veltrane
