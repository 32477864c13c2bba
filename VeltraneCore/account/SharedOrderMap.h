#pragma once

// A map from order id to a value, held as a shared, immutable value: copying it costs a reference count,
// setting or erasing one entry copies the few nodes on that entry's path (a hash trie of 32-way nodes,
// so four or five for tens of thousands of orders) and shares everything else with the earlier copies.
// Each entry is itself an immutable node, so two copies share the entries neither changed.
//
// Where an entry sits depends only on its id, never on the order the ids came in: two maps of the same
// ids have the same shape, and comparing them (or listing their differences) walks only the branches
// that are not shared, so a publisher that hands a copy to its readers once per frame pays for what
// changed, not for every order. Used on one thread, like the values that hold it; a copy may be read
// on any thread meanwhile, since nothing a copy holds is ever written.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace veltrane {

template <class V>
class SharedOrderMap {
public:
    using key_type = std::int64_t;
    using mapped_type = V;
    using value_type = std::pair<const std::int64_t, V>;
    using size_type = std::size_t;

private:
    static constexpr unsigned kBits = 5;
    static constexpr std::uint64_t kSlotMask = (1U << kBits) - 1;
    // Levels until the 64 bits of an id's hash are used up; the hash is a bijection, so two ids part
    // by then at the latest.
    static constexpr unsigned kLevels = (64 + kBits - 1) / kBits;

    // A leaf (one entry, no children) or a branch (two or more entries below it, in the children of
    // the slots `mask` marks, in slot order).
    struct Node {
        explicit Node(value_type e) : entry(std::move(e)), count(1) {}
        Node(std::uint32_t m, std::vector<std::shared_ptr<const Node>> c, std::size_t n)
            : mask(m), children(std::move(c)), count(n) {}
        bool leaf() const noexcept { return children.empty(); }
        std::optional<value_type> entry;
        std::uint32_t mask = 0;
        std::vector<std::shared_ptr<const Node>> children;
        std::size_t count = 0;
    };
    using NodePtr = std::shared_ptr<const Node>;

public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = SharedOrderMap::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = const value_type*;
        using reference = const value_type&;

        const_iterator() = default;
        reference operator*() const { return *path_[depth_ - 1].node->entry; }
        pointer operator->() const { return &**this; }
        const_iterator& operator++() {
            // Up to the nearest branch with a later child, then down to that child's first leaf.
            while (--depth_ > 0) {
                Frame& parent = path_[depth_ - 1];
                if (++parent.child < parent.node->children.size()) {
                    descend(parent.node->children[parent.child].get());
                    return *this;
                }
            }
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept {
            if (a.depth_ != b.depth_) return false;
            return a.depth_ == 0 || a.path_[a.depth_ - 1].node == b.path_[b.depth_ - 1].node;
        }

    private:
        friend class SharedOrderMap;
        struct Frame {
            const Node* node = nullptr;
            std::size_t child = 0;
        };
        // To the first leaf under `node`.
        void descend(const Node* node) {
            while (node) {
                path_[depth_++] = Frame{node, 0};
                node = node->leaf() ? nullptr : node->children.front().get();
            }
        }
        std::array<Frame, kLevels + 1> path_{};
        std::size_t depth_ = 0;
    };
    using iterator = const_iterator;

    SharedOrderMap() = default;

    size_type size() const noexcept { return root_ ? root_->count : 0; }
    bool empty() const noexcept { return !root_; }

    const_iterator begin() const {
        const_iterator it;
        it.descend(root_.get());
        return it;
    }
    const_iterator end() const { return {}; }

    const_iterator find(key_type key) const {
        const_iterator it;
        const std::uint64_t h = hash(key);
        const Node* node = root_.get();
        for (unsigned level = 0; node; ++level) {
            if (node->leaf()) {
                if (node->entry->first != key) return end();
                it.path_[it.depth_++] = {node, 0};
                return it;
            }
            const unsigned slot = slotOf(h, level);
            if (!(node->mask & (1U << slot))) return end();
            const std::size_t child = childIndex(node->mask, slot);
            it.path_[it.depth_++] = {node, child};
            node = node->children[child].get();
        }
        return end();
    }
    bool contains(key_type key) const { return find(key) != end(); }
    size_type count(key_type key) const { return contains(key) ? 1 : 0; }
    const V& at(key_type key) const {
        const auto found = find(key);
        if (found == end()) throw std::out_of_range("SharedOrderMap::at");
        return found->second;
    }

