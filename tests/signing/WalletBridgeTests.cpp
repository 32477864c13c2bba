/*
 * Drives a running WalletBridge over real loopback sockets, with the test in the part of the
 * wallet page. The fixture starts a bridge on the shared runtime, takes port and secret from its
 * URL, and sends raw HTTP/1.1 requests through a small blocking client. A wallet request runs as a
 * future on the runtime while the test thread reads the pending request, posts a result and then
 * checks what the future yields. The fixture's time is a manual clock, so tests that depend on a
 * timer wait until the bridge sleeps on the clock before they advance it. A few tests at the end
 * build their own bridge instead.
 */
#include "VeltraneCore/funding/CCTPRoute.h"
#include "VeltraneCore/signing/EphemeralSigningKey.h"
#include "VeltraneCore/signing/SessionApproval.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/signing/WalletBridge.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/signing/WalletOwnershipChallenge.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestTasks.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

using namespace veltrane;
using namespace std::chrono_literals;

namespace {

// Has no letters among its digits, so lower-casing leaves it unchanged and it can be compared
// directly with what the bridge reports.
constexpr const char* accountA = "0x1111111111111111111111111111111111111111";

// A plain blocking client socket on 127.0.0.1.
class Client {
public:
    // Returns once the kernel has completed the handshake, which can be before the bridge accepts
    // the connection. Tests that count connections therefore wait for the bridge's own count.
    explicit Client(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("connect failed");
        }
        timeval timeout{30, 0};  // a broken bridge fails the test instead of hanging it
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~Client() { ::close(fd_); }
    // A copy would close the same descriptor twice. Tests that need many clients hold them by
    // unique_ptr.
    Client(const Client&) = delete;

    // One send may take only part of the bytes, so the loop drops what was taken and goes on. A
    // failed send ends it quietly: the bridge may refuse a request and close before it has read
    // everything, and the caller judges by the answer. MSG_NOSIGNAL turns a write to a closed
    // connection into an error instead of a SIGPIPE that would end the process.
    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            const auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // Closes the sending half only. The bridge sees the end of the input, and its answer can still
    // be read.
    void finishSending() { ::shutdown(fd_, SHUT_WR); }

    // One send call; false once the bridge has closed the connection.
    bool send(std::string_view bytes) { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) > 0; }

    // Everything until the bridge closes the connection.
    std::string readAll() {
        std::string out;
        char buffer[65536];
        while (true) {
            const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
            // Zero is the bridge's close; a negative result is an error such as a reset or the
            // receive timeout. Either one ends the reading, and the bytes received so far are
            // returned.
            if (n <= 0) return out;
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_ = -1;
};

// A status of 0 means that no complete HTTP head was received.
struct Answer {
    int status = 0;
    std::string head;
    std::string body;
};

// The process's listening socket on 127.0.0.1:`port` (-1 when there is none).
int listeningDescriptor(std::uint16_t port) {
    // The bridge runs in the test's own process, so its sockets appear among this process's
    // descriptors. Each entry's name is the descriptor number.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in address{};
        socklen_t size = sizeof address;
        int listening = 0;
        socklen_t flagSize = sizeof listening;
        // getsockname fails for descriptors that are not sockets. Accepted connections have the
        // same local port as the listener, so SO_ACCEPTCONN is needed to tell the listener from
        // them.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0 && address.sin_family == AF_INET &&
            ntohs(address.sin_port) == port && ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagSize) == 0 &&
            listening != 0) {
            return fd;
        }
    }
    return -1;
}

// Splits an answer at the first blank line. An empty or cut-off answer gives the default Answer,
// so comparing its status fails the test without an exception.
Answer parseAnswer(const std::string& raw) {
    Answer answer;
    const auto end = raw.find("\r\n\r\n");
    // "HTTP/1.1 200" is 12 characters: 8 for the version, a space at index 8, and the status at 9
    // to 11.
    if (raw.size() < 12 || end == std::string::npos) return answer;
    answer.status = std::stoi(raw.substr(9, 3));
    answer.head = raw.substr(0, end);
    answer.body = raw.substr(end + 4);
    return answer;
}

