/*
 * Plays one fixed reply to every streaming call on a loopback TLS port and notes what each call
 * carried. Handlers run on gRPC's threads while the test reads the records and releases the burst,
 * so both sides share a mutex and one condition variable. A call writes the messages, waits for
 * the release if there is a burst, then either stays open or returns the status. Destruction
 * raises the stop flag before shutting the server down, which frees handlers that are still
 * waiting.
 */
#include "tests/support/L4StreamTestServer.h"

#include <condition_variable>
#include <mutex>

#include <grpcpp/grpcpp.h>
#include <grpcpp/security/server_credentials.h>

#include "l4_stream.grpc.pb.h"
#include "tests/support/TestCertificates.h"

namespace veltrane::test {

struct L4StreamTestServer::Impl final : public OrderBookStreaming::Service {
    // Set before the server starts and not changed afterwards, so handlers read it without the
    // lock.
    L4StreamReply reply;
    std::unique_ptr<grpc::Server> server;
    int port = 0;
    std::string anchor;

    mutable std::mutex mutex;
    std::condition_variable released;
    bool stopping = false;
    bool burstReleased = false;
    bool burstWritten = false;
    int calls = 0;
    std::vector<std::vector<std::string>> coins;
    std::vector<std::string> tokens;

    grpc::Status StreamL4BookUpdates(grpc::ServerContext* context, const L4BookUpdatesRequest* request,
                                     grpc::ServerWriter<L4BookUpdatesUpdate>* writer) override {
        {
            std::lock_guard lock(mutex);
            ++calls;
            // Recorded before the first write, so a client that has received a message finds its
            // call here. A call adds one entry to both lists, with an empty token when the header
            // is absent, which keeps their indexes aligned.
            coins.emplace_back(request->coins().begin(), request->coins().end());
            const auto token = context->client_metadata().find("x-token");
            tokens.emplace_back(token == context->client_metadata().end()
                                    ? std::string()
                                    : std::string(token->second.data(), token->second.size()));
        }
        for (const L4BookUpdatesUpdate& message : reply.messages) {
            if (!writer->Write(message)) {
                return grpc::Status::CANCELLED;
            }
        }
        if (!reply.burst.empty()) {
            {
                std::unique_lock lock(mutex);
                // The flag is not reset, so calls that arrive after the release pass straight
                // through; stopping wins when both are set.
                released.wait(lock, [&] { return stopping || burstReleased; });
                if (stopping) return grpc::Status::CANCELLED;
            }
            // Together on the wire: every message but the last may wait for the next.
            for (std::size_t i = 0; i < reply.burst.size(); ++i) {
                grpc::WriteOptions options;
                if (i + 1 < reply.burst.size()) options.set_buffer_hint();
                if (!writer->Write(reply.burst[i], options)) return grpc::Status::CANCELLED;
            }
            {
                std::lock_guard lock(mutex);
                // Means that gRPC accepted each write, not that the client has read the messages.
                burstWritten = true;
            }
            released.notify_all();
        }
        if (reply.holdOpen) {
            std::unique_lock lock(mutex);
            // Only the destructor ends this wait; a client that cancels leaves the handler parked
            // until then.
            released.wait(lock, [&] { return stopping; });
            return grpc::Status::CANCELLED;
        }
        if (reply.trailerBytes > 0) context->AddTrailingMetadata("x-padding", std::string(reply.trailerBytes, 'p'));
        return grpc::Status(static_cast<grpc::StatusCode>(reply.statusCode), reply.statusMessage);
    }
};

L4StreamTestServer::L4StreamTestServer(std::string hostName, L4StreamReply reply) : impl_(std::make_unique<Impl>()) {
    impl_->reply = std::move(reply);
    const TestCertificateAuthority& authority = TestCertificateAuthority::shared();
    impl_->anchor = authority.certificatePEM();
    const TestCertificate certificate = authority.issue({hostName});
    grpc::SslServerCredentialsOptions tls;
    tls.pem_key_cert_pairs.push_back({certificate.privateKeyPEM, certificate.certificatePEM});
    grpc::ServerBuilder builder;
    // Port 0 lets the system choose a free port, which BuildAndStart stores through this pointer.
    builder.AddListeningPort("127.0.0.1:0", grpc::SslServerCredentials(tls), &impl_->port);
    // Large enough for any message a test sends; the client's own limit is what is under test.
    builder.SetMaxSendMessageSize(256 * 1024 * 1024);
    builder.RegisterService(impl_.get());
    impl_->server = builder.BuildAndStart();
}

L4StreamTestServer::~L4StreamTestServer() {
    {
        std::lock_guard lock(impl_->mutex);
        // Has to come before Shutdown, which without a deadline waits for running handlers: one
        // parked on the condition would block it forever.
        impl_->stopping = true;
    }
    impl_->released.notify_all();
    if (impl_->server) {
        impl_->server->Shutdown();
        impl_->server->Wait();
    }
}

void L4StreamTestServer::releaseBurst() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->burstReleased = true;
    }
    impl_->released.notify_all();
}

bool L4StreamTestServer::waitBurstWritten(std::chrono::milliseconds limit) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->released.wait_for(lock, limit, [&] { return impl_->burstWritten; });
}

std::string L4StreamTestServer::address() const {
    return "127.0.0.1:" + std::to_string(impl_->port);
}

const std::string& L4StreamTestServer::trustAnchorPEM() const {
    return impl_->anchor;
}

int L4StreamTestServer::callCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->calls;
}

std::vector<std::vector<std::string>> L4StreamTestServer::requestedCoins() const {
    // Copied out under the lock, since a handler may be appending.
    std::lock_guard lock(impl_->mutex);
    return impl_->coins;
}

std::vector<std::string> L4StreamTestServer::tokens() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->tokens;
}

} // namespace veltrane::test
