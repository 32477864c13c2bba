#pragma once

// A certificate authority made at run time for TLS tests: the code under test trusts its certificate
// through its constructor, and loopback test servers present leaf certificates it issued.

#include <memory>
#include <string>
#include <vector>

namespace boost::asio::ssl {
class context;
}

namespace veltrane::test {

struct TestCertificate {
    std::string certificatePEM;
    std::string privateKeyPEM;
};

class TestCertificateAuthority {
public:
    TestCertificateAuthority();
    ~TestCertificateAuthority();

    const std::string& certificatePEM() const { return certificatePEM_; }

    // A server certificate for the given DNS names and IP addresses, signed by this authority.
    TestCertificate issue(const std::vector<std::string>& dnsNames,
                          const std::vector<std::string>& ipAddresses = {"127.0.0.1"}) const;

    // The authority shared by the tests of one process (made once; key generation is not free).
    static const TestCertificateAuthority& shared();

private:
    struct Key;
    std::unique_ptr<Key> key_;
    std::string certificatePEM_;
};

// A TLS server context presenting `certificate`.
std::shared_ptr<boost::asio::ssl::context> makeServerTLSContext(const TestCertificate& certificate);

} // namespace veltrane::test