// Gives each test a fresh bridge, started and with an open event stream but with no wallet
// connected. The helpers build on each other: raw() makes one connection per request, request()
// adds the head, and connect(), result() and waitForPending() speak for the page. They read port,
// secret and origin at each call, so a test that restarts the bridge must update what it goes on
// using.
class WalletBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = std::make_shared<ManualClock>();
        bridge = WalletBridge::make(NetworkRuntime::shared().executor(), clock);
        // Opened before the start, so that events sent from then on can be read in order by the
        // test.
        events = test::runTask(bridge->eventStream());
        address = test::runTask(bridge->start("<html>wallet page</html>"));
        const auto colon = address.url.rfind(':');
        // The last colon stands before the port, and stoi stops at the first character that is not
        // a digit, so the rest of the URL does no harm.
        port = static_cast<std::uint16_t>(std::stoi(address.url.substr(colon + 1)));
        // The secret is the URL's fragment, which a browser keeps to itself and does not send with
        // the page request. The page has to put it into the Authorization header.
        secret = address.url.substr(address.url.find('#') + 1);
        origin = "http://127.0.0.1:" + std::to_string(port);
    }
    // Also runs after tests that have already stopped the bridge, so stop() must accept being
    // called again.
    void TearDown() override { test::runTask(bridge->stop()); }

    std::string raw(const std::string& request) {
        // Relies on the bridge closing the connection after its answer, since readAll() ends only
        // then.
        Client client(port);
        client.write(request);
        return client.readAll();
    }

    // Extra headers must each end with CRLF, as page() and post() write them. Without a body there
    // is no Content-Length line.
    Answer request(const std::string& method, const std::string& path, const std::string& body = "",
                   std::string headers = "") {
        std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
        text += headers;
        if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        return parseAnswer(raw(text + "\r\n" + body));
    }

    // The bearer and origin that the bridge's own page would send; post() adds the JSON content
    // type that the POST endpoints ask for.
    std::string page() { return "Authorization: Bearer " + secret + "\r\nOrigin: " + origin + "\r\n"; }
    std::string post() { return page() + "Content-Type: application/json\r\n"; }

    // The body is pasted together without escaping, so the arguments must not contain quotes or
    // backslashes. This lets a test send malformed addresses and chains just as they are.
    Answer connect(std::string_view account, std::string_view chain, std::string name = "Test Wallet") {
        return request("POST", "/connect",
                       "{\"address\":\"" + std::string(account) + "\",\"chainID\":\"" + std::string(chain) +
                           "\",\"name\":\"" + name + "\"}",
                       post());
    }

    // Waits until a request is pending, then reads it from the request view as the page does.
    JSONValue waitForPending() {
        auto pending = startTask(bridge->untilRequestPending());
        if (pending.wait_for(20s) != std::future_status::ready) {
            ADD_FAILURE() << "no request became pending";
            // A null value lets the caller go on to its own checks, next to the failure already
            // recorded.
            return JSONValue();
        }
        // Reading the view also counts as a sign of life from the page, which the timeout tests
        // use to keep the connection.
        const auto view = request("GET", "/request", "", page());
        return JSONValue::parse(view.body);
    }

    Answer result(const JSONValue& body) { return request("POST", "/result", body.write(), post()); }

    // Waits until the bridge serves exactly `count` connections (its bookkeeping ends just after the
    // peer has seen the answer).
    int waitForOpenConnections(int count) {
        auto reached = startTask(bridge->untilOpenConnections(count));
        reached.wait_for(20s);  // a bound, so that a broken test fails instead of hanging
        // Returns the present count and not whether the wait succeeded, so a failing comparison
        // shows how many connections were really open.
        return test::runTask(bridge->openConnections());
    }

    // Runs a task on the runtime's threads and returns at once. A wallet request needs this: it
    // completes only after the test thread has posted a result, so waiting for it first would
    // never end.
    template <class T>
    std::future<T> startTask(Task<T> task) {
        return boost::asio::co_spawn(NetworkRuntime::shared().executor(), std::move(task), boost::asio::use_future);
    }

    // Throws when no wallet is connected, which GoogleTest reports as a failure of the running
    // test.
    WalletConnection connected() {
        auto connection = test::runTask(bridge->currentConnection());
        if (!connection) throw std::runtime_error("no connection");
        return *connection;
    }

    // Waits for the future and turns its outcome into text: empty on success, else the error's
    // message. errorCase is written only for a WalletError, so the caller sets it beforehand. The
    // future is used up and cannot be asked again.
    template <class T>
    static std::string errorOf(std::future<T>& future, WalletError::Case* errorCase = nullptr) {
        try {
            future.get();
        } catch (const WalletError& e) {
            if (errorCase) *errorCase = e.errorCase();
            return e.text();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    // Shared with the bridge, whose timers move only when the test calls advance().
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<WalletBridge> bridge;
    std::shared_ptr<WalletEventStream> events;
    WalletBridgeAddress address;
    // Taken from the address of the first start. A test that starts the bridge again must set the
    // port itself before it uses request().
    std::uint16_t port = 0;
    std::string secret;
    std::string origin;
};

// Asio needs default-constructible task results; a connection travels in an optional.
Task<std::optional<WalletConnection>> optionally(Task<WalletConnection> task) { co_return co_await std::move(task); }

// Joins r, s and v into one hex text, the form in which a wallet returns a signature. r and s lose
// their first two characters, the 0x, and v is appended in hex, so 27 becomes 1b.
std::string signatureHex(const WalletSignature& signature) {
    std::ostringstream v;
    v << std::hex << signature.v;
    return "0x" + signature.r.substr(2) + signature.s.substr(2) + v.str();
}

// Does for a plain call what errorOf() does for a future: the message of the exception, or an
// empty text when nothing is thrown.
std::string failureText(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST_F(WalletBridgeTest, ServesOnLoopbackWithASecretAndAPrivateLaunchFileRemovedOnStop) {
    EXPECT_EQ(address.url.substr(0, 17), "http://127.0.0.1:");
    // 0x and 64 hex digits, that is 32 bytes.
    EXPECT_EQ(secret.size(), 66u);
    EXPECT_EQ(secret.substr(0, 2), "0x");
    struct stat info {};
    ASSERT_EQ(::stat(address.launchFile.c_str(), &info), 0);
    // The mask removes the file type bits. Only the owner may read the file, because the URL in it
    // carries the secret.
    EXPECT_EQ(info.st_mode & 0777, 0600);
    std::ifstream in(address.launchFile);
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(html.find("location.replace(\"" + address.url + "\")"), std::string::npos);
    // A second start returns the running address.
    EXPECT_EQ(test::runTask(bridge->start("other")).url, address.url);

    // A stop ends the life of the launch file and of the secret; the next start must make new
    // ones.
    test::runTask(bridge->stop());
    EXPECT_FALSE(std::filesystem::exists(address.launchFile));
    const auto again = test::runTask(bridge->start("<html>wallet page</html>"));
    EXPECT_NE(again.url, address.url);
    // The URLs could differ by port alone, so the secret is compared by itself.
    EXPECT_NE(again.url.substr(again.url.find('#')), "#" + secret);
}

// Each row spells out a whole request, so that a header can be missing or wrong by itself. The
// rows that break two rules at once, or break one and keep another, show which check decides.
TEST_F(WalletBridgeTest, ChecksHostThenBearerThenOriginInOrder) {
    const std::string host = "127.0.0.1:" + std::to_string(port);
    struct Case {
        std::string name;
        std::string request;
        int status;
        std::string body;
    };
    const std::string bearer = "Authorization: Bearer " + secret + "\r\n";
    const std::string own = "Origin: " + origin + "\r\n";
    // The charset parameter checks that the media type is recognised with something after it.
    const std::string json = "Content-Type: application/json; charset=utf-8\r\n";
    // The page itself needs only the right host, port included. The request view also needs the
    // bearer and may come without an Origin, but not with a foreign one; a POST needs the bridge's
    // own origin and the JSON type. Only a request that passes all of this learns that a path is
    // unknown (404) or its body invalid (400). The refusals with 403 have an empty body and so do
    // not say which check failed.
    const std::vector<Case> cases = {
        {"page", "GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n", 200, "<html>wallet page</html>"},
        {"page with a host name", "GET / HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n\r\n", 403, ""},
        {"page with another port", "GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", 403, ""},
        {"page without host", "GET / HTTP/1.1\r\n\r\n", 403, ""},
        {"wrong host wins over a good bearer", "GET /request HTTP/1.1\r\nHost: evil\r\n" + bearer + "\r\n", 403, ""},
        {"view without bearer", "GET /request HTTP/1.1\r\nHost: " + host + "\r\n\r\n", 403, ""},
        {"view with a wrong bearer", "GET /request HTTP/1.1\r\nHost: " + host + "\r\nAuthorization: Bearer 0x1\r\n\r\n",
         403, ""},
        {"view without origin", "GET /request HTTP/1.1\r\nHost: " + host + "\r\n" + bearer + "\r\n", 200, "null"},
        {"view from another site",
         "GET /request HTTP/1.1\r\nHost: " + host + "\r\n" + bearer + "Origin: https://evil.example\r\n\r\n", 403, ""},
        {"query is another path", "GET /request?x HTTP/1.1\r\nHost: " + host + "\r\n" + bearer + "\r\n", 403, ""},
        {"post without origin",
         "POST /disconnect HTTP/1.1\r\nHost: " + host + "\r\n" + bearer + json + "Content-Length: 2\r\n\r\n{}", 403, ""},
        {"post without json type",
         "POST /disconnect HTTP/1.1\r\nHost: " + host + "\r\n" + bearer + own +
             "Content-Type: text/plain\r\nContent-Length: 2\r\n\r\n{}",
         403, ""},
        {"disconnect", "POST /disconnect HTTP/1.1\r\nHost: " + host + "\r\n" + bearer + own + json +
                           "Content-Length: 2\r\n\r\n{}",
         200, "{}"},
        {"post with an empty body", "POST /disconnect HTTP/1.1\r\nHost: " + host + "\r\n" + bearer + own + json + "\r\n",
         400, "Invalid wallet bridge request"},
        {"unknown endpoint", "POST /other HTTP/1.1\r\nHost: " + host + "\r\n" + bearer + own + json +
                                 "Content-Length: 2\r\n\r\n{}",
         404, ""},
        {"put", "PUT /connect HTTP/1.1\r\nHost: " + host + "\r\n" + bearer + own + json + "Content-Length: 2\r\n\r\n{}",
         403, ""},
        {"malformed request", "GET / HTTP/1.0\r\n\r\n", 400, "Invalid wallet bridge request"},
    };
    for (const auto& c : cases) {
        // Sent through raw() because request() would always add a correct Host line.
        const auto answer = parseAnswer(raw(c.request));
        EXPECT_EQ(answer.status, c.status) << c.name;
        EXPECT_EQ(answer.body, c.body) << c.name;
    }
}

TEST_F(WalletBridgeTest, RequestSplitIntoSingleBytesIsAnsweredAndAnUnfinishedOneIsRefused) {
    const std::string text = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    {
        Client client(port);
        // The bridge cannot count on a whole head arriving in one read and has to collect it up to
        // the blank line.
        for (char c : text) client.write(std::string_view(&c, 1));
        EXPECT_EQ(parseAnswer(client.readAll()).status, 200);
    }
    Client client(port);
    // The first ten characters are "GET / HTTP", so the head breaks off in the request line.
    client.write(text.substr(0, 10));
    // The manual clock stands still, so it is the end of the input and not a time limit that makes
    // the bridge answer.
    client.finishSending();
    const auto answer = parseAnswer(client.readAll());
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, "Invalid wallet bridge request");
}

TEST_F(WalletBridgeTest, ConnectValidatesTheChainAndKeepsTheConnectionWhenNothingChanged) {
    // The accepted range ends at 2^63 - 1: 0x7fffffffffffffff passes and 0x8000000000000000 is
    // refused. The prefix must be a lower-case 0x with digits after it, and zero is no chain. A
    // plus sign is accepted where a minus sign is not.
    const std::vector<std::pair<std::string, int>> chains = {
        {"0x0", 400}, {"0x", 400}, {"0X1", 400}, {"0xg", 400}, {"0x8000000000000000", 400},
        {"0x-1", 400}, {"0x10000000000000000", 400}, {"0x7fffffffffffffff", 200}, {"0x+a4b1", 200},
    };
    for (const auto& [chain, status] : chains) EXPECT_EQ(connect(accountA, chain).status, status) << chain;
    EXPECT_EQ(connect("0x12", "0x1").status, 400);

    // The last accepted row above left another chain, so this connect makes a new connection.
    ASSERT_EQ(connect(accountA, "0x1", std::string(100, 'n')).status, 200);
    const auto first = connected();
    EXPECT_EQ(first.chainID(), 1u);
    // Same account and chain under another wallet name: the connection keeps its id, so requests
    // bound to it stay valid.
    ASSERT_EQ(connect("0x1111111111111111111111111111111111111111", "0x1").status, 200);
    EXPECT_EQ(connected().id(), first.id());
    // Another chain makes another connection, with a new id.
    ASSERT_EQ(connect(accountA, "0x2").status, 200);
    EXPECT_NE(connected().id(), first.id());

    // The event stream saw every successful connect (five), with the long name cut to 80 characters.
    std::vector<WalletEvent> seen;
    for (int i = 0; i < 5; ++i) seen.push_back(*test::runTask(events->next()));
    for (const auto& event : seen) EXPECT_EQ(event.kind, WalletEvent::Kind::connected);
    // Events 0 and 1 come from the two accepted rows of the chain table, so the long name is event
    // 2. The refused connects sent nothing.
    EXPECT_EQ(seen[2].walletName, std::string(80, 'n'));
    EXPECT_EQ(seen[3].connection, seen[2].connection);
    EXPECT_NE(seen[4].connection, seen[3].connection);
}

TEST_F(WalletBridgeTest, SignatureRoundTripRecoversTheSignerAndAnotherAccountFailsTheOwnershipCheck) {
    const EphemeralSigningKey wallet;
    const EphemeralSigningKey stranger;
    ASSERT_EQ(connect(wallet.address(), "0x1").status, 200);
    const auto connection = connected();

    // The first pass signs with the connected wallet's key, the second with a foreign key. Both
    // answers claim the wallet's address, so the bridge passes both signatures on and only
    // verify() and request() can tell them apart.
    for (const auto* signer : {&wallet, &stranger}) {
        const WalletOwnershipChallenge challenge(connection, NetworkEnvironment::mainnet, 1'700'000'000'000);
        // Upper-casing also changes the prefix, so 0x is put back. The request must match the
        // connected wallet whatever the case of its hex letters.
        auto signing = startTask(bridge->sign(challenge.typedData(), asciiUppercased(wallet.address()).replace(0, 2, "0x"),
                                              "Prove ownership", 1, connection, false));
        const auto view = waitForPending();
        EXPECT_EQ(view["kind"], JSONValue("signTypedData"));
        // The view shows the address in the connection's own spelling and not in the caller's
        // upper case.
        EXPECT_EQ(view["address"], JSONValue(wallet.address()));
        EXPECT_EQ(view["typedData"], challenge.typedData());
        EXPECT_EQ(view["summary"], JSONValue("Prove ownership"));
        EXPECT_EQ(view["chainID"], JSONValue("0x1"));
        // Only the members that belong to the request's kind are filled; the others are null.
        EXPECT_TRUE(view["transaction"].isNull());
        EXPECT_TRUE(view["network"].isNull());
        const auto signature = signatureHex(signer->sign(challenge.digest()));
        // The page's answer may write the address in upper case too, here even with the prefix 0X.
        const auto answer = result(JSONValue(JSONValue::Object{
            {"id", view["id"]}, {"address", JSONValue(asciiUppercased(wallet.address()))}, {"signature", signature}}));
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, "{}");
        const auto returned = signing.get();
        if (signer == &wallet) {
            // Verified one millisecond after the challenge was made, against the connection that
            // is current now.
            EXPECT_NO_THROW(challenge.verify(returned, connected(), 1'700'000'000'001));
        } else {
            EXPECT_EQ(failureText([&] { challenge.verify(returned, connected(), 1'700'000'000'001); }),
                      "The signature does not prove ownership of the connected wallet.");
        }
        // The agent approval's own signer check catches it the same way.
        SessionApproval approval;
        approval.owner = wallet.address();
        approval.agentAddress = EphemeralSigningKey().address();
        approval.validUntil = 1'800'000'000'000;
        approval.chainID = 42161;
        approval.nonce = 1'700'000'000'000;
        approval.createdAt = approval.nonce;
        // The two empty optionals ask for no particular chain and no particular connection. That
        // is needed here: the approval names chain 42161 while the wallet is connected to chain 1.
        auto approving = startTask(bridge->sign(approval.typedData(), wallet.address(), "Approve agent", std::nullopt,
                                                std::nullopt, false));
        const auto approvalView = waitForPending();
        ASSERT_EQ(result(JSONValue(JSONValue::Object{{"id", approvalView["id"]},
                                                     {"address", wallet.address()},
                                                     {"signature", signatureHex(signer->sign(approval.digest()))}}))
                      .status,
                  200);
        const auto approvalSignature = approving.get();
        if (signer == &wallet) {
            EXPECT_NO_THROW(approval.request(approvalSignature));
        } else {
            EXPECT_EQ(failureText([&] { approval.request(approvalSignature); }),
                      "Signature does not match the connected wallet");
        }
        // The answered request is gone: a repeated result finds nothing.
        EXPECT_EQ(result(JSONValue(JSONValue::Object{{"id", view["id"]}, {"address", wallet.address()},
                                                     {"signature", signature}}))
                      .status,
                  409);
    }
}

