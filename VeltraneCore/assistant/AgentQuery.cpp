#include "VeltraneCore/assistant/AgentQuery.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/support/Unicode.h"
#include "VeltraneCore/text/l10n/AgentService.h"

namespace veltrane {
namespace {

using Words = std::span<const std::u16string_view>;

// The keyword lists, tested in the order given; all lower case.
constexpr std::array<std::u16string_view, 12> kCommand = {u"减仓",  u"减掉",        u"减少", u"reduce",
                                                          u"close", u"平仓",        u"止损", u"stop loss",
                                                          u"止盈",  u"take profit", u"反手", u"reverse"};
constexpr std::array<std::u16string_view, 3> kScenario = {u"如果", u"what if", u"假如"};
constexpr std::array<std::u16string_view, 13> kQuestion = {u"怎么", u"如何",   u"how",    u"为什么", u"why",
                                                           u"能否", u"可以吗", u"should", u"show",   u"查询",
                                                           u"查看", u"已有",   u"现有"};
constexpr std::array<std::u16string_view, 6> kReduce = {u"减仓", u"减掉", u"减少", u"reduce", u"close", u"平仓"};
constexpr std::array<std::u16string_view, 2> kStop = {u"止损", u"stop loss"};
constexpr std::array<std::u16string_view, 2> kTakeProfit = {u"止盈", u"take profit"};
constexpr std::array<std::u16string_view, 2> kReverse = {u"反手", u"reverse"};
constexpr std::array<std::u16string_view, 4> kProtection = {u"止损", u"stop loss", u"止盈", u"take profit"};
constexpr std::array<std::u16string_view, 6> kNegation = {u"不要", u"别", u"不想", u"do not", u"don't", u"never"};
constexpr std::array<std::u16string_view, 2> kHalf = {u"一半", u"half"};
constexpr std::array<std::u16string_view, 2> kQuarter = {u"四分之一", u"quarter"};
constexpr std::array<std::u16string_view, 4> kAll = {u"全部", u"all", u"close", u"平仓"};
constexpr std::array<std::u16string_view, 2> kPnL = {u"盈亏", u"pnl"};
constexpr std::array<std::u16string_view, 5> kOrders = {u"挂单", u"未成交订单", u"open orders", u"orders", u"订单"};
constexpr std::array<std::u16string_view, 7> kFills = {u"成交记录", u"历史成交",      u"成交历史", u"历史交易",
                                                       u"fills",    u"trade history", u"交易记录"};
constexpr std::array<std::u16string_view, 3> kBalances = {u"余额", u"balance", u"balances"};
constexpr std::array<std::u16string_view, 4> kLargeTrades = {u"大单", u"large trades", u"large", u"whales"};
constexpr std::array<std::u16string_view, 3> kFunding = {u"funding", u"资金费", u"费率"};
constexpr std::array<std::u16string_view, 4> kOpenInterest = {u"open interest", u"oi", u"持仓量", u"未平仓量"};
constexpr std::array<std::u16string_view, 2> kVolatility = {u"波动", u"volatility"};
constexpr std::array<std::u16string_view, 4> kRisk = {u"风险", u"risk", u"清算", u"liquidation"};
constexpr std::array<std::u16string_view, 2> kAccount = {u"账户", u"account"};
constexpr std::array<std::u16string_view, 3> kPositions = {u"仓位", u"positions", u"position"};
constexpr std::array<std::u16string_view, 2> kSpot = {u"现货", u"spot"};
constexpr std::array<std::u16string_view, 2> kPerpetual = {u"永续", u"perp"};

constexpr std::u16string_view kStopWords =
    u"usd usdc oi pnl tp sl perp spot funding what if at to my for close reduce risk stop loss take profit order "
    u"orders balance balances account position positions volatility liquidation large trade trades history fills "
    u"fill half quarter all percent price prices please set give put make me the a an i of on in by now current "
    u"currently do not don t never how why can should show reaches hits would happen recently recent rate rates "
    u"open interest is are was were does have has total amount size limit market latest will one";

// Every list whose English words are accepted by the word check.
constexpr std::array<Words, 25> kAllLists = {
    Words(kCommand),    Words(kScenario),    Words(kQuestion),   Words(kReduce),       Words(kStop),
    Words(kTakeProfit), Words(kReverse),     Words(kProtection), Words(kNegation),     Words(kHalf),
    Words(kQuarter),    Words(kAll),         Words(kPnL),        Words(kOrders),       Words(kFills),
    Words(kBalances),   Words(kLargeTrades), Words(kFunding),    Words(kOpenInterest), Words(kVolatility),
    Words(kRisk),       Words(kAccount),     Words(kPositions),  Words(kSpot),         Words(kPerpetual),
};

// The parser's own sentences.
constexpr const char* kEmpty = "请输入一个工作台问题。";
constexpr const char* kOneAction = "目前请每次准备一个仓位操作，分别检查对应订单意图。";
constexpr const char* kCloseFraction = "请标明平仓比例，例如 close ETH 25%。";
constexpr const char* kReduceFraction = "请标明减仓比例，例如：把 ETH 仓位减掉 25%。";
constexpr const char* kFractionBounds = "减仓比例必须大于 0% 且不超过 100%。";
constexpr const char* kNoTarget = "请指定目标价格，例如：如果 ETH 到 4200，或给 ETH 设置止损在 4180。";
constexpr const char* kTargetNotPositive = "目标价格必须大于零。";
constexpr const char* kSpotAndPerp = "请指定现货或永续中的一个市场。";
constexpr const char* kOneMarket = "请一次指定一个市场。";
constexpr const char* kUnknownPrefix = "未识别 ";
constexpr const char* kUnknownSuffix = "，请检查市场名称或选择明确的仓位操作。";
constexpr const char* kNoMarketOfKind = "没有找到指定类型的市场。";
constexpr const char* kAmbiguousMarket = "该名称对应多个市场，请先在市场切换器中选择具体市场。";
constexpr const char* kNeedsPerpetual = "该查询或仓位操作需要永续市场；现货没有永续仓位或资金费率。";

bool isBoundaryUnit(char16_t c) noexcept {
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
}

bool isWordUnit(char16_t c) noexcept {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

bool isASCII(std::u16string_view text) noexcept {
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c <= 0x7F; });
}

std::u16string_view view(const icu::UnicodeString& text) noexcept {
    return std::u16string_view(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The root locale's full lower-case mapping; ASCII text without the detour through ICU.
std::u16string lowered(std::string_view utf8Text) {
    if (std::all_of(utf8Text.begin(), utf8Text.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x7F; })) {
        std::u16string out(utf8Text.size(), u'\0');
        for (std::size_t i = 0; i < utf8Text.size(); ++i) {
            const char c = utf8Text[i];
            out[i] = static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        return out;
    }
    // The question is brought to NFKC before it is lowered; a symbol is too, so that both meet in one form.
    const std::string compatible = normalizedNFKC(utf8Text);
    auto text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(compatible.data(), static_cast<std::int32_t>(compatible.size())));
    text.toLower(icu::Locale::getRoot());
    return std::u16string(view(text));
}

bool contains(std::u16string_view text, std::u16string_view part) noexcept {
    return text.find(part) != std::u16string_view::npos;
}

// An entry of only ASCII characters matches as a whole word; any other entry as a plain substring.
bool has(Words list, std::u16string_view text) noexcept {
    for (auto entry : list) {
        if (isASCII(entry) ? AgentQuery::containsSymbol(entry, text) : contains(text, entry)) return true;
    }
    return false;
}

// Every whole-word occurrence of `word` replaced by one space.
std::u16string replacingWord(std::u16string_view text, std::u16string_view word) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto found = text.find(word, at);
        if (found == std::u16string_view::npos) break;
        const auto end = found + word.size();
        const bool whole =
            (found == 0 || !isBoundaryUnit(text[found - 1])) && (end >= text.size() || !isBoundaryUnit(text[end]));
        if (whole) {
            out.append(text.substr(at, found - at));
            out.push_back(u' ');
            at = end;
        } else {
            out.append(text.substr(at, found + 1 - at));
            at = found + 1;
        }
    }
    out.append(text.substr(std::min(at, text.size())));
    return out;
}

