// The WalletConnect relay of a journey, run inside the journey's private network under the public
// relay's own name: the loopback relay of the tests (tests/support/LoopbackRelay) on TLS, on the given
// loopback address and port, with a certificate for the host issued by a certificate authority made
// for this run. The program under test and the journey's phone wallet both reach it by that name.
//
//     journey-relay <folder> <host> <address> <port>
//
// writes <folder>/authority.pem (added to the program's and the wallet's trust), appends every publish
// it receives to <folder>/published.jsonl (topic, tag, ttl, prompt and the publisher's did:key; never
// a message), prints "ready" once it listens and runs until SIGTERM or SIGINT, then exits with status 0.

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "VeltraneCore/support/JSONValue.h"
#include "tests/support/LoopbackRelay.h"
#include "tests/support/TestCertificates.h"

using namespace veltrane;
using namespace veltrane::test;

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: journey-relay <folder> <host> <address> <port>\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    const std::string host = argv[2];
    const std::string address = argv[3];
    const int port = std::stoi(argv[4]);
    // The signals wait until the main thread asks for them; every other thread has them blocked.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    try {
        const TestCertificateAuthority authority;
        std::ofstream(folder + "/authority.pem") << authority.certificatePEM();
        LoopbackRelay::Options options;
        options.address = address;
        options.port = static_cast<std::uint16_t>(port);
        options.certificate = authority.issue({host}, {address});
        // Clients name the relay as they were configured with it, with or without the final slash.
        options.audiences = {"wss://" + host, "wss://" + host + "/"};
        // Each publish is written down as the relay records it, so that the journey reads what has
        // been published so far while the relay runs.
        std::ofstream log(folder + "/published.jsonl", std::ios::app);
        options.onPublished = [&log](const LoopbackRelay::Published& record) {
            log << JSONValue(JSONValue::Object{{"issuer", JSONValue(record.issuer)},
                                               {"prompt", JSONValue(record.prompt)},
                                               {"tag", JSONValue(record.tag)},
                                               {"topic", JSONValue(record.topic)},
                                               {"ttl", JSONValue(record.ttl)}})
                       .write()
                << "\n";
            log.flush();
        };
        LoopbackRelay relay(options);
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        int signal = 0;
        sigwait(&ending, &signal);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "journey-relay: %s\n", error.what());
        return 1;
    }
    return 0;
}