// Runs one request per row and answers it as a wallet would. Between the rows the connection stays
// as it is, so a failed request must clear itself or the next row could not start.
TEST_F(WalletBridgeTest, ResultRules) {
    ASSERT_EQ(connect(accountA, "0x1").status, 200);
    const auto connection = connected();
    // Mixed case on purpose: the bridge returns the hash in lower case.
    const std::string hash = "0xABCDEFabcdef0000000000000000000000000000000000000000000000000001";
    struct Case {
        std::string name;
        bool transaction;
        JSONValue answer;  // members besides id and address
        // The expected error text. An empty one marks the row that succeeds, where errorCase is
        // not looked at.
        std::string expected;
        WalletError::Case errorCase;
    };
    // Code 4001, as a number or as text, means that the user declined and gives the case rejected;
    // another code, or none, gives invalid. An error of 600 characters arrives with 500. A
    // transaction needs a transaction hash, and a signature in its place counts as no result.
    const std::vector<Case> cases = {
        {"4001 rejects", false, JSONValue(JSONValue::Object{{"error", "User rejected"}, {"errorCode", 4001}}),
         "User rejected", WalletError::Case::rejected},
        {"4001 as text rejects", false, JSONValue(JSONValue::Object{{"error", "No"}, {"errorCode", "4001"}}), "No",
         WalletError::Case::rejected},
        {"other code is invalid", false, JSONValue(JSONValue::Object{{"error", "Busy"}, {"errorCode", 4100}}), "Busy",
         WalletError::Case::invalid},
        {"long error is cut", false, JSONValue(JSONValue::Object{{"error", std::string(600, 'e')}}),
         std::string(500, 'e'), WalletError::Case::invalid},
        {"transaction hash", true, JSONValue(JSONValue::Object{{"transactionHash", hash}}), "", WalletError::Case::invalid},
        {"transaction with a signature only", true, JSONValue(JSONValue::Object{{"signature", "0x00"}}),
         "Wallet returned no result for the approved request", WalletError::Case::invalid},
        {"bad hash", true, JSONValue(JSONValue::Object{{"transactionHash", "0x12"}}),
         "Wallet returned no verifiable transaction hash.", WalletError::Case::invalid},
    };
    for (const auto& c : cases) {
        std::future<std::string> hashResult;
        std::future<WalletSignature> signResult;
        if (c.transaction) {
            hashResult = startTask(bridge->sendTransaction(
                WalletTransaction::make(accountA, "0x2222222222222222222222222222222222222222", "0x095ea7b3", 1), connection, "Send",
                true));
        } else {
            signResult = startTask(bridge->sign(JSONValue(JSONValue::Object{{"a", 1}}), accountA, "Sign", std::nullopt,
                                                std::nullopt, false));
        }
        const auto view = waitForPending();
        if (c.transaction) {
            EXPECT_EQ(view["kind"], JSONValue("sendTransaction")) << c.name;
            // The transaction was made without an amount, and the page is still given an explicit
            // zero.
            EXPECT_EQ(view["transaction"]["value"], JSONValue("0x0")) << c.name;
        }
        auto members = JSONValue::Object(c.answer.object().begin(), c.answer.object().end());
        members.emplace_back("id", view["id"]);
        members.emplace_back("address", accountA);
        // The id is compared letter by letter, so its lower-cased form finds no request. The 409
        // leaves the request pending, which the accepted result right after it proves.
        const auto lowerID = JSONValue::Object{{"id", asciiLowercased(*view["id"].string())}, {"address", accountA}};
        EXPECT_EQ(result(JSONValue(lowerID)).status, 409) << c.name;
        EXPECT_EQ(result(JSONValue(JSONValue::Object(members))).status, 200) << c.name;
        // Starts as invalid, the case most rows expect; errorOf() overwrites it when a WalletError
        // arrives.
        WalletError::Case errorCase = WalletError::Case::invalid;
        if (c.transaction) {
            if (c.expected.empty()) {
                EXPECT_EQ(hashResult.get(), asciiLowercased(hash));
                // Skips the check of the error case, since this row has no error.
                continue;
            }
            EXPECT_EQ(errorOf(hashResult, &errorCase), c.expected) << c.name;
        } else {
            EXPECT_EQ(errorOf(signResult, &errorCase), c.expected) << c.name;
        }
        EXPECT_EQ(errorCase, c.errorCase) << c.name;
    }
}