// The parser's regular expressions, compiled once; a pattern is shared by every thread, and each
// search makes its own matcher.
class Pattern {
public:
    explicit Pattern(const char16_t* text) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError{};
        pattern_.reset(icu::RegexPattern::compile(icu::UnicodeString(text), 0, parseError, status));
        if (U_FAILURE(status)) pattern_.reset();
    }
    // The first group of the first match in `text`, when there is one.
    std::optional<icu::UnicodeString> firstGroup(const icu::UnicodeString& text) const {
        std::optional<icu::UnicodeString> first;
        eachGroup(text, [&](const icu::UnicodeString& group) {
            first = group;
            return false;
        });
        return first;
    }
    bool matches(const icu::UnicodeString& text) const { return firstGroup(text).has_value(); }
    // The first group of every match in `text`, in order, until `visit` returns false.
    template <class Visit>
    void eachGroup(const icu::UnicodeString& text, Visit visit) const {
        if (!pattern_) return;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(text, status));
        while (U_SUCCESS(status) && matcher->find(status) && U_SUCCESS(status)) {
            auto group = matcher->group(1, status);
            if (U_FAILURE(status)) break;
            if (!visit(group)) return;
        }
    }

private:
    std::unique_ptr<icu::RegexPattern> pattern_;
};

