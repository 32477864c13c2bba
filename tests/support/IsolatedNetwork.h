#pragma once

// A network of a test process's own, for a test that needs the system resolver to ask a DNS server
// the test runs. Only for a child run (ChildProcess.h): the process enters new namespaces, which the
// system allows only while it runs a single thread, and keeps them to its end.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace veltrane::test {

// Enters new user, network and mount namespaces, brings up the loopback interface and puts a resolver
// configuration in place of the system's: the one name server 127.0.0.1, `resolverTimeout` per try and
// a single try, names looked up by DNS only. Returns an empty text on success, else why it could not
// (the system does not allow namespaces, say).
std::string enterIsolatedNetwork(std::chrono::seconds resolverTimeout);

// The same, with a hosts file of its own that gives each of `hosts` (name and address, one line each in
// this order) and names looked up in that file first, then by DNS, as a desktop system is set up.
std::string enterIsolatedNetwork(std::chrono::seconds resolverTimeout,
                                 const std::vector<std::pair<std::string, std::string>>& hosts);

// A DNS server on 127.0.0.1:53 (UDP) of the isolated network. It answers queries for the names in
// `addresses` (an IPv4 address for A queries, no data for other types), never answers the names in
// `silent`, and answers every other name with "no such name". Names are compared in lower case.
class LoopbackDNSServer {
public:
    LoopbackDNSServer(std::map<std::string, std::string> addresses, std::set<std::string> silent);
    ~LoopbackDNSServer();
    LoopbackDNSServer(const LoopbackDNSServer&) = delete;
    LoopbackDNSServer& operator=(const LoopbackDNSServer&) = delete;

    // False when the server could not take port 53.
    bool isListening() const { return socket_ >= 0; }

    // Waits until a query for `name` has arrived.
    bool waitForQuery(const std::string& name, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
    void serve();
    std::vector<unsigned char> answer(const unsigned char* query, std::size_t size);

    std::map<std::string, std::string> addresses_;
    std::set<std::string> silent_;
    int socket_ = -1;
    int stop_[2] = {-1, -1};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> asked_;
    std::thread thread_;
};

} // namespace veltrane::test
