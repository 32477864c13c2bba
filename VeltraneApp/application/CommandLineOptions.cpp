#include "VeltraneApp/application/CommandLineOptions.h"

#include <array>
#include <string_view>

#include "VeltraneCore/support/OutsideText.h"

namespace veltrane {

namespace {

// The toolkit's options that take the next argument as their value, and those that stand alone, as its
// application classes read them (a leading "--" is read as "-").
constexpr std::array<std::string_view, 13> kToolkitOptionsWithValue = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "session", "display", "geometry", "style", "stylesheet", "name"};
constexpr std::array<std::string_view, 5> kToolkitFlags = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view word) {
    for (const std::string_view entry : list) {
        if (entry == word) return true;
    }
    return false;
}

} // namespace

std::optional<std::string> unknownOption(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A link, or an empty argument the desktop passed for an absent %u.
        if (argument.empty() || argument.front() != '-') continue;
        std::string_view word(argument);
        word.remove_prefix(word.starts_with("--") ? 2 : 1);
        // "-style=Fusion" and "-qmljsdebugger=port:1234" carry their value with them.
        const std::size_t equals = word.find('=');
        const std::string_view option = word.substr(0, equals);
        if (option == "qmljsdebugger" && equals != std::string_view::npos) continue;
        if (listed(kToolkitFlags, option) && equals == std::string_view::npos) continue;
        if (listed(kToolkitOptionsWithValue, option)) {
            if (equals == std::string_view::npos) ++i;  // its value
            continue;
        }
        return argument;
    }
    return std::nullopt;
}

std::string unknownOptionMessage(const std::string& option) {
    // The option as typed, but never a control character or a line of its own on the user's terminal.
    return "veltranex: unknown option '" + OutsideText::name(option) +
           "'\nTry 'veltranex --help' for the options the program takes.\n";
}

} // namespace veltrane