// The patterns read the number text after readNumbers: every number in it is plain digits with at most
// one ".", so a comma next to one is punctuation and grouping is the style's business, not theirs.
const Pattern& explicitPercentage() {
    static const Pattern pattern(u"(?<![a-z0-9.])([+-]?[0-9]+(?:\\.[0-9]+)?)\\s*(?:%|percent\\b)");
    return pattern;
}
const Pattern& chinesePercentage() {
    static const Pattern pattern(u"百分之\\s*([+-]?[0-9]+(?:\\.[0-9]+)?)");
    return pattern;
}
const Pattern& bareNumber() {
    static const Pattern pattern(u"([0-9]+(?:\\.[0-9]+)?)");
    return pattern;
}
const Pattern& targetPrice() {
    static const Pattern pattern(
        u"(?:到|在|至|价格|(?<![a-z])at\\b|(?<![a-z])to\\b|(?<![a-z])reaches\\b|(?<![a-z])hits\\b)\\s*\\$?\\s*"
        u"([+-]?[0-9]+(?:\\.[0-9]+)?)(?![0-9eE])");
    return pattern;
}
const Pattern& wordToken() {
    static const Pattern pattern(u"(?<![A-Za-z0-9_])([A-Za-z0-9_]*[A-Za-z][A-Za-z0-9_]*)(?![A-Za-z0-9_])");
    return pattern;
}
const Pattern& capitalisedToken() {
    static const Pattern pattern(u"(?<![A-Za-z0-9_])([A-Z][A-Z0-9]{1,})(?![A-Za-z0-9_])");
    return pattern;
}

// The stop words and the English words of every keyword list.
const std::unordered_set<std::u16string>& acceptedWords() {
    static const auto words = [] {
        std::unordered_set<std::u16string> out;
        std::size_t at = 0;
        while (at < kStopWords.size()) {
            auto end = kStopWords.find(u' ', at);
            if (end == std::u16string_view::npos) end = kStopWords.size();
            if (end > at) out.emplace(kStopWords.substr(at, end - at));
            at = end + 1;
        }
        for (auto list : kAllLists) {
            for (auto entry : list) {
                std::size_t i = 0;
                while (i < entry.size()) {
                    if (!isWordUnit(entry[i])) {
                        ++i;
                        continue;
                    }
                    std::size_t j = i;
                    while (j < entry.size() && isWordUnit(entry[j])) ++j;
                    out.emplace(entry.substr(i, j - i));
                    i = j;
                }
            }
        }
        return out;
    }();
    return words;
}

