#include "platform/ApplicationIdentity.h"

#ifndef VT_APPLICATION_VERSION
#error "the build defines VT_APPLICATION_VERSION for this file"
#endif

namespace veltrane {

std::string applicationVersion() { return VT_APPLICATION_VERSION; }

} // namespace veltrane
