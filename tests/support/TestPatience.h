#pragma once

#include <chrono>

namespace veltrane::test {

// How long a test waits for something on its way before calling it lost. Only a bound on a stuck
// test: a wait ends as soon as what it waits for happens, and on a loaded machine the sanitizer
// build's TLS handshake alone can take seconds.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(60);

} // namespace veltrane::test
