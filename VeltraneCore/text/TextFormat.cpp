/*
 * Splits a catalog text into pieces once, then checks and fills it from those pieces. In parse(),
 * literal characters gather until a placeholder closes the piece, and text after the last
 * placeholder becomes a piece without a reference. matches() and isPluralFormat() judge the
 * references against what an entry declares. format() only joins pieces and arguments, so "%" has
 * no meaning any more once parsing is done.
 */
#include "VeltraneCore/text/TextFormat.h"

namespace veltrane {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

bool isNameChar(char c) { return isNameStart(c) || isDigit(c); }

// Positional indexes beyond this are refused rather than risking overflow; no entry comes near it.
constexpr std::size_t kMaxPosition = 99;

} // namespace

std::optional<TextFormat> TextFormat::parse(std::string_view text) {
    TextFormat format;
    std::string literal;
    bool sequential = false;
    bool positional = false;
    std::size_t nextArgument = 0;
    // Closes the current piece: the literal gathered so far plus the placeholder that follows it.
    // "Buy %@ at %d" gives {"Buy ", argument 0} and {" at ", argument 1}. A moved-from string has
    // an unspecified value, so clear() is needed before the next literal is gathered.
    const auto add = [&](Reference reference) {
        format.pieces_.push_back(Piece{std::move(literal), reference});
        literal.clear();
    };

    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '%') {
            literal.push_back(c);
            ++i;
            continue;
        }
        // A "%" as the last character has nothing to introduce, and this test also keeps the read
        // of text[i + 1] in range.
        if (i + 1 >= text.size()) {
            return std::nullopt;
        }
        const char next = text[i + 1];
        if (next == '%') {
            literal.push_back('%');
            i += 2;
        } else if (next == '@' || next == 'd') {
            sequential = true;
            add({nextArgument++, next == '@' ? Conversion::text : Conversion::integer});
            i += 2;
        } else if (text.substr(i + 1, 3) == "lld") {
            // The integer format of the catalog's own number texts.
            sequential = true;
            // Stored exactly like "%d", so matches() and format() can't tell them apart. The step
            // is 4 for the four characters of "%lld".
            add({nextArgument++, Conversion::integer});
            i += 4;
        } else if (next == '#') {
            // "%#@name@": the plural variable.
            std::size_t j = i + 2;
            // The name needs at least one character and can't start with a digit, so "%#@@" and
            // "%#@1x@" are both malformed.
            if (j >= text.size() || text[j] != '@' || j + 1 >= text.size() || !isNameStart(text[j + 1])) {
                return std::nullopt;
            }
            j += 1;
            while (j < text.size() && isNameChar(text[j])) {
                ++j;
            }
            // The scan stops at the first character that can't be in a name, which has to be the
            // closing "@". The name itself is not kept.
            if (j >= text.size() || text[j] != '@') {
                return std::nullopt;
            }
            sequential = true;
            add({nextArgument++, Conversion::plural});
            i = j + 1;
        } else if (isDigit(next) && next != '0') {
            std::size_t j = i + 1;
            std::size_t position = 0;
            while (j < text.size() && isDigit(text[j])) {
                position = position * 10 + static_cast<std::size_t>(text[j] - '0');
                // Tested after each digit, so the value is at most 99 before the next
                // multiplication and can't overflow however many digits follow. "%100$@" is
                // refused at its third digit, when 10 * 10 + 0 gives 100.
                if (position > kMaxPosition) {
                    return std::nullopt;
                }
                ++j;
            }
            if (j + 1 >= text.size() || text[j] != '$' || (text[j + 1] != '@' && text[j + 1] != 'd')) {
                return std::nullopt;
            }
            positional = true;
            // Text positions start at 1 and argument indexes at 0. The branch refuses a leading
            // zero, so position is at least 1 and the subtraction can't wrap around.
            add({position - 1, text[j + 1] == '@' ? Conversion::text : Conversion::integer});
            i = j + 2;
        } else {
            return std::nullopt;
        }
    }
    // "%%" sets neither flag, so it may stand beside both styles.
    if (sequential && positional) {
        return std::nullopt;
    }
    if (!literal.empty()) {
        format.pieces_.push_back(Piece{std::move(literal), std::nullopt});
    }
    return format;
}

std::vector<TextFormat::Reference> TextFormat::references() const {
    std::vector<Reference> result;
    for (const Piece& piece : pieces_) {
        if (piece.reference) {
            result.push_back(*piece.reference);
        }
    }
    return result;
}

// Marks each argument as it is met, so a second use fails at once: "%1$@ %1$@" does not match a
// single value. The expected conversion is only ever text or integer, which is why a plural
// variable fails here.
bool TextFormat::matches(std::span<const ArgumentKind> arguments) const {
    std::vector<bool> used(arguments.size(), false);
    for (const Piece& piece : pieces_) {
        if (!piece.reference) {
            continue;
        }
        const Reference& reference = *piece.reference;
        if (reference.argument >= arguments.size() || used[reference.argument]) {
            return false;
        }
        used[reference.argument] = true;
        const bool fits = reference.conversion == (arguments[reference.argument] == ArgumentKind::value
                                                       ? Conversion::text
                                                       : Conversion::integer);
        if (!fits) {
            return false;
        }
    }
    for (bool u : used) {
        if (!u) {
            return false;
        }
    }
    return true;
}

// A lone plural variable gets index 0 because it takes the first sequential argument. " ·
// %#@count@" qualifies, while "%#@count@ %d" has two references and does not.
bool TextFormat::isPluralFormat() const {
    const auto all = references();
    return all.size() == 1 && all.front() == Reference{0, Conversion::plural};
}

// Within a piece the literal comes before its placeholder. pluralText is appended unchanged, so a
// "%d" inside it would show up in the result; its count has to be filled in beforehand.
std::string TextFormat::format(std::span<const TextArgument> arguments, std::string_view pluralText) const {
    std::string out;
    for (const Piece& piece : pieces_) {
        out.append(piece.literal);
        if (!piece.reference) {
            continue;
        }
        if (piece.reference->conversion == Conversion::plural) {
            out.append(pluralText);
        } else if (piece.reference->argument < arguments.size()) {
            arguments[piece.reference->argument].appendTo(out);
        }
    }
    return out;
}

} // namespace veltrane
