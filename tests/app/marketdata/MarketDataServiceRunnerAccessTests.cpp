// The test access to the service's stream runner, defined in one unit: the runner's header is the
// service's own, so the fixtures every test unit reads declare these and only this unit compiles it.
// It holds no tests of its own (the runner's are MarketDataServiceStreamTests and its neighbours).

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VeltraneApp/marketdata/MarketStreams.h"
#include "tests/app/MarketDataServiceFixture.h"
#include "tests/app/MarketDataServiceVenueFixture.h"

namespace veltrane {

// Reaches through the service into its stream runner, where these functions read or replace single
// fields directly and start or cancel no task. The setters leave related fields as they are, apart
// from setProfile, which keeps the expected source and the gate's profile in step. Functions that
// return a reference hand out the runner's own field, so later writes show through it, while those
// that return by value give a copy of that moment.
void MarketDataServiceTestAccess::setTransport(MarketDataService& s, std::shared_ptr<MarketBookTransport> transport) {
    s.streams_->activeSocket_ = std::move(transport);
}

void MarketDataServiceTestAccess::renewGeneration(MarketDataService& s) {
    s.streams_->generation_ = randomUUID();
}

bool MarketDataServiceTestAccess::hasIncrementalBook(const MarketDataService& s) {
    return s.streams_->incrementalBook_.has_value();
}

std::optional<TaskHandle> MarketDataServiceTestAccess::streamTask(const MarketDataService& s) {
    return s.streams_->streamTask_;
}

const std::optional<MarketDataSourceDescriptor>& MarketDataServiceTestAccess::expectedSource(const MarketDataService& s) {
    return s.streams_->expectedBookSource_;
}

boost::uuids::uuid MarketDataServiceTestAccess::generation(const MarketDataService& s) {
    return s.streams_->generation_;
}

boost::uuids::uuid MarketDataServiceTestAccess::snapshotGeneration(const MarketDataService& s) {
    return s.streams_->snapshotGeneration_;
}

const std::shared_ptr<MarketBookTransport>& MarketDataServiceTestAccess::transport(const MarketDataService& s) {
    return s.streams_->activeSocket_;
}

void MarketDataServiceTestAccess::setProfile(MarketDataService& s, std::optional<MarketDataProfile> profile) {
    // The source is derived while the profile is still whole, because the next line moves it away.
    // Without a profile the expected source is cleared too, so no source of a former profile stays
    // behind.
    s.streams_->expectedBookSource_ = profile ? std::optional(MarketBookGate::sourceOf(*profile)) : std::nullopt;
    s.gate_.l4Profile_.set(std::move(profile));
}

std::vector<TaskHandle> MarketDataServiceTestAccess::loadTasks(const MarketDataService& s) {
    std::vector<TaskHandle> tasks = s.streams_->endingLoads_;
    // Ending loads come first, then the held tasks that are set; the copy above leaves the
    // runner's own list unchanged. Two ending loads and a held history task give three handles.
    for (const std::optional<TaskHandle>* task : {&s.streams_->snapshotTask_, &s.streams_->chartRetryTask_,
                                                    &s.streams_->historyTask_}) {
        if (*task) tasks.push_back(**task);
    }
    return tasks;
}

boost::uuids::uuid MarketDataServiceLoadsTestAccess::priceGeneration(const MarketDataService& s) {
    return s.streams_->priceGeneration_;
}

void MarketDataServiceLoadsTestAccess::renewSnapshotGeneration(MarketDataService& s) {
    s.streams_->snapshotGeneration_ = randomUUID();
}

std::optional<TaskHandle> MarketDataServiceLoadsTestAccess::historyTask(const MarketDataService& s) {
    return s.streams_->historyTask_;
}

std::vector<std::pair<std::string, TaskHandle>> MarketDataServiceLoadsTestAccess::tasks(const MarketDataService& s) {
    std::vector<std::pair<std::string, TaskHandle>> running;
    // Pointers let one loop look at tasks of both the service and the runner. Unset ones are
    // skipped, so with just a price and a stream task the result is price, then stream.
    const std::pair<const char*, const std::optional<TaskHandle>*> all[] = {
        {"context", &s.contextTask_},
        {"price", &s.priceTask_},
        {"snapshot", &s.streams_->snapshotTask_},
        {"chartRetry", &s.streams_->chartRetryTask_},
        {"history", &s.streams_->historyTask_},
        {"stream", &s.streams_->streamTask_}};
    for (const auto& [name, task] : all) {
        if (*task) running.emplace_back(name, **task);
    }
    return running;
}

} // namespace veltrane