[[noreturn]] void reject(std::string sentence) {
    throw OrderValidationError::invalid(std::move(sentence));
}

// A number quoted back in a sentence: at most 24 characters of it, the rest elided.
std::string quoted(std::u16string_view number) {
    constexpr std::size_t kShown = 24;
    std::u16string shown(number.substr(0, kShown));
    if (number.size() > kShown) shown += u"\u2026";
    return utf8(icu::UnicodeString(shown.data(), static_cast<std::int32_t>(shown.size())));
}

bool isASCIIWordUnit(char16_t c) noexcept {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

UChar32 codePointAt(std::u16string_view text, std::size_t at) noexcept {
    UChar32 c = 0;
    U16_GET(text.data(), 0, static_cast<std::int32_t>(at), static_cast<std::int32_t>(text.size()), c);
    return c;
}

// The number text once every number in it has been read in the trader's style.
struct NumberReading {
    // The number text with every readable number written plain: ASCII digits and at most one ".".
    std::u16string text;
    // The first number the style cannot read whole, as written; the questions that read a number
    // refuse it rather than take the part a pattern would match.
    std::optional<std::u16string> unreadable;

    icu::UnicodeString searched() const { return icu::UnicodeString(text.data(), static_cast<std::int32_t>(text.size())); }
    // Some number was written, read or not.
    bool hasNumber() const { return unreadable.has_value() || bareNumber().matches(searched()); }
};

// A number as written (digits of any script with separators between them) in plain form, when the
// style reads it whole: ASCII digits, the style's grouping only in complete groups of three after a
// first group of one to three, and the style's decimal mark at most once with digits only after it.
std::optional<std::u16string> plainNumber(std::u16string_view written, NumberFormattingStyle style) {
    const std::string_view groupingText = groupingSeparator(style);
    const char16_t grouping = groupingText.empty() ? u'\0' : static_cast<char16_t>(groupingText.front());
    const char16_t decimal = static_cast<char16_t>(decimalSeparator(style).front());
    const auto isDigits = [](std::u16string_view part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
    };
    const auto point = written.find(decimal);
    const std::u16string_view whole = written.substr(0, point);
    std::u16string out;
    if (isDigits(whole)) {
        out = std::u16string(whole);
    } else {
        if (grouping == u'\0') return std::nullopt;
        std::size_t at = 0;
        bool first = true;
        while (at <= whole.size()) {
            auto end = whole.find(grouping, at);
            if (end == std::u16string_view::npos) end = whole.size();
            const auto group = whole.substr(at, end - at);
            if (!isDigits(group) || (first ? group.size() > 3 : group.size() != 3)) return std::nullopt;
            out += group;
            first = false;
            at = end + 1;
        }
    }
    if (point != std::u16string_view::npos) {
        const auto fraction = written.substr(point + 1);
        if (!isDigits(fraction)) return std::nullopt;
        out += u'.';
        out += fraction;
    }
    return out;
}

// Finds every number of the number text and reads it with the trader's separators. A number is a run
// of digits (of any script) joined by ".", ",", "'" or blanks that stand between two digits, so that
// "3.800,50" or "4 200" is one number and never its first part. Digits that continue an ASCII word
// ("l2") belong to the word and are left alone. A number is unreadable when the style cannot read
// the whole run, when the style's decimal mark stands just before it (".5"), or when ASCII letters
// follow it directly ("4.2k", "1e5"; "25percent" is a percentage).
NumberReading readNumbers(std::u16string_view text, NumberFormattingStyle style) {
    const char16_t decimal = static_cast<char16_t>(decimalSeparator(style).front());
    const auto isDigitAt = [&](std::size_t at) { return at < text.size() && u_isdigit(codePointAt(text, at)); };
    NumberReading out;
    out.text.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isDigitAt(i)) {
            out.text.push_back(text[i++]);
            continue;
        }
        if (i > 0 && isASCIIWordUnit(text[i - 1]) && !(text[i - 1] >= u'0' && text[i - 1] <= u'9')) {
            do {
                out.text.push_back(text[i++]);
            } while (i < text.size() && (isASCIIWordUnit(text[i]) || U16_IS_TRAIL(text[i])));
            continue;
        }
        const std::size_t start = i;
        bool ascii = true;
        while (true) {
            while (isDigitAt(i)) {
                ascii = ascii && text[i] <= u'9' && text[i] >= u'0';
                i += U16_IS_LEAD(text[i]) && i + 1 < text.size() ? 2 : 1;
            }
            if (i < text.size() && (text[i] == u'.' || text[i] == u',' || text[i] == u'\'') && isDigitAt(i + 1)) {
                ++i;
                continue;
            }
            std::size_t blank = i;
            while (blank < text.size() && u_isUWhiteSpace(text[blank])) ++blank;
            if (blank > i && isDigitAt(blank)) {
                i = blank;
                continue;
            }
            break;
        }
        std::size_t tail = i;
        while (tail < text.size() && isASCIIWordUnit(text[tail])) ++tail;
        const bool lettersFollow = tail > i && text.substr(i).substr(0, 7) != u"percent";
        const bool decimalBefore = start > 0 && text[start - 1] == decimal;
        const auto written = text.substr(start, i - start);
        const auto plain = ascii && !lettersFollow && !decimalBefore ? plainNumber(written, style) : std::nullopt;
        if (plain) {
            out.text += *plain;
            continue;
        }
        if (!out.unreadable) {
            out.unreadable = std::u16string(decimalBefore ? text.substr(start - 1, tail - start + 1)
                                                          : text.substr(start, tail - start));
        }
        out.text.push_back(u' ');
    }
    return out;
}

