// The loopback venue of the journeys: a program of its own that the rig starts inside the journey's
// network, where /etc/hosts names the venue's hosts as 127.0.0.1. One server on 127.0.0.1:443, with a
// certificate for those hosts issued by a certificate authority made for this run, serves both the
// venue's HTTPS info endpoint and its WebSocket streams (the venue's hosts serve /info and /ws on the
// same port). It answers each info request by its type with the fixture file the scenario names
// (others get 404), and each stream subscription with its acknowledgement and the messages the
// scenario's fixture for it holds. Every request it receives (an info request, an upgrade, a message
// on a socket) is appended to a file as one JSON line, so a journey can check what the program asked.
//
//     journey-venue <scenario.json> <folder>
//
// writes <folder>/authority.pem (for the program's SSL_CERT_FILE) and <folder>/requests.jsonl, prints
// "ready" once it listens and runs until SIGTERM or SIGINT, then exits with status 0.
//
// The scenario: {"hosts": ["api.veltrane.xyz", ...], "info": {"<type>": "<fixture under tests/fixtures>"},
// "streams": {"<subscription>": "<fixture: a JSON array of messages>"}}, where a subscription is named
// by its type, then its coin and its interval when it has them ("allMids", "l2Book BTC",
// "candle BTC 1h"). An info request with a coin finds "<type> <coin>" first, then "<type>". "repeated"
// lists the subscriptions whose last message is sent again every second while subscribed. "l4" adds
// the provider's L4 stream (VenueL4Provider.h); "firehose" plays every socket as a firehose
// (Firehose.h). SIGHUP drops every socket and provider stream once; SIGUSR1 drops the provider's
// streams and refuses new ones until SIGUSR2; SIGRTMIN plays the scenario's next "steps" entry: its
// marks and its prints, sent at once to the sockets subscribed to those trades (VenueFaults.h,
// VenueExchange.h).

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <signal.h>

#include "VeltraneCore/support/JSONValue.h"
#include "tests/journeys/venue/Firehose.h"
#include "tests/journeys/venue/VenueExchange.h"
#include "tests/journeys/venue/VenueFaults.h"
#include "tests/journeys/venue/VenueL4Provider.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WebSocketTestServer.h"

