#pragma once

#include <boost/uuid/uuid.hpp>

#include <optional>
#include <variant>

namespace veltrane {

// Decides when a key press confirms an order. A plain value without a clock or a timer: its owner passes
// the current time (seconds on one monotonic clock of its choice) into every operation, schedules the
// completion check after a `beginHold` and acts on what each operation returns.
//
// With a hold required the key must stay down for `holdDuration`, and the completion check must come
// no later than `holdDuration + completionGrace` after the key went down; otherwise one press confirms.
class ConfirmationGesture {
public:
    // The time the key must be held.
    static constexpr double holdDuration = 0.7;
    // How late the completion check may come after `holdDuration`.
    static constexpr double completionGrace = 0.35;

    // A hold began under this id: the owner must schedule the completion check.
    struct BeginHold {
        boost::uuids::uuid id;
        bool operator==(const BeginHold&) const = default;
    };
    // Nothing to do.
    struct None {
        bool operator==(const None&) const = default;
    };
    // Confirm now.
    struct Confirm {
        bool operator==(const Confirm&) const = default;
    };
    using Effect = std::variant<BeginHold, None, Confirm>;

    // No hold, not pressed.
    ConfirmationGesture() = default;

    // Whether the confirmation key is down as far as the gesture knows.
    bool isPressed() const noexcept { return isPressed_; }
    // The running hold's start, or none without a hold.
    std::optional<double> startedAt() const noexcept;

    // A key-down of the confirmation key. `repeated`: an automatic key repeat (never starts or confirms
    // anything). `eligible`: confirming is allowed now. `requireHold`: the user asks for a hold.
    // Throws SecureRandomError only when the system's random source fails while naming a new hold.
    Effect keyDown(bool repeated, bool eligible, bool requireHold, double now);
    // The key went up: not pressed, no hold.
    void keyUp() noexcept;
    // Abandons any hold (a modifier joined the key, focus left, ...); the same as `keyUp`.
    void cancel() noexcept;
    // The completion check of hold `id`; true means confirm now. Before `holdDuration` has passed the
    // hold stays; from then on the hold ends whatever the answer.
    bool complete(const boost::uuids::uuid& id, double now, bool eligible) noexcept;
    // The hold's progress from 0 to 1, for drawing; 0 without a hold.
    double progress(double now) const noexcept;

    bool operator==(const ConfirmationGesture&) const = default;

private:
    struct Hold {
        boost::uuids::uuid id;
        double started;
        bool operator==(const Hold&) const = default;
    };

    std::optional<Hold> hold_;
    bool isPressed_ = false;
};

} // namespace veltrane
