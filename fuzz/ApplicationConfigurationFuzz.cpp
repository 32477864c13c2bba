// The application's configuration file as another program or the user left it. No text may crash the
// reader; every member it keeps is text within the value bound, and a relay address it accepts is a
// plain wss:// address.

#include "VeltraneApp/platform/ApplicationConfiguration.h"
#include "fuzz/FuzzSupport.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto members = ApplicationConfiguration::membersOf(text);
    for (const auto& [key, value] : members) {
        fuzz::check(value.size() <= ApplicationConfiguration::kMaximumValueSize, "a kept value is over the bound");
        if (ApplicationConfiguration::isRelayURL(value)) {
            fuzz::check(value.starts_with("wss://") && value.find('?') == std::string::npos,
                        "an accepted relay address is not a plain wss:// address");
        }
    }
    return 0;
}
