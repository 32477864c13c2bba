#include "VeltraneCore/venue/HTTPTransport.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HTTPTestServer.h"
#include "tests/support/IsolatedNetwork.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestTasks.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/venue/TransportRuntime.h"

namespace veltrane {
namespace {

using test::HTTPTestReply;
using test::HTTPTestServer;
using test::runTask;

// A transport whose time limit runs on `clock` (a manual clock nobody advances by default, so a test
// that does not mean to reach the limit never does).
HTTPTransport fastTransport(std::shared_ptr<Clock> clock = std::make_shared<ManualClock>(),
                            std::chrono::nanoseconds limit = std::chrono::seconds(20)) {
    HTTPTransportOptions options;
    options.timeLimit = limit;
    options.clock = std::move(clock);
    return HTTPTransport(options);
}

HTTPTransportOptions trustingTestAuthority(std::shared_ptr<Clock> clock = std::make_shared<ManualClock>()) {
    HTTPTransportOptions options;
    options.extraTrustAnchorPEM = test::TestCertificateAuthority::shared().certificatePEM();
    options.clock = std::move(clock);
    return options;
}

// A plain or a TLS loopback server, with a transport that trusts it.
struct Served {
    explicit Served(bool tls, std::shared_ptr<Clock> clock = std::make_shared<ManualClock>())
        : server(tls ? HTTPTestServer::Options{test::TestCertificateAuthority::shared().issue({"localhost"})}
                     : HTTPTestServer::Options{}),
          transport(trustingTestAuthority(std::move(clock))) {}

    HTTPTestServer server;
    HTTPTransport transport;
};

// A request started on the shared runtime, awaited by the test thread.
struct Started {
    TaskHandle handle;
    std::shared_ptr<std::exception_ptr> failure = std::make_shared<std::exception_ptr>();

    static Started post(const HTTPTransport& transport, std::string url, std::string body) {
        Started started;
        auto failure = started.failure;
        started.handle = TaskHandle::spawn(NetworkRuntime::shared().executor(),
                                           [transport, url = std::move(url), body = std::move(body), failure]() -> Task<void> {
                                               try {
                                                   co_await transport.post(url, body);
                                               } catch (...) {
                                                   *failure = std::current_exception();
                                               }
                                           });
        return started;
    }

    // The error the request ended with (null when it succeeded). A request still pending after a
    // generous while fails the test instead of hanging it.
    std::exception_ptr finish() {
        auto ended = boost::asio::co_spawn(NetworkRuntime::shared().executor(), handle.completion(),
                                           boost::asio::use_future);
        if (ended.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the request is still pending";
            return nullptr;
        }
        ended.get();
        return *failure;
    }
};

template <class F>
HTTPClientError::Case clientErrorOf(F&& f) {
    try {
        f();
    } catch (const HTTPClientError& e) {
        return e.errorCase();
    }
    ADD_FAILURE() << "no HTTPClientError";
    return HTTPClientError::Case::protocolError;
}

HTTPClientError::Case caseOf(const std::exception_ptr& failure) {
    return clientErrorOf([&] {
        if (failure) {
            std::rethrow_exception(failure);
        }
    });
}

APIError apiErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const APIError& e) {
        return e;
    }
    ADD_FAILURE() << "no APIError";
    return APIError::malformed("<none>");
}

TEST(HTTPTransport, RefusesEverythingButHTTPSAndPlainHTTPToTheLoopbackAddress) {
    HTTPTestServer server;
    server.setDefault(HTTPTestReply::json("{}"));
    const std::string port = std::to_string(server.port());
    const std::vector<std::string> refused = {
        "http://localhost:" + port + "/info",
        "http://[::1]:" + port + "/info",
        "http://127.0.0.2:" + port + "/info",
        "http://10.0.0.1/info",
        "ftp://127.0.0.1:" + port + "/info",
        "ws://127.0.0.1:" + port + "/info",
        "127.0.0.1:" + port + "/info",
        "/info",
        "https://user@127.0.0.1:" + port + "/info",
        "https://user:secret@127.0.0.1:" + port + "/info",
        "http://user@127.0.0.1:" + port + "/info",
    };
    auto transport = fastTransport();
    for (const auto& url : refused) {
        SCOPED_TRACE(url);
        APIError error = apiErrorOf([&] { runTask(transport.post(url, "{}")); });
        EXPECT_EQ(error.errorCase(), APIError::Case::malformed);
        EXPECT_STREQ(error.what(), "API requests require HTTPS");
    }
    EXPECT_TRUE(server.received().empty());

    EXPECT_EQ(runTask(transport.post(server.url("/info?x=1&y=%20z"), "{}")), "{}");
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0].target, "/info?x=1&y=%20z");
}

