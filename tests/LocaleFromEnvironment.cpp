// Core test programs take the process locale from the environment, as the application does (Qt sets
// it from the desktop at start-up), when the run asks for it: the comma-decimal runs check that no
// number is read or written by the process locale.

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace {

const bool kLocaleFromEnvironment = [] {
    const char* asked = std::getenv("VT_TEST_PROCESS_LOCALE");
    if (asked == nullptr || std::strcmp(asked, "environment") != 0) return false;
    return std::setlocale(LC_ALL, "") != nullptr;
}();

} // namespace
