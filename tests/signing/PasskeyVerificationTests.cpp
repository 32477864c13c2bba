/*
 * Builds passkey assertions and registrations byte by byte and checks that PasskeyVerification
 * accepts them or fails with one exact message. The small writers at the top produce authenticator
 * data, client JSON and CBOR, and the tests then spoil one part at a time. The verifier stops at
 * the first failing check, so the message shows how far an input got. Hand-built assertions carry
 * a signature made for other data, and for them a signature failure means that the earlier checks
 * passed. Signatures that do verify come from the fixture vectors, whose first row has to be a
 * valid one.
 */
#include "VeltraneCore/signing/PasskeyVerification.h"
#include "VeltraneCore/signing/WalletError.h"
#include "tests/signing/SigningFixtures.h"

#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace veltrane;
using Map = std::map<PasskeyCBORKey, PasskeyCBORValue>;

namespace {

// Turns a thrown exception into its message, so one string comparison covers both the refusal and
// its reason. An empty result stands for success. Only std::exception is caught, and anything else
// travels on to the test runner.
std::string failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

PasskeyCBORValue readCBOR(const Bytes& bytes) {
    PasskeyCBORReader reader(bytes);
    auto value = reader.read();
    // read() takes one item and leaves the rest, so leftovers need their own check. The text
    // differs from the reader's "Malformed passkey data", so a refusal test cannot pass merely
    // because bytes remained.
    if (!reader.atEnd()) throw std::runtime_error("bytes left");
    return value;
}

Bytes rpHash() {
    // SHA256 writes 32 bytes through the pointer, so the buffer must have its full size
    // beforehand.
    Bytes digest(32);
    SHA256(reinterpret_cast<const std::uint8_t*>(PasskeyVerification::relyingParty.data()),
           PasskeyVerification::relyingParty.size(), digest.data());
    return digest;
}

// Lays out the fixed 37-byte head: 32 bytes of site hash, one flag byte and a big-endian counter.
// Counter 3 ends the data with 00 00 00 03. Attested credential data or extensions are appended by
// the caller, which must set the matching flag bits itself.
Bytes authenticatorData(std::uint8_t flags, std::uint32_t counter) {
    Bytes data = rpHash();
    data.push_back(flags);
    for (int shift : {24, 16, 8, 0}) data.push_back(static_cast<std::uint8_t>(counter >> shift));
    return data;
}

// The JSON is joined as plain text without escaping, so arguments must already be valid inside
// quotes. The extra text goes in just before the closing brace and therefore has to start with its
// own comma, as in ,"crossOrigin":true.
Bytes clientData(const std::string& type, const Bytes& challenge, const std::string& extra = "",
                 const std::string& origin = "https://veltranex.app") {
    const auto text = "{\"type\":\"" + type + "\",\"challenge\":\"" + PasskeyVerification::base64URL(challenge) +
                      "\",\"origin\":\"" + origin + "\"" + extra + "}";
    return Bytes(text.begin(), text.end());
}

// Minimal CBOR writing for building registrations.
void cborHead(Bytes& out, int major, std::uint64_t argument) {
    // The major type fills the top three bits. An argument below 24 sits in the low five bits,
    // while 24 or 25 there announce one or two argument bytes. A byte string of length 200 starts
    // 0x58 0xC8. Arguments must stay below 65536, because two bytes is the longest form written.
    if (argument < 24) {
        out.push_back(static_cast<std::uint8_t>(major << 5 | argument));
    } else if (argument < 256) {
        out.push_back(static_cast<std::uint8_t>(major << 5 | 24));
        out.push_back(static_cast<std::uint8_t>(argument));
    } else {
        out.push_back(static_cast<std::uint8_t>(major << 5 | 25));
        out.push_back(static_cast<std::uint8_t>(argument >> 8));
        out.push_back(static_cast<std::uint8_t>(argument));
    }
}
void integer(Bytes& out, std::int64_t value) {
    // CBOR stores a negative n as -1 - n under major type 1, so -7 becomes argument 6 and the
    // single byte 0x26.
    if (value >= 0) cborHead(out, 0, static_cast<std::uint64_t>(value));
    else cborHead(out, 1, static_cast<std::uint64_t>(-1 - value));
}
void cborBytes(Bytes& out, const Bytes& value) {
    cborHead(out, 2, value.size());
    out.insert(out.end(), value.begin(), value.end());
}
void cborText(Bytes& out, const std::string& value) {
    cborHead(out, 3, value.size());
    out.insert(out.end(), value.begin(), value.end());
}

// The defaults describe a registration that is accepted, so a test changes just the field it is
// about.
struct Registration {
    std::string format = "none";
    // In COSE numbering -7 is ES256, and curve 1 below is P-256.
    int algorithm = -7;
    int curve = 1;
    std::size_t xSize = 32;
    // Only the length written into the data. The credential bytes are appended in full whatever
    // this says, so another value makes the two disagree.
    std::size_t credentialLength = 16;
    // 0x45 is user present (0x01), user verified (0x04) and attested credential data included
    // (0x40).
    std::uint8_t flags = 0x45;
    Bytes trailer;          // after the COSE key, inside the authenticator data
    Bytes attestationTail;  // after the attestation map
};

// A registration of the P-256 key of the first fixture vector.
Bytes attestation(const Registration& r, const Bytes& point, const Bytes& credential) {
    Bytes auth = authenticatorData(r.flags, 3);
    // Sixteen zero bytes fill the authenticator model identifier that comes before the credential
    // length.
    auth.insert(auth.end(), 16, 0);
    auth.push_back(static_cast<std::uint8_t>(r.credentialLength >> 8));
    auth.push_back(static_cast<std::uint8_t>(r.credentialLength));
    auth.insert(auth.end(), credential.begin(), credential.end());
    // Five label and value pairs follow: key type 2 (elliptic curve with x and y), algorithm,
    // curve, x and y. The comma operator runs left to right, so each label is written before its
    // value.
    cborHead(auth, 5, 5);
    integer(auth, 1), integer(auth, 2);
    integer(auth, 3), integer(auth, r.algorithm);
    integer(auth, -1), integer(auth, r.curve);
    // The point is in uncompressed form: one prefix byte, x at 1 to 32, y from 33. With xSize 31
    // the string's length also says 31, so the CBOR stays well formed and only the key check can
    // object.
    integer(auth, -2), cborBytes(auth, Bytes(point.begin() + 1, point.begin() + 1 + static_cast<std::ptrdiff_t>(r.xSize)));
    integer(auth, -3), cborBytes(auth, Bytes(point.begin() + 33, point.end()));
    auth.insert(auth.end(), r.trailer.begin(), r.trailer.end());
    Bytes out;
    // The head promises three pairs, so attestationTail, added after them, lies outside the map.
    // The trailer is already inside auth and counted in the length of authData.
    cborHead(out, 5, 3);
    cborText(out, "fmt"), cborText(out, r.format);
    cborText(out, "attStmt"), cborHead(out, 5, 0);
    cborText(out, "authData"), cborBytes(out, auth);
    out.insert(out.end(), r.attestationTail.begin(), r.attestationTail.end());
    return out;
}

struct Vector {
    // expected holds either the word valid or the exact failure message.
    std::string name, expected;
    Bytes key, auth, client, challenge, signature;
};

std::vector<Vector> vectors() {
    std::vector<Vector> out;
    for (const auto& row : test::fixtureRows("passkey_vectors.txt", '|')) {
        // Columns map to the fields in declaration order. at() throws on a short row, so a damaged
        // fixture stops the test instead of leaving fields empty.
        out.push_back({row.at(0), row.at(1), test::unhex(row.at(2)), test::unhex(row.at(3)), test::unhex(row.at(4)),
                       test::unhex(row.at(5)), test::unhex(row.at(6))});
    }
    return out;
}

// Passes the same credential id twice and leaves both user values empty, so the identity check
// succeeds and the outcome depends on the vector and the previous counter. The result is the
// authenticator's counter.
std::uint32_t assertWith(const Vector& v, std::uint32_t previous = 0) {
    const Bytes id{1, 2, 3};
    return PasskeyVerification::assertion(v.auth, v.client, v.signature, v.challenge, id, id, {}, {}, v.key, previous);
}

} // namespace

