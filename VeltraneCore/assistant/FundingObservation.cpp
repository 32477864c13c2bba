/*
 * Checks each record of a funding reply, collects the rates inside the window by time, and derives
 * count, latest, mean and sum from that map. One bad record fails the whole calculation.
 */
#include "VeltraneCore/assistant/FundingObservation.h"

#include <cmath>
#include <map>

#include "VeltraneCore/support/APIError.h"

namespace veltrane {

FundingObservation FundingObservation::calculate(const JSONValue& reply, std::string_view coin, std::int64_t start,
                                                 std::int64_t end) {
    if (reply.kind() != JSONValue::Kind::array) throw APIError::malformed("资金费率数据格式无效。");
    std::map<std::int64_t, double> rates;
    for (const auto& record : reply.array()) {
        const auto& rateValue = record["fundingRate"];
        const auto rateKind = rateValue.kind();
        const auto time = record["time"].int64();
        const auto rate = rateValue.double_();
        // Evaluated before the window test, so a record of another coin throws even when its time
        // would be skipped.
        const bool valid = record.kind() == JSONValue::Kind::object && !record.object().empty() &&
                           record["coin"].string() == std::optional<std::string_view>(coin) && time &&
                           (rateKind == JSONValue::Kind::string || rateKind == JSONValue::Kind::integer ||
                            rateKind == JSONValue::Kind::number) &&
                           rate && std::isfinite(*rate);
        if (!valid) throw APIError::malformed("资金费率数据与请求的市场不符。");
        if (*time < start || *time > end) continue;
        const auto [stored, inserted] = rates.emplace(*time, *rate);
        // A repeated time with the same rate counts once; with a different rate there is no way to
        // choose, so it throws.
        if (!inserted && stored->second != *rate) throw APIError::malformed("同一期资金费率出现相互冲突的记录。");
    }
    // Ensures that rbegin() below has an entry and that the average does not divide by zero.
    if (rates.empty()) throw APIError::malformed("请求时间范围内没有资金费率记录。");
    double sum = 0;
    for (const auto& [time, rate] : rates) sum += rate;
    // Finite rates can still overflow when added, which would spoil both the sum and the average.
    if (!std::isfinite(sum)) throw APIError::malformed("资金费率合计超出可用范围。");
    FundingObservation result;
    result.count = static_cast<std::int64_t>(rates.size());
    result.latest = rates.rbegin()->second;
    result.average = sum / static_cast<double>(result.count);
    result.cumulative = sum;
    return result;
}

}  // namespace veltrane
