// The workstation's command line: links and the toolkit's options go on, anything else that looks like
// an option is named, with where the usage is.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VeltraneApp/application/CommandLineOptions.h"

namespace veltrane {
namespace {

struct CommandLineCase {
    std::vector<std::string> arguments;
    std::optional<std::string> unknown;
};

TEST(CommandLineOptions, LinksAndTheToolkitsOptionsGoOnAndAnythingElseIsNamed) {
    const std::vector<CommandLineCase> cases = {
        {{}, std::nullopt},
        {{"veltranex://walletconnect"}, std::nullopt},
        {{""}, std::nullopt},
        {{"-platform", "offscreen"}, std::nullopt},
        {{"--platform", "xcb", "-style=Fusion", "-reverse"}, std::nullopt},
        {{"-qwindowgeometry", "800x600", "veltranex://walletconnect"}, std::nullopt},
        {{"-qmljsdebugger=port:1234"}, std::nullopt},
        // A value is taken as the option's, even when it looks like an option.
        {{"-style", "--bogus"}, std::nullopt},
        {{"--bogus"}, std::string("--bogus")},
        {{"--versoin"}, std::string("--versoin")},
        {{"veltranex://walletconnect", "-x"}, std::string("-x")},
        {{"-reverse=yes"}, std::string("-reverse=yes")},
        {{"-platformfoo"}, std::string("-platformfoo")},
        // The probe's options mean nothing without the probe.
        {{"--probe-coin", "BTC"}, std::string("--probe-coin")},
        {{"-"}, std::string("-")},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.arguments) line += "[" + a + "]";
        EXPECT_EQ(unknownOption(c.arguments), c.unknown) << line;
    }
}

TEST(CommandLineOptions, TheMessageNamesTheOptionOnOneLineAndPointsToHelp) {
    EXPECT_EQ(unknownOptionMessage("--bogus"),
              "veltranex: unknown option '--bogus'\nTry 'veltranex --help' for the options the program takes.\n");
    // What a terminal would take as a command of its own is not passed on.
    const std::string message = unknownOptionMessage("--a\x1b]0;title\x07\nb");
    EXPECT_EQ(message.find('\x1b'), std::string::npos);
    EXPECT_EQ(message.find('\x07'), std::string::npos);
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 2);
}

} // namespace
} // namespace veltrane
