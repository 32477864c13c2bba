#pragma once

// The venue client of a service test: led to the loopback HTTPS server that stands in for the venue,
// trusting the test authority, on the test's clock, with a transport clock nobody advances (so no
// request times out while a test holds a reply).

#include <memory>

#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/venue/HTTPTransport.h"
#include "VeltraneCore/venue/VeltraneAPI.h"
#include "tests/support/HTTPTestServer.h"
#include "tests/support/TestCertificates.h"

namespace veltrane::test {

inline std::shared_ptr<VeltraneAPI> loopbackVenueAPI(const HTTPTestServer& venue, std::shared_ptr<Clock> clock) {
    HTTPTransportOptions http;
    http.extraTrustAnchorPEM = TestCertificateAuthority::shared().certificatePEM();
    http.clock = std::make_shared<ManualClock>();
    return VeltraneAPI::create(NetworkEnvironment::mainnet, HTTPTransport(http),
                               VeltraneAPI::Options{venue.url(""), std::move(clock)});
}

} // namespace veltrane::test
