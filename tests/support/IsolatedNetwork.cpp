#include "tests/support/IsolatedNetwork.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace veltrane::test {

namespace {

// Reads `errno`, so it must be called before any other system call can change it.
std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// The explicit flush makes a refused write show in the result; left to the destructor, the error
// would be lost. The /proc files below report a refusal this way.
bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out.flush());
}

std::string bringUpLoopback() {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return systemError("no socket for the loopback interface");
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::string failure;
    if (::ioctl(s, SIOCGIFFLAGS, &request) != 0) {
        failure = systemError("the loopback interface cannot be read");
    } else {
        // Adds to the flags just read, so the interface's other flags stay as they are.
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        if (::ioctl(s, SIOCSIFFLAGS, &request) != 0) {
            failure = systemError("the loopback interface cannot be brought up");
        }
    }
    ::close(s);
    return failure;
}

// Puts `text` over the system file at `target`, for this mount namespace only.
std::string replaceSystemFile(const std::string& directory, const std::string& target, const std::string& text) {
    // Keeps the last part of the target's path: /etc/hosts becomes `directory`/hosts.
    const std::string source = directory + "/" + target.substr(target.rfind('/') + 1);
    if (!writeFile(source, text)) {
        return systemError("cannot write " + source);
    }
    // A bind mount needs an existing target. It holds on to the file itself, so the source's name
    // can be removed afterwards, which also leaves the folder empty for `rmdir`.
    const bool mounted = ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
    // The error text is built before `unlink`, which could change `errno`.
    const std::string failure = mounted ? "" : systemError("cannot put a file over " + target);
    ::unlink(source.c_str());
    return failure;
}

} // namespace

std::string enterIsolatedNetwork(std::chrono::seconds resolverTimeout) {
    return enterIsolatedNetwork(resolverTimeout, {});
}

std::string enterIsolatedNetwork(std::chrono::seconds resolverTimeout,
                                 const std::vector<std::pair<std::string, std::string>>& hosts) {
    // Taken before `unshare`: in a new user namespace without a map, both calls would give the
    // overflow ids instead.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    // An unprivileged user may make the other namespaces only together with a user namespace.
    // Where that one is refused, the second attempt does without it, which works for a process
    // that already has the privilege. "0 1000 1" maps one id, 0 inside to 1000 outside, and the
    // kernel takes an unprivileged gid map only once setgroups is denied.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) == 0) {
        // Root inside the new user namespace is this user outside it.
        if (!writeFile("/proc/self/setgroups", "deny") ||
            !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            return systemError("cannot map this user into its own namespace");
        }
    } else if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        return systemError("the system allows no network namespace of our own");
    }
    // Mounts made from now on stay in this namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return systemError("cannot make the mounts private");
    }
    if (auto failure = bringUpLoopback(); !failure.empty()) {
        return failure;
    }
    char pattern[] = "/tmp/vt-resolver-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        return systemError("no folder for the resolver files");
    }
    // `mkdtemp` has replaced the X's in `pattern` with the folder's real name.
    const std::string directory = pattern;
    std::string failure = replaceSystemFile(directory, "/etc/resolv.conf",
                                            "nameserver 127.0.0.1\noptions timeout:" +
                                                std::to_string(resolverTimeout.count()) + " attempts:1\n");
    // Each step runs only if the ones before it succeeded, and the folder is removed in either
    // case.
    if (failure.empty() && !hosts.empty()) {
        std::string file = "127.0.0.1 localhost\n";
        for (const auto& [name, address] : hosts) file += address + " " + name + "\n";
        failure = replaceSystemFile(directory, "/etc/hosts", file);
    }
    if (failure.empty()) {
        // Without `hosts` the system's own hosts file stays in place but is not consulted, so even
        // names listed there go to the DNS server.
        failure = replaceSystemFile(directory, "/etc/nsswitch.conf", hosts.empty() ? "hosts: dns\n" : "hosts: files dns\n");
    }
    ::rmdir(directory.c_str());
    return failure;
}

LoopbackDNSServer::LoopbackDNSServer(std::map<std::string, std::string> addresses, std::set<std::string> silent)
    : addresses_(std::move(addresses)), silent_(std::move(silent)) {
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (socket_ >= 0 && ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket_);
        socket_ = -1;
    }
    if (socket_ < 0 || ::pipe2(stop_, O_CLOEXEC) != 0) {
        return;
    }
    // Started last, when the socket and the pipe are ready. After an early return there is no
    // thread, which the destructor checks for.
    thread_ = std::thread([this] { serve(); });
}