TEST(HTTPTransport, SendsTheStatedMethodsAndHeaders) {
    HTTPTestServer server;
    server.setDefault(HTTPTestReply::json("ok"));
    auto transport = fastTransport();
    EXPECT_EQ(runTask(transport.post(server.url("/exchange"), "")), "ok");
    EXPECT_EQ(runTask(transport.get(server.url("/icon.svg"), "image/svg+xml")), "ok");
    EXPECT_EQ(runTask(transport.post(server.url("/info"), R"({"type":"meta"})")), "ok");

    auto requests = server.received();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[0].header("Content-Length"), "0");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");

    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[1].header("Accept"), "image/svg+xml");
    EXPECT_FALSE(requests[1].header("Accept-Encoding"));

    EXPECT_EQ(requests[2].body, R"({"type":"meta"})");
    // Content-Type comes before Accept among the transport's own headers.
    std::vector<std::string> names;
    for (const auto& [name, value] : requests[2].headers) {
        names.push_back(name);
    }
    auto ct = std::find(names.begin(), names.end(), "Content-Type");
    auto accept = std::find(names.begin(), names.end(), "Accept");
    ASSERT_NE(ct, names.end());
    ASSERT_NE(accept, names.end());
    EXPECT_LT(ct - names.begin(), accept - names.begin());
    // One kept-alive connection served all three.
    EXPECT_EQ(server.connectionCount(), 1u);
}

TEST(HTTPTransport, MapsStatusesAndDoesNotFollowRedirects) {
    HTTPTestServer server;
    HTTPTestReply redirect = HTTPTestReply::json("moved", 302);
    redirect.headers.emplace_back("Location", server.url("/elsewhere"));
    server.script("redirect", redirect);
    server.script("r301", HTTPTestReply::json("", 301));
    server.script("r300", HTTPTestReply::json("", 300));
    server.script("empty", HTTPTestReply::json(""));
    server.script("nocontent", HTTPTestReply::json("", 204));
    server.script("edge", HTTPTestReply::json("fine", 299));
    server.script("busy", HTTPTestReply::json("busy", 503));
    server.script("notfound", HTTPTestReply::json("", 404));
    auto transport = fastTransport();
    const auto url = server.url("/info");

    EXPECT_EQ(runTask(transport.post(url, "empty")), "");
    EXPECT_EQ(runTask(transport.post(url, "nocontent")), "");
    EXPECT_EQ(runTask(transport.post(url, "edge")), "fine");

    struct Case {
        std::string body;
        std::int64_t status;
        std::string description;
    };
    for (const Case& c : std::vector<Case>{{"redirect", 302, "HTTP 302: moved"},
                                           {"r301", 301, "HTTP 301: "},
                                           {"r300", 300, "HTTP 300: "},
                                           {"busy", 503, "HTTP 503: busy"},
                                           {"notfound", 404, "HTTP 404: "}}) {
        SCOPED_TRACE(c.body);
        APIError error = apiErrorOf([&] { runTask(transport.post(url, c.body)); });
        EXPECT_EQ(error.errorCase(), APIError::Case::http);
        EXPECT_EQ(error.status(), c.status);
        EXPECT_EQ(error.description(), c.description);
    }
    EXPECT_EQ(server.count("redirect"), 1u);
    for (const auto& r : server.received()) {
        EXPECT_NE(r.target, "/elsewhere");
    }
}

