#pragma once

// Internal to the signing folder: libsecp256k1 contexts whose illegal-argument and error callbacks
// do not abort the process (a misuse makes the call return 0 instead), destroyed on scope exit.

#include <secp256k1.h>

#include <memory>

namespace veltrane::secp {

struct ContextDeleter {
    void operator()(secp256k1_context* ctx) const noexcept {
        if (ctx != nullptr) secp256k1_context_destroy(ctx);
    }
};
using Context = std::unique_ptr<secp256k1_context, ContextDeleter>;

// A context with no precomputation and non-aborting callbacks; empty when creation fails.
Context makeContext() noexcept;

} // namespace veltrane::secp
