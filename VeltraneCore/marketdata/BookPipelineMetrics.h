#pragma once

#include <cstdint>
#include <optional>

namespace veltrane {

// Counters and delays of books on their way from the market data service to a book view: how many
// arrived, how many were replaced before a frame could show them, how many were published and drawn,
// and how long the last one and the slowest one took. Counters only grow. Times are receipt-clock
// seconds; `bookTime` is the venue's exchange time in milliseconds.
struct BookPipelineMetrics {
    std::int64_t received = 0;
    std::int64_t coalesced = 0;
    std::int64_t published = 0;
    std::int64_t viewUpdates = 0;
    std::optional<double> lastPublishDelay;
    double maximumPublishDelay = 0;
    std::optional<double> lastViewUpdateDelay;
    double maximumViewUpdateDelay = 0;
    std::optional<std::int64_t> bookTime;
    std::optional<double> receivedAt;
    // `published` when the last view update was recorded: each publication is counted drawn once.
    std::int64_t viewedPublication = 0;

    // Records a publication at `now` of the book received at `receivedAt`. Ignored when either time is
    // not finite or `now` is earlier than `receivedAt`.
    void publish(std::int64_t bookTime, double receivedAt, double now) noexcept;
    // Records that a view drew the published book of `bookTime` at `now`: only for the last published
    // book, once per publication, and not for a time before its receipt.
    void recordViewUpdate(std::int64_t bookTime, double now) noexcept;

    bool operator==(const BookPipelineMetrics&) const = default;
};

} // namespace veltrane
