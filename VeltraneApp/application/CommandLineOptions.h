#pragma once

// What the workstation takes from its command line besides its modes: links (a wallet's return link,
// "veltranex://walletconnect", which the desktop passes as the one argument) and the toolkit's own
// options (-platform xcb, -style Fusion). Anything else that looks like an option is a mistake the
// user should hear about before a window opens or a file is touched.

#include <optional>
#include <string>
#include <vector>

namespace veltrane {

// The first argument of the workstation's command line (program name left out; the other modes have
// been chosen before) that is neither a link nor one of the toolkit's options (with its value, where it
// takes one); none when all are. The probe's options without the probe are unknown here.
std::optional<std::string> unknownOption(const std::vector<std::string>& arguments);

// The lines said on standard error for an unknown option: which one, and where the usage is.
std::string unknownOptionMessage(const std::string& option);

} // namespace veltrane