TEST_F(WalletBridgeTest, NetworkSwitchConfirmedMovesTheConnectionAndUnconfirmedDisconnects) {
    ASSERT_EQ(connect(accountA, "0x1").status, 200);
    const EVMDepositNetwork arbitrum = CCTPRoute(NetworkEnvironment::mainnet, USDCSourceNetwork::arbitrum).network();
    const EVMDepositNetwork ethereum = CCTPRoute(NetworkEnvironment::mainnet, USDCSourceNetwork::ethereum).network();
    const auto before = connected();
    // The wallet is already on chain 1, so the call returns the same connection without asking. If
    // it did ask, nobody would answer here and the test would hang.
    EXPECT_EQ(test::runTask(optionally(bridge->switchDepositNetwork(ethereum, before))),
              before);

    auto switching = startTask(optionally(bridge->switchDepositNetwork(arbitrum, before)));
    auto view = waitForPending();
    EXPECT_EQ(view["kind"], JSONValue("switchChain"));
    EXPECT_EQ(view["network"]["chainId"], JSONValue("0xa4b1"));
    EXPECT_EQ(view["automaticallyReview"], JSONValue(true));
    // chainID is the chain the wallet says it is on now. 0xa4b1 is 40960 + 1024 + 176 + 1 = 42161,
    // the chain that was asked for.
    ASSERT_EQ(result(JSONValue(JSONValue::Object{{"id", view["id"]}, {"address", accountA}, {"chainID", "0xa4b1"}})).status,
              200);
    const auto after = *switching.get();
    EXPECT_EQ(after.chainID(), 42161u);
    // A switch replaces the connection, so anything bound to the old one must be prepared again.
    EXPECT_NE(after.id(), before.id());

    auto back = startTask(optionally(bridge->switchDepositNetwork(ethereum, after)));
    view = waitForPending();
    // The wallet reports chain 5 where 1 was asked for.
    ASSERT_EQ(result(JSONValue(JSONValue::Object{{"id", view["id"]}, {"address", accountA}, {"chainID", "0x5"}})).status,
              200);
    EXPECT_EQ(errorOf(back), "Wallet did not confirm the requested deposit network.");
    // After an unconfirmed switch the wallet's real chain is uncertain, so the bridge keeps no
    // connection at all.
    EXPECT_FALSE(test::runTask(bridge->currentConnection()));
}

