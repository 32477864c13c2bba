/*
 * Relays a unix-socket bus and delays what the daemon sends, while the client's own traffic passes
 * at once. An acceptor thread pairs each client with a fresh connection to the daemon, and three
 * threads serve the pair: one forwards upstream, one stamps what the daemon sends with a due time
 * and queues it, and one delivers the queue in order. File descriptors passed over the sockets
 * travel with their bytes and are owned by the chunk that holds them. Teardown stops the acceptor
 * first, then the links, then closes the sockets and removes the folder.
 */
#include "tests/support/LaggingBus.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace veltrane::test {

namespace {

// At most this many descriptors travel with one read.
constexpr std::size_t kMaximumDescriptors = 64;

// The header member gives the byte buffer the alignment that the CMSG macros rely on; a bare char
// array would not guarantee it.
union Control {
    cmsghdr header;
    char bytes[CMSG_SPACE(sizeof(int) * kMaximumDescriptors)];
};

// What one read brought: bytes and the descriptors passed with them.
struct Chunk {
    // Set only for traffic from the daemon; the upstream direction ignores it.
    std::chrono::steady_clock::time_point due;
    std::vector<char> bytes;
    // Open descriptors with no destructor to close them: a chunk that holds some has to end in
    // sendAll or closeAll, or they leak.
    std::vector<int> descriptors;
    // The sender closed its side.
    bool end = false;
};

void closeAll(std::vector<int>& descriptors) {
    for (const int fd : descriptors) ::close(fd);
    descriptors.clear();
}

// False at the end of the stream (or on an error).
bool receive(int fd, Chunk& chunk) {
    char buffer[64 * 1024];
    Control control{};
    iovec io{buffer, sizeof buffer};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control.bytes;
    message.msg_controllen = sizeof control.bytes;
    ssize_t n = 0;
    do {
        // The flag marks received descriptors close-on-exec as they arrive, so a process started
        // by another thread cannot inherit them.
        n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    chunk.bytes.assign(buffer, buffer + n);
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        // The length covers the control header as well, so that is taken off first: three
        // descriptors leave 12 bytes, and 12 / 4 gives 3.
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        const auto* first = reinterpret_cast<const int*>(CMSG_DATA(header));
        chunk.descriptors.insert(chunk.descriptors.end(), first, first + count);
    }
    return true;
}

// Sends the bytes, the descriptors with the first part of them; closes this side's copies.
bool sendAll(int fd, Chunk& chunk) {
    std::size_t sent = 0;
    bool withDescriptors = !chunk.descriptors.empty();
    bool ok = true;
    // A stream socket may take only part of the bytes, so the loop resumes at the first unsent
    // one.
    while (sent < chunk.bytes.size()) {
        iovec io{chunk.bytes.data() + sent, chunk.bytes.size() - sent};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        Control control{};
        if (withDescriptors) {
            const std::size_t count = std::min(chunk.descriptors.size(), kMaximumDescriptors);
            message.msg_control = control.bytes;
            message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int) * count);
            std::memcpy(CMSG_DATA(header), chunk.descriptors.data(), sizeof(int) * count);
        }
        // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE and could end the
        // whole test process; this way it is an ordinary error.
        const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        sent += static_cast<std::size_t>(n);
        // Cleared only after a successful send. An interrupted call has passed nothing on, so its
        // retry attaches the descriptors again, while later parts must not duplicate them.
        withDescriptors = false;
    }
    // Done on failure too. The kernel gives the receiver its own references, so closing these does
    // not affect what was delivered.
    closeAll(chunk.descriptors);
    return ok;
}

struct Destination {
    sockaddr_un address{};
    socklen_t length = 0;
};

