#pragma once

// What an answer says when the assistant could not read what a question needs: which read failed and
// why, in words. A venue reply outside 200 to 299 is named by its status and, when it carried one, the
// venue's own message (bounded as outside text); a reply the venue client could not use, or a link that
// failed, by that error's description. An error that is not about reading (a missing position, an
// invalid figure, no funding records) is already a sentence of its own and stays as it is.

#include <exception>
#include <string>

#include "VeltraneCore/assistant/AgentTool.h"

namespace veltrane::AgentFailureText {

// `failure` is what answering `tool` threw; never a cancellation (a cancelled answer shows nothing).
std::string describe(const std::exception_ptr& failure, AgentTool::Case tool);

// Why a read failed, as a clause ("the venue answered with status 404 and no message"), for a sentence
// that names the read itself; an error that is not about reading gives its own sentence.
std::string reason(const std::exception_ptr& failure);

// The subject of a failed read of `tool`: "The funding history", "The account's open orders", …
const std::string& subject(AgentTool::Case tool);

} // namespace veltrane::AgentFailureText
