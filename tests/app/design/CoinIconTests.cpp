#include "VeltraneApp/design/CoinIcon.h"
#include "VeltraneApp/design/BrandIconResources.h"
#include "VeltraneApp/design/CoinIconLoader.h"
#include "VeltraneCore/design/CoinIconRules.h"
#include "VeltraneApp/design/SVGLogo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QAccessible>
#include <QImage>
#include <QPainter>

#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "tests/support/HTTPTestServer.h"
#include "tests/support/StandInMainExecutor.h"
#include "tests/support/TestCertificates.h"

namespace veltrane {
namespace {

using test::HTTPTestReply;
using test::HTTPTestRequest;
using test::HTTPTestServer;

// A logo of one colour, padded with a comment to exactly `length` bytes when one is given.
std::string logoSVG(const std::string& colour, std::optional<std::size_t> length = std::nullopt) {
    const std::string head = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="10" height="10" fill=")svg" +
                             colour + "\"/>";
    const std::string tail = "</svg>";
    if (!length) {
        return head + tail;
    }
    // With "#fff" and a length of 200, the head takes 102 bytes and the tail 6, so 200 - 102 - 6 -
    // 7 leaves 85 bytes of padding. The subtraction is unsigned, so a given length must be at
    // least the size of the unpadded document plus 7.
    const std::size_t padding = *length - head.size() - tail.size() - 7;  // "<!--" and "-->"
    return head + "<!--" + std::string(padding, 'x') + "-->" + tail;
}

// Only the body and the content type are set; the status stays at the reply's own default.
HTTPTestReply svgReply(std::string body) {
    HTTPTestReply reply;
    reply.body = std::move(body);
    reply.headers.emplace_back("Content-Type", "image/svg+xml");
    return reply;
}

// A loopback HTTPS stand-in for the venue's web app, a loader that trusts it, and the main loop.
struct LogoServer {
    // The server's certificate is issued for localhost by the shared test authority, the same one
    // whose certificate transport() adds as a trust anchor; without that match the TLS handshake
    // would fail and every logo would look like a failed download.
    LogoServer()
        : server(HTTPTestServer::Options{test::TestCertificateAuthority::shared().issue({"localhost"})}),
          loader(loop.executor(), transport(), server.url("/"), clock) {}

    // Static, because it is called while the members are still being initialised and must not
    // touch them.
    static HTTPTransport transport() {
        HTTPTransportOptions options;
        options.extraTrustAnchorPEM = test::TestCertificateAuthority::shared().certificatePEM();
        // Nobody advances this one: the transfer limit never comes.
        options.clock = std::make_shared<ManualClock>();
        return HTTPTransport(options);
    }

    // The result has two levels: an empty optional means the task has not finished, a null logo
    // inside it means it finished without one. It is shared with the task, so it stays valid for
    // whichever of the two lasts longer.
    struct Asked {
        std::shared_ptr<std::optional<SVGLogo>> result = std::make_shared<std::optional<SVGLogo>>();
        TaskHandle handle;
    };

    // Starts the request without waiting, so a test can have several under way. The task runs on
    // the loader's executor, and the result is filled in only after the loader has answered.
    Asked ask(const std::string& symbol) {
        Asked asked;
        asked.handle = TaskHandle::spawn(loader.executor(), [this, symbol, result = asked.result]() -> Task<void> {
            auto asking = loader.image(symbol);
            *result = co_await std::move(asking);
        });
        return asked;
    }

    // Asks and runs the main loop until the answer is there. If the loop gives up first, the
    // expectation fails and value_or turns the empty result into null, so the caller gets a failed
    // check instead of an exception.
    SVGLogo image(const std::string& symbol) {
        Asked asked = ask(symbol);
        EXPECT_TRUE(loop.runUntil([&] { return asked.result->has_value(); })) << symbol;
        return asked.result->value_or(nullptr);
    }

    std::size_t requests() const { return server.received().size(); }