    // Sets the entry of `key`; an equal value already there is kept (and so stays shared).
    void insert_or_assign(key_type key, V value) {
        root_ = put(root_, 0, hash(key), value_type(key, std::move(value)));
    }
    // Takes the entry of `key` out; 1 when there was one.
    size_type erase(key_type key) {
        const std::size_t before = size();
        root_ = remove(root_, 0, hash(key), key);
        return before - size();
    }
    void clear() noexcept { root_.reset(); }

    // Takes out every entry `predicate` holds for; the number taken out. Visits every entry.
    template <class Predicate>
    size_type eraseIf(Predicate predicate) {
        std::vector<key_type> doomed;
        for (const value_type& entry : *this) {
            if (predicate(entry)) doomed.push_back(entry.first);
        }
        for (const key_type key : doomed) erase(key);
        return doomed.size();
    }

    // True when both hold the same nodes (two empty maps always do).
    bool sharesStorageWith(const SharedOrderMap& other) const noexcept { return root_ == other.root_; }

    // Calls `visit(key, before, after)` for every id whose entry differs between `earlier` and this
    // map, with a null pointer on the side that has none. Walks only what the two do not share.
    template <class Visit>
    void forEachDifference(const SharedOrderMap& earlier, Visit&& visit) const {
        differences(earlier.root_.get(), root_.get(), visit);
    }

    friend bool operator==(const SharedOrderMap& a, const SharedOrderMap& b) { return same(a.root_.get(), b.root_.get()); }

private:
    // A bijection of the 64-bit ids (the finaliser of SplitMix64), so that ids that differ only in their
    // low bits spread over the slots of the first levels.
    static std::uint64_t hash(key_type key) noexcept {
        std::uint64_t x = static_cast<std::uint64_t>(key);
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
        return x ^ (x >> 31);
    }
    static unsigned slotOf(std::uint64_t h, unsigned level) noexcept {
        return static_cast<unsigned>((h >> (level * kBits)) & kSlotMask);
    }
    static std::size_t childIndex(std::uint32_t mask, unsigned slot) noexcept {
        return static_cast<std::size_t>(std::popcount(mask & ((1U << slot) - 1)));
    }

    // A branch at `level` holding the two leaves, as deep as their hashes share slots.
    static NodePtr pair(NodePtr a, std::uint64_t ha, NodePtr b, std::uint64_t hb, unsigned level) {
        const unsigned sa = slotOf(ha, level);
        const unsigned sb = slotOf(hb, level);
        if (sa == sb) {
            return std::make_shared<const Node>(1U << sa,
                                                std::vector<NodePtr>{pair(std::move(a), ha, std::move(b), hb, level + 1)}, 2);
        }
        std::vector<NodePtr> children;
        if (sa < sb) {
            children = {std::move(a), std::move(b)};
        } else {
            children = {std::move(b), std::move(a)};
        }
        return std::make_shared<const Node>((1U << sa) | (1U << sb), std::move(children), 2);
    }

