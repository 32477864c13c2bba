#include "tests/support/HTTPTestServer.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/json/parse.hpp>

#include "support/Task.h"

namespace veltrane::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

bool sameRequestBody(std::string_view a, std::string_view b) {
    if (a == b) {
        return true;
    }
    boost::system::error_code ea;
    boost::system::error_code eb;
    auto va = boost::json::parse(a, ea);
    auto vb = boost::json::parse(b, eb);
    return !ea && !eb && va == vb;
}

std::optional<std::string> HTTPTestRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key.size() == name.size() &&
            std::equal(key.begin(), key.end(), name.begin(), [](char x, char y) {
                return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
            })) {
            return value;
        }
    }
    return std::nullopt;
}

struct HTTPTestServer::Impl {
    // Declared before the io_context: connection coroutines abandoned at shutdown are destroyed with
    // the io_context and may still hold TLS streams of this context.
    std::shared_ptr<asio::ssl::context> tls;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;

    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::vector<std::pair<std::string, HTTPTestReply>> scripts;
    std::function<HTTPTestReply(const HTTPTestRequest&)> handler;
    HTTPTestReply fallback = [] {
        HTTPTestReply r;
        r.status = 404;
        return r;
    }();
    std::vector<HTTPTestRequest> requests;
    std::size_t connections = 0;

    HTTPTestReply decide(const HTTPTestRequest& request) {
        std::function<HTTPTestReply(const HTTPTestRequest&)> h;
        {
            std::lock_guard lock(mutex);
            for (auto it = scripts.rbegin(); it != scripts.rend(); ++it) {
                if (sameRequestBody(it->first, request.body)) {
                    return it->second;
                }
            }
            h = handler;
            if (!h) {
                return fallback;
            }
        }
        return h(request);
    }

    Task<void> acceptLoop() {
        for (;;) {
            boost::system::error_code ec;
            tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                co_return;
            }
            std::size_t index;
            {
                std::lock_guard lock(mutex);
                index = connections++;
            }
            Impl* self = this;
            if (tls) {
                asio::co_spawn(io, serveTLS(self, std::move(socket), index), asio::detached);
            } else {
                asio::co_spawn(io, servePlain(self, std::move(socket), index), asio::detached);
            }
        }
    }

    static Task<void> servePlain(Impl* self, tcp::socket socket, std::size_t index) {
        co_await self->serve(socket, socket, index);
    }

    static Task<void> serveTLS(Impl* self, tcp::socket socket, std::size_t index) {
        asio::ssl::stream<tcp::socket> stream(std::move(socket), *self->tls);
        boost::system::error_code ec;
        co_await stream.async_handshake(asio::ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            co_return;
        }
        co_await self->serve(stream, stream.next_layer(), index);
    }

    template <class Stream>
    Task<void> serve(Stream& stream, tcp::socket& socket, std::size_t index) {
        beast::flat_buffer buffer;
        for (;;) {
            http::request_parser<http::string_body> parser;
            parser.body_limit(64 * 1024 * 1024);
            boost::system::error_code ec;
            co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                co_return;
            }
            auto message = parser.release();
            HTTPTestRequest request;
            request.method = std::string(message.method_string());
            request.target = std::string(message.target());
            request.body = message.body();
            request.connection = index;
            for (const auto& field : message) {
                request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
            }
            {
                std::lock_guard lock(mutex);
                requests.push_back(request);
            }
            arrived.notify_all();

            HTTPTestReply reply = decide(request);
            asio::steady_timer timer(io);
            if (reply.delay.count() > 0) {
                timer.expires_after(reply.delay);
                co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            }
            switch (reply.mode) {
            case HTTPTestReply::Mode::dropConnection:
                socket.close(ec);
                co_return;
            case HTTPTestReply::Mode::stall:
                timer.expires_after(std::chrono::hours(1));
                co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                co_return;
            case HTTPTestReply::Mode::declaredLengthOnly: {
                std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: ";
                head.append(std::to_string(reply.declaredLength));
                head.append("\r\n\r\n");
                co_await asio::async_write(stream, asio::buffer(head), asio::redirect_error(asio::use_awaitable, ec));
                timer.expires_after(std::chrono::hours(1));
                co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                co_return;
            }
            case HTTPTestReply::Mode::normal:
            case HTTPTestReply::Mode::chunked:
                break;
            }
            http::response<http::string_body> response;
            response.version(11);
            response.result(reply.status);
            for (const auto& [name, value] : reply.headers) {
                response.insert(name, value);
            }
            response.body() = std::move(reply.body);
            if (reply.mode == HTTPTestReply::Mode::chunked) {
                response.chunked(true);
            } else {
                response.content_length(response.body().size());
            }
            response.keep_alive(!reply.closeAfterReply && message.keep_alive());
            co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, ec));
            if (ec || !response.keep_alive()) {
                socket.shutdown(tcp::socket::shutdown_send, ec);
                socket.close(ec);
                co_return;
            }
        }
    }
};

HTTPTestServer::HTTPTestServer() : HTTPTestServer(Options{}) {}

HTTPTestServer::HTTPTestServer(Options options) : impl_(std::make_unique<Impl>()) {
    if (options.tls) {
        impl_->tls = makeServerTLSContext(*options.tls);
    }
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    asio::co_spawn(impl_->io, impl_->acceptLoop(), asio::detached);
    impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

HTTPTestServer::~HTTPTestServer() {
    impl_->io.stop();
    impl_->thread.join();
    // Destroying the Impl destroys the io_context and with it every suspended connection coroutine.
}

std::uint16_t HTTPTestServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string HTTPTestServer::url(std::string_view path) const { return url("127.0.0.1", path); }

std::string HTTPTestServer::url(std::string_view host, std::string_view path) const {
    std::string result = impl_->tls ? "https://" : "http://";
    result.append(host);
    result.push_back(':');
    result.append(std::to_string(port()));
    result.append(path);
    return result;
}

void HTTPTestServer::script(std::string requestBody, HTTPTestReply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts.emplace_back(std::move(requestBody), std::move(reply));
}

void HTTPTestServer::setHandler(std::function<HTTPTestReply(const HTTPTestRequest&)> handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handler = std::move(handler);
}

void HTTPTestServer::setDefault(HTTPTestReply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->fallback = std::move(reply);
}

std::vector<HTTPTestRequest> HTTPTestServer::received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::size_t HTTPTestServer::count(std::string_view requestBody) const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<std::size_t>(std::count_if(impl_->requests.begin(), impl_->requests.end(),
                                                  [&](const HTTPTestRequest& r) {
                                                      return sameRequestBody(r.body, requestBody);
                                                  }));
}

std::size_t HTTPTestServer::connectionCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connections;
}

bool HTTPTestServer::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->arrived.wait_for(lock, timeout, [&] { return impl_->requests.size() >= n; });
}

} // namespace veltrane::test