    // Members are initialised in the order declared here, and the loader's constructor needs the
    // loop, the clock and the server's address, so it must stay last. It is also destroyed first,
    // while the others still exist.
    test::StandInMainLoop& loop = test::StandInMainLoop::make();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    HTTPTestServer server;
    CoinIconLoader loader;
};

TEST(CoinIconLoader, InvalidSymbolsMakeNoRequestAndRecordNothing) {
    LogoServer served;
    served.server.setDefault(svgReply(logoSVG("#f00")));
    // Empty, one character too long, with a slash, a step up the path and a space. The server
    // would answer any of them with a good logo, so null can come only from the loader refusing
    // the symbol.
    for (const std::string& symbol : {std::string(), std::string(65, 'A'), std::string("ABC/USDC"),
                                      std::string("../x"), std::string("A B")}) {
        EXPECT_EQ(served.image(symbol), nullptr) << symbol;
    }
    // No request was sent and no symbol is left pending.
    EXPECT_EQ(served.requests(), 0u);
    EXPECT_EQ(served.loader.pendingCount(), 0u);
    // 64 characters is still a symbol.
    EXPECT_NE(served.image(std::string(64, 'A')), nullptr);
    EXPECT_EQ(served.requests(), 1u);
}

TEST(CoinIconLoader, USDCComesFromTheResourcesUnderEachSpelling) {
    LogoServer served;
    served.server.setDefault(svgReply(logoSVG("#f00")));
    for (const char* symbol : {"usdc", "USDC", "Usdc"}) {
        SVGLogo logo = served.image(symbol);
        ASSERT_NE(logo, nullptr) << symbol;
        EXPECT_FALSE(logo->size().isEmpty());
        // The application's own logo, decoded where it was asked for.
        EXPECT_TRUE(logo->isBundled());
        // Bundled data is decoded on the thread that asks, unlike a download, which is decoded on
        // another one.
        EXPECT_EQ(logo->decodingThread(), std::this_thread::get_id());
        EXPECT_EQ(served.loader.cached(symbol), logo) << symbol;
    }
    // The cache key is the symbol as spelled, so two spellings hold two separate logo objects even
    // though both come from the same resource.
    EXPECT_NE(served.loader.cached("usdc"), served.loader.cached("USDC"));
    EXPECT_EQ(served.requests(), 0u);
    EXPECT_TRUE(BrandIconResources::data(QStringLiteral("usdc")).has_value());
    // The lookup takes a bare resource name: unknown, empty and path-like names all give nothing.
    for (const char* name : {"missing", "", "../usdc", "BrandIcons/usdc"}) {
        EXPECT_FALSE(BrandIconResources::data(QString::fromUtf8(name)).has_value()) << name;
    }
}

TEST(CoinIconLoader, ConcurrentAskersShareOneDownload) {
    LogoServer served;
    served.server.setDefault(svgReply(logoSVG("#0a0")));
    // Both are asked for before the loop is run, so the second finds the first still unfinished.
    auto first = served.ask("BTC");
    auto second = served.ask("BTC");
    ASSERT_TRUE(served.loop.runUntil([&] { return first.result->has_value() && second.result->has_value(); }));
    ASSERT_NE(first.result->value(), nullptr);
    // Pointers are compared: both askers get the very same logo object, not two decoded from one
    // download.
    EXPECT_EQ(first.result->value(), second.result->value());
    EXPECT_EQ(served.requests(), 1u);
    EXPECT_EQ(served.loader.pendingCount(), 0u);
    // Later askers are answered from the cache.
    EXPECT_EQ(served.image("BTC"), first.result->value());
    EXPECT_EQ(served.requests(), 1u);
}

TEST(CoinIconLoader, AFailedDownloadRestsSixtySeconds) {
    LogoServer served;
    bool available = false;
    // The first reply is a 404; switching the flag makes the server able to answer, so a later
    // null shows that the loader did not ask again.
    served.server.setHandler([&available](const HTTPTestRequest&) {
        return available ? svgReply(logoSVG("#00f")) : HTTPTestReply::json("{}", 404);
    });
    EXPECT_EQ(served.image("ETH"), nullptr);
    EXPECT_EQ(served.requests(), 1u);
    available = true;
    EXPECT_EQ(served.image("ETH"), nullptr);
    // The failure happens at time 0 of the manual clock. At 59,999 ms the symbol still rests and
    // the count stays at 1; one more millisecond makes 60,000, and the next ask sends the second
    // request.
    served.clock->advance(std::chrono::milliseconds(59'999));
    EXPECT_EQ(served.image("ETH"), nullptr);
    EXPECT_EQ(served.requests(), 1u);
    served.clock->advance(std::chrono::milliseconds(1));
    EXPECT_NE(served.image("ETH"), nullptr);
    EXPECT_EQ(served.requests(), 2u);
}

TEST(CoinIconLoader, ALogoOfOneMebibyteIsTakenAndOneByteMoreIsAFailure) {
    LogoServer served;
    served.server.setHandler([](const HTTPTestRequest& request) {
        // The path selects the size: EXACT gets a document right at the limit, any other symbol
        // one that is a byte longer.
        const std::size_t length = request.target == "/coins/EXACT.svg" ? kCoinLogoByteLimit : kCoinLogoByteLimit + 1;
        return svgReply(logoSVG("#0f0", length));
    });
    // Checks the padding helper itself, since a document of the wrong length would make both
    // results below meaningless.
    ASSERT_EQ(logoSVG("#0f0", kCoinLogoByteLimit).size(), 1'048'576u);
    EXPECT_NE(served.image("EXACT"), nullptr);
    EXPECT_EQ(served.image("OVER"), nullptr);
    EXPECT_EQ(served.image("OVER"), nullptr);
    EXPECT_EQ(served.requests(), 2u);  // the second ask rests
}

TEST(CoinIconLoader, TheSymbolIsOnePathSegmentAskedForAsSVG) {
    LogoServer served;
    served.server.setDefault(svgReply(logoSVG("#123")));
    EXPECT_NE(served.image("dex:ABC"), nullptr);
    // A symbol of three bytes outside ASCII: each byte is written as its own percent escape in the
    // path, while the colon of "dex:ABC" is sent unchanged.
    EXPECT_NE(served.image("\xE7\x8C\xAB"), nullptr);
    const auto received = served.server.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].method, "GET");
    EXPECT_EQ(received[0].target, "/coins/dex:ABC.svg");
    EXPECT_EQ(received[0].header("Accept"), "image/svg+xml");
    EXPECT_EQ(received[1].target, "/coins/%E7%8C%AB.svg");
}

TEST(CoinIconLoader, ADocumentThatIsNotASelfContainedSVGIsAFailure) {
    LogoServer served;
    // The XML is well formed and the reply is an ordinary success, but the image points at a local
    // file, so the document is refused for its content. That counts as a failure like any other:
    // the second ask rests and the count stays at 1.
    served.server.setDefault(svgReply(R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 10 10"><image width="10" height="10" xlink:href="/etc/hostname"/></svg>)svg"));
    EXPECT_EQ(served.image("SOL"), nullptr);
    EXPECT_EQ(served.image("SOL"), nullptr);
    EXPECT_EQ(served.requests(), 1u);
}

TEST(CoinIconLoader, DownloadedLogosAreDecodedOffTheMainThread) {
    LogoServer served;
    served.server.setDefault(svgReply(logoSVG("#456")));
    SVGLogo logo = served.image("BTC");
    ASSERT_NE(logo, nullptr);
    EXPECT_FALSE(logo->isBundled());
    // Parsing happens on a worker, so a large logo does not hold up the main thread.
    EXPECT_NE(logo->decodingThread(), std::this_thread::get_id());
    // Nothing is drawn until a view asks for a size.
    EXPECT_EQ(logo->renderCount(), 0);
}

TEST(SVGLogo, OnlySelfContainedDocumentsReachTheRenderer) {
    struct Case {
        const char* name;
        std::string document;
        bool accepted;
    };
    // The root element is left open on purpose; each case adds its content and the closing tag.
    const std::string open = R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 10 10">)svg";
    // The root is level 1, so the loops start at 1 and add one group fewer than the limit, which
    // puts the innermost group exactly on it. The last case cuts the root off this string and
    // wraps the rest in one more group, one level too deep.
    std::string deep = open;
    for (int i = 1; i < kSVGLogoMaxDepth; ++i) deep += "<g>";
    for (int i = 1; i < kSVGLogoMaxDepth; ++i) deep += "</g>";
    deep += "</svg>";
    // Accepted cases refer to nothing outside the document; a fragment such as url(#g) is fine,
    // except on an image element. The gzip case passes its length because the bytes end in a zero,
    // which would otherwise end the string early.
    for (const Case& c : std::vector<Case>{
             {"plain", logoSVG("#fff"), true},
             {"gradient by fragment",
              open + R"svg(<defs><linearGradient id="g"><stop offset="0" stop-color="#000"/></linearGradient></defs><rect width="10" height="10" fill="url(#g)"/><use xlink:href="#g"/></svg>)svg",
              true},
             {"external image", open + R"svg(<image xlink:href="file:///etc/passwd" width="1" height="1"/></svg>)svg", false},
             {"relative image", open + R"svg(<image href="logo.png" width="1" height="1"/></svg>)svg", false},
             {"data image", open + R"svg(<image href="data:image/svg+xml;base64,PHN2Zy8+" width="1" height="1"/></svg>)svg", false},
             {"fragment image", open + R"svg(<image xlink:href="#a" width="1" height="1"/></svg>)svg", false},
             {"external fill", open + R"svg(<rect width="1" height="1" fill="url(http://x/#g)"/></svg>)svg", false},
             {"external style", open + R"svg(<rect width="1" height="1" style="fill:url( 'other.svg#g')"/></svg>)svg", false},
             {"style import", open + R"svg(<style>@import "http://x/a.css";</style></svg>)svg", false},
             {"doctype", R"svg(<!DOCTYPE svg [<!ENTITY a "aaaa">]>)svg" + open + "<title>&a;</title></svg>", false},
             {"processing instruction", R"svg(<?xml-stylesheet href="http://x/a.css"?>)svg" + open + "</svg>", false},
             {"not svg", R"svg(<html><svg/></html>)svg", false},
             {"two roots", open + "</svg><svg/>", false},
             {"broken", open + "<rect>", false},
             {"gzip", std::string("\x1f\x8b\x08\x00", 4), false},
             {"empty", "", false},
             {"nested to the limit", deep, true},
             {"nested past the limit", open + "<g>" + deep.substr(open.size()) + "</g>", false},
         }) {
        const QByteArray document = QByteArray::fromStdString(c.document);
        // The check and the decoder are tested apart, so that the decoder cannot skip the check
        // unnoticed.
        EXPECT_EQ(isSelfContainedSVG(document), c.accepted) << c.name;
        EXPECT_EQ(decodeSVGLogo(document, kCoinLogoByteLimit) != nullptr, c.accepted) << c.name;
    }
    // The same 200 bytes fail with a limit of 199 and pass with 200: the limit itself is still
    // allowed.
    EXPECT_EQ(decodeSVGLogo(QByteArray::fromStdString(logoSVG("#fff", 200)), 199), nullptr);
    EXPECT_NE(decodeSVGLogo(QByteArray::fromStdString(logoSVG("#fff", 200)), 200), nullptr);
}

// A document of `elements` elements in all: the root, a group, then rectangles.
std::string elementsSVG(int elements) {
    std::string document = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><g>)svg";
    // Counting starts at 2 because the root and the group are elements too: for 5, the loop adds
    // three rectangles.
    for (int i = 2; i < elements; ++i) document += R"svg(<rect width="1" height="1"/>)svg";
    return document + "</g></svg>";
}

// One path whose data holds `numbers` numbers written as `unit` repeated (each `unit` holds `per` of them).
std::string pathSVG(int numbers, const std::string& unit, int per, const char* attribute = "d",
                    const char* element = "path") {
    // Path data must begin with a command, so "d" gets an M, while a points list takes bare
    // numbers. Four numbers of the unit " 1 2" give "M 1 2 1 2". The count should be a multiple of
    // the unit's, as the division drops any remainder.
    std::string data = std::string(attribute) == "d" ? "M" : "";
    for (int i = 0; i < numbers / per; ++i) data += unit;
    return R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><)svg" + std::string(element) + " " +
           attribute + "=\"" + data + "\"/></svg>";
}

// Splits the characters between the text and a nested tspan, 5 becoming 2 and 3, so the bound must
// add up both. The long title is never drawn, and the case at the bound passes only if it is not
// counted.
std::string textSVG(int characters) {
    return R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><text y="5">)svg" +
           std::string(characters / 2, 'W') + "<tspan>" + std::string(characters - characters / 2, 'W') +
           "</tspan></text><title>" + std::string(10'000, 't') + "</title></svg>";
}

TEST(SVGLogo, TheWorkBoundRefusesDocumentsTooHeavyToDraw) {
    struct Case {
        const char* name;
        std::string document;
        bool accepted;
    };
    // Path cases go past the bound by a whole unit, 2 or 4 numbers, as that is the smallest step
    // the helper can make. The packed unit reads as -1, -2.5, .5e1 and -3: a sign or a second
    // decimal point starts a new number without a separator.
    const std::vector<Case> cases{
        {"elements at the bound", elementsSVG(kSVGLogoMaxElements), true},
        {"one element more", elementsSVG(kSVGLogoMaxElements + 1), false},
        {"path numbers at the bound", pathSVG(kSVGLogoMaxPathNumbers, " 1 2", 2), true},
        {"one path number more", pathSVG(kSVGLogoMaxPathNumbers + 2, " 1 2", 2), false},
        // Numbers run together as the path grammar allows still count one by one.
        {"packed numbers", pathSVG(kSVGLogoMaxPathNumbers + 4, "-1-2.5.5e1-3", 4), false},
        {"packed numbers at the bound", pathSVG(kSVGLogoMaxPathNumbers, "-1-2.5.5e1-3", 4), true},
        {"polygon points", pathSVG(kSVGLogoMaxPathNumbers + 2, "1,2 ", 2, "points", "polygon"), false},
        {"text at the bound", textSVG(kSVGLogoMaxTextCharacters), true},
        {"one character more", textSVG(kSVGLogoMaxTextCharacters + 1), false},
    };
    for (const Case& c : cases) {
        const QByteArray document = QByteArray::fromStdString(c.document);
        // The byte limit and the self-contained check must both pass, so that a refusal below can
        // come only from the work bound.
        ASSERT_LE(static_cast<std::size_t>(document.size()), kCoinLogoByteLimit) << c.name;
        EXPECT_TRUE(isSelfContainedSVG(document)) << c.name;
        EXPECT_EQ(isWithinSVGLogoWorkBound(document), c.accepted) << c.name;
        EXPECT_EQ(decodeSVGLogo(document, kCoinLogoByteLimit) != nullptr, c.accepted) << c.name;
    }
}

TEST(SVGLogo, EachSizeIsDrawnOnceAndTheLatestSizesAreKept) {
    const SVGLogo logo = decodeSVGLogo(QByteArray::fromStdString(logoSVG("#f00")), kCoinLogoByteLimit);
    ASSERT_NE(logo, nullptr);
    // Nothing has been drawn yet, so there is no nearest image to offer.
    EXPECT_TRUE(logo->nearestImage(16).isNull());
    const QImage small = logo->image(16);
    EXPECT_EQ(small.size(), QSize(16, 16));
    EXPECT_EQ(small.pixelColor(8, 8), QColor(255, 0, 0));
    // The second request for 16 returns the kept image, and the render count stays at 1.
    EXPECT_EQ(logo->image(16), small);
    EXPECT_EQ(logo->cachedImage(16), small);
    EXPECT_EQ(logo->renderCount(), 1);
    // cachedImage looks for the exact size and draws nothing when it is missing; 16 does not stand
    // in for 17.
    EXPECT_TRUE(logo->cachedImage(17).isNull());
    // Larger than the largest image: that one is drawn, and painted scaled.
    EXPECT_EQ(logo->image(4096).size(), QSize(SVGLogoDocument::maxPixels, SVGLogoDocument::maxPixels));
    // 1000 is over the maximum as well and is served by the image drawn for 4096, so the count
    // rises to 2, not 3.
    EXPECT_EQ(logo->cachedImage(SVGLogoDocument::maxPixels).size(), logo->image(1000).size());
    EXPECT_EQ(logo->renderCount(), 2);
    // The nearest kept image, a larger one first.
    EXPECT_EQ(logo->nearestImage(20).size(), QSize(256, 256));
    EXPECT_EQ(logo->nearestImage(12).size(), QSize(16, 16));
    // Eight sizes are kept; a ninth drops the one used least recently.
    for (int side : {20, 24, 28, 32, 40}) logo->image(side);
    // Asking again makes the largest image recently used without drawing it. Kept now are 16, 256,
    // 20, 24, 28, 32 and 40, which is 7 renders.
    logo->image(SVGLogoDocument::maxPixels);
    EXPECT_EQ(logo->renderCount(), 7);
    logo->image(48);
    EXPECT_EQ(logo->renderCount(), 8);
    EXPECT_FALSE(logo->cachedImage(SVGLogoDocument::maxPixels).isNull());
    EXPECT_FALSE(logo->cachedImage(20).isNull());
    // 48 was the eighth size, so 56 is the ninth. 16 was last used before all the others and goes,
    // while 20 stays.
    logo->image(56);
    EXPECT_TRUE(logo->cachedImage(16).isNull());
    EXPECT_FALSE(logo->cachedImage(20).isNull());
    // Large images count against the pixels kept: two of the largest sizes fill them.
    for (int side : {SVGLogoDocument::maxPixels - 2, SVGLogoDocument::maxPixels - 1}) logo->image(side);
    // Squares of 254 and 255 take 64,516 and 65,025 pixels, 129,541 together, and even the 3,136
    // pixels of 56 no longer fit beside them, although far fewer than eight sizes are kept.
    EXPECT_FALSE(logo->cachedImage(SVGLogoDocument::maxPixels - 1).isNull());
    EXPECT_FALSE(logo->cachedImage(SVGLogoDocument::maxPixels - 2).isNull());
    EXPECT_TRUE(logo->cachedImage(SVGLogoDocument::maxPixels).isNull());
    EXPECT_TRUE(logo->cachedImage(56).isNull());
    // A logo wider than high is centred in its square.
    const SVGLogo wide = decodeSVGLogo(
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 10"><rect width="20" height="10" fill="#00f"/></svg>)svg",
        kCoinLogoByteLimit);
    ASSERT_NE(wide, nullptr);
    const QImage centred = wide->image(20);
    // The 20 by 10 drawing fills rows 5 to 14 of the 20-pixel square, so row 2 above and row 17
    // below are transparent and row 10 is blue.
    EXPECT_EQ(centred.pixelColor(10, 2).alpha(), 0);
    EXPECT_EQ(centred.pixelColor(10, 10), QColor(0, 0, 255));
    EXPECT_EQ(centred.pixelColor(10, 17).alpha(), 0);
}

TEST(CoinIcon, ShowsThePlaceholderLetterUntilTheLogoArrives) {
    LogoServer served;
    served.server.setDefault(svgReply(logoSVG("#abc")));
    struct Case {
        const char* symbol;
        const char* letter;
    };
    // The letter is the first one after a "dex:" prefix, in the case it was written; an empty
    // symbol has none.
    for (const Case& c : std::vector<Case>{{"dex:ABC", "A"}, {"", ""}, {"ABC/USDC", "A"}, {"kPEPE", "k"}}) {
        CoinIcon icon(QString::fromUtf8(c.symbol), 16, 1.0, nullptr, &served.loader);
        EXPECT_EQ(icon.placeholderText(), QString::fromUtf8(c.letter)) << c.symbol;
        // The loop has not run since the icon was made, so no download can have been delivered
        // yet.
        EXPECT_EQ(icon.image(), nullptr);
    }
    CoinIcon icon(QStringLiteral("dex:ABC"), 16, 1.0, nullptr, &served.loader);
    ASSERT_TRUE(served.loop.runUntil([&] { return icon.image() != nullptr; }));
    // The icon shows the loader's own cached object, not a copy.
    EXPECT_EQ(icon.image(), served.loader.cached("dex:ABC"));
}

TEST(CoinIcon, ALateResultForTheOldSymbolIsDiscarded) {
    LogoServer served;
    served.server.setDefault(svgReply(logoSVG("#f0f")));
    CoinIcon icon(QStringLiteral("AAA"), 16, 1.0, nullptr, &served.loader);
    // The download for AAA is on its way, but nothing of it has reached the main thread yet.
    ASSERT_TRUE(served.loop.runUntil([&] { return served.requests() == 1; }));
    icon.setSymbol(QStringLiteral("USDC"));
    EXPECT_EQ(icon.placeholderText(), QStringLiteral("U"));
    // USDC comes from the resources at once; AAA's download ends after it and is cached, not shown.
    EXPECT_NE(icon.image(), nullptr);
    // Waiting for AAA to be cached proves that its late result really arrived; otherwise the
    // checks below would pass without testing anything.
    ASSERT_TRUE(served.loop.runUntil([&] {
        return served.loader.cached("AAA") != nullptr && served.loader.pendingCount() == 0;
    }));
    // One more turn of the loop lets any delivery still queued for the icon run before it is
    // checked.
    served.loop.poll();
    EXPECT_EQ(icon.image(), served.loader.cached("USDC"));
    EXPECT_NE(icon.image(), served.loader.cached("AAA"));
}

TEST(CoinIcon, ANewSymbolShowsItsPlaceholderUntilItsLogoArrives) {
    LogoServer served;
    served.server.setDefault(svgReply(logoSVG("#0ff")));
    CoinIcon icon(QStringLiteral("AAA"), 16, 1.0, nullptr, &served.loader);
    ASSERT_TRUE(served.loop.runUntil([&] { return icon.image() != nullptr; }));
    icon.setSymbol(QStringLiteral("dex:BBB"));
    // The old logo goes at once, so the icon never shows one coin's picture under another coin's
    // symbol.
    EXPECT_EQ(icon.image(), nullptr);
    EXPECT_EQ(icon.placeholderText(), QStringLiteral("B"));
    ASSERT_TRUE(served.loop.runUntil([&] { return icon.image() != nullptr; }));
    EXPECT_EQ(icon.image(), served.loader.cached("dex:BBB"));
    // Back to a cached symbol: shown at once, without a request.
    icon.setSymbol(QStringLiteral("AAA"));
    EXPECT_EQ(icon.image(), served.loader.cached("AAA"));
    // One request each for AAA and dex:BBB; going back to AAA added none.
    EXPECT_EQ(served.requests(), 2u);
}

TEST(CoinIcon, PaintingShowsTheImageDrawnOncePerSize) {
    LogoServer served;
    served.server.setDefault(svgReply(logoSVG("#0f0")));
    CoinIcon icon(QStringLiteral("ETH"), 16, 1.0, nullptr, &served.loader);
    ASSERT_TRUE(served.loop.runUntil([&] { return icon.image() != nullptr; }));
    const SVGLogo logo = icon.image();
    // Drawn on the worker before it was shown: the first paint already has it.
    EXPECT_EQ(logo->renderCount(), 1);
    EXPECT_FALSE(logo->cachedImage(icon.imagePixels()).isNull());
    // Repeated painting must reuse the drawn image: ten grabs show the logo's green in the centre
    // and leave the render count at 1.
    for (int i = 0; i < 10; ++i) {
        const QImage shown = icon.grab().toImage();
        EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(0, 255, 0));
    }
    EXPECT_EQ(logo->renderCount(), 1);
    // Another text size is another image size: drawn once on the worker, then painted as the first.
    setWorkspaceTextScale(&icon, 2.0);
    const int larger = icon.imagePixels();
    // This paint finds no image of the new size and is what asks for it; the worker's result
    // arrives once the loop runs.
    icon.grab();
    ASSERT_TRUE(served.loop.runUntil([&] { return !logo->cachedImage(larger).isNull(); }));
    for (int i = 0; i < 10; ++i) icon.grab();
    EXPECT_EQ(logo->renderCount(), 2);
    // A second icon of the same coin and size draws nothing new.
    CoinIcon twin(QStringLiteral("ETH"), 16, 2.0, nullptr, &served.loader);
    // The logo is already cached, so the twin has it as soon as it is built. Scale 2.0 gives it
    // the same image size as the first icon, and the count stays at 2.
    EXPECT_EQ(twin.image(), logo);
    twin.grab();
    EXPECT_EQ(logo->renderCount(), 2);
}

TEST(CoinIcon, IsScaledAndHiddenFromAccessibility) {
    LogoServer served;
    for (double scale : {1.0, 1.25, 1.5, 2.0}) {
        CoinIcon icon(QStringLiteral("BTC"), 18, scale, nullptr, &served.loader);
        // The scaled side is rounded to whole pixels: 18 at 1.25 is 22.5 and becomes 23, at 1.5 it
        // is 27 and at 2.0 it is 36.
        EXPECT_EQ(icon.size(), QSize(qRound(18 * scale), qRound(18 * scale))) << scale;
    }
    CoinIcon icon(QStringLiteral("BTC"), 20, 1.0, nullptr, &served.loader);
    // A scale set after construction resizes the icon too, from 20 to 30.
    setWorkspaceTextScale(&icon, 1.5);
    EXPECT_EQ(icon.size(), QSize(30, 30));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&icon);
    ASSERT_NE(accessible, nullptr);
    // The interface exists but is marked invisible and has neither role nor name, so a screen
    // reader has nothing to announce for the icon or its placeholder letter.
    EXPECT_TRUE(accessible->state().invisible);
    EXPECT_EQ(accessible->role(), QAccessible::NoRole);
    EXPECT_TRUE(accessible->text(QAccessible::Name).isEmpty());
}

} // namespace
} // namespace veltrane
