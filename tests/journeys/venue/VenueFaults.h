#pragma once

// What a journey asks of the running venue, through signals the venue's main thread takes:
// SIGHUP drops every socket and provider stream once (a forced reconnect: new ones are served at
// once); SIGUSR1 drops the provider's streams and refuses new ones until SIGUSR2; SIGRTMIN plays the
// scenario's next step (VenueExchange::step). The players read these between their messages.

#include <atomic>

namespace veltrane::test {

struct VenueFaults {
    // Grows by one per SIGHUP; a player that saw another value drops its connection.
    std::atomic<unsigned> drops{0};
    // Grows by one per SIGUSR1.
    std::atomic<unsigned> providerDrops{0};
    // Set by SIGUSR1, cleared by SIGUSR2: a provider call is answered UNAVAILABLE at once.
    std::atomic<bool> providerRefusing{false};
    // The scenario's steps played so far (one per SIGRTMIN); a player sends each new step's prints.
    std::atomic<unsigned> steps{0};
};

} // namespace veltrane::test
