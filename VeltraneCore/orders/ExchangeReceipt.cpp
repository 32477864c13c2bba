#include "VeltraneCore/orders/ExchangeReceipt.h"

#include "VeltraneCore/orders/ExchangeRejection.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/OutsideText.h"

#include <string_view>

namespace veltrane {

namespace {

constexpr const char* kUnreadableReply =
    "Exchange response is unreadable; the action may have been performed. Check your orders before retrying.";

// An order id the venue may send as a JSON integer, a whole number or a decimal integer text.
std::optional<std::uint64_t> orderID(const JSONValue& value) {
    const std::optional<std::int64_t> id = value.int64();
    if (!id || *id < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*id);
}

ExchangeReceipt::Status parseStatus(const JSONValue& element) {
    if (const auto text = element.string()) {
        if (*text == "success") return ExchangeReceipt::Canceled{};
    } else if (element.kind() == JSONValue::Kind::object) {
        // One status says one thing. A status that carries two outcomes (an error beside a resting
        // order, say) cannot be trusted for either: the order may rest although an error is named.
        int outcomes = 0;
        for (const JSONValue::Member& member : element.object()) {
            if (member.first == "error" || member.first == "resting" || member.first == "filled") ++outcomes;
        }
        if (outcomes > 1) throw APIError::malformed("Exchange status carries more than one outcome");
        if (const auto error = element["error"].string()) {
            return ExchangeReceipt::Rejected{OutsideText::replyMessage(*error)};
        }
        const JSONValue& resting = element["resting"];
        if (resting.kind() == JSONValue::Kind::object) {
            if (const auto oid = orderID(resting["oid"])) return ExchangeReceipt::Resting{*oid};
        }
        const JSONValue& filled = element["filled"];
        if (filled.kind() == JSONValue::Kind::object) {
            const auto oid = orderID(filled["oid"]);
            const auto size = filled["totalSz"].string();
            const auto price = filled["avgPx"].string();
            if (oid && size && price) return ExchangeReceipt::Filled{*oid, std::string(*size), std::string(*price)};
        }
    }
    throw APIError::malformed("Unrecognized exchange action status");
}

// Digits, optionally a point and digits, nothing else; read as a number above zero.
bool isPlainPositiveDecimal(std::string_view text) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i > start;
    };
    if (!digits()) return false;
    if (i < text.size()) {
        if (text[i] != '.') return false;
        ++i;
        if (!digits() || i != text.size()) return false;
    }
    const std::optional<Decimal> value = Decimal::parse(text);
    return value && !value->isNaN() && value->sign() > 0;
}

} // namespace

ExchangeReceipt ExchangeReceipt::parse(const JSONValue& reply) {
    // Only a reply that says in words that it refused is a refusal. Anything that cannot be read may
    // stand for an action the venue performed, so its outcome is unknown.
    const std::optional<std::string_view> status =
        reply.kind() == JSONValue::Kind::object ? reply["status"].string() : std::nullopt;
    if (!status) throw APIError::malformed(kUnreadableReply);
    if (*status != "ok") {
        const auto reason = reply["response"].string();
        throw ExchangeRejection::rejected(reason ? OutsideText::replyMessage(*reason) : "Exchange rejected the action");
    }

    const JSONValue& response = reply["response"];
    ExchangeReceipt receipt;
    if (response.kind() == JSONValue::Kind::object) {
        if (const auto type = response["type"].string()) receipt.responseType = std::string(*type);
    }
    if (receipt.responseType == "default") return receipt;

    const JSONValue& data = response["data"];
    const JSONValue& elements = data["statuses"];
    if (data.kind() != JSONValue::Kind::object || elements.array().empty()) {
        throw APIError::malformed("Exchange returned no action status");
    }
    receipt.statuses.reserve(elements.array().size());
    for (const JSONValue& element : elements.array()) receipt.statuses.push_back(parseStatus(element));
    return receipt;
}

ExchangeReceipt::Status ExchangeReceipt::singleStatus(Action action) const {
    const std::string_view expectedType = action == Action::order ? "order" : "cancel";
    if (responseType != expectedType || statuses.size() != 1) {
        throw APIError::malformed("Expected one matching exchange action status");
    }
    const Status& status = statuses.front();
    const bool fits = action == Action::order ? !std::holds_alternative<Canceled>(status)
                                              : std::holds_alternative<Canceled>(status) ||
                                                    std::holds_alternative<Rejected>(status);
    if (!fits) throw APIError::malformed("Exchange status does not match the submitted action");
    if (const auto* filled = std::get_if<Filled>(&status)) {
        if (!isPlainPositiveDecimal(filled->totalSize) || !isPlainPositiveDecimal(filled->averagePrice)) {
            throw APIError::malformed("Invalid exchange fill quantity or price");
        }
    }
    return status;
}

} // namespace veltrane