LoopbackDNSServer::~LoopbackDNSServer() {
    if (thread_.joinable()) {
        // The byte wakes `poll`, which has no timeout. The descriptors are closed only after the
        // join, as the thread uses them until then.
        const char byte = 0;
        (void)!::write(stop_[1], &byte, 1);
        thread_.join();
    }
    for (int fd : {socket_, stop_[0], stop_[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool LoopbackDNSServer::waitForQuery(const std::string& name, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Names are never removed from `asked_`, so a query that came before the call counts too. They
    // are stored in lower case without a final dot, and `name` must be given that way.
    return changed_.wait_for(lock, timeout, [&] { return std::find(asked_.begin(), asked_.end(), name) != asked_.end(); });
}

void LoopbackDNSServer::serve() {
    unsigned char query[512];
    for (;;) {
        pollfd ready[2] = {{socket_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Looked at before the socket, so queries still queued do not delay the stop.
        if (ready[1].revents != 0) {
            return;
        }
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t n = ::recvfrom(socket_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (n <= 0) {
            continue;
        }
        const auto reply = answer(query, static_cast<std::size_t>(n));
        if (!reply.empty()) {
            ::sendto(socket_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromSize);
        }
    }
}

// The reply to one query (RFC 1035, 4.1): nothing for a malformed query or a silent name.
std::vector<unsigned char> LoopbackDNSServer::answer(const unsigned char* query, std::size_t size) {
    if (size < 12) {
        return {};
    }
    std::string name;
    // The name follows the 12-byte header as labels, each after its length, up to a zero byte. For
    // "a.b" the bytes 1 a 1 b 0 put `at` on 16, the type at 17 and 18, the class at 19 and 20, and
    // `questionEnd` at 21.
    std::size_t at = 12;
    while (at < size && query[at] != 0) {
        const std::size_t length = query[at];
        // A label has at most 63 bytes; larger values include compression pointers, which are not
        // followed here.
        if (length > 63 || at + 1 + length > size) {
            return {};
        }
        if (!name.empty()) {
            name.push_back('.');
        }
        for (std::size_t i = 0; i < length; ++i) {
            name.push_back(static_cast<char>(std::tolower(query[at + 1 + i])));
        }
        at += 1 + length;
    }
    if (at + 5 > size) {
        return {};
    }
    const std::size_t questionEnd = at + 5;
    const unsigned type = (static_cast<unsigned>(query[at + 1]) << 8) | query[at + 2];
    {
        std::lock_guard lock(mutex_);
        // Recorded before the check for silent names, so a test can wait for a query that gets no
        // answer.
        asked_.push_back(name);
    }
    changed_.notify_all();
    if (silent_.contains(name)) {
        return {};
    }
    const auto known = addresses_.find(name);
    // Type 1 is A. A known name asked for another type gets a success without answers, so the
    // resolver does not take the name for missing.
    const bool withAddress = known != addresses_.end() && type == 1;
    // Copies the id and the question, which the client matches with its query. Records after the
    // question, such as EDNS, are cut off, so their counts are set to zero below.
    std::vector<unsigned char> reply(query, query + questionEnd);
    reply[2] = static_cast<unsigned char>(0x84 | (query[2] & 0x01));  // a response, authoritative, recursion as asked
    reply[3] = static_cast<unsigned char>(known != addresses_.end() ? 0x80 : 0x83);  // recursion available; NXDOMAIN
    reply[4] = 0;
    reply[5] = 1;
    reply[6] = 0;
    reply[7] = withAddress ? 1 : 0;
    std::fill(reply.begin() + 8, reply.begin() + 12, 0);
    if (withAddress) {
        in_addr address{};
        ::inet_pton(AF_INET, known->second.c_str(), &address);
        // The name is a pointer to offset 12, where the question's name starts; then come type A,
        // class IN, a lifetime of 0 and a length of 4.
        const unsigned char record[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 0, 0, 4};
        reply.insert(reply.end(), std::begin(record), std::end(record));
        const auto* bytes = reinterpret_cast<const unsigned char*>(&address.s_addr);
        reply.insert(reply.end(), bytes, bytes + 4);
    }
    return reply;
}

} // namespace veltrane::test
