#pragma once

// The decision which launch of the user's workstation runs: an exclusive lock (flock) on a file in the
// user's runtime folder, tried once when made and held until the object goes. The kernel gives it to
// exactly one of any number of launches at the same moment and takes it back when the holder ends,
// however it ends, so a lock left behind by a crash does not exist. Taken before anything else at
// start (before settings are read or a window is made); the single-instance socket only carries a
// later launch's request to come forward. Safe before any Qt object exists.

#include <filesystem>

namespace veltrane {

class InstanceLock {
public:
    enum class State {
        held,         // this process holds the lock: it is the instance
        heldElsewhere,  // another process holds it
        unavailable,  // no lock file could be opened (no runtime folder): nothing decides
    };

    // The lock file beside the single-instance socket; empty when there is no usable runtime folder.
    static std::filesystem::path defaultPath();

    // Tries the lock on the file at `path` (made, user-only, when missing; never through a link).
    explicit InstanceLock(const std::filesystem::path& path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State state() const { return state_; }

private:
    int fd_ = -1;
    State state_ = State::unavailable;
};

} // namespace veltrane