TEST_F(WalletBridgeTest, SecondRequestIsRefusedAndAChangedChainFailsThePendingOne) {
    ASSERT_EQ(connect(accountA, "0x1").status, 200);
    auto first = startTask(bridge->sign(JSONValue(), accountA, "One", std::nullopt, std::nullopt, false));
    const auto view = waitForPending();
    auto second = startTask(bridge->sign(JSONValue(), accountA, "Two", std::nullopt, std::nullopt, false));
    // The second request fails at once and is not queued.
    EXPECT_EQ(errorOf(second), "A wallet request is already awaiting approval");
    // The same id shows that the refused request did not displace the first one.
    EXPECT_EQ(waitForPending()["id"], view["id"]);
    // Connecting again on another chain replaces the connection under the pending request, which
    // therefore fails without an answer.
    ASSERT_EQ(connect(accountA, "0x2").status, 200);
    EXPECT_EQ(errorOf(first), "Wallet account or chain changed");
}

TEST_F(WalletBridgeTest, ApprovalTimesOutAfterNinetySecondsWhileThePageKeepsPolling) {
    ASSERT_EQ(connect(accountA, "0x1").status, 200);
    auto signing = startTask(bridge->sign(JSONValue(), accountA, "Sign", std::nullopt, std::nullopt, false));
    waitForPending();
    // The watchdog and the approval's own timer wait.
    ASSERT_TRUE(clock->waitForSleepers(2));
    // Four steps of 20 seconds make 80, short of the approval's 90. Each poll starts the page's
    // silence anew, so it does not reach 30 seconds and only the approval's own limit can end the
    // request.
    for (int i = 0; i < 4; ++i) {
        clock->advance(20s);
        waitForPending();  // the page's poll keeps it alive
    }
    // A zero wait that times out means that the request is still open.
    EXPECT_EQ(signing.wait_for(0s), std::future_status::timeout);
    // 80 + 10 = 90 seconds, with the page silent for only the last ten.
    clock->advance(10s);
    EXPECT_EQ(errorOf(signing), "Wallet approval timed out");
    // The timed-out request is also gone from the view, so the page cannot approve it any more.
    EXPECT_EQ(request("GET", "/request", "", page()).body, "null");
}

TEST_F(WalletBridgeTest, PageSilentForMoreThanThirtySecondsIsDisconnected) {
    ASSERT_EQ(connect(accountA, "0x1").status, 200);
    auto signing = startTask(bridge->sign(JSONValue(), accountA, "Sign", std::nullopt, std::nullopt, false));
    waitForPending();
    // The timers must be asleep before time moves; one that began its sleep after the advance
    // would count from the later time.
    ASSERT_TRUE(clock->waitForSleepers(2));
    clock->advance(30s);  // exactly 30 s of silence still counts as alive
    EXPECT_TRUE(test::runTask(bridge->currentConnection()));
    EXPECT_EQ(signing.wait_for(0s), std::future_status::timeout);
    // Now 35 seconds without a poll. The request fails long before its own 90 seconds, and with
    // the page's error text instead of the timeout's.
    clock->advance(5s);
    EXPECT_EQ(errorOf(signing), "Wallet page disconnected");
    EXPECT_FALSE(test::runTask(bridge->currentConnection()));
}

