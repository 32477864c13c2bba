// The loopback venue of the journeys: a program of its own that the rig starts inside the journey's
// network, where /etc/hosts names the venue's hosts as 127.0.0.1. It serves the venue's HTTPS info
// endpoint on 127.0.0.1:443 with a certificate for those hosts, issued by a certificate authority made
// for this run, and answers each info request by its type with the fixture file the scenario names
// (others get 404). Every request it receives is appended to a file as one JSON line, so a journey can
// check what the program asked.
//
//     journey-venue <scenario.json> <folder>
//
// writes <folder>/authority.pem (for the program's SSL_CERT_FILE) and <folder>/requests.jsonl, prints
// "ready" once it listens and runs until SIGTERM or SIGINT, then exits with status 0.
//
// The scenario: {"hosts": ["api.veltrane.xyz", ...], "info": {"<type>": "<fixture under tests/fixtures>"}}.

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <pthread.h>
#include <signal.h>

#include "support/JSONValue.h"
#include "tests/support/HTTPTestServer.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestPaths.h"

namespace {

using veltrane::JSONValue;
using namespace veltrane::test;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One received request as a JSON line: method, target, host and body.
std::string requestLine(const HTTPTestRequest& request) {
    JSONValue::Object line;
    line.emplace_back("method", JSONValue(request.method));
    line.emplace_back("target", JSONValue(request.target));
    line.emplace_back("host", JSONValue(request.header("Host").value_or("")));
    line.emplace_back("body", JSONValue(request.body));
    return JSONValue(std::move(line)).write() + "\n";
}

int serve(const std::string& scenarioPath, const std::string& folder) {
    const JSONValue scenario = JSONValue::parse(readFile(scenarioPath));
    std::vector<std::string> hosts;
    for (const JSONValue& host : scenario["hosts"].array()) hosts.emplace_back(host.string().value_or(""));
    std::map<std::string, std::string> replies;
    for (const auto& [type, fixture] : scenario["info"].object()) {
        replies[type] = readFixture(fixture.string().value_or(""));
    }

    const TestCertificateAuthority authority;
    std::ofstream(folder + "/authority.pem") << authority.certificatePEM();

    HTTPTestServer::Options options;
    options.tls = authority.issue(hosts, {"127.0.0.1"});
    options.port = 443;
    HTTPTestServer server(options);

    std::mutex logMutex;
    std::ofstream log(folder + "/requests.jsonl", std::ios::app);
    server.setHandler([&](const HTTPTestRequest& request) {
        {
            std::lock_guard lock(logMutex);
            log << requestLine(request);
            log.flush();
        }
        if (request.method != "POST" || request.target != "/info") return HTTPTestReply::json("", 404);
        std::string type;
        try {
            const JSONValue body = JSONValue::parse(request.body);
            type = std::string(body["type"].string().value_or(""));
        } catch (const std::exception&) {
            return HTTPTestReply::json("", 400);
        }
        const auto reply = replies.find(type);
        if (reply == replies.end()) return HTTPTestReply::json("", 404);
        return HTTPTestReply::json(reply->second);
    });

    // The signals wait until this thread asks for them.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    int signal = 0;
    sigwait(&ending, &signal);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: journey-venue <scenario.json> <folder>\n", stderr);
        return 2;
    }
    // Blocked before any thread starts, so that every thread of the servers inherits the mask and
    // only sigwait takes them.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    try {
        return serve(argv[1], argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "journey-venue: %s\n", error.what());
        return 1;
    }
}