// The parser's sentence for a number the trader's style cannot read whole, with an example in that style.
[[noreturn]] void rejectUnreadable(std::u16string_view written, NumberFormattingStyle style) {
    reject(L10n::AgentService::numberNotReadableInYourStyle(quoted(written), render(style, "4,200.50")));
}

// A number the patterns accepted: one leading "+" removed, then read strictly; one the exact decimal
// cannot hold (too many digits) is the trader's number, refused in the parser's own words.
Decimal numberOf(const icu::UnicodeString& group) {
    std::string text = utf8(group);
    if (!text.empty() && text.front() == '+') text.erase(text.begin());
    try {
        return ReviewDecimal::parse(text);
    } catch (const OrderValidationError&) {
        const std::u16string_view digits = view(group);
        reject(L10n::AgentService::numberHasTooManyDigits(quoted(digits)));
    }
}

Decimal target(const NumberReading& numbers, NumberFormattingStyle style) {
    if (numbers.unreadable) rejectUnreadable(*numbers.unreadable, style);
    const auto group = targetPrice().firstGroup(numbers.searched());
    if (!group) reject(kNoTarget);
    const auto value = numberOf(*group);
    if (!(value > Decimal(0))) reject(kTargetNotPositive);
    return value;
}

// Whether the number text writes a fraction some way the patterns do not read: numerals of any script
// or a number word ("三分之一", "百分之三十", "三成", "十四分之一", "一点", "٥٠"), "分之" or "半"
// outside the accepted "一半" and "四分之一", or "one" outside "one half" and "one quarter". Such a
// fraction is never replaced by a default.
bool writesAnotherFraction(std::u16string_view numberText) {
    std::u16string rest(numberText);
    const auto erase = [&](std::u16string_view part, auto keep) {
        for (auto at = rest.find(part); at != std::u16string::npos; at = rest.find(part, at)) {
            if (keep(at + part.size())) {
                at += part.size();
                continue;
            }
            rest.replace(at, part.size(), u" ");
        }
    };
    // "百分之" before ASCII digits is the Chinese percentage the pattern reads.
    erase(u"百分之", [&](std::size_t after) {
        while (after < rest.size() && u_isUWhiteSpace(rest[after])) ++after;
        if (after < rest.size() && (rest[after] == u'+' || rest[after] == u'-')) ++after;
        return !(after < rest.size() && rest[after] >= u'0' && rest[after] <= u'9');
    });
    const auto always = [](std::size_t) { return false; };
    erase(u"一半", always);
    erase(u"四分之一", always);
    if (contains(rest, u"分之") || contains(rest, u"半")) return true;
    for (std::int32_t at = 0; at < static_cast<std::int32_t>(rest.size());) {
        UChar32 c = 0;
        U16_NEXT(rest.data(), at, static_cast<std::int32_t>(rest.size()), c);
        if (c >= '0' && c <= '9') continue;
        if (u_getNumericValue(c) != U_NO_NUMERIC_VALUE) return true;
    }
    rest = replacingWord(rest, u"one half");
    rest = replacingWord(rest, u"one quarter");
    return AgentQuery::containsSymbol(u"one", rest);
}

