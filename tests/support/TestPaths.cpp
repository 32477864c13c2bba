/*
 * Finds the tests folder and reads fixture files from it as raw bytes.
 */
#include "tests/support/TestPaths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace veltrane::test {

std::string testsFolder() {
    if (const char* copy = std::getenv("VT_TEST_TESTS_DIR"); copy != nullptr && copy[0] == '/') return copy;
    // The parent of ".../tests/fixtures" is ".../tests"; a trailing slash in the macro would yield
    // the fixtures folder itself.
    return std::filesystem::path(VT_TEST_FIXTURES_DIR).parent_path().string();
}

std::string fixturePath(std::string_view relative) {
    return testsFolder() + "/fixtures/" + std::string(relative);
}

std::string readFixture(std::string_view relative) {
    const std::string path = fixturePath(relative);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read fixture " + path);
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace veltrane::test
