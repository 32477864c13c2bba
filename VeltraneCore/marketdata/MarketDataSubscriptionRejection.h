#pragma once

#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/venue/SocketMessage.h"

namespace veltrane {

// The venue answered on its "error" channel while a book stream was open. Carries the whole reply,
// channel and data unchanged, and no text of its own: readers inspect the message (the market data
// service recognises a refused incremental subscription from it).
class MarketDataSubscriptionRejection final : public Error {
public:
    enum class Case { rejected };

    explicit MarketDataSubscriptionRejection(SocketMessage message);

    Case errorCase() const noexcept { return Case::rejected; }
    const SocketMessage& message() const noexcept { return message_; }
    bool operator==(const MarketDataSubscriptionRejection& other) const { return message_ == other.message_; }

private:
    SocketMessage message_;
};

} // namespace veltrane