TEST(PasskeyCBOR, ReadsTheSupportedItemsOfTheStandardsExamples) {
    EXPECT_EQ((readCBOR({0x19, 0x03, 0xe8})), (PasskeyCBORValue{std::int64_t{1000}}));
    const PasskeyCBORValue oneTwoThreeFour{Map{{std::int64_t{1}, {std::int64_t{2}}}, {std::int64_t{3}, {std::int64_t{4}}}}};
    EXPECT_EQ((readCBOR({0xa2, 0x01, 0x02, 0x03, 0x04})), (oneTwoThreeFour));
    EXPECT_EQ((readCBOR({0x00})), (PasskeyCBORValue{std::int64_t{0}}));
    // 23 is the largest value that fits in the first byte; 24 already needs a byte of its own.
    EXPECT_EQ((readCBOR({0x17})), (PasskeyCBORValue{std::int64_t{23}}));
    EXPECT_EQ((readCBOR({0x18, 0x18})), (PasskeyCBORValue{std::int64_t{24}}));
    EXPECT_EQ((readCBOR({0x1a, 0x00, 0x0f, 0x42, 0x40})), (PasskeyCBORValue{std::int64_t{1000000}}));
    EXPECT_EQ((readCBOR({0x20})), (PasskeyCBORValue{std::int64_t{-1}}));
    // The argument is 0x03e7, or 999, and -1 - 999 gives -1000.
    EXPECT_EQ((readCBOR({0x39, 0x03, 0xe7})), (PasskeyCBORValue{std::int64_t{-1000}}));
    EXPECT_EQ((readCBOR({0x44, 0x01, 0x02, 0x03, 0x04})), (PasskeyCBORValue{Bytes{1, 2, 3, 4}}));
    EXPECT_EQ((readCBOR({0x62, 0xc3, 0xbc})), (PasskeyCBORValue{std::string("\xc3\xbc")}));
    EXPECT_EQ((readCBOR({0xf4})), (PasskeyCBORValue{false}));
    EXPECT_EQ((readCBOR({0xf5})), (PasskeyCBORValue{true}));
    EXPECT_EQ((readCBOR({0xf6})), (PasskeyCBORValue{PasskeyCBORNull{}}));
    EXPECT_EQ(readCBOR({0x83, 0x01, 0x82, 0x02, 0x03, 0x80}),
              (PasskeyCBORValue{std::vector<PasskeyCBORValue>{
                  {std::int64_t{1}},
                  {std::vector<PasskeyCBORValue>{{std::int64_t{2}}, {std::int64_t{3}}}},
                  {std::vector<PasskeyCBORValue>{}}}}));
    // The integer 1 and the text "1" are different keys.
    EXPECT_NO_THROW(readCBOR({0xa2, 0x01, 0x00, 0x61, 0x31, 0x00}));
}

