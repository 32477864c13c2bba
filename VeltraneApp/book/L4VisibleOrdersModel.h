#pragma once

// The individual resting orders that the book column shows while an L4 source feeds it: the best
// orders of each side, or the book with the first orders of the one expanded level (the request says
// which). It keeps the latest accepted snapshot of the L4 connection it is bound to, reads a new one
// on demand through the loader it was given, and throws away answers that no longer fit the screen.
//
// Main thread only. Every read is tagged with a fresh read token; binding another connection,
// configuring another request or marking the orders unreadable replaces the token instead of
// cancelling the read, and an answer applies only while its token is still current. `context`,
// `busy` and `unavailable` announce only real changes (so polling every frame redraws nothing);
// every write of `snapshot` is announced.

#include <functional>
#include <optional>

#include <boost/uuid/uuid.hpp>

#include "VeltraneApp/platform/Published.h"
#include "VeltraneCore/marketdata/L4OrderQueries.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

class L4VisibleOrdersModel : public ChangeNotifier {
    Q_OBJECT

public:
    // Runs on the main thread; returns a snapshot for the request or throws.
    using Loader = std::function<Task<L4VisibleOrdersSnapshot>(L4VisibleOrdersRequest)>;

    explicit L4VisibleOrdersModel(Loader load, FrameChanges& frames = FrameChanges::main(), QObject* parent = nullptr);

    const std::optional<L4VisibleOrdersContext>& context() const { return *context_; }
    const std::optional<L4VisibleOrdersSnapshot>& snapshot() const { return *snapshot_; }
    bool busy() const { return *busy_; }
    bool unavailable() const { return *unavailable_; }

    // Binds to a connection (none when the column leaves the screen). Another context drops the
    // snapshot, the configured request and a running read's claim; the same one changes nothing.
    void bind(const std::optional<L4VisibleOrdersContext>& context);

    // The one request that refresh() carries out; starts no read. A request of another context than
    // the bound one marks the orders unavailable and keeps the request configured before.
    void configure(const std::optional<L4VisibleOrdersRequest>& request);

    // Whether the owner should refresh now, given the receipt ordinal of the published book.
    bool needsRefresh(std::uint64_t publishedOrdinal) const;

    // Reads one snapshot of the configured request and accepts it, or records the failure. Returns
    // at once while a read runs, or for a request other than the configured one. Never throws.
    Task<void> refresh(L4VisibleOrdersRequest request);

    // The orders cannot be read now; a running read is superseded. The snapshot stays.
    void markUnavailable();

    // Announcements per field since construction (each field's own change count).
    std::uint64_t contextAnnouncements() const { return context_.announcements(); }
    std::uint64_t snapshotAnnouncements() const { return snapshot_.announcements(); }
    std::uint64_t busyAnnouncements() const { return busy_.announcements(); }
    std::uint64_t unavailableAnnouncements() const { return unavailable_.announcements(); }

private:
    static Task<void> read(QPointer<L4VisibleOrdersModel> weak, L4VisibleOrdersRequest request);

    // Whether the bound context is this one.
    bool isBoundTo(const L4VisibleOrdersContext& context) const;
    // Whether a new snapshot may follow the held one: no older receipt, exchange time or block.
    bool followsHeld(const L4VisibleOrdersSnapshot& next) const;

    const Loader load_;
    Published<std::optional<L4VisibleOrdersContext>> context_{*this, std::nullopt};
    Published<std::optional<L4VisibleOrdersSnapshot>> snapshot_{*this, std::nullopt, Announce::always};
    Published<bool> busy_{*this, false};
    Published<bool> unavailable_{*this, false};
    boost::uuids::uuid operation_;
    std::optional<L4VisibleOrdersRequest> configuredRequest_;
};

} // namespace veltrane
