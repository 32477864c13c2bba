#pragma once

// What the connect attempts of one actor have asked for (a budget lease, an engine stream) and not yet
// either recorded in the actor's state or given back. A connect that overtakes another resets the actor,
// which returns everything recorded there; what the overtaken attempt still has in flight, it returns
// itself once its request comes back. The newer connect waits for that before it asks for its own, so a
// budget or an engine at capacity never refuses it a slot that its predecessor is about to free.
//
// Used on the owning actor's strand only.

#include <memory>
#include <utility>
#include <vector>

#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

class PendingClaims {
    struct State {
        int outstanding = 0;
        std::vector<OneShot<Unit>> waiters;
    };

public:
    // One request in flight. Settled once: by settle() when the thing asked for is recorded in the actor's
    // state or given back, or at the latest when the claim goes (the attempt's cleanup has run).
    class Claim {
    public:
        Claim() = default;
        Claim(Claim&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
        Claim& operator=(Claim&& other) noexcept {
            if (this != &other) {
                settle();
                state_ = std::exchange(other.state_, nullptr);
            }
            return *this;
        }
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        ~Claim() { settle(); }

        void settle() {
            const std::shared_ptr<State> state = std::exchange(state_, nullptr);
            if (!state || --state->outstanding > 0) {
                return;
            }
            for (OneShot<Unit>& waiter : std::exchange(state->waiters, {})) {
                waiter.complete(Unit{});
            }
        }

    private:
        friend class PendingClaims;
        explicit Claim(std::shared_ptr<State> state) : state_(std::move(state)) { ++state_->outstanding; }

        std::shared_ptr<State> state_;
    };

    Claim claim() { return Claim(state_); }

    // Ends once no claim is outstanding (at once when none is); CancellationError when the waiting task
    // is cancelled first.
    Task<void> allSettled() {
        const std::shared_ptr<State> state = state_;
        while (state->outstanding > 0) {
            OneShot<Unit> settled;
            state->waiters.push_back(settled);
            // Named first: GCC 12 mishandles temporaries inside a co_await expression.
            auto waiting = settled.wait();
            co_await std::move(waiting);
        }
    }

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace veltrane