TEST(PasskeyCBOR, RefusesWhatPasskeysDoNotUse) {
    // 0x98 is an array head with a one-byte count. 128 elements are the most accepted, and 129
    // appears among the refusals below.
    Bytes array128{0x98, 128};
    array128.insert(array128.end(), 128, 0x00);
    EXPECT_NO_THROW(readCBOR(array128));
    Bytes array129{0x98, 129};
    array129.insert(array129.end(), 129, 0x00);
    Bytes nested12(12, 0x81);
    nested12.push_back(0x00);  // outermost at depth 0, innermost value at depth 12
    // 0x81 is an array of one element, so eleven of them put the zero at depth 11, which is still
    // accepted.
    Bytes nested11(11, 0x81);
    nested11.push_back(0x00);
    EXPECT_NO_THROW(readCBOR(nested11));
    // Every entry must fail with the same message. The indefinite forms are heads whose low five
    // bits are 31, and 2^63 is one more than a signed 64-bit integer can hold.
    const std::vector<std::pair<std::string, Bytes>> refused = {
        {"half float", {0xf9, 0x3c, 0x00}},
        {"single float", {0xfa, 0x47, 0xc3, 0x50, 0x00}},
        {"double float", {0xfb, 0x3f, 0xf1, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9a}},
        {"undefined", {0xf7}},
        {"simple value", {0xf0}},
        {"break", {0xff}},
        {"tag", {0xc1, 0x1a, 0x51, 0x4b, 0x67, 0xb0}},
        {"indefinite bytes", {0x5f, 0x42, 0x01, 0x02, 0xff}},
        {"indefinite text", {0x7f, 0x61, 0x61, 0xff}},
        {"indefinite array", {0x9f, 0xff}},
        {"indefinite map", {0xbf, 0xff}},
        {"argument of 2^63", {0x1b, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {"truncated argument", {0x19, 0x03}},
        {"bytes beyond the end", {0x44, 0x01}},
        {"text not UTF-8", {0x61, 0xff}},
        {"129 elements", array129},
        {"repeated key", {0xa2, 0x01, 0x00, 0x01, 0x00}},
        {"array key", {0xa1, 0x80, 0x00}},
        {"nesting 13 levels", nested12},
        {"empty", {}},
    };
    for (const auto& [name, input] : refused) {
        EXPECT_EQ(failureOf([&] { readCBOR(input); }), "Malformed passkey data") << name;
    }
}

TEST(PasskeyVerification, Base64URL) {
    // The 16 bits split into 62, 63 and 60, which standard Base64 writes as +/8=. The URL form
    // swaps the two symbols and drops the padding.
    EXPECT_EQ(PasskeyVerification::base64URL(Bytes{0xFB, 0xFF}), "-_8");
    EXPECT_EQ(PasskeyVerification::base64URL(Bytes{}), "");
}

TEST(PasskeyVerification, ES256VectorsFromTheGenerator) {
    const auto all = vectors();
    // Without a minimum, a nearly empty fixture would let the loop pass while checking next to
    // nothing.
    ASSERT_GE(all.size(), 10u);
    for (const auto& v : all) {
        const auto failure = failureOf([&] { assertWith(v); });
        // Success has no message, so it is renamed to match the word used in the fixture.
        EXPECT_EQ(failure.empty() ? "valid" : failure, v.expected) << v.name;
    }
}

TEST(PasskeyVerification, FlagAndCounterTables) {
    const auto v = vectors().front();
    ASSERT_EQ(v.expected, "valid");
    // This challenge was not the one signed, so the vector's signature cannot fit the client data
    // built from it.
    const Bytes challenge(32, 7);
    const auto client = clientData("webauthn.get", challenge);
    const Bytes id{1};
    auto flagFailure = [&](std::uint8_t flags) {
        return failureOf([&] {
            PasskeyVerification::assertion(authenticatorData(flags, 1), client, v.signature, challenge, id, id, {}, {},
                                           v.key, 0);
        });
    };
    // Past the flag step the (unrelated) signature fails: that proves the flags passed.
    const std::string passed = "Passkey signature verification failed";
    const std::string refused = "Passkey requires verified user presence";
    // 0x05 is present plus verified, and either bit alone is refused. 0x15 adds the backed-up bit
    // (0x10) without backup eligible (0x08) and is refused, while 0x1D has both and passes. 0x45
    // claims attested credential data, which is fine in a registration but not here.
    EXPECT_EQ(flagFailure(0x05), passed);
    EXPECT_EQ(flagFailure(0x01), refused);
    EXPECT_EQ(flagFailure(0x04), refused);
    EXPECT_EQ(flagFailure(0x15), refused);
    EXPECT_EQ(flagFailure(0x1D), passed);
    EXPECT_EQ(flagFailure(0x45), refused);

    const std::string stale = "Passkey verification counter did not advance";
    // Each row is new counter, previous counter, outcome. Zero after zero passes, as for
    // authenticators that do not count; otherwise the new value must be greater. Stale rows report
    // the counter although their signature is wrong too, so the counter is checked first.
    const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>> counters = {
        {0, 0, passed}, {5, 5, stale}, {6, 5, passed}, {0, 5, stale}};
    for (const auto& [counter, previous, expected] : counters) {
        EXPECT_EQ(failureOf([&] {
                      PasskeyVerification::assertion(authenticatorData(0x05, counter), client, v.signature, challenge, id,
                                                     id, {}, {}, v.key, previous);
                  }),
                  expected)
            << counter << " after " << previous;
    }
    // The real vector with its own counter (7): advancing from 6 passes, from 7 fails.
    EXPECT_EQ(assertWith(v, 6), 7u);
    EXPECT_EQ(failureOf([&] { assertWith(v, 7); }), stale);
}

TEST(PasskeyVerification, AssertionChecksIdentityClientAndAuthenticator) {
    const auto v = vectors().front();
    const Bytes id{1};
    const Bytes challenge(32, 7);
    // The compared id, the second user value, the signature and the previous counter stay fixed,
    // so each call varies only what it passes in.
    auto failure = [&](const Bytes& auth, const Bytes& client, const Bytes& ch, const Bytes& credential, const Bytes& user) {
        return failureOf([&] {
            PasskeyVerification::assertion(auth, client, v.signature, ch, credential, id, user, {}, v.key, 0);
        });
    };
    const auto auth = authenticatorData(0x05, 1);
    const auto good = clientData("webauthn.get", challenge);
    const std::string mismatch = "Passkey challenge or website did not match";
    const std::string signature = "Passkey signature verification failed";
    // An empty credential id counts as a mismatch, not as something to skip.
    EXPECT_EQ(failure(auth, good, challenge, {}, {}), "The selected passkey belongs to a different wallet");
    EXPECT_EQ(failure(auth, good, challenge, {2}, {}), "The selected passkey belongs to a different wallet");
    EXPECT_EQ(failure(auth, good, challenge, id, {9}), "The selected passkey belongs to a different wallet");
    // A challenge of 31 bytes is too short, 256 is still accepted and 257 is too long. The client
    // data of the long cases repeats the same challenge, so only the length can be the cause.
    EXPECT_EQ(failure(auth, good, Bytes(31, 7), id, {}), "Invalid passkey challenge");
    EXPECT_EQ(failure(auth, clientData("webauthn.get", Bytes(257, 7)), Bytes(257, 7), id, {}), "Invalid passkey challenge");
    EXPECT_EQ(failure(auth, clientData("webauthn.get", Bytes(256, 7)), Bytes(256, 7), id, {}), signature);
    // The challenge is the usual 32 bytes here. The pad member makes the client data itself longer
    // than 16384 bytes.
    EXPECT_EQ(failure(auth, clientData("webauthn.get", challenge, ",\"pad\":\"" + std::string(16384, 'p') + "\""),
                      challenge, id, {}),
              "Invalid passkey challenge");
    EXPECT_EQ(failure(auth, clientData("webauthn.create", challenge), challenge, id, {}), mismatch);
    // The origin must match exactly: a trailing slash, another scheme, a spelled-out default port
    // or a subdomain is enough to refuse it.
    for (const std::string origin : {"https://veltranex.app/", "http://veltranex.app", "https://veltranex.app:443",
                                     "https://www.veltranex.app"}) {
        EXPECT_EQ(failure(auth, clientData("webauthn.get", challenge, "", origin), challenge, id, {}), mismatch) << origin;
    }
    // An explicit false is treated like a missing crossOrigin, whereas topOrigin is refused even
    // when it names the same site.
    EXPECT_EQ(failure(auth, clientData("webauthn.get", challenge, ",\"crossOrigin\":false"), challenge, id, {}), signature);
    EXPECT_EQ(failure(auth, clientData("webauthn.get", challenge, ",\"crossOrigin\":true"), challenge, id, {}), mismatch);
    EXPECT_EQ(failure(auth, clientData("webauthn.get", challenge, ",\"topOrigin\":\"https://veltranex.app\""), challenge,
                      id, {}),
              mismatch);
    // A padded or standard-alphabet challenge does not match the URL-safe form.
    const Bytes awkward{0xFB, 0xFF, 0xFB, 0xFF, 0xFB, 0xFF, 0xFB, 0xFF, 0xFB, 0xFF, 0xFB, 0xFF, 0xFB, 0xFF, 0xFB, 0xFF,
                        0xFB, 0xFF, 0xFB, 0xFF, 0xFB, 0xFF, 0xFB, 0xFF, 0xFB, 0xFF, 0xFB, 0xFF, 0xFB, 0xFF, 0xFB, 0xFF, 0xFB};
    const std::string padded = "{\"type\":\"webauthn.get\",\"challenge\":\"" + PasskeyVerification::base64URL(awkward) +
                               "==\",\"origin\":\"https://veltranex.app\"}";
    EXPECT_EQ(failure(auth, Bytes(padded.begin(), padded.end()), awkward, id, {}), mismatch);
    // The same challenge without the added == gets as far as the signature, so the refusal above
    // came from those characters alone.
    EXPECT_EQ(failure(auth, clientData("webauthn.get", awkward), awkward, id, {}), signature);

    // 36 bytes is one short of the fixed head. The site hash is intact, yet the short data gets
    // the website message.
    EXPECT_EQ(failure(Bytes(auth.begin(), auth.begin() + 36), good, challenge, id, {}), "Passkey website did not match");
    auto otherSite = auth;
    otherSite[0] ^= 1;
    EXPECT_EQ(failure(otherSite, good, challenge, id, {}), "Passkey website did not match");
    // Extensions: with ED an empty map is accepted; an integer is not; anything after the map is refused.
    auto withExtensions = authenticatorData(0x85, 1);
    withExtensions.push_back(0xA0);
    EXPECT_EQ(failure(withExtensions, good, challenge, id, {}), signature);
    auto integerExtensions = authenticatorData(0x85, 1);
    integerExtensions.push_back(0x01);
    EXPECT_EQ(failure(integerExtensions, good, challenge, id, {}), "Invalid passkey extensions");
    withExtensions.push_back(0x00);
    EXPECT_EQ(failure(withExtensions, good, challenge, id, {}), "Unexpected passkey data");
    // Without the extension flag the same empty map is just leftover data.
    auto trailing = auth;
    trailing.push_back(0xA0);
    EXPECT_EQ(failure(trailing, good, challenge, id, {}), "Unexpected passkey data");
}

TEST(PasskeyVerification, Registration) {
    const auto v = vectors().front();
    const Bytes credential(16, 0xC1);
    const Bytes challenge(32, 9);
    const auto client = clientData("webauthn.create", challenge);
    auto attempt = [&](const Registration& r) {
        return failureOf([&] { PasskeyVerification::registration(attestation(r, v.key, credential), client, challenge, credential); });
    };
    const auto registered =
        PasskeyVerification::registration(attestation(Registration{}, v.key, credential), client, challenge, credential);
    // The COSE key holds x and y without the prefix byte, so equality shows that registration puts
    // it back.
    EXPECT_EQ(registered.publicKey, v.key);
    EXPECT_EQ(registered.credentialID, credential);
    EXPECT_EQ(registered.signatureCounter, 3u);

    Registration r;
    r.attestationTail = {0x00};
    EXPECT_EQ(attempt(r), "Unsupported passkey registration");
    // Resetting to the defaults keeps one case's change from leaking into the next.
    r = {};
    r.format = "packed";
    EXPECT_EQ(attempt(r), "Unsupported passkey registration");
    r = {};
    // Sixteen credential bytes follow in both cases: 0 declares none of them, and 1025 reaches
    // past the end of the authenticator data.
    r.credentialLength = 0;
    EXPECT_EQ(attempt(r), "Passkey credential does not match the registration");
    r = {};
    r.credentialLength = 1025;
    EXPECT_EQ(attempt(r), "Passkey credential does not match the registration");
    r = {};
    r.algorithm = -8;
    EXPECT_EQ(attempt(r), "Unsupported passkey public key");
    r = {};
    r.curve = 2;
    EXPECT_EQ(attempt(r), "Unsupported passkey public key");
    r = {};
    r.xSize = 31;
    EXPECT_EQ(attempt(r), "Unsupported passkey public key");
    r = {};
    // Presence and verification are both set here; the missing 0x40 bit alone brings the same
    // message.
    r.flags = 0x05;
    EXPECT_EQ(attempt(r), "Passkey requires verified user presence");
    r = {};
    r.trailer = {0x00};
    EXPECT_EQ(attempt(r), "Unexpected passkey data");
    r = {};
    // 0xC5 is 0x45 plus the extension bit 0x80, which makes the trailing empty map expected.
    r.flags = 0xC5;
    r.trailer = {0xA0};
    EXPECT_EQ(attempt(r), "");
    const auto offCurve = [&] {
        auto key = v.key;
        // Flipping the last bit of y takes the point off the curve while its size and the COSE
        // fields stay right, so only the curve check can refuse it.
        key.back() ^= 1;
        return key;
    }();
    EXPECT_EQ(failureOf([&] {
                  PasskeyVerification::registration(attestation(Registration{}, offCurve, credential), client, challenge,
                                                    credential);
              }),
              "Invalid passkey public key");
    // The expected id has the right length but other bytes, so the contents must be compared as
    // well.
    EXPECT_EQ(failureOf([&] {
                  PasskeyVerification::registration(attestation(Registration{}, v.key, credential), client, challenge,
                                                    Bytes(16, 0xC2));
              }),
              "Passkey credential does not match the registration");
}
