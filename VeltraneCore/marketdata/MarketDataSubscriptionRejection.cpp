#include "VeltraneCore/marketdata/MarketDataSubscriptionRejection.h"

#include <utility>

namespace veltrane {

// The description is only a developer's label; what the venue said is in the message.
MarketDataSubscriptionRejection::MarketDataSubscriptionRejection(SocketMessage message)
    : Error("Market data: subscription rejected by the venue"), message_(std::move(message)) {}

} // namespace veltrane
