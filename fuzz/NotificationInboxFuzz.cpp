// The stored notification inbox, read back at start-up from its file (which anything on the computer
// may have written). No file may crash the reader; what it keeps obeys the inbox's limits and survives
// writing and reading back unchanged.

#include "VeltraneApp/events/LocalNotificationService.h"
#include "fuzz/FuzzSupport.h"

#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto inbox = LocalNotificationService::decodeInbox(bytes);
    if (!inbox) return 0;
    fuzz::check(inbox->size() <= LocalNotificationService::kMaximumInbox, "more than 300 entries kept");
    std::set<std::string> ids;
    for (const LocalMessage& message : *inbox) {
        fuzz::check(ids.insert(message.id).second, "an id kept twice");
        fuzz::check(!message.title.empty() && message.title.size() <= LocalNotificationService::kMaximumTitleBytes,
                    "a title out of its limits");
        fuzz::check(message.detail.size() <= LocalNotificationService::kMaximumDetailBytes, "a detail over its limit");
        fuzz::check(message.id.size() <= LocalNotificationService::kMaximumIDBytes, "an id over its limit");
    }
    const auto written = LocalNotificationService::encodeInbox(*inbox);
    fuzz::check(written.has_value(), "a kept inbox cannot be written");
    const auto again = LocalNotificationService::decodeInbox(*written);
    fuzz::check(again && *again == *inbox, "the kept inbox does not survive writing and reading back");
    return 0;
}
