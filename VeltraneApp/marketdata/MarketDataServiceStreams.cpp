/*
 * Publishes the given market as the selection; restarting streams does nothing here.
 */
#include "marketdata/MarketDataService.h"

namespace veltrane {

void MarketDataService::select(const Market& market, double) { publish(selected_, std::optional<Market>(market)); }

void MarketDataService::restartStreams() {}

} // namespace veltrane
