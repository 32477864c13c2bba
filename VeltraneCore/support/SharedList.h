#pragma once

// A list held as a shared, immutable value: copying it costs a reference count, and two copies that
// still share their storage compare equal without looking at a single element. The owner changes it
// through edit(), which first takes a private copy when anyone else still holds the current one
// (copy on write), or through replace(), which keeps the held storage when the new list is equal.
//
// So a publisher that copies a list out once per frame pays for one copy per change of the list, and
// an unchanged list compares in constant time. Used on one thread, like the values that hold it.

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace veltrane {

template <class T>
class SharedList {
public:
    SharedList() = default;
    explicit SharedList(std::vector<T> items)
        : items_(items.empty() ? nullptr : std::make_shared<std::vector<T>>(std::move(items))) {}

    const std::vector<T>& operator*() const noexcept { return items_ ? *items_ : none(); }
    const std::vector<T>* operator->() const noexcept { return &**this; }
    std::size_t size() const noexcept { return items_ ? items_->size() : 0; }
    bool empty() const noexcept { return size() == 0; }
    auto begin() const noexcept { return (**this).begin(); }
    auto end() const noexcept { return (**this).end(); }
    const T& operator[](std::size_t index) const { return (**this)[index]; }

    // The list to change in place, no longer shared with any copy.
    std::vector<T>& edit() {
        if (!items_) {
            items_ = std::make_shared<std::vector<T>>();
        } else if (items_.use_count() > 1) {
            items_ = std::make_shared<std::vector<T>>(*items_);
        }
        return *items_;
    }

    // Holds `items` from now on, unless they equal the held list, whose storage is then kept.
    void replace(std::vector<T> items) {
        if (items == **this) return;
        items_ = items.empty() ? nullptr : std::make_shared<std::vector<T>>(std::move(items));
    }

    // True when both hold the same storage (two empty lists always do).
    bool sharesStorageWith(const SharedList& other) const noexcept { return items_ == other.items_; }

    friend bool operator==(const SharedList& a, const SharedList& b) {
        return a.sharesStorageWith(b) || *a == *b;
    }
    friend bool operator==(const SharedList& a, const std::vector<T>& b) { return *a == b; }

private:
    static const std::vector<T>& none() noexcept {
        static const std::vector<T> none;
        return none;
    }

    // Null for an empty list, so that empty lists share their (absent) storage.
    std::shared_ptr<std::vector<T>> items_;
};

} // namespace veltrane
