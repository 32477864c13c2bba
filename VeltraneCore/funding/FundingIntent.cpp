#include "funding/FundingIntent.h"

#include "signing/WalletError.h"
#include "support/Decimal.h"

namespace veltrane {

std::string_view rawValue(FundingSource source) noexcept { return source == FundingSource::perp ? "perp" : "spot"; }

std::optional<FundingSource> parseFundingSource(std::string_view text) noexcept {
    if (text == "perp") return FundingSource::perp;
    if (text == "spot") return FundingSource::spot;
    return std::nullopt;
}

JSONValue toJSON(FundingSource source) { return JSONValue(rawValue(source)); }

FundingSource fromJSON(const JSONValue& value, std::type_identity<FundingSource>) {
    const auto text = value.string();
    if (!text) throw JSONError::typeMismatch("a string", value);
    const auto source = parseFundingSource(*text);
    if (!source) throw JSONError::dataCorrupted("Unknown funding source");
    return *source;
}

std::string FundingIntent::normalize(std::string_view amount, int decimals) {
    const auto refuse = [] {
        return WalletError::invalid("Enter an exact positive amount within the token's decimal precision.");
    };
    if (decimals < 0 || decimals > 18 || amount.size() > 39) throw refuse();
    std::size_t integerDigits = 0;
    while (integerDigits < amount.size() && amount[integerDigits] >= '0' && amount[integerDigits] <= '9') ++integerDigits;
    if (integerDigits < 1 || integerDigits > 20) throw refuse();
    std::size_t fractionDigits = 0;
    if (integerDigits < amount.size()) {
        if (amount[integerDigits] != '.') throw refuse();
        for (std::size_t i = integerDigits + 1; i < amount.size(); ++i) {
            if (amount[i] < '0' || amount[i] > '9') throw refuse();
            ++fractionDigits;
        }
        if (fractionDigits == 0) throw refuse();
    }
    if (fractionDigits > static_cast<std::size_t>(decimals)) throw refuse();
    // At most 20 + 18 digits: the value is held exactly.
    const auto value = Decimal::parse(amount);
    if (!value || value->isNaN()) throw refuse();
    if (value->isZero()) throw WalletError::invalid("Amount must be greater than zero.");
    return value->canonicalText();
}

} // namespace veltrane