namespace {

using veltrane::JSONValue;
using namespace veltrane::test;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using Request = WebSocketTestServer::Request;
using PlainReply = WebSocketTestServer::Options::PlainReply;

// One received request as a JSON line: method, target, host and body, and the wall-clock millisecond
// it was logged at, so that a journey can tell how long the program took to come back after a fault.
std::string requestLine(const Request& request, const std::string& body) {
    JSONValue::Object line;
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    line.emplace_back("at", JSONValue(static_cast<std::int64_t>(
                                std::chrono::duration_cast<std::chrono::milliseconds>(since).count())));
    line.emplace_back("method", JSONValue(request.method));
    line.emplace_back("target", JSONValue(request.target));
    line.emplace_back("host", JSONValue(request.header("Host").value_or("")));
    line.emplace_back("body", JSONValue(body));
    return JSONValue(std::move(line)).write() + "\n";
}

class RequestLog {
public:
    explicit RequestLog(const std::string& path) : out_(path, std::ios::app) {}
    void write(const Request& request, const std::string& body) {
        std::lock_guard lock(mutex_);
        out_ << requestLine(request, body);
        out_.flush();
    }

private:
    std::mutex mutex_;
    std::ofstream out_;
};

std::string text(const JSONValue& value, std::string_view key) {
    return std::string(value[key].string().value_or(""));
}

// "<type>", "<type> <coin>" or "<type> <coin> <interval>" of a subscription or an info request (whose
// coin and interval may sit in its "req").
std::vector<std::string> namesOf(const JSONValue& request) {
    const std::string type = text(request, "type");
    const JSONValue& details = request["req"].isNull() ? request : request["req"];
    // The incremental book names its coin "c".
    const std::string coin = details["coin"].isNull() ? text(details, "c") : text(details, "coin");
    const std::string interval = text(details, "interval");
    std::vector<std::string> names;
    if (!coin.empty() && !interval.empty()) names.push_back(type + " " + coin + " " + interval);
    if (!coin.empty()) names.push_back(type + " " + coin);
    names.push_back(type);
    return names;
}

// One socket: answers each subscription with its acknowledgement and the scenario's messages for it,
// and each ping with a pong, until the program goes or the venue stops.
struct Streams {
    std::map<std::string, JSONValue> messages;
    // The subscriptions whose last message goes out again every second, as a venue's live feed keeps
    // a socket busy (the program takes a quiet socket for a dead one).
    std::set<std::string> repeated;
};

void playSession(std::shared_ptr<WebSocketTestServer::Session> session, const Streams& streams, RequestLog& log,
                 VenueExchange& exchange, const std::atomic<bool>& stopping, const VenueFaults& faults) {
    Request socket = session->request();
    socket.method = "WS";
    std::vector<std::string> repeats;
    // The account's channels on this socket, and the account's revision they last sent.
    std::vector<JSONValue> accountChannels;
    std::uint64_t accountSent = exchange.revision();
    // The market subscriptions on this socket, and the scenario's steps whose prints it has sent.
    std::vector<JSONValue> marketChannels;
    unsigned stepsSent = faults.steps;
    auto nextRepeat = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    const unsigned drops = faults.drops;
    while (!stopping) {
        if (faults.drops != drops) {
            session->dropConnection();
            return;
        }
        const std::optional<std::string> message = session->nextText(std::chrono::milliseconds(200));
        if (session->waitUntilDisconnected(std::chrono::milliseconds(0))) return;
        if (std::chrono::steady_clock::now() >= nextRepeat) {
            nextRepeat = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            try {
                for (const std::string& repeat : repeats) session->sendText(exchange.marked(repeat));
                // The account's state goes out again as well, as the venue's own does every few
                // seconds (the program takes an account that stays quiet for stale).
                for (const JSONValue& channel : accountChannels) {
                    if (channel["type"].string() != std::optional<std::string_view>("clearinghouseState")) continue;
                    for (const std::string& state : exchange.news(channel, 0)) session->sendText(state);
                }
            } catch (const std::exception&) {
                return;
            }
        }
        if (const unsigned played = faults.steps; played != stepsSent) {
            try {
                for (unsigned step = stepsSent + 1; step <= played; ++step) {
                    for (const JSONValue& channel : marketChannels) {
                        for (const std::string& prints : exchange.stepMessages(channel, step)) session->sendText(prints);
                    }
                }
            } catch (const std::exception&) {
                return;
            }
            stepsSent = played;
        }
        if (const std::uint64_t now = exchange.revision(); now != accountSent) {
            try {
                for (const JSONValue& channel : accountChannels) {
                    for (const std::string& news : exchange.news(channel, accountSent)) session->sendText(news);
                }
            } catch (const std::exception&) {
                return;
            }
            accountSent = now;
        }
        if (!message) continue;
        log.write(socket, *message);
        JSONValue parsed;
        try {
            parsed = JSONValue::parse(*message);
        } catch (const std::exception&) {
            continue;
        }
        const std::string method = text(parsed, "method");
        try {
            if (method == "ping") {
                session->sendText(R"({"channel":"pong"})");
                continue;
            }
            if (method != "subscribe") continue;
            const JSONValue& subscription = parsed["subscription"];
            JSONValue::Object acknowledgement;
            acknowledgement.emplace_back("channel", JSONValue("subscriptionResponse"));
            acknowledgement.emplace_back("data", parsed);
            session->sendText(JSONValue(std::move(acknowledgement)).write());
            if (auto account = exchange.subscribe(subscription)) {
                for (const std::string& snapshot : *account) session->sendText(snapshot);
                accountChannels.push_back(subscription);
                continue;
            }
            marketChannels.push_back(subscription);
            for (const std::string& name : namesOf(subscription)) {
                const auto found = streams.messages.find(name);
                if (found == streams.messages.end()) continue;
                for (const JSONValue& played : found->second.array()) session->sendText(exchange.marked(played.write()));
                if (streams.repeated.contains(name) && !found->second.array().empty()) {
                    repeats.push_back(found->second.array().back().write());
                }
                break;
            }
        } catch (const std::exception&) {
            return;  // the program went while the venue wrote to it
        }
    }
}

int serve(const std::string& scenarioPath, const std::string& folder) {
    const JSONValue scenario = JSONValue::parse(readFile(scenarioPath));
    std::vector<std::string> hosts;
    for (const JSONValue& host : scenario["hosts"].array()) hosts.emplace_back(host.string().value_or(""));
    std::map<std::string, std::string> replies;
    for (const auto& [type, fixture] : scenario["info"].object()) {
        replies[std::string(type)] = readFixture(fixture.string().value_or(""));
    }
    Streams streams;
    for (const auto& [name, fixture] : scenario["streams"].object()) {
        streams.messages[std::string(name)] = JSONValue::parse(readFixture(fixture.string().value_or("")));
    }
    for (const JSONValue& name : scenario["repeated"].array()) streams.repeated.emplace(name.string().value_or(""));

    const TestCertificateAuthority authority;
    std::ofstream(folder + "/authority.pem") << authority.certificatePEM();

    RequestLog log(folder + "/requests.jsonl");
    VenueFaults faults;
    std::unique_ptr<VenueL4Provider> provider;
    if (!scenario["l4"].isNull()) {
        provider = std::make_unique<VenueL4Provider>(
            authority, venueL4Options(scenario["l4"]),
            [&log](const std::string& method, const std::string& target, const std::string& host, const std::string& body) {
                Request request;
                request.method = method;
                request.target = target;
                request.headers.emplace_back("Host", host);
                log.write(request, body);
            },
            faults);
    }
    const std::optional<FirehoseRates> firehose =
        scenario["firehose"].isNull() ? std::nullopt : std::optional<FirehoseRates>(firehoseRates(scenario["firehose"]));
    VenueExchange exchange(scenario, folder, replies.contains("metaAndAssetCtxs") ? replies["metaAndAssetCtxs"] : "");
    WebSocketTestServer::Options options;
    options.certificate = authority.issue(hosts, {"127.0.0.1"});
    options.port = 443;
    options.plainRequests = [&](const Request& request, const std::string& body) -> PlainReply {
        log.write(request, body);
        if (request.method != "POST") return {404, ""};
        if (auto answer = exchange.answer(request.target, body)) {
            return {answer->status, answer->body, answer->drop, answer->delay, answer->hold};
        }
        if (request.target != "/info") return {404, ""};
        JSONValue parsed;
        try {
            parsed = JSONValue::parse(body);
        } catch (const std::exception&) {
            return {400, ""};
        }
        for (const std::string& name : namesOf(parsed)) {
            const auto reply = replies.find(name);
            if (reply != replies.end()) return {200, reply->second};
        }
        return {404, ""};
    };
    WebSocketTestServer server(options);

    std::atomic<bool> stopping{false};
    std::thread sessions([&] {
        std::vector<std::thread> players;
        while (!stopping) {
            std::shared_ptr<WebSocketTestServer::Session> session = server.nextSession(std::chrono::milliseconds(200));
            if (!session) continue;
            Request upgrade = session->request();
            log.write(upgrade, "");
            if (firehose) {
                players.emplace_back([&, session = std::move(session)] {
                    Request socket = session->request();
                    socket.method = "WS";
                    playFirehose(session, *firehose, streams.messages,
                                 [&](const std::string& message) { log.write(socket, message); }, stopping, faults);
                });
                continue;
            }
            players.emplace_back(playSession, std::move(session), std::cref(streams), std::ref(log), std::ref(exchange),
                                 std::cref(stopping), std::cref(faults));
        }
        for (std::thread& player : players) player.join();
    });

    // The signals wait until this thread asks for them.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGHUP);
    sigaddset(&ending, SIGUSR1);
    sigaddset(&ending, SIGUSR2);
    sigaddset(&ending, SIGRTMIN);
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (;;) {
        int signal = 0;
        sigwait(&ending, &signal);
        if (signal == SIGHUP) {
            ++faults.drops;
        } else if (signal == SIGUSR1) {
            faults.providerRefusing = true;
            ++faults.providerDrops;
        } else if (signal == SIGUSR2) {
            faults.providerRefusing = false;
        } else if (signal == SIGRTMIN) {
            if (const std::optional<unsigned> played = exchange.step()) faults.steps = *played;
        } else {
            break;
        }
        std::fprintf(stdout, "signal %d\n", signal);
        std::fflush(stdout);
    }
    stopping = true;
    if (provider) provider->stop();
    sessions.join();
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
    sigaddset(&ending, SIGHUP);
    sigaddset(&ending, SIGUSR1);
    sigaddset(&ending, SIGUSR2);
    sigaddset(&ending, SIGRTMIN);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    try {
        return serve(argv[1], argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "journey-venue: %s\n", error.what());
        return 1;
    }
}
