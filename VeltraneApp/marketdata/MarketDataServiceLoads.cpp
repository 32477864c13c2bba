#include "marketdata/MarketDataService.h"

namespace veltrane {

void MarketDataService::refreshMarketSnapshots() {}

} // namespace veltrane