std::optional<Destination> parseAddress(const std::string& busAddress) {
    // The first unix address's path or abstract name; its other keys (guid) are the daemon's business.
    const std::string text = busAddress.substr(0, busAddress.find(';'));
    if (text.rfind("unix:", 0) != 0) return std::nullopt;
    const std::string keys = text.substr(5);
    Destination destination;
    destination.address.sun_family = AF_UNIX;
    std::size_t at = 0;
    while (at <= keys.size()) {
        // With no further comma, find returns npos and min turns it into the end of the text; the
        // next start is then past the size and the loop ends. For "path=/run/bus,guid=ab" the
        // first pair ends at 13 and the second starts at 14.
        const std::size_t end = std::min(keys.find(',', at), keys.size());
        const std::string pair = keys.substr(at, end - at);
        const auto equals = pair.find('=');
        if (equals != std::string::npos) {
            const std::string key = pair.substr(0, equals);
            const std::string value = pair.substr(equals + 1);
            if ((key == "path" || key == "abstract") && value.size() + 1 < sizeof destination.address.sun_path) {
                // An abstract name follows a leading zero byte, already there because the address
                // is zero-initialised.
                const std::size_t offset = key == "abstract" ? 1 : 0;
                std::memcpy(destination.address.sun_path + offset, value.data(), value.size());
                // The length is what delimits an abstract name, so it must be exact: "abc" counts
                // 1 + 3 bytes after the offset. A path counts its terminating zero instead, so
                // "/a" gives 2 + 1.
                destination.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + value.size() +
                                                             (key == "path" ? 1 : 0));
                return destination;
            }
        }
        at = end + 1;
    }
    return std::nullopt;
}

} // namespace

struct LaggingBus::State {
    // One client's connection and its link to the daemon.
    struct Link {
        int client = -1;
        int daemon = -1;
        std::mutex mutex;
        std::condition_variable changed;
        // Filled by down and emptied by deliver, under the mutex. With one producer and one fixed
        // lag the due times never decrease, so the front is always the next to go.
        std::deque<Chunk> late;
        bool stopping = false;
        std::thread up, down, deliver;

        ~Link() {
            {
                std::lock_guard lock(mutex);
                stopping = true;
                changed.notify_all();
            }
            ::shutdown(client, SHUT_RDWR);
            ::shutdown(daemon, SHUT_RDWR);
            // The shutdowns above wake threads blocked in a socket call, and the stop flag wakes
            // deliver. The descriptors are closed only after the joins, so no thread can touch a
            // reused number.
            for (std::thread* thread : {&up, &down, &deliver}) {
                if (thread->joinable()) thread->join();
            }
            for (Chunk& chunk : late) closeAll(chunk.descriptors);
            ::close(client);
            ::close(daemon);
        }
    };

    std::chrono::milliseconds lag{0};
    Destination daemon;
    std::filesystem::path folder;
    std::string address;
    std::string failure;
    int listener = -1;
    int wake[2] = {-1, -1};
    std::thread acceptor;
    std::mutex mutex;
    std::vector<std::unique_ptr<Link>> links;

