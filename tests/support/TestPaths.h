#pragma once

#include <string>
#include <string_view>

namespace veltrane::test {

// The tests/ folder of the source tree: where the build found it, or the copy an ordinary user's child
// run reads instead (VT_TEST_TESTS_DIR, an absolute path, set by the parent that made the copy).
std::string testsFolder();

// Absolute path of a file under tests/fixtures/.
std::string fixturePath(std::string_view relative);

// Whole contents of a fixture file; fails the calling test (by throwing) when it cannot be read.
std::string readFixture(std::string_view relative);

} // namespace veltrane::test