TEST_F(WalletBridgeTest, WallClockStepDoesNotDisconnectThePage) {
    ASSERT_EQ(connect(accountA, "0x1").status, 200);
    ASSERT_TRUE(clock->waitForSleepers(1));
    // The wall clock jumps ahead by an hour, as when the system time is corrected.
    clock->setWallMilliseconds(clock->wallMilliseconds() + 3'600'000);
    // Ten seconds of real progress are within the thirty allowed, so only the wall clock's jump
    // could cause a disconnect here.
    clock->advance(10s);
    EXPECT_TRUE(test::runTask(bridge->currentConnection()));
}

TEST_F(WalletBridgeTest, StoppingEndsTheConnectionsItServes) {
    // A peer whose request never ends, and whose time limit never passes on the test's clock.
    Client silent(port);
    silent.write("GET / HT");
    // The bridge must have taken the connection before the stop, else the stop would have nothing
    // to end.
    ASSERT_EQ(waitForOpenConnections(1), 1);
    test::runTask(bridge->stop());
    // Read without waiting: when stop() returns, the connections it served must already be gone.
    EXPECT_EQ(test::runTask(bridge->openConnections()), 0);
    const auto answer = silent.readAll();
    // The peer may get the answer for a broken-off request or just the close. Both are allowed;
    // what counts is that the read ends.
    EXPECT_TRUE(answer.empty() || parseAnswer(answer).status == 400);
}

TEST_F(WalletBridgeTest, SeventeenthConnectionIsDroppedAndSilentPeersAreCutAfterTenSeconds) {
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 16; ++i) clients.push_back(std::make_unique<Client>(port));
    // Connecting succeeds before the bridge accepts, so the extra client must wait until all
    // sixteen slots are really taken.
    ASSERT_EQ(waitForOpenConnections(16), 16);
    {
        Client extra(port);
        EXPECT_EQ(extra.readAll(), "");  // closed without a byte
    }
    // One of the sixteen is served normally.
    clients[0]->write("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
    // The full table does not hinder the connections already admitted. Answering this one frees
    // its slot, which leaves fifteen.
    EXPECT_EQ(parseAnswer(clients[0]->readAll()).status, 200);
    // The others never finish their request: the limit counts from admission.
    clients[1]->write("GET / HT");
    ASSERT_EQ(waitForOpenConnections(15), 15);
    ASSERT_TRUE(clock->waitForSleepers(16));  // the watchdog and fifteen time limits
    // At nine seconds nobody is cut. Client 1 has sent part of a request since its admission, and
    // that must not give it more time than the silent ones.
    clock->advance(9s);
    EXPECT_EQ(test::runTask(bridge->openConnections()), 15);
    // The tenth second ends all fifteen together.
    clock->advance(1s);
    // Starts at 1 because client 0 has been answered and closed.
    for (std::size_t i = 1; i < clients.size(); ++i) {
        const auto answer = clients[i]->readAll();
        EXPECT_TRUE(answer.empty() || parseAnswer(answer).status == 400) << i;
    }
    EXPECT_EQ(waitForOpenConnections(0), 0);
}

TEST_F(WalletBridgeTest, PeersDrippingTheirBodyPastTheLimitLoseTheirSlotsWhenTheyFallSilent) {
    const int peers = static_cast<int>(WalletBridge::maximumConnections);
    // The announced length of 100,000 is more than the 90,000 bytes a peer sends at most, so the
    // body is never complete and only the time limit can end the connection.
    const std::string head = "POST /result HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                             "\r\nContent-Length: 100000\r\n\r\n";
    // Every round fills every slot. Each peer sends its body a byte at a time, as fast as it can, so
    // the bridge keeps finding bytes waiting whenever it reads and the limit passes while reads are
    // finishing; each goes on for a while after the limit, then sends nothing more and keeps its
    // connection open.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < peers; ++i) {
            clients.push_back(std::make_unique<Client>(port));
            clients.back()->write(head);
        }
        ASSERT_EQ(waitForOpenConnections(peers), peers);
        ASSERT_TRUE(clock->waitForSleepers(1 + peers));  // the watchdog and each connection's limit
        std::atomic<bool> limitPassed{false};
        // Built at its full size, because atomics cannot be moved and the vector could not grow.
        std::vector<std::atomic<int>> sent(clients.size());
        std::vector<std::thread> drippers;
        for (std::size_t i = 0; i < clients.size(); ++i) {
            // The index is captured by value, since the loop variable changes while the thread
            // runs.
            drippers.emplace_back([&, i] {
                int after = 0;
                // A peer stops after 90,000 bytes in all, after 20,000 past the limit, or when the
                // bridge has closed the connection. It does not close its own end, so the bridge
                // has to free the slot by itself.
                while (sent[i] < 90'000 && after < 20'000 && clients[i]->send("x")) {
                    ++sent[i];
                    if (limitPassed) ++after;
                }
            });
        }
        // Every peer well under way (a bound, so that a broken test fails instead of hanging).
        const auto bound = std::chrono::steady_clock::now() + 20s;
        for (auto& count : sent) {
            while (count < 1'000 && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
        }
        // The clock moves while the threads are sending, so the limit falls among reads that are
        // just finishing.
        clock->advance(WalletBridge::requestTimeLimit);
        // Set after the advance, so that the bytes counted in after were sent once the limit had
        // passed.
        limitPassed = true;
        // The threads use variables of this round by reference and must end before it does. No
        // fatal check stands between their start and this join, because leaving the round with a
        // joinable thread would terminate the process.
        for (auto& dripper : drippers) dripper.join();
        ASSERT_EQ(waitForOpenConnections(0), 0) << "silent peers still hold their slots";
    }
    // After four rounds of full tables a normal request is still served.
    EXPECT_EQ(request("GET", "/").status, 200);
}

