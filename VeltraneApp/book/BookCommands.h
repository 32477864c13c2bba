#pragma once

// The one command of the order-book views that reaches beyond the market data: a clicked price of the
// book into the order ticket. Whether it may be taken reads the running placement and execution, the
// selected market and the freshness of its book together, and taking it fills the draft and asks for
// the main ticket's focus, so the workspace above these views carries it out.

#include <string>

namespace veltrane {

class BookCommands {
public:
    virtual ~BookCommands() = default;

    // The price text of a clicked book row of `coin` into the order draft.
    virtual void useBookPrice(const std::string& price, const std::string& coin) = 0;
};

} // namespace veltrane
