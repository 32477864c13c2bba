/*
 * Keeps one snapshot of resting orders current: bind picks the connection, configure picks the
 * request, needsRefresh tells whether to read and refresh does the reading. The order matters,
 * because configure turns down a request whose context is not bound, and a read ends at once
 * unless its request equals the configured one. While a load is suspended the other methods may
 * run, so the operation_ token decides afterwards whether that read may still touch the state. An
 * answer must also pass validate and followsHeld before it replaces the snapshot.
 */
#include "VeltraneApp/book/L4VisibleOrdersModel.h"

#include <exception>
#include <utility>

#include "VeltraneCore/support/CoroutineFrameWarning.h"
#include "VeltraneCore/support/UUIDText.h"

namespace veltrane {

namespace {

// A stamp's block height; a stamp without one counts as block 0.
std::uint64_t blockHeightOf(const MarketDataStamp& stamp) {
    const auto& cursor = stamp.cursor();
    return cursor && cursor->blockHeight ? *cursor->blockHeight : 0;
}

} // namespace

L4VisibleOrdersModel::L4VisibleOrdersModel(Loader load, FrameChanges& frames, QObject* parent)
    : ChangeNotifier(frames, parent), load_(std::move(load)), operation_(randomUUID()) {}

bool L4VisibleOrdersModel::isBoundTo(const L4VisibleOrdersContext& context) const {
    return *context_ && **context_ == context;
}

void L4VisibleOrdersModel::bind(const std::optional<L4VisibleOrdersContext>& context) {
    if (*context_ == context) return;
    operation_ = randomUUID();
    configuredRequest_.reset();
    context_.set(context);
    snapshot_.setChanged(std::nullopt);
    busy_.set(false);
    unavailable_.set(false);
}

void L4VisibleOrdersModel::configure(const std::optional<L4VisibleOrdersRequest>& request) {
    if (request && !isBoundTo(request->context)) {
        markUnavailable();
        return;
    }
    // Configuring the same request again leaves a running read and the unavailable flag alone, so
    // callers may repeat it freely.
    if (configuredRequest_ == request) return;
    operation_ = randomUUID();
    configuredRequest_ = request;
    busy_.set(false);
    unavailable_.set(false);
    // A changed request keeps the held orders on screen until the next read replaces them.
    if (!request) snapshot_.setChanged(std::nullopt);
}

bool L4VisibleOrdersModel::needsRefresh(std::uint64_t publishedOrdinal) const {
    if (!*context_ || !configuredRequest_) return false;
    if (*unavailable_) return true;
    if (!*snapshot_) return true;
    // With receipt 7 held, a published ordinal of 9 asks for a read; a published 7 does not.
    return (*snapshot_)->stamp.receiptOrdinal() < publishedOrdinal;
}

void L4VisibleOrdersModel::markUnavailable() {
    if (!*busy_ && *unavailable_) return;
    operation_ = randomUUID();
    busy_.set(false);
    unavailable_.set(true);
}

bool L4VisibleOrdersModel::followsHeld(const L4VisibleOrdersSnapshot& next) const {
    if (!*snapshot_) return true;
    const MarketDataStamp& held = (*snapshot_)->stamp;
    if (next.stamp.receiptOrdinal() < held.receiptOrdinal()) return false;
    if (next.stamp.exchangeMilliseconds() < held.exchangeMilliseconds()) return false;
    // Checked only if the held stamp has a block height. With block 120 held, a next stamp without
    // one counts as 0 and is refused.
    if (held.cursor() && held.cursor()->blockHeight && blockHeightOf(next.stamp) < *held.cursor()->blockHeight) {
        return false;
    }
    return true;
}

Task<void> L4VisibleOrdersModel::refresh(L4VisibleOrdersRequest request) {
    // The read gets a weak pointer because the model may be destroyed while the load is suspended.
    return read(QPointer<L4VisibleOrdersModel>(this), std::move(request));
}

Task<void> L4VisibleOrdersModel::read(QPointer<L4VisibleOrdersModel> weak, L4VisibleOrdersRequest request) {
    if (co_await isCancelled()) co_return;
    L4VisibleOrdersModel* model = weak.data();
    if (!model || !model->isBoundTo(request.context) || *model->busy_) co_return;
    if (model->configuredRequest_ != std::optional<L4VisibleOrdersRequest>(request)) co_return;
    const boost::uuids::uuid token = randomUUID();
    model->operation_ = token;
    // Nothing suspends between the busy check and this line, so two reads cannot both start on the
    // main thread.
    model->busy_.set(true);

    std::optional<L4VisibleOrdersSnapshot> answer;
    try {
        auto loading = model->load_(request);
        answer = co_await std::move(loading);
    } catch (...) {
        // The error itself is not shown or passed on: the next poll retries.
    }
    const bool cancelled = co_await isCancelled();

    model = weak.data();
    // A replaced token means busy_ was already reset and may now belong to a newer read, so it is
    // left untouched here.
    if (!model || model->operation_ != token) co_return;
    if (answer) {
        if (!model->isBoundTo(request.context) || cancelled) {
            model->busy_.set(false);
            co_return;
        }
        try {
            answer->validate(request);
            if (!model->followsHeld(*answer)) throw L4OrderInspectionError(L4OrderInspectionError::Case::invalidResponse);
            model->snapshot_.setChanged(std::move(answer));
            model->unavailable_.set(false);
            model->busy_.set(false);
            co_return;
        } catch (...) {
            // Falls through to the failure below, like a loader error.
        }
    }
    // Reached when the load threw or its answer was refused. The held snapshot stays, and the flag
    // makes needsRefresh return true.
    if (model->isBoundTo(request.context)) model->unavailable_.set(true);
    model->busy_.set(false);
}

} // namespace veltrane
