#include "VeltraneCore/support/HostLookup.h"

#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "VeltraneCore/support/UninterruptibleCalls.h"

namespace veltrane {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// The system's resolver, which cannot be interrupted: on a thread of the lookups' own pool.
std::vector<std::string> resolve(const std::string& host) {
    asio::io_context context;
    tcp::resolver resolver(context);
    boost::system::error_code ec;
    const auto results = resolver.resolve(host, "0", tcp::resolver::numeric_service, ec);
    if (ec) throw HostLookupError(ec.message());
    std::vector<std::string> addresses;
    for (const auto& entry : results) {
        addresses.push_back(entry.endpoint().address().to_string());
    }
    return addresses;
}

UninterruptibleCalls& lookups() {
    static UninterruptibleCalls& pool = UninterruptibleCalls::make(kLookupThreads);
    return pool;
}

} // namespace

Task<std::vector<std::string>> lookUpHostAddresses(std::string host) {
    try {
        // A cancelled wait ends at once; the lookup finishes on its thread and its answer is dropped.
        auto looking = lookups().run([host = std::move(host)] { return resolve(host); });
        co_return co_await std::move(looking);
    } catch (const UninterruptibleCallError& e) {
        throw HostLookupError(e.description());
    }
}

} // namespace veltrane
