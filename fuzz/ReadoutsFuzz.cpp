// The position and open-order readouts over venue replies. The input is one reply: a clearinghouse
// state (its "assetPositions") or a list of raw open-order entries, or both under "assetPositions" and
// "orders"; the reply itself and every entry are also read as fills of the account stream. The readouts
// never throw, whatever the venue sent: any exception is a fault. Raw entries are read in turn, each with
// the details of the entry before it as the previous details. The one-line order texts are well-formed
// UTF-8 of bounded length, and the result and notification of an open order exist together.

#include "VeltraneCore/design/NumberFormattingStyle.h"
#include "VeltraneCore/design/OpenOrderDisplayDetails.h"
#include "VeltraneCore/design/OpenOrderReadout.h"
#include "VeltraneCore/design/OrderNotificationReadout.h"
#include "VeltraneCore/design/OrderResultReadout.h"
#include "VeltraneCore/design/PositionFunding.h"
#include "VeltraneCore/design/PositionProtectionReadout.h"
#include "VeltraneCore/design/PositionReadout.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/Unicode.h"
#include "VeltraneCore/venue/OpenOrder.h"
#include "VeltraneCore/venue/Position.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

using namespace veltrane;

template <class Step>
void neverThrows(Step&& step) {
    try {
        step();
    } catch (...) {
        fuzz::fail("a readout threw");
    }
}

std::vector<JSONValue> firstElements(const JSONValue& value) {
    const auto elements = value.array();
    return {elements.begin(), elements.begin() + std::min<std::ptrdiff_t>(elements.size(), 16)};
}

// A line made of a few bounded venue texts.
void checkLine(const std::string& text) {
    fuzz::check(isValidUTF8(text), "an order text that is not well-formed UTF-8");
    fuzz::check(text.size() < 4'096, "an order text of unbounded length");
}

void orderTexts(const OpenOrder& order) {
    const Market market("ETH", "ETH", 1, 4, 25, Market::Kind::perp, false, std::nullopt, std::nullopt, std::nullopt,
                        false, order.coin, std::nullopt);
    for (const Market* m : {static_cast<const Market*>(nullptr), &market}) {
        neverThrows([&] {
            const std::optional<std::string> result = OrderResultReadout::open(order, m);
            const std::optional<std::string> sentence = OrderNotificationReadout::open(order, m);
            fuzz::check(result.has_value() == sentence.has_value(), "an open order stated in one family only");
            if (result) checkLine(*result);
            if (sentence) checkLine(*sentence);
        });
    }
}

void fillText(const JSONValue& payload) {
    neverThrows([&] {
        const std::string fill = OrderNotificationReadout::fill(payload, nullptr);
        fuzz::check(!fill.empty(), "a fill without a sentence");
        checkLine(fill);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<JSONValue> value;
    fuzz::refusedOnlyByDocumentedErrors([&] { value = JSONValue::parse(fuzz::text(data, size)); });
    if (!value) return 0;

    neverThrows([&] { (void)PositionFunding::sinceOpen(*value); });

    std::vector<JSONValue> rawOrders = firstElements(*value);
    for (const JSONValue& raw : firstElements((*value)["orders"])) rawOrders.push_back(raw);
    std::vector<OpenOrder> orders;
    std::optional<OpenOrderDisplayDetails> previous;
    for (const JSONValue& raw : rawOrders) {
        fuzz::refusedOnlyByDocumentedErrors([&] { orders.push_back(OpenOrder::fromJSON(raw)); });
        std::optional<OpenOrderDisplayDetails> details;
        neverThrows([&] { details = OpenOrderDisplayDetails::fromRaw(raw, previous ? &*previous : nullptr); });
        if (details) {
            fuzz::check(details->order.oid >= 0, "details of a negative order id");
            fuzz::check(!details->originalSize || details->originalSize->sign() >= 0, "a negative placed size");
            previous = details;
        }
    }
    fillText(*value);
    for (const JSONValue& raw : rawOrders) fillText(raw);
    for (const OpenOrder& order : orders) orderTexts(order);
    for (const OpenOrder& order : orders) {
        neverThrows([&] {
            (void)PositionProtectionReadout(order);
            for (NumberFormattingStyle style : allNumberFormattingStyles) {
                (void)OpenOrderReadout(order, previous ? &*previous : nullptr, style);
            }
        });
    }

    for (const JSONValue& element : firstElements((*value)["assetPositions"])) {
        std::optional<Position> position;
        fuzz::refusedOnlyByDocumentedErrors([&] { position = Position::fromJSON(element["position"]); });
        if (!position) continue;
        neverThrows([&] {
            for (double mark : {100.0, 1e-300, 1e300}) {
                const PositionReadout readout(*position, mark, true);
                const std::optional<double> fraction = readout.riskFraction();
                fuzz::check(!fraction || (*fraction >= 0 && *fraction <= 1), "a risk fraction outside 0...1");
                (void)readout.highRisk();
            }
            const PositionProtectionReadout protection(*position, orders);
            (void)PositionProtectionReadout::prices(protection.takeProfitPrices, NumberFormattingStyle::commaDot);
            (void)PositionProtectionReadout::prices(protection.stopLossPrices, NumberFormattingStyle::spaceComma);
        });
    }
    return 0;
}
