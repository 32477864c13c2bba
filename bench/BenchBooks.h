#pragma once

// Venue book messages the benchmarks read, made the same way wherever a figure is set beside another.

#include <cstddef>
#include <cstdint>
#include <string>

#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/venue/OrderBook.h"

namespace veltrane::benchbooks {

// {"channel":"l2Book","data":{"coin":"BTC","time":...,"levels":[[bids...],[asks...]]}} grown until
// the text reaches the requested size.
inline std::string orderBookMessage(std::size_t targetBytes) {
    std::string bids;
    std::string asks;
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::size_t i = 0;
    while (bids.size() + asks.size() + 128 < targetBytes) {
        const std::uint64_t r = next();
        std::string& side = (i % 2 == 0) ? bids : asks;
        const std::uint64_t step = i / 2;
        const std::uint64_t priceTenths = (i % 2 == 0) ? 1012345 - step : 1012346 + step;
        if (!side.empty()) side += ',';
        side += R"({"px":")";
        side += std::to_string(priceTenths / 10);
        side += '.';
        side += std::to_string(priceTenths % 10);
        side += R"(","sz":"0.)";
        side += std::to_string(10000 + r % 90000);
        side += R"(","n":)";
        side += std::to_string(1 + (r >> 20) % 40);
        side += '}';
        ++i;
    }
    return R"({"channel":"l2Book","data":{"coin":"BTC","time":1734312345678,"levels":[[)" + bids + "],[" + asks +
           "]]}}";
}

// A book of 20 levels a side.
inline OrderBook twentyLevelBook() {
    OrderBook book{"BTC", 100, {{}, {}}};
    for (int i = 0; i < 20; ++i) {
        book.levels[0].push_back({std::to_string(1000 - i), "1.5", 3});
        book.levels[1].push_back({std::to_string(1001 + i), "2.25", 2});
    }
    return book;
}

// Every level of both sides of twentyLevelBook() gets a new size; the three best of each side are removed
// and put back. Changed levels carry no order count. Applied to its own result it gives the same book
// again (same time, the removed levels put back), so it is applied over and over without resetting.
inline JSONValue twentyLevelDelta() {
    std::string bids;
    std::string asks;
    for (int i = 0; i < 20; ++i) {
        bids += std::string(i ? "," : "") + R"({"p":")" + std::to_string(1000 - i) + R"(","s":"1.75"})";
        asks += std::string(i ? "," : "") + R"({"p":")" + std::to_string(1001 + i) + R"(","s":"0.5"})";
    }
    return JSONValue::parse(R"({"c":"BTC","t":101,"l":[[)" + bids + "],[" + asks + R"(]],"r":[[0,1,2],[0,1,2]]})");
}

} // namespace veltrane::benchbooks
