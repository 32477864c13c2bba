#include "tests/support/TestPaths.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace veltrane::test {

std::string fixturePath(std::string_view relative) {
    return std::string(VT_TEST_FIXTURES_DIR) + "/" + std::string(relative);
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