    static NodePtr put(const NodePtr& node, unsigned level, std::uint64_t h, value_type entry) {
        if (!node) return std::make_shared<const Node>(std::move(entry));
        if (node->leaf()) {
            if (node->entry->first == entry.first) {
                if (node->entry->second == entry.second) return node;
                return std::make_shared<const Node>(std::move(entry));
            }
            return pair(node, hash(node->entry->first), std::make_shared<const Node>(std::move(entry)), h, level);
        }
        const unsigned slot = slotOf(h, level);
        const std::uint32_t bit = 1U << slot;
        const std::size_t at = childIndex(node->mask, slot);
        if (node->mask & bit) {
            NodePtr changed = put(node->children[at], level + 1, h, std::move(entry));
            if (changed == node->children[at]) return node;
            const std::size_t count = node->count - node->children[at]->count + changed->count;
            std::vector<NodePtr> children = node->children;
            children[at] = std::move(changed);
            return std::make_shared<const Node>(node->mask, std::move(children), count);
        }
        std::vector<NodePtr> children = node->children;
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), std::make_shared<const Node>(std::move(entry)));
        return std::make_shared<const Node>(node->mask | bit, std::move(children), node->count + 1);
    }

    static NodePtr remove(const NodePtr& node, unsigned level, std::uint64_t h, key_type key) {
        if (!node) return node;
        if (node->leaf()) return node->entry->first == key ? nullptr : node;
        const unsigned slot = slotOf(h, level);
        const std::uint32_t bit = 1U << slot;
        if (!(node->mask & bit)) return node;
        const std::size_t at = childIndex(node->mask, slot);
        NodePtr changed = remove(node->children[at], level + 1, h, key);
        if (changed == node->children[at]) return node;
        std::vector<NodePtr> children = node->children;
        std::uint32_t mask = node->mask;
        if (changed) {
            children[at] = std::move(changed);
        } else {
            children.erase(children.begin() + static_cast<std::ptrdiff_t>(at));
            mask &= ~bit;
        }
        // A branch left with a single leaf gives way to it, so that the shape stays that of the ids
        // alone (a branch always has two entries or more below it).
        if (children.size() == 1 && children.front()->leaf()) return children.front();
        return std::make_shared<const Node>(mask, std::move(children), node->count - 1);
    }

    static bool same(const Node* a, const Node* b) {
        if (a == b) return true;
        if (!a || !b || a->count != b->count || a->leaf() != b->leaf()) return false;
        if (a->leaf()) return a->entry->first == b->entry->first && a->entry->second == b->entry->second;
        if (a->mask != b->mask) return false;
        for (std::size_t i = 0; i < a->children.size(); ++i) {
            if (!same(a->children[i].get(), b->children[i].get())) return false;
        }
        return true;
    }

    template <class Visit>
    static void eachEntry(const Node* node, Visit& visit) {
        if (!node) return;
        if (node->leaf()) {
            visit(*node->entry);
            return;
        }
        for (const NodePtr& child : node->children) eachEntry(child.get(), visit);
    }

    template <class Visit>
    static void differences(const Node* before, const Node* after, Visit& visit) {
        if (before == after) return;
        if (!before || !after || before->leaf() || after->leaf()) {
            // A side with one entry (or none) against a subtree: the subtree's entries, each matched
            // against that one.
            const Node* single = before && before->leaf() ? before : after && after->leaf() ? after : nullptr;
            const Node* other = single == before ? after : before;
            bool matched = false;
            auto compare = [&](const value_type& entry) {
                if (single && entry.first == single->entry->first) {
                    matched = true;
                    if (!(entry.second == single->entry->second)) {
                        if (single == before) {
                            visit(entry.first, &single->entry->second, &entry.second);
                        } else {
                            visit(entry.first, &entry.second, &single->entry->second);
                        }
                    }
                    return;
                }
                if (other == before) {
                    visit(entry.first, &entry.second, static_cast<const V*>(nullptr));
                } else {
                    visit(entry.first, static_cast<const V*>(nullptr), &entry.second);
                }
            };
            eachEntry(other, compare);
            if (single && !matched) {
                if (single == before) {
                    visit(single->entry->first, &single->entry->second, static_cast<const V*>(nullptr));
                } else {
                    visit(single->entry->first, static_cast<const V*>(nullptr), &single->entry->second);
                }
            }
            return;
        }
        const std::uint32_t slots = before->mask | after->mask;
        for (unsigned slot = 0; slot < 32; ++slot) {
            const std::uint32_t bit = 1U << slot;
            if (!(slots & bit)) continue;
            const Node* b = before->mask & bit ? before->children[childIndex(before->mask, slot)].get() : nullptr;
            const Node* a = after->mask & bit ? after->children[childIndex(after->mask, slot)].get() : nullptr;
            differences(b, a, visit);
        }
    }

    NodePtr root_;
};

} // namespace veltrane