Decimal fraction(const NumberReading& numbers, std::u16string_view normalised, NumberFormattingStyle style) {
    if (numbers.unreadable) rejectUnreadable(*numbers.unreadable, style);
    const bool all = has(kAll, normalised);
    if (writesAnotherFraction(numbers.text)) reject(all ? kCloseFraction : kReduceFraction);
    const auto numberText = numbers.searched();
    auto group = explicitPercentage().firstGroup(numberText);
    if (!group) group = chinesePercentage().firstGroup(numberText);
    Decimal percent;
    if (group) {
        percent = numberOf(*group);
    } else if (has(kHalf, normalised)) {
        percent = Decimal(50);
    } else if (has(kQuarter, normalised)) {
        percent = Decimal(25);
    } else if (all) {
        if (bareNumber().matches(numberText)) reject(kCloseFraction);
        percent = Decimal(100);
    } else {
        if (bareNumber().matches(numberText)) reject(kReduceFraction);
        percent = Decimal(25);
    }
    if (!(percent > Decimal(0) && percent <= Decimal(100))) reject(kFractionBounds);
    return percent / Decimal(100);
}

}  // namespace

bool AgentQuery::containsSymbol(std::u16string_view word, std::u16string_view text) noexcept {
    if (word.size() > text.size()) return false;
    // A match that begins or ends between the two halves of a surrogate pair is no match of whole
    // characters (an empty word reaches every position).
    const auto splitsPair = [&](std::size_t at) {
        return at > 0 && at < text.size() && U16_IS_LEAD(text[at - 1]) && U16_IS_TRAIL(text[at]);
    };
    for (auto at = text.find(word); at != std::u16string_view::npos; at = text.find(word, at + 1)) {
        const auto end = at + word.size();
        if (splitsPair(at) || splitsPair(end)) continue;
        if (at > 0 && isBoundaryUnit(text[at - 1])) continue;
        if (end < text.size() && isBoundaryUnit(text[end])) continue;
        return true;
    }
    return false;
}

bool AgentQuery::containsSymbolByPattern(std::u16string_view word, std::u16string_view text) {
    icu::UnicodeString pattern(u"(?<![a-z0-9_])");
    const icu::UnicodeString quoted(word.data(), static_cast<std::int32_t>(word.size()));
    for (std::int32_t i = 0; i < quoted.length();) {
        const UChar32 c = quoted.char32At(i);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            pattern.append(c);
        } else {
            char escape[16];
            std::snprintf(escape, sizeof escape, "\\x{%X}", static_cast<unsigned>(c));
            pattern.append(icu::UnicodeString(escape, -1, US_INV));
        }
        i += U16_LENGTH(c);
    }
    pattern.append(u"(?![a-z0-9_])");
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(pattern, 0, parseError, status));
    if (U_FAILURE(status)) return false;
    const icu::UnicodeString input(text.data(), static_cast<std::int32_t>(text.size()));
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
    if (U_FAILURE(status)) return false;
    const bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

