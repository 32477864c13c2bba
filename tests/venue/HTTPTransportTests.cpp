#include "venue/HTTPTransport.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Clock.h"
#include "support/TaskHandle.h"
#include "tests/support/HTTPTestServer.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestTasks.h"
#include "support/APIError.h"
#include "venue/TransportRuntime.h"

namespace veltrane {
namespace {

using test::HTTPTestReply;
using test::HTTPTestServer;
using test::runTask;

HTTPTransport fastTransport(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    HTTPTransportOptions options;
    options.timeLimit = limit;
    return HTTPTransport(options);
}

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
    auto transport = fastTransport(std::chrono::seconds(10));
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

TEST(HTTPTransport, StalledServerEndsAtTheTimeLimit) {
    HTTPTestServer server;
    HTTPTestReply stall;
    stall.mode = HTTPTestReply::Mode::stall;
    server.setDefault(stall);
    auto transport = fastTransport(std::chrono::milliseconds(200));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(clientErrorOf([&] { runTask(transport.post(server.url("/info"), "{}")); }),
              HTTPClientError::Case::timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(transport.idleConnectionCount(), 0u);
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
        // Let the transport's own check see the cancelled task (the kit's co_await check would
        // otherwise refuse to start the call at all).
        co_await boost::asio::this_coro::throw_if_cancelled(false);
        try {
            co_await transport.post(server.url("/info"), "{}");
        } catch (const CancellationError&) {
            sawCancellation = true;
        } catch (const std::exception& e) {
            ADD_FAILURE() << typeid(e).name() << " " << e.what();
        }
    });
    while (clock->pendingSleepers() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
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
    auto transport = fastTransport(std::chrono::seconds(20));
    std::exception_ptr failure;
    auto handle = TaskHandle::spawn(NetworkRuntime::shared().executor(), [&]() -> Task<void> {
        try {
            co_await transport.post(server.url("/info"), "{}");
        } catch (...) {
            failure = std::current_exception();
        }
    });
    ASSERT_TRUE(server.waitForRequests(1));
    const auto started = std::chrono::steady_clock::now();
    handle.cancel();
    test::runTask(handle.completion());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), CancellationError);
}

TEST(HTTPTransport, TLSVerifiesTheAnchorAndTheHostName) {
    const auto& ca = test::TestCertificateAuthority::shared();
    HTTPTestServer good(HTTPTestServer::Options{ca.issue({"localhost"}, {"127.0.0.1"})});
    good.setDefault(HTTPTestReply::json("secure"));
    HTTPTestServer wrongName(HTTPTestServer::Options{ca.issue({"api.other.test"}, {})});
    wrongName.setDefault(HTTPTestReply::json("should not arrive"));

    HTTPTransportOptions trusting;
    trusting.extraTrustAnchorPEM = ca.certificatePEM();
    trusting.timeLimit = std::chrono::seconds(5);
    HTTPTransport transport(trusting);
    EXPECT_EQ(runTask(transport.post(good.url("/info"), "{}")), "secure");
    EXPECT_EQ(runTask(transport.post(good.url("localhost", "/info"), "{}")), "secure");
    EXPECT_EQ(clientErrorOf([&] { runTask(transport.post(wrongName.url("/info"), "{}")); }),
              HTTPClientError::Case::tlsFailed);
    EXPECT_TRUE(wrongName.received().empty());

    // Without the test authority the system roots alone do not trust the server.
    auto untrusting = fastTransport();
    EXPECT_EQ(clientErrorOf([&] { runTask(untrusting.post(good.url("/info"), "{}")); }),
              HTTPClientError::Case::tlsFailed);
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