TEST_F(WalletBridgeTest, AListenerThatFailsIsReportedAndTheNextStartListensAgain) {
    const int listener = listeningDescriptor(port);
    ASSERT_GE(listener, 0);
    // The listening socket breaks for good: every accept on it now fails.
    ASSERT_EQ(::shutdown(listener, SHUT_RDWR), 0);
    // The next event is awaited as a future, so that a missing report fails within the bound
    // instead of hanging the test.
    auto failed = startTask(events->next());
    ASSERT_EQ(failed.wait_for(20s), std::future_status::ready) << "the failure was not reported";
    const auto event = failed.get();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, WalletEvent::Kind::failed);
    // accept() on a socket that no longer listens fails with EINVAL, and the event carries the
    // system's text for it.
    EXPECT_EQ(event->text, std::strerror(EINVAL));
    // The failure is followed by a disconnected event, in this order.
    EXPECT_EQ(test::runTask(events->next())->kind, WalletEvent::Kind::disconnected);

    // The dead address is not handed out again: the next start listens anew.
    const auto again = test::runTask(bridge->start("<html>again</html>"));
    // While the bridge runs, a second start returns the same address; after a failed listener it
    // must not.
    EXPECT_NE(again.url, address.url);
    const auto colon = again.url.rfind(':');
    // request() builds its Host line and its connection from this field. The old secret can stay,
    // because the page needs no bearer.
    port = static_cast<std::uint16_t>(std::stoi(again.url.substr(colon + 1)));
    const auto answer = request("GET", "/");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "<html>again</html>");
}

TEST_F(WalletBridgeTest, StopFailsThePendingRequestAndSendsDisconnected) {
    ASSERT_EQ(connect(accountA, "0x1").status, 200);
    auto signing = startTask(bridge->sign(JSONValue(), accountA, "Sign", std::nullopt, std::nullopt, false));
    waitForPending();
    test::runTask(bridge->stop());
    // The error reaches the waiting caller, so no request stays open after a stop.
    EXPECT_EQ(errorOf(signing), "Wallet disconnected");
    // The stream still holds the event of the connect, which comes out before the one of the stop.
    EXPECT_EQ(test::runTask(events->next())->kind, WalletEvent::Kind::connected);
    EXPECT_EQ(test::runTask(events->next())->kind, WalletEvent::Kind::disconnected);
}

TEST_F(WalletBridgeTest, CancellingTheCallerFailsAndClearsTheRequest) {
    ASSERT_EQ(connect(accountA, "0x1").status, 200);
    boost::asio::cancellation_signal cancel;
    // The caller runs on a strand of the runtime and the signal is emitted on that strand: a signal
    // emitted on another of the runtime's threads would race the caller's own steps.
    const auto caller = boost::asio::make_strand(NetworkRuntime::shared().executor());
    auto signing = boost::asio::co_spawn(
        caller, bridge->sign(JSONValue(), accountA, "Sign", std::nullopt, std::nullopt, false),
        boost::asio::bind_cancellation_slot(cancel.slot(), boost::asio::use_future));
    // The request must be pending before the cancellation, else the test would cancel a task that
    // has not yet reached its wait.
    waitForPending();
    std::promise<void> emitted;
    boost::asio::post(caller, [&] {
        cancel.emit(boost::asio::cancellation_type::terminal);
        emitted.set_value();
    });
    // The posted function uses local variables by reference, so the test waits until it has
    // emitted the signal.
    emitted.get_future().wait();
    EXPECT_EQ(errorOf(signing), "Wallet request canceled");
    // Cancelling also takes the request off the view; otherwise the page could approve something
    // nobody waits for.
    EXPECT_EQ(request("GET", "/request", "", page()).body, "null");
}

TEST_F(WalletBridgeTest, RequestsNeedAConnectedMatchingWallet) {
    // test::errorOf takes the task itself, whereas the fixture's errorOf takes a future. These
    // calls fail before a request is shown, so no page has to answer.
    EXPECT_EQ(test::errorOf(bridge->sign(JSONValue(), accountA, "Sign", std::nullopt, std::nullopt, false)),
              "Connect the signing wallet first");
    ASSERT_EQ(connect(accountA, "0x1").status, 200);
    const auto connection = connected();
    EXPECT_EQ(test::errorOf(bridge->sign(JSONValue(), "0x2222222222222222222222222222222222222222", "Sign", std::nullopt,
                                         std::nullopt, false)),
              "Connect the signing wallet first");
    // The wallet is on chain 1 and the caller expects 5.
    EXPECT_EQ(test::errorOf(bridge->sign(JSONValue(), accountA, "Sign", 5u, std::nullopt, false)), "Wallet chain changed");
    // A transaction for another chain than the reviewed connection's is refused.
    EXPECT_EQ(test::errorOf(bridge->sendTransaction(
                  WalletTransaction::make("0x1111111111111111111111111111111111111111",
                                          "0x2222222222222222222222222222222222222222", "0x095ea7b3", 2),
                  connection, "Send", true)),
              "Transaction does not match the reviewed wallet and chain.");
    // The held connection is now out of date, though its account is the same. Both sign() and
    // requireConnection() refuse it with the same text.
    ASSERT_EQ(connect(accountA, "0x2").status, 200);
    EXPECT_EQ(test::errorOf(bridge->sign(JSONValue(), accountA, "Sign", std::nullopt, connection, false)),
              "Wallet connection changed. Create a new preview and approve again.");
    EXPECT_EQ(test::errorOf(bridge->requireConnection(connection)),
              "Wallet connection changed. Create a new preview and approve again.");
    // The current connection passes, which an empty error text shows.
    EXPECT_EQ(test::errorOf(bridge->requireConnection(connected())), "");
}

TEST_F(WalletBridgeTest, ATransactionIsComparedWithTheConnectionAsTheLowerCasedTextItIsMadeOf) {
    const std::string wallet = "0xabcdef0123456789abcdef0123456789abcdef01";
    const std::string to = "0x2222222222222222222222222222222222222222";
    const std::string data = "0x095ea7b3";
    ASSERT_EQ(connect(wallet, "0x1").status, 200);
    const auto connection = connected();
    ASSERT_EQ(connection.address(), wallet);
    ASSERT_EQ(connection.chainID(), 1u);
    // Another account that shares every letter but one digit is refused before the wallet sees it.
    auto refused = startTask(bridge->sendTransaction(
        WalletTransaction::make("0xABCdef0123456789AbCdEf0123456789abcDEF02", to, "0x095ea7b3", 1), connection, "Send",
        true));
    // Ready without an answer from the page: the comparison happens before a request is made.
    ASSERT_EQ(refused.wait_for(20s), std::future_status::ready) << "the transaction went on to the wallet";
    EXPECT_EQ(errorOf(refused), "Transaction does not match the reviewed wallet and chain.");
    // The view confirms that the page was not shown the refused transaction.
    EXPECT_EQ(request("GET", "/request", "", page()).body, "null");
    // A transaction is made lower-cased, so the connected account as a checksumming wallet writes it is
    // the connected account, and the request reaches the wallet with the lower-cased sender.
    auto sending = startTask(bridge->sendTransaction(
        WalletTransaction::make("0xABCdef0123456789AbCdEf0123456789abcDEF01", to, "0x095ea7b3", 1), connection, "Send",
        true));
    const auto pending = waitForPending();
    EXPECT_EQ(pending["kind"], JSONValue("sendTransaction"));
    EXPECT_EQ(pending["transaction"]["from"], JSONValue(wallet));
    // Nobody approves this transaction, so the stop ends it and its future can be read.
    test::runTask(bridge->stop());
    EXPECT_EQ(errorOf(sending), "Wallet disconnected");
}

