#pragma once

// One session approval the signing tests share: a fixed id, owner and agent, an hour long.

#include "VeltraneCore/signing/SessionApproval.h"
#include "VeltraneCore/support/UUIDText.h"

namespace veltrane::test {

inline SessionApproval sampleApproval(NetworkEnvironment environment) {
    SessionApproval a;
    a.id = *parseUUIDText("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    a.owner = "0x2b5ad5c4795c026514f8317c7a215e218dccd6cf";
    a.agentAddress = "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf";
    a.createdAt = 1'000'000;
    a.nonce = 1'000'000;
    a.validUntil = 1'000'000 + 3'600'000;
    a.chainID = 42161;
    a.environment = environment;
    return a;
}

} // namespace veltrane::test
