#pragma once

#include <string>
#include <string_view>

namespace veltrane::test {

// Absolute path of a file under tests/fixtures/.
std::string fixturePath(std::string_view relative);

// Whole contents of a fixture file; fails the calling test (by throwing) when it cannot be read.
std::string readFixture(std::string_view relative);

} // namespace veltrane::test