AgentQuery AgentQuery::parse(std::string_view question, std::span<const Market> markets,
                             const std::optional<Market>& selected, NumberFormattingStyle numberStyle) {
    // 1. Normalise: NFKC first, so that full-width digits, letters and "％" are the ASCII ones the
    // patterns read; then the full lower-case mapping of the root locale, and Unicode white space off
    // both ends. The word check reads this NFKC text too.
    const std::string compatible = normalizedNFKC(question);
    const auto typed = icu::UnicodeString::fromUTF8(
        icu::StringPiece(compatible.data(), static_cast<std::int32_t>(compatible.size())));
    icu::UnicodeString lower(typed);
    lower.toLower(icu::Locale::getRoot());
    std::int32_t start = 0;
    std::int32_t end = lower.length();
    while (start < end && u_isUWhiteSpace(lower.char32At(start))) start = lower.moveIndex32(start, 1);
    while (end > start) {
        const auto previous = lower.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(lower.char32At(previous))) break;
        end = previous;
    }
    if (start >= end) reject(kEmpty);
    const icu::UnicodeString normalisedText(lower, start, end - start);
    const auto normalised = view(normalisedText);

    // 2. Named markets, found in the question without its "/usdc" suffixes.
    std::u16string compact(normalised);
    for (auto at = compact.find(u"/usdc"); at != std::u16string::npos; at = compact.find(u"/usdc", at)) {
        compact.erase(at, 5);
    }
    std::vector<std::u16string> symbols;
    symbols.reserve(markets.size());
    std::vector<const Market*> named;
    for (const auto& market : markets) {
        symbols.push_back(lowered(market.symbol));
        if (!symbols.back().empty() && containsSymbol(symbols.back(), compact)) named.push_back(&market);
    }

    // 3. The number text: the named symbols blanked out, so that digits of a symbol are never read.
    std::u16string numbers(normalised);
    {
        std::vector<std::u16string> done;
        for (const auto* market : named) {
            const auto symbol = symbols[static_cast<std::size_t>(market - markets.data())];
            if (std::find(done.begin(), done.end(), symbol) != done.end()) continue;
            numbers = replacingWord(numbers, symbol);
            done.push_back(symbol);
        }
    }
    // Every number in it read with the trader's separators, once.
    const NumberReading numberText = readNumbers(numbers, numberStyle);

    // 4. and 5. Flags; one position action at a time.
    const bool command = has(kCommand, normalised);
    const bool scenario = has(kScenario, normalised);
    const bool asking = has(kQuestion, normalised);
    const int actions = int(has(kReduce, normalised)) + int(has(kStop, normalised)) +
                        int(has(kTakeProfit, normalised)) + int(has(kReverse, normalised));
    if (actions >= 2 && !scenario && !asking) reject(kOneAction);

    // 6. The tool: the first rule that applies.
    auto tool = AgentTool::plain(AgentTool::Case::help);
    if (command && has(kNegation, normalised)) {
        tool = AgentTool::plain(AgentTool::Case::help);
    } else if (command && scenario) {
        tool = AgentTool::scenario(target(numberText, numberStyle));
    } else if (command && asking) {
        tool = AgentTool::plain(AgentTool::Case::help);
    } else if (has(kProtection, normalised)) {
        const auto kind = has(kTakeProfit, normalised) ? OrderKind::takeProfit : OrderKind::stop;
        tool = AgentTool::protection(kind, target(numberText, numberStyle));
    } else if (has(kReverse, normalised)) {
        tool = AgentTool::plain(AgentTool::Case::reverse);
    } else if (has(kReduce, normalised)) {
        tool = AgentTool::reduce(fraction(numberText, normalised, numberStyle));
    } else if (scenario) {
        tool = AgentTool::scenario(target(numberText, numberStyle));
    } else if (has(kPnL, normalised) && numberText.hasNumber()) {
        tool = AgentTool::scenario(target(numberText, numberStyle));
    } else {
        const std::array<std::pair<Words, AgentTool::Case>, 10> data = {{
            {Words(kOrders), AgentTool::Case::orders},
            {Words(kFills), AgentTool::Case::fills},
            {Words(kBalances), AgentTool::Case::balances},
            {Words(kLargeTrades), AgentTool::Case::largeTrades},
            {Words(kFunding), AgentTool::Case::funding},
            {Words(kOpenInterest), AgentTool::Case::openInterest},
            {Words(kVolatility), AgentTool::Case::volatility},
            {Words(kRisk), AgentTool::Case::risk},
            {Words(kAccount), AgentTool::Case::account},
            {Words(kPositions), AgentTool::Case::positions},
        }};
        for (const auto& [list, kind] : data) {
            if (has(list, normalised)) {
                tool = AgentTool::plain(kind);
                break;
            }
        }
    }

    // 9. Requested kind.
    const bool spotRequested = has(kSpot, normalised) || contains(normalised, u"/usdc");
    const bool perpRequested = has(kPerpetual, normalised) || contains(normalised, u"-perp");
    if (spotRequested && perpRequested) reject(kSpotAndPerp);

    // 10. One market at a time.
    for (const auto* market : named) {
        if (market->symbol != named.front()->symbol) reject(kOneMarket);
    }

    // 11. Word check over the question as typed.
    const auto& accepted = acceptedWords();
    const auto& tokens = tool.preparesOrder() ? wordToken() : capitalisedToken();
    tokens.eachGroup(typed, [&](const icu::UnicodeString& token) {
        std::u16string word(view(token));
        for (auto& c : word) {
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        }
        if (accepted.count(word) || std::find(symbols.begin(), symbols.end(), word) != symbols.end()) return true;
        reject(kUnknownPrefix + utf8(token) + kUnknownSuffix);
    });

    // 12. and 13. The market.
    const Market* chosen = nullptr;
    const bool explicitMarket = !named.empty();
    const auto toolKind = tool.kind();
    if (explicitMarket) {
        Market::Kind preferred = Market::Kind::perp;
        if (spotRequested || perpRequested || toolKind == AgentTool::Case::scenario ||
            toolKind == AgentTool::Case::reduce || toolKind == AgentTool::Case::protection) {
            preferred = spotRequested ? Market::Kind::spot : Market::Kind::perp;
        } else if (tool.needsPerpetual()) {
            preferred = Market::Kind::perp;
        } else if (selected) {
            const auto same =
                std::find_if(named.begin(), named.end(), [&](const Market* m) { return m->coin == selected->coin; });
            if (same != named.end()) preferred = (*same)->kind;
        }
        std::vector<const Market*> kept;
        std::copy_if(named.begin(), named.end(), std::back_inserter(kept),
                     [&](const Market* m) { return m->kind == preferred; });
        if (kept.empty()) reject(kNoMarketOfKind);
        const auto same = selected ? std::find_if(kept.begin(), kept.end(),
                                                  [&](const Market* m) { return m->coin == selected->coin; })
                                   : kept.end();
        if (same != kept.end()) {
            chosen = *same;
        } else if (kept.size() == 1) {
            chosen = kept.front();
        } else {
            reject(kAmbiguousMarket);
        }
    }
    std::optional<Market> market;
    if (chosen) {
        market = *chosen;
    } else if (selected) {
        if (!tool.needsPerpetual() || selected->kind == Market::Kind::perp ||
            (selected->kind == Market::Kind::spot && spotRequested)) {
            market = selected;
        } else {
            const auto perp = std::find_if(markets.begin(), markets.end(), [&](const Market& m) {
                return m.kind == Market::Kind::perp && m.symbol == selected->symbol;
            });
            if (perp != markets.end()) market = *perp;
        }
    }

    // 14. Kind check.
    if (tool.needsPerpetual() && market && market->kind == Market::Kind::spot) reject(kNeedsPerpetual);
    return AgentQuery{tool, std::move(market), explicitMarket};
}

}  // namespace veltrane