TEST(WalletEventStream, KeepsTheTenNewestAndASecondStreamEndsTheFirst) {
    auto clock = std::make_shared<ManualClock>();
    auto bridge = WalletBridge::make(NetworkRuntime::shared().executor(), clock);
    auto first = test::runTask(bridge->eventStream());
    // Eleven events go into a stream that keeps ten, so the oldest is dropped. The bridge was
    // never started, and each stop still sends its event.
    for (int i = 0; i < 11; ++i) test::runTask(bridge->stop());  // each stop sends disconnected
    int read = 0;
    // Opening the second stream ends the first, but the events already waiting there can still be
    // read.
    auto second = test::runTask(bridge->eventStream());
    while (test::runTask(first->next())) ++read;  // ended by the second stream once drained
    EXPECT_EQ(read, 10);
    test::runTask(bridge->stop());
    // From now on events go to the second stream.
    EXPECT_EQ(test::runTask(second->next())->kind, WalletEvent::Kind::disconnected);
}

// Run in a child process, whose descriptor table the test fills.
TEST(WalletBridgeLimits, AcceptingGoesOnOnceDescriptorsAreFreeAgain) {
    // Lowering the limit and using up the descriptors would disturb every other test of the
    // process, so the parent only starts the child and passes on its output.
    if (!test::isChildRun()) {
        const auto child = test::runCurrentTestInChild();
        EXPECT_EQ(child.exitCode, 0) << child.output;
        return;
    }
    auto clock = std::make_shared<ManualClock>();
    auto bridge = WalletBridge::make(NetworkRuntime::shared().executor(), clock);
    auto events = test::runTask(bridge->eventStream());
    const auto address = test::runTask(bridge->start("<html>wallet page</html>"));
    const auto port = static_cast<std::uint16_t>(std::stoi(address.url.substr(address.url.rfind(':') + 1)));
    ASSERT_TRUE(clock->waitForSleepers(1));  // the watchdog

    // A small descriptor table, filled up but for the one the peer's end takes.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Only the soft limit is lowered, and not raised if it is already smaller. A small table fills
    // quickly.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 128);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<int> fillers;
    // Opens descriptors until open() fails; the check below makes sure that the cause was this
    // process's limit and nothing else.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    ::close(fillers.back());
    fillers.pop_back();
    // The client takes the one free descriptor. The kernel completes the connection in the listen
    // queue, so connecting works although accept() finds no descriptor for it.
    Client peer(port);

    // The bridge cannot take the connection; it rests on its clock and tries again.
    const bool resting = clock->waitForSleepers(2);
    // Closed before the check, so that a failing test again has descriptors for its cleanup.
    for (int fd : fillers) ::close(fd);
    ASSERT_TRUE(resting) << "the bridge stopped accepting";
    // Ends the pause, so the bridge tries again and now takes the peer that has been waiting in
    // the queue.
    clock->advance(WalletBridge::acceptRetryPause);
    peer.write("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
    EXPECT_EQ(parseAnswer(peer.readAll()).status, 200);

    // A passing shortage is no failure of the listener: nothing was reported before the stop.
    test::runTask(bridge->stop());
    // Had the shortage been reported as a failure, that event would come out first.
    EXPECT_EQ(test::runTask(events->next())->kind, WalletEvent::Kind::disconnected);
}

namespace {

// Sleeps are timers of the sleeping task's own context, so they end with that context (a manual clock
// would keep its sleepers, and their tasks, for good).
class ContextTimerClock final : public Clock {
public:
    // Both readings stand still, so no elapsed time is ever measured with this clock; only sleep()
    // really takes time.
    std::int64_t wallMilliseconds() const override { return 1'700'000'000'000; }
    double monotonicSeconds() const override { return 0; }
    Task<void> sleep(std::chrono::nanoseconds duration) override {
        // The timer belongs to the executor of the awaiting coroutine and lives in its frame, so
        // it ends together with them.
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
        co_await timer.async_wait(boost::asio::use_awaitable);
    }
};

} // namespace

TEST(WalletBridgeShutdown, AListenerWhoseContextEndsBeforeItsLoopIsReleased) {
    // Outside the block, because the port is looked up again after the context has gone.
    std::uint16_t port = 0;
    {
        boost::asio::io_context context;
        auto bridge = WalletBridge::make(context.get_executor(), std::make_shared<ContextTimerClock>());
        auto starting = boost::asio::co_spawn(context, bridge->start("<html>wallet page</html>"), boost::asio::use_future);
        // Everything runs on this thread: the start, then the loop up to its first accept.
        for (int i = 0; i < 1000 && starting.wait_for(0s) != std::future_status::ready; ++i) context.poll();
        // Reading the future before it is ready would block the only thread that runs the context,
        // so this check is fatal.
        ASSERT_EQ(starting.wait_for(0s), std::future_status::ready);
        const auto url = starting.get().url;
        port = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
        // One more round of ready work lets the accept loop get as far as waiting. poll() returns
        // when nothing is ready, where run() would stay with the pending accept.
        context.poll();
        // Without a listener at this point the final check would pass and prove nothing.
        ASSERT_GE(listeningDescriptor(port), 0);
        // The bridge goes first and its context ends before the loop has heard of it: the pending
        // accept is dropped without ever completing.
        bridge.reset();
    }
    // Leaving the block destroyed the context and with it the suspended loop, whose hold on the
    // listening socket has to end there.
    EXPECT_LT(listeningDescriptor(port), 0) << "the listener outlived the context of its loop";
}
