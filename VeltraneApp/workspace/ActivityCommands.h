#pragma once

// The activity rows' commands that reach beyond one piece: each reads or changes several of the
// workspace's pieces and services together (the selection and the draft it resets, the draft filled
// from a position or a resting order and the ticket's focus, the protection and margin services with
// the panel they open). The workspace carries them out; the activity views get them among their pieces.
// A resting order's cancellation is the presentation router's own.

#include "VeltraneCore/orders/OrderGuards.h"
#include "VeltraneCore/orders/OrderVocabulary.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/OpenOrder.h"
#include "VeltraneCore/venue/Position.h"

namespace veltrane {

class ActivityCommands {
public:
    virtual ~ActivityCommands() = default;

    // A position's market, close and margin.
    virtual void select(const Market& market) = 0;
    virtual bool preparePosition(const Position& position, PositionIntentPurpose purpose, const Decimal& fraction,
                                 OrderKind kind) = 0;
    virtual bool prepareIsolatedMargin(const Position& position) = 0;
    // A resting order's modification.
    virtual bool prepareModify(const OpenOrder& order) = 0;
};

} // namespace veltrane
