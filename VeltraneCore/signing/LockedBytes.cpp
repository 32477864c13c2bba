#include "VeltraneCore/signing/LockedBytes.h"

#include <openssl/crypto.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <new>
#include <utility>

namespace veltrane {

void secureZero(void* data, std::size_t size) noexcept {
    if (data != nullptr && size > 0) {
        OPENSSL_cleanse(data, size);
    }
}

namespace {

// The system call itself rather than mlock(): sanitizer runtimes replace mlock() with a no-op that
// reports success, and locked() must never claim a lock the kernel does not hold.
bool lockPage(void* page, std::size_t size) noexcept { return ::syscall(SYS_mlock, page, size) == 0; }

} // namespace

LockedBytes::LockedBytes(std::size_t size) {
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t pageSize = page > 0 ? static_cast<std::size_t>(page) : 4096;
    if (size == 0 || size > pageSize) {
        throw std::bad_alloc();
    }
    void* p = ::mmap(nullptr, pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        throw std::bad_alloc();
    }
    // A fresh anonymous mapping is already zero. Keep it out of core dumps and out of swap; neither
    // call failing makes the buffer unusable, so their results only inform `locked()`.
    (void)::madvise(p, pageSize, MADV_DONTDUMP);
    locked_ = lockPage(p, pageSize);
    data_ = static_cast<std::uint8_t*>(p);
    size_ = size;
    mapped_ = pageSize;
}

LockedBytes::~LockedBytes() { release(); }

LockedBytes::LockedBytes(LockedBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)),
      locked_(std::exchange(other.locked_, false)) {}

LockedBytes& LockedBytes::operator=(LockedBytes&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
        locked_ = std::exchange(other.locked_, false);
    }
    return *this;
}

void LockedBytes::wipe() noexcept { secureZero(data_, size_); }

void LockedBytes::release() noexcept {
    if (data_ == nullptr) {
        return;
    }
    secureZero(data_, mapped_);
    if (locked_) {
        (void)::syscall(SYS_munlock, data_, mapped_);
    }
    (void)::munmap(data_, mapped_);
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
    locked_ = false;
}

} // namespace veltrane