    void accept() {
        for (;;) {
            pollfd watched[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Checked before the listener, so a stop request wins over a client that is waiting to
            // connect.
            if (watched[1].revents != 0) return;
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const int upstream = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (upstream < 0 ||
                ::connect(upstream, reinterpret_cast<const sockaddr*>(&daemon.address), daemon.length) != 0) {
                if (upstream >= 0) ::close(upstream);
                ::close(client);
                // A daemon that cannot be reached costs only this client, who sees the connection
                // close; the relay keeps accepting.
                continue;
            }
            auto link = std::make_unique<Link>();
            link->client = client;
            link->daemon = upstream;
            // The threads keep this raw pointer. It stays valid when the unique_ptr moves into the
            // list, and the Link destructor joins them before the object goes.
            Link* l = link.get();
            const auto lagged = lag;
            // What the client says goes on at once.
            l->up = std::thread([l] {
                Chunk chunk;
                while (receive(l->client, chunk)) {
                    if (!sendAll(l->daemon, chunk)) break;
                    chunk = Chunk{};
                }
                ::shutdown(l->daemon, SHUT_WR);
            });
            // Everything the client is sent waits for its time, in order.
            l->down = std::thread([l, lagged] {
                for (;;) {
                    Chunk read;
                    const bool more = receive(l->daemon, read);
                    std::lock_guard lock(l->mutex);
                    // Stamped at arrival, so the lag delays traffic without throttling it: with a
                    // lag of 50 ms, chunks read at 0 and 10 ms are due at 50 and 60.
                    read.due = std::chrono::steady_clock::now() + lagged;
                    // The end of the stream queues like data, so the client sees the close only
                    // after everything sent before it.
                    read.end = !more;
                    l->late.push_back(std::move(read));
                    l->changed.notify_all();
                    if (!more) return;
                }
            });
            l->deliver = std::thread([l] {
                for (;;) {
                    std::unique_lock lock(l->mutex);
                    l->changed.wait(lock, [&] { return l->stopping || !l->late.empty(); });
                    if (l->stopping) return;
                    const auto due = l->late.front().due;
                    if (std::chrono::steady_clock::now() < due) {
                        // Until its time (those behind it are due later).
                        l->changed.wait_until(lock, due, [&] { return l->stopping; });
                        continue;
                    }
                    Chunk chunk = std::move(l->late.front());
                    l->late.pop_front();
                    // Released before sending, so a client that reads slowly does not keep down
                    // from queueing and stamping new chunks.
                    lock.unlock();
                    if (chunk.end || !sendAll(l->client, chunk)) {
                        ::shutdown(l->client, SHUT_WR);
                        return;
                    }
                }
            });
            std::lock_guard lock(mutex);
            links.push_back(std::move(link));
        }
    }
};

// Does not throw for the failures it checks: it records a reason and returns early, leaving the
// address empty and the acceptor unstarted. The destructor copes with each such partial state.
LaggingBus::LaggingBus(const std::string& busAddress, std::chrono::milliseconds lag) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.lag = lag;
    const auto daemon = parseAddress(busAddress);
    if (!daemon) {
        s.failure = "not a unix bus address: " + busAddress;
        return;
    }
    s.daemon = *daemon;
    std::string pattern = (std::filesystem::temp_directory_path() / "vt-lagging-bus-XXXXXX").string();
    // Replaces the six X characters in place, so pattern holds the real folder name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        s.failure = "no temporary folder for the relay";
        return;
    }
    s.folder = pattern;
    const std::string path = (s.folder / "bus").string();
    sockaddr_un own{};
    own.sun_family = AF_UNIX;
    if (path.size() >= sizeof own.sun_path) {
        s.failure = "the relay's socket path is too long";
        return;
    }
    std::memcpy(own.sun_path, path.c_str(), path.size() + 1);
    s.listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s.listener < 0 || ::bind(s.listener, reinterpret_cast<const sockaddr*>(&own), sizeof own) != 0 ||
        ::listen(s.listener, 64) != 0 || ::pipe2(s.wake, O_CLOEXEC) != 0) {
        s.failure = std::string("the relay does not listen: ") + std::strerror(errno);
        return;
    }
    s.address = "unix:path=" + path;
    // Started last, once the listener and the wake pipe exist. It refers to the heap-held state,
    // not to the LaggingBus object.
    s.acceptor = std::thread([&s] { s.accept(); });
}

LaggingBus::~LaggingBus() {
    State& s = *state_;
    if (s.acceptor.joinable()) {
        // One byte makes the pipe readable, which gets the acceptor out of its endless poll.
        const char stop = 0;
        (void)!::write(s.wake[1], &stop, 1);
        s.acceptor.join();
    }
    // Safe without the mutex because the acceptor, the only other user of the list, has been
    // joined.
    s.links.clear();
    for (const int fd : {s.listener, s.wake[0], s.wake[1]}) {
        if (fd >= 0) ::close(fd);
    }
    if (!s.folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(s.folder, ignored);
    }
}

bool LaggingBus::listening() const noexcept { return state_->failure.empty() && !state_->address.empty(); }
const std::string& LaggingBus::failure() const noexcept { return state_->failure; }
const std::string& LaggingBus::address() const noexcept { return state_->address; }

} // namespace veltrane::test