TEST(HTTPTransport, ErrorTextKeepsTheFirst4096BytesAndMarksACutCharacter) {
    HTTPTestServer server;
    server.script("long", HTTPTestReply::json(std::string(10'000, 'x'), 500));
    // "é" is two bytes; its first byte is the 4,096th byte of the body.
    server.script("cut", HTTPTestReply::json(std::string(4'095, 'a') + "\xC3\xA9" + "tail", 500));
    auto transport = fastTransport();
    APIError longError = apiErrorOf([&] { runTask(transport.post(server.url("/info"), "long")); });
    EXPECT_EQ(longError.status(), 500);
    EXPECT_EQ(longError.text(), std::string(4'096, 'x'));
    APIError cutError = apiErrorOf([&] { runTask(transport.post(server.url("/info"), "cut")); });
    EXPECT_EQ(cutError.text(), std::string(4'095, 'a') + "\xEF\xBF\xBD");
}

TEST(HTTPTransport, ReplacementFollowsTheMaximalSubpartRule) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const std::string r = "\xEF\xBF\xBD";
    for (const Case& c : std::vector<Case>{
             {"plain", "plain"},
             {"\xE2\x82\xAC", "\xE2\x82\xAC"},          // euro sign kept
             {"\xE2\x82", r},                          // cut three-byte sequence: one replacement
             {"\xE2\x82" "A", r + "A"},                // broken sequence, the breaking byte kept
             {"\xC0\xAF", r + r},                      // overlong lead bytes are never valid
             {"\xED\xA0\x80", r + r + r},              // surrogates are refused byte by byte
             {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}, // four-byte emoji kept
             {"\xF4\x90\x80\x80", r + r + r + r},      // above U+10FFFF
             {"\xFF", r},
         }) {
        EXPECT_EQ(utf8PrefixWithReplacement(c.input, 100), c.expected) << c.input;
    }
    EXPECT_EQ(utf8PrefixWithReplacement("\xF0\x9F\x98\x80", 3), r);
}

TEST(HTTPTransport, BodyLimitIsExactly16MiB) {
    HTTPTestServer server;
    server.script("exact", HTTPTestReply::json(std::string(HTTPTransport::kBodyLimit, 'a')));
    server.script("over", HTTPTestReply::json(std::string(HTTPTransport::kBodyLimit + 1, 'a')));
    HTTPTestReply chunked = HTTPTestReply::json(std::string(HTTPTransport::kBodyLimit + 1, 'a'));
    chunked.mode = HTTPTestReply::Mode::chunked;
    server.script("chunked", chunked);
    server.script("overError", HTTPTestReply::json(std::string(HTTPTransport::kBodyLimit + 1, 'e'), 500));
    HTTPTestReply declared;
    declared.mode = HTTPTestReply::Mode::declaredLengthOnly;
    declared.declaredLength = HTTPTransport::kBodyLimit + 1;
    server.script("declared", declared);

    // The declared-length case would end in the time limit instead if the body were awaited.
    auto transport = fastTransport();
    const auto url = server.url("/info");
    EXPECT_EQ(runTask(transport.post(url, "exact")).size(), HTTPTransport::kBodyLimit);
    for (const char* body : {"over", "chunked", "overError", "declared"}) {
        SCOPED_TRACE(body);
        try {
            runTask(transport.post(url, body));
            ADD_FAILURE() << "accepted";
        } catch (const HTTPClientError& e) {
            EXPECT_EQ(e.errorCase(), HTTPClientError::Case::tooManyBytes);
            EXPECT_EQ(e.limit(), 16'777'216u);
        }
    }
}

TEST(HTTPTransport, GetWithASmallerBodyLimitStopsReadingPastIt) {
    constexpr std::size_t limit = 1'000;
    HTTPTestServer server;
    server.setHandler([](const test::HTTPTestRequest& request) {
        const bool exact = request.target == "/exact";
        HTTPTestReply reply = HTTPTestReply::json(std::string(exact ? limit : limit + 1, 'a'));
        if (request.target == "/chunked") {
            reply.mode = HTTPTestReply::Mode::chunked;
        }
        return reply;
    });
    auto transport = fastTransport();
    EXPECT_EQ(runTask(transport.get(server.url("/exact"), "*/*", limit)).size(), limit);
    for (const char* path : {"/over", "/chunked"}) {
        SCOPED_TRACE(path);
        try {
            runTask(transport.get(server.url(path), "*/*", limit));
            ADD_FAILURE() << "accepted";
        } catch (const HTTPClientError& e) {
            EXPECT_EQ(e.errorCase(), HTTPClientError::Case::tooManyBytes);
            EXPECT_EQ(e.limit(), limit);
        }
    }
    // A limit above the transport's own is the transport's own.
    server.setHandler([](const test::HTTPTestRequest&) {
        return HTTPTestReply::json(std::string(HTTPTransport::kBodyLimit + 1, 'a'));
    });
    try {
        runTask(transport.get(server.url("/big"), "*/*", HTTPTransport::kBodyLimit * 2));
        ADD_FAILURE() << "accepted";
    } catch (const HTTPClientError& e) {
        EXPECT_EQ(e.limit(), HTTPTransport::kBodyLimit);
    }
}

TEST(HTTPTransport, StalledServerEndsAtTheTimeLimitOnTheClientClock) {
    HTTPTestReply stall;
    stall.mode = HTTPTestReply::Mode::stall;
    // 103 replies back to back for as long as the client reads: every read of the client finds the
    // next one waiting, so the limit arrives while a read is finishing.
    HTTPTestReply endlessHints;
    endlessHints.mode = HTTPTestReply::Mode::raw;
    endlessHints.endlessFill = "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n";
    for (const auto& [name, reply] : std::vector<std::pair<std::string, HTTPTestReply>>{
             {"no reply", stall}, {"interim replies without end", endlessHints}}) {
        SCOPED_TRACE(name);
        HTTPTestServer server;
        server.setDefault(reply);
        auto clock = std::make_shared<ManualClock>();
        auto transport = fastTransport(clock, std::chrono::seconds(20));
        auto started = Started::post(transport, server.url("/info"), "{}");
        ASSERT_TRUE(server.waitForRequests(1));
        ASSERT_TRUE(clock->waitForSleepers(1));
        clock->advance(std::chrono::seconds(19));
        EXPECT_FALSE(started.handle.isFinished());
        clock->advance(std::chrono::seconds(1));
        EXPECT_EQ(caseOf(started.finish()), HTTPClientError::Case::timedOut);
        EXPECT_EQ(transport.idleConnectionCount(), 0u);
    }
}

TEST(HTTPTransport, DroppedConnectionAndRefusedConnectionFail) {
    HTTPTestServer server;
    HTTPTestReply drop;
    drop.mode = HTTPTestReply::Mode::dropConnection;
    server.setDefault(drop);
    auto transport = fastTransport();
    EXPECT_EQ(clientErrorOf([&] { runTask(transport.post(server.url("/info"), "{}")); }),
              HTTPClientError::Case::connectionClosed);

    std::string closedURL;
    {
        HTTPTestServer gone;
        closedURL = gone.url("/info");
    }
    EXPECT_EQ(clientErrorOf([&] { runTask(transport.post(closedURL, "{}")); }), HTTPClientError::Case::connectFailed);
}

TEST(HTTPTransport, ReusesOneConnectionAndReplacesOneTheServerClosed) {
    HTTPTestServer server;
    server.setDefault(HTTPTestReply::json("1"));
    HTTPTestReply closing = HTTPTestReply::json("2");
    closing.closeAfterReply = true;
    server.script("close", closing);
    auto transport = fastTransport();
    for (int i = 0; i < 5; ++i) {
        runTask(transport.post(server.url("/info"), "{}"));
    }
    EXPECT_EQ(server.connectionCount(), 1u);
    EXPECT_EQ(transport.idleConnectionCount(), 1u);
    EXPECT_EQ(runTask(transport.post(server.url("/info"), "close")), "2");
    EXPECT_EQ(runTask(transport.post(server.url("/info"), "{}")), "1");
    EXPECT_EQ(server.connectionCount(), 2u);
}

TEST(HTTPTransport, CancelledTaskSendsNothing) {
    HTTPTestServer server;
    server.setDefault(HTTPTestReply::json("{}"));
    auto transport = fastTransport();
    auto clock = std::make_shared<ManualClock>();
    bool sawCancellation = false;
    auto handle = TaskHandle::spawn(NetworkRuntime::shared().executor(), [&]() -> Task<void> {
        try {
            co_await clock->sleep(std::chrono::hours(1));
        } catch (const CancellationError&) {
        }
        try {
            co_await transport.post(server.url("/info"), "{}");
        } catch (const CancellationError&) {
            sawCancellation = true;
        } catch (const std::exception& e) {
            ADD_FAILURE() << typeid(e).name() << " " << e.what();
        }
    });
    ASSERT_TRUE(clock->waitForSleepers(1));
    handle.cancel();
    test::runTask(handle.completion());
    EXPECT_TRUE(sawCancellation);
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST(HTTPTransport, CancellingAnInFlightRequestEndsIt) {
    HTTPTestServer server;
    HTTPTestReply stall;
    stall.mode = HTTPTestReply::Mode::stall;
    server.setDefault(stall);
    // The limit never comes (nobody advances the clock): only the cancellation can end the request.
    auto transport = fastTransport();
    auto started = Started::post(transport, server.url("/info"), "{}");
    ASSERT_TRUE(server.waitForRequests(1));
    started.handle.cancel();
    auto failure = started.finish();
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), CancellationError);
}

TEST(HTTPTransport, TLSVerifiesTheAnchorAndTheHostName) {
    const auto& ca = test::TestCertificateAuthority::shared();
    HTTPTestServer good(HTTPTestServer::Options{ca.issue({"localhost"}, {"127.0.0.1"})});
    good.setDefault(HTTPTestReply::json("secure"));
    HTTPTestServer wrongName(HTTPTestServer::Options{ca.issue({"api.other.test"}, {})});
    wrongName.setDefault(HTTPTestReply::json("should not arrive"));

    HTTPTransport transport(trustingTestAuthority());
    EXPECT_EQ(runTask(transport.post(good.url("/info"), "{}")), "secure");
    EXPECT_EQ(runTask(transport.post(good.url("/info"), "{}")), "secure");
    // A TLS connection with nothing left unread is reused.
    EXPECT_EQ(good.connectionCount(), 1u);
    EXPECT_EQ(runTask(transport.post(good.url("localhost", "/info"), "{}")), "secure");
    EXPECT_EQ(clientErrorOf([&] { runTask(transport.post(wrongName.url("/info"), "{}")); }),
              HTTPClientError::Case::tlsFailed);
    EXPECT_TRUE(wrongName.received().empty());

    // Without the test authority the system roots alone do not trust the server.
    auto untrusting = fastTransport();
    EXPECT_EQ(clientErrorOf([&] { runTask(untrusting.post(good.url("/info"), "{}")); }),
              HTTPClientError::Case::tlsFailed);
}

TEST(HTTPTransport, BytesLeftAfterAReplyAreNeverTakenForTheNextReply) {
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        Served s(tls);
        HTTPTestReply first = HTTPTestReply::json("1");
        // A second, unasked-for reply right behind the first, on the same connection.
        first.trailingBytes = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstale";
        s.server.script("first", first);
        s.server.script("second", HTTPTestReply::json("2"));
        EXPECT_EQ(runTask(s.transport.post(s.server.url("/info"), "first")), "1");
        ASSERT_TRUE(s.server.waitForReplies(1));
        EXPECT_EQ(runTask(s.transport.post(s.server.url("/info"), "second")), "2");
        EXPECT_EQ(s.server.connectionCount(), 2u);
    }
}

TEST(HTTPTransport, APooledConnectionTheServerClosedIsReplaced) {
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        Served s(tls);
        s.server.script("first", HTTPTestReply::json("1"));
        s.server.script("second", HTTPTestReply::json("2"));
        EXPECT_EQ(runTask(s.transport.post(s.server.url("/info"), "first")), "1");
        EXPECT_EQ(s.transport.idleConnectionCount(), 1u);
        // The server's keep-alive timeout passes: close_notify (TLS) and FIN.
        ASSERT_TRUE(s.server.closeIdleConnections());
        EXPECT_EQ(runTask(s.transport.post(s.server.url("/info"), "second")), "2");
        EXPECT_EQ(s.server.connectionCount(), 2u);
        EXPECT_EQ(s.server.count("second"), 1u);
    }
}

TEST(HTTPTransport, ARequestThePeerMayHaveReceivedIsNeverSentAgain) {
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        Served s(tls);
        s.server.script("first", HTTPTestReply::json("1"));
        HTTPTestReply drop;
        drop.mode = HTTPTestReply::Mode::dropConnection;
        s.server.script("order", drop);
        EXPECT_EQ(runTask(s.transport.post(s.server.url("/info"), "first")), "1");
        EXPECT_EQ(clientErrorOf([&] { runTask(s.transport.post(s.server.url("/info"), "order")); }),
                  HTTPClientError::Case::connectionClosed);
        EXPECT_EQ(s.server.count("order"), 1u);
        EXPECT_EQ(s.server.connectionCount(), 1u);
    }
}

TEST(HTTPTransport, EveryPartOfAReplyIsBounded) {
    const std::string chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        std::string name;
        std::string start;
        std::string endless;
        HTTPClientError::Part part;
    };
    for (const Case& c : std::vector<Case>{
             {"header section", "HTTP/1.1 200 OK\r\n", "X-Filler: aaaaaaaaaaaaaaaa\r\n", HTTPClientError::Part::head},
             {"chunk-size line", chunkedHead, "0", HTTPClientError::Part::chunkLineOrTrailer},
             {"chunk extension", chunkedHead + "1;name=", "a", HTTPClientError::Part::chunkLineOrTrailer},
             {"trailer section", chunkedHead + "1\r\na\r\n0\r\n", "X-Trailer: aaaaaaaaaaaaaaaa\r\n",
              HTTPClientError::Part::chunkLineOrTrailer},
         }) {
        SCOPED_TRACE(c.name);
        HTTPTestServer server;
        HTTPTestReply endless;
        endless.mode = HTTPTestReply::Mode::raw;
        endless.body = c.start;
        endless.endlessFill = c.endless;
        server.setDefault(endless);
        // The limit never comes: only the bound can end the request.
        auto transport = fastTransport();
        try {
            runTask(transport.post(server.url("/info"), "{}"));
            ADD_FAILURE() << "accepted";
        } catch (const HTTPClientError& e) {
            EXPECT_EQ(e.errorCase(), HTTPClientError::Case::partTooLong);
            EXPECT_EQ(e.limit(), HTTPTransport::kPartLimit);
            EXPECT_EQ(e.description(), HTTPClientError::partTooLong(c.part, 65'536).description());
        }
    }
    EXPECT_EQ(HTTPClientError::partTooLong(HTTPClientError::Part::head, 65'536).description(),
              "The header of the server's response is longer than 65536 bytes");
}

TEST(HTTPTransport, InterimRepliesAreSkipped) {
    HTTPTestServer server;
    for (const auto& [body, interim] : std::vector<std::pair<std::string, std::vector<unsigned>>>{
             {"hints", {103}}, {"continue", {100}}, {"several", {100, 103, 103}}}) {
        HTTPTestReply reply = HTTPTestReply::json("final " + body);
        reply.interim = interim;
        server.script(body, reply);
    }
    auto transport = fastTransport();
    for (const char* body : {"hints", "continue", "several"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(runTask(transport.post(server.url("/info"), body)), std::string("final ") + body);
    }
    // The interim replies left nothing behind: the connection carried every request.
    EXPECT_EQ(server.connectionCount(), 1u);
}

// A stand-in name lookup: answers with 127.0.0.1, or stalls (honouring cancellation) until the
// test ends. Records each host asked for.
struct TestLookup {
    std::mutex mutex;
    std::condition_variable called;
    std::vector<std::string> hosts;
    bool stall = false;

    HTTPHostLookup function() {
        return [this](std::string host) -> Task<std::vector<std::string>> {
            bool stalls;
            {
                std::lock_guard lock(mutex);
                hosts.push_back(host);
                stalls = stall;
                called.notify_all();
            }
            if (stalls) {
                OneShot<std::vector<std::string>> never;
                auto waiting = never.wait();
                co_return co_await std::move(waiting);
            }
            co_return std::vector<std::string>{"127.0.0.1"};
        };
    }

    bool waitForCalls(std::size_t n) {
        std::unique_lock lock(mutex);
        return called.wait_for(lock, std::chrono::seconds(10), [&] { return hosts.size() >= n; });
    }
};

// A TLS server for the host name "venue.test".
HTTPTestServer::Options servingVenueTest() {
    return HTTPTestServer::Options{test::TestCertificateAuthority::shared().issue({"venue.test"}, {})};
}

// A transport whose names `lookup` looks up, with `limit` on `clock`.
HTTPTransport transportLookingUpWith(HTTPHostLookup lookup, std::shared_ptr<Clock> clock, std::chrono::nanoseconds limit) {
    HTTPTransportOptions options = trustingTestAuthority(std::move(clock));
    options.timeLimit = limit;
    options.lookup = std::move(lookup);
    return HTTPTransport(options);
}

TEST(HTTPTransport, NameLookupIsPartOfTheRequestItsLimitAndItsCancellation) {
    HTTPTestServer server(servingVenueTest());
    HTTPTestReply reply = HTTPTestReply::json("looked up");
    // Not kept alive: every request needs a new connection, and with it a lookup.
    reply.closeAfterReply = true;
    server.setDefault(reply);
    TestLookup lookup;
    auto clock = std::make_shared<ManualClock>();
    HTTPTransport transport = transportLookingUpWith(lookup.function(), clock, std::chrono::seconds(1));
    const std::string url = server.url("venue.test", "/info");

    EXPECT_EQ(runTask(transport.post(url, "{}")), "looked up");
    // IP literals are not looked up.
    EXPECT_EQ(clientErrorOf([&] { runTask(transport.post(server.url("/info"), "{}")); }),
              HTTPClientError::Case::tlsFailed);
    {
        std::lock_guard guard(lookup.mutex);
        EXPECT_EQ(lookup.hosts, std::vector<std::string>{"venue.test"});
        lookup.stall = true;
    }

    // A lookup that does not answer ends at the time limit...
    auto timed = Started::post(transport, url + "?limit", "{}");
    ASSERT_TRUE(lookup.waitForCalls(2));
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(std::chrono::seconds(1));
    EXPECT_EQ(caseOf(timed.finish()), HTTPClientError::Case::timedOut);

    // ...and at the caller's cancellation.
    auto cancelled = Started::post(transport, url + "?cancel", "{}");
    ASSERT_TRUE(lookup.waitForCalls(3));
    cancelled.handle.cancel();
    auto failure = cancelled.finish();
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), CancellationError);
    EXPECT_EQ(server.received().size(), 1u);
}

// A name lookup whose answer is already decided when the request's limit passes: it hears the
// cancellation and answers all the same, as a resolver's reply already on its way does. The
// cancellation has then landed between two steps of the request, where nothing pending could hear it.
struct LateAnswer {
    std::mutex mutex;
    std::condition_variable changed;
    bool asked = false;
    bool heardCancellation = false;
    OneShot<std::vector<std::string>> answer;

    HTTPHostLookup function() {
        return [this](std::string) -> Task<std::vector<std::string>> {
            note(asked);
            auto waiting = answer.waitHandlingCancellation([this](boost::asio::cancellation_type) { note(heardCancellation); });
            co_return co_await std::move(waiting);
        };
    }

    void note(bool& flag) {
        std::lock_guard lock(mutex);
        flag = true;
        changed.notify_all();
    }

    bool waitFor(const bool& flag) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return flag; });
    }
};

TEST(HTTPTransport, ALimitThatPassesBetweenTwoStepsStillEndsTheRequest) {
    // A server that would hold the request for good: only the limit can end it.
    HTTPTestServer server(servingVenueTest());
    HTTPTestReply stall;
    stall.mode = HTTPTestReply::Mode::stall;
    server.setDefault(stall);
    LateAnswer lookup;
    auto clock = std::make_shared<ManualClock>();
    HTTPTransport transport = transportLookingUpWith(lookup.function(), clock, std::chrono::seconds(3));

    auto started = Started::post(transport, server.url("venue.test", "/info"), "{}");
    ASSERT_TRUE(lookup.waitFor(lookup.asked));
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(std::chrono::seconds(3));
    ASSERT_TRUE(lookup.waitFor(lookup.heardCancellation));
    lookup.answer.complete({"127.0.0.1"});
    // The next step sees the limit that passed before it began: no connection is even made.
    EXPECT_EQ(caseOf(started.finish()), HTTPClientError::Case::timedOut);
    EXPECT_EQ(server.connectionCount(), 0u);
}

// Run in a child process with a network of its own, whose DNS server never answers "slow.test".
TEST(HTTPTransport, ALookupThatTimedOutDoesNotHoldUpTheNextOne) {
    if (!test::isChildRun()) {
        const auto child = test::runCurrentTestInChild();
        if (child.skipped) {
            GTEST_SKIP() << child.output;
        }
        EXPECT_EQ(child.exitCode, 0) << child.output;
        return;
    }
    // The resolver waits a minute for the silent name: far past the request's limit.
    if (const auto why = test::enterIsolatedNetwork(std::chrono::seconds(60)); !why.empty()) {
        GTEST_SKIP() << why;
    }
    test::LoopbackDNSServer dns({{"fast.test", "127.0.0.1"}}, {"slow.test"});
    ASSERT_TRUE(dns.isListening());
    HTTPTestServer server(
        HTTPTestServer::Options{test::TestCertificateAuthority::shared().issue({"fast.test", "slow.test"}, {})});
    server.setDefault(HTTPTestReply::json("answered"));
    auto clock = std::make_shared<ManualClock>();
    HTTPTransportOptions options = trustingTestAuthority(clock);
    options.timeLimit = std::chrono::seconds(3);
    HTTPTransport transport(options);

    auto slow = Started::post(transport, server.url("slow.test", "/info"), "{}");
    ASSERT_TRUE(dns.waitForQuery("slow.test"));
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(std::chrono::seconds(3));
    EXPECT_EQ(caseOf(slow.finish()), HTTPClientError::Case::timedOut);

    // The abandoned lookup still waits for its answer; the next name is looked up at once.
    auto fast = Started::post(transport, server.url("fast.test", "/info"), "{}");
    EXPECT_TRUE(fast.finish() == nullptr);
    EXPECT_EQ(server.received().size(), 1u);
}

TEST(HTTPTransport, IdleConnectionsExpireOnTheClientClock) {
    HTTPTestServer server;
    server.setDefault(HTTPTestReply::json("{}"));
    auto clock = std::make_shared<ManualClock>();
    auto transport = fastTransport(clock);
    runTask(transport.post(server.url("/info"), "{}"));
    clock->advance(HTTPTransport::kIdleLifetime - std::chrono::seconds(1));
    runTask(transport.post(server.url("/info"), "{}"));
    EXPECT_EQ(server.connectionCount(), 1u);
    clock->advance(HTTPTransport::kIdleLifetime);
    runTask(transport.post(server.url("/info"), "{}"));
    EXPECT_EQ(server.connectionCount(), 2u);
    EXPECT_EQ(transport.idleConnectionCount(), 1u);
}

TEST(TransportRuntime, PassesHereAndNamesTheFirstFailingDecoder) {
    EXPECT_NO_THROW(TransportRuntime::validate());
    EXPECT_NO_THROW(TransportRuntime::validate());
    auto entries = TransportRuntime::entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].label, "HTTP response");
    EXPECT_EQ(entries[1].label, "HTTP request");
    EXPECT_EQ(entries[2].label, "WebSocket");
    EXPECT_FALSE(TransportRuntime::evaluate(entries));

    entries[1].build = [] { throw std::runtime_error("cannot"); };
    entries[2].build = [] { throw std::runtime_error("cannot either"); };
    auto verdict = TransportRuntime::evaluate(entries);
    ASSERT_TRUE(verdict);
    try {
        std::rethrow_exception(verdict);
    } catch (const APIError& e) {
        EXPECT_EQ(e.errorCase(), APIError::Case::malformed);
        EXPECT_STREQ(e.what(), "Beast HTTP request decoder is incompatible with this system runtime");
    }
}

} // namespace
} // namespace veltrane
