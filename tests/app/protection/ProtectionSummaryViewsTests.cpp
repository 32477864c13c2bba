// The reviewed batch's summary and the per-leg results as the protection panel hosts them: their texts,
// their order and their colours, for batches and rows made by hand.

#include <optional>
#include <string>
#include <vector>

#include <QLabel>

#include <gtest/gtest.h>

#include "tests/app/ApplicationFixture.h"
#include "tests/app/ProtectionServiceFixture.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneApp/protection/ProtectionPreviewSummary.h"
#include "VeltraneApp/protection/ProtectionResultsView.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneApp/ticket/OrderRiskMetrics.h"
#include "tests/support/DecimalText.h"

namespace veltrane {
namespace {

using Status = ProtectionLegStatus;
using Life = OrderLifecycle;

// The same owner goes into the wallet connection, the batch, the guard of a replaced order and the
// results view, so one expected text serves the owner label of both views.
const std::string kSummaryAddress = "0x2b5ad5c4795c026514f8317c7a215e218dccd6cf";

// WindowText is the palette role a QLabel draws its text with by default, so this reads the colour
// the label's text is shown in.
QColor textColor(const QWidget* widget) { return widget->palette().color(QPalette::WindowText); }

using test::dec;

// Equal bounds are shown as one amount and different bounds as a range: "0.01" and "0.02" become
// "$0.01 to $0.02". No builder is set here, so a leg with this fee gets no builder fee caption
// unless the test adds one.
OrderFeeEstimate fee(const char* lower, const char* upper) {
    OrderFeeEstimate estimate;
    estimate.lower = dec(lower);
    estimate.upper = dec(upper);
    estimate.maximumRate = dec("0.00045");
    return estimate;
}

// The flag passed on is worked out from the type text: "Take Profit Market" gives true, "Stop
// Limit" gives false. A type text must therefore begin with "Take" exactly when the order is a
// take profit.
OpenOrder original(std::int64_t oid, const char* type, const char* trigger) {
    OpenOrder order = test::ethProtection(oid, std::string(type).starts_with("Take"), trigger, type);
    return order;
}

// The defaults describe a plain entry leg: no trigger, fixed size, nothing replaced. Each call
// makes a new client ID, so two legs built from equal arguments still differ.
ProtectionLeg leg(ProtectionRole role, OrderSide side, OrderKind kind, std::string size, std::string price,
                  std::optional<std::string> trigger = std::nullopt,
                  TriggerExecution execution = TriggerExecution::market,
                  ProtectionSizing sizing = ProtectionSizing::fixed,
                  std::optional<OpenOrder> replaces = std::nullopt) {
    ProtectionLeg made;
    made.role = role;
    made.clientID = makeProtectionClientID();
    OrderIntent& intent = made.intent;
    intent.market = test::ethPerp();
    intent.side = side;
    intent.kind = kind;
    intent.size = std::move(size);
    intent.price = std::move(price);
    intent.trigger = std::move(trigger);
    intent.triggerExecution = execution;
    intent.protectionSizing = sizing;
    // The guard is the only way the replaced order gets into the leg, and so the only source for
    // the "replacing #7" part of its header. Without an original the guard stays unset and the
    // header is the bare role.
    if (replaces) intent.modificationGuard = OrderModificationGuard(kSummaryAddress, *replaces, test::ethPerp());
    return made;
}

// Fees are matched to legs by position, so both lists must have the same length and order; the
// third fee of the bracket is the one shown under its third leg.
ProtectionPreview preview(ProtectionBatch::Mode mode, std::vector<ProtectionLeg> legs,
                          std::vector<OrderFeeEstimate> fees, std::optional<OpenOrder> linkedParent = std::nullopt) {
    ProtectionPreview made{ProtectionBatch{}, WalletConnection::make(kSummaryAddress, 42161, randomUUID()), {}, std::nullopt};
    made.batch.owner = kSummaryAddress;
    made.batch.mode = mode;
    made.batch.legs = std::move(legs);
    made.batch.linkedParent = std::move(linkedParent);
    made.fees = std::move(fees);
    return made;
}

// A long entry at 101 with a market take profit triggered at 110 and a limit stop triggered at 90.
// The price bounds 108.9 and 81 are given, not computed, and must be printed as they stand. The
// fees differ in form on purpose of coverage: one amount, a range, and an amount with four
// decimals.
ProtectionPreview bracket() {
    return preview(ProtectionBatch::Mode::bracket,
                   {leg(ProtectionRole::entry, OrderSide::buy, OrderKind::limit, "0.5", "101"),
                    leg(ProtectionRole::takeProfit, OrderSide::sell, OrderKind::takeProfit, "0.5", "108.9", "110"),
                    leg(ProtectionRole::stopLoss, OrderSide::sell, OrderKind::stop, "0.5", "81", "90",
                        TriggerExecution::limit)},
                   {fee("0.01", "0.01"), fee("0.01", "0.02"), fee("0.0123", "0.0123")});
}

// Members are destroyed in reverse order, so the view goes before the number preferences it was
// given, and those go before the store they were built on. Moving the view up would break that.
struct Summary {
    InMemorySettingsStore store;
    NumberFormattingPreferences numbers{store};
    std::unique_ptr<ProtectionPreviewSummary> view;
    // The preview is often a temporary, as in Summary s(bracket()), and is gone when that
    // statement ends. The checks read the view after that, so the view has to work without it.
    explicit Summary(const ProtectionPreview& p) {
        // The expected colours in the summary tests come from Palette{ColorScheme::dark}, so the
        // scheme chosen here and those expectations must change together.
        view = std::make_unique<ProtectionPreviewSummary>(p, numbers, ColorScheme::dark, ColorSchemeContrast::standard, 1);
    }
    ProtectionPreviewSummary* operator->() const { return view.get(); }
};

QString text(const QLabel* label) { return label ? label->text() : QStringLiteral("<none>"); }

TEST(ProtectionPreviewSummary, ABracketListsItsLegsInBatchOrderWithTheChildrenNote) {
    Summary s(bracket());
    EXPECT_EQ(s->modeLabel()->text(), QStringLiteral("Entry with TP / SL"));
    EXPECT_EQ(s->marketLabel()->text(), QString::fromStdString(test::ethPerp().title()));
    // Has to be an ASSERT: the loop below indexes three legs, and a shorter list would be read
    // past its end.
    ASSERT_EQ(s->legLabels().size(), 3u);
    const auto& legs = s->legLabels();
    struct Row {
        const char* header;
        const char* detail;
        const char* trigger;  // "<none>" for no line
        const char* bound;
    };
    // The rows stand in batch order and are compared by index, which is what proves the order of
    // the legs. The last word of the detail follows the trigger execution: the take profit is left
    // at market, the stop is made with limit.
    const Row rows[] = {
        {"Entry", "BUY · 0.5 · Limit", "<none>", "Price bound: 101 USDC · Fee estimate: $0.01"},
        {"Take profit", "SELL · 0.5 · TP Market", "Mark trigger: 110 USDC",
         "Price bound: 108.9 USDC · Fee estimate: $0.01 to $0.02"},
        {"Stop loss", "SELL · 0.5 · Stop Limit", "Mark trigger: 90 USDC",
         "Price bound: 81 USDC · Fee estimate: $0.0123"},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(rows[i].header);
        // The texts hold characters outside ASCII, such as the middle dot, so the narrow literals
        // must be decoded as UTF-8 or each dot would turn into two characters.
        EXPECT_EQ(legs[i].header->text(), QString::fromUtf8(rows[i].header));
        EXPECT_EQ(legs[i].detail->text(), QString::fromUtf8(rows[i].detail));
        EXPECT_EQ(text(legs[i].trigger), QString::fromUtf8(rows[i].trigger));
        EXPECT_EQ(legs[i].bound->text(), QString::fromUtf8(rows[i].bound));
        // With no builder in the fee there is no caption label at all, not an empty one.
        EXPECT_EQ(legs[i].builderFee, nullptr);
        EXPECT_EQ(textColor(legs[i].bound), Palette{ColorScheme::dark}.muted());
    }
    EXPECT_EQ(s->ownerLabel()->text(), QString::fromStdString(kSummaryAddress));
    EXPECT_TRUE(s->ownerLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    // A QLabel left at its default format would treat text that looks like markup as rich text;
    // plain text shows the address literally.
    EXPECT_EQ(s->ownerLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(s->riskMetrics(), nullptr);  // no risk estimate, nothing in its place
    EXPECT_EQ(textColor(s->signatureNote()), Palette{ColorScheme::dark}.caution());
    EXPECT_EQ(s->modifyWarning(), nullptr);
    // Only the opening is compared, enough to tell which note was chosen; the next test compares
    // both notes in full.
    EXPECT_TRUE(s->sizingNote()->text().startsWith(QStringLiteral("Children activate after full parent fill")));
}

// The last two cases differ only in the linked parent, yet their notes differ. So a modification
// takes the children note when its batch has a parent and the whole-position note otherwise,
// although both legs are sized to the entire position in each case.
TEST(ProtectionPreviewSummary, NotesAndQuantitiesByMode) {
    const QString whole = QStringLiteral(
        "Whole-position quantity follows the position at trigger time. Market protection uses a 10% price bound; "
        "execution and future fees are not guaranteed.");
    const QString children = QStringLiteral(
        "Children activate after full parent fill, or after a partial fill followed by cancellation for insufficient "
        "margin. Manual parent cancellation cancels the children. A filled child cancels its sibling; limit "
        "protection may rest without filling.");
    // Only the parent's presence decides the note here, so the fields not set keep their defaults.
    OpenOrder parent;
    parent.coin = "ETH";
    parent.oid = 42;
    parent.orderType = "Limit";
    struct Case {
        const char* name;
        ProtectionBatch::Mode mode;
        std::optional<OpenOrder> linkedParent;
        const char* title;
        bool modifyWarning;
        QString note;
    };
    const Case cases[] = {
        {"position", ProtectionBatch::Mode::position, std::nullopt, "Position TP / SL", false, whole},
        {"modify", ProtectionBatch::Mode::modify, std::nullopt, "Modify TP / SL", true, whole},
        {"modify under a parent", ProtectionBatch::Mode::modify, parent, "Modify TP / SL", true, children},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool modify = c.mode == ProtectionBatch::Mode::modify;
        // A position batch replaces nothing, so its legs get no original and thus no guard; a
        // modification gets order 7 for the take profit and order 8 for the stop.
        const auto tpOriginal = modify ? std::optional(original(7, "Take Profit Market", "3300")) : std::nullopt;
        const auto slOriginal = modify ? std::optional(original(8, "Stop Limit", "2700")) : std::nullopt;
        // The size "0.0" must never appear: for an entire-position leg the detail says "Entire
        // position at trigger" instead. The bounds fit the 10% named in the note: selling from a
        // trigger of 3300 gives 2970, and from 2700 gives 2430.
        Summary s(preview(c.mode,
                          {leg(ProtectionRole::takeProfit, OrderSide::sell, OrderKind::takeProfit, "0.0", "2970", "3300",
                               TriggerExecution::market, ProtectionSizing::entirePosition, tpOriginal),
                           leg(ProtectionRole::stopLoss, OrderSide::sell, OrderKind::stop, "0.0", "2430", "2700",
                               TriggerExecution::limit, ProtectionSizing::entirePosition, slOriginal)},
                          {fee("0.5", "0.5"), fee("0.5", "0.5")}, c.linkedParent));
        EXPECT_EQ(s->modeLabel()->text(), QString::fromUtf8(c.title));
        ASSERT_EQ(s->legLabels().size(), 2u);
        EXPECT_EQ(s->legLabels()[0].header->text(),
                  modify ? QStringLiteral("Take profit · replacing #7") : QStringLiteral("Take profit"));
        EXPECT_EQ(s->legLabels()[1].header->text(),
                  modify ? QStringLiteral("Stop loss · replacing #8") : QStringLiteral("Stop loss"));
        EXPECT_EQ(s->legLabels()[0].detail->text(), QStringLiteral("SELL · Entire position at trigger · TP Market"));
        EXPECT_EQ(s->modifyWarning() != nullptr, c.modifyWarning);
        // The position case has no warning label, so its text may be read only behind this check.
        if (s->modifyWarning()) {
            EXPECT_TRUE(s->modifyWarning()->text().startsWith(QStringLiteral("A new trigger order may be placed")));
        }
        EXPECT_EQ(s->sizingNote()->text(), c.note);
        // The note is several sentences long, and without wrapping the label would ask for the
        // width of the whole text on one line.
        EXPECT_TRUE(s->sizingNote()->wordWrap());
    }
}

TEST(ProtectionPreviewSummary, TheBuilderFeeCaptionOfALegsEstimate) {
    ProtectionPreview p = bracket();
    // The rate 10 is shown as 0.01%, so one unit is a thousandth of a percent. Only the first
    // leg's fee gets a builder, which lets the last check show that the caption belongs to a leg
    // and not to the whole batch.
    p.fees[0].builder = BuilderFee::make("0x1111111111111111111111111111111111111111", 10);
    // The amount is padded to two decimals, 1.5 becoming "$1.50", while the bracket's 0.0123 keeps
    // all four.
    p.fees[0].builderAmount = dec("1.5");
    Summary s(p);
    ASSERT_NE(s->legLabels()[0].builderFee, nullptr);
    EXPECT_EQ(s->legLabels()[0].builderFee->text(), QStringLiteral("Includes $1.50 VeltraneX fee (0.01%)."));
    EXPECT_EQ(textColor(s->legLabels()[0].builderFee), Palette{ColorScheme::dark}.muted());
    EXPECT_EQ(s->legLabels()[1].builderFee, nullptr);
}

// Results.

ProtectionResultRow row(ProtectionRole role, Status status, std::optional<std::uint64_t> original = std::nullopt,
                        std::optional<Status> originalStatus = std::nullopt) {
    ProtectionResultRow r;
    r.role = role;
    r.clientID = makeProtectionClientID();
    r.status = std::move(status);
    // The original's number and its status are set apart because a number without a status is a
    // case of its own: the replaced order is known but was not checked.
    r.originalOID = original;
    r.originalStatus = std::move(originalStatus);
    return r;
}

TEST(ProtectionResultsView, StatusAndLifecycleTexts) {
    const QColor amber = Palette{ColorScheme::light}.caution();
    const QColor primary = Palette{ColorScheme::light}.text();
    struct Case {
        Status status;
        const char* text;
        bool amber;
    };
    // Amber marks a rejection, direct or observed, and a result that is unknown. The last case
    // uses the largest unsigned 64-bit number, which would print as -1 if the order number passed
    // through a signed type.
    const Case cases[] = {
        {Status::resting(7), "Accepted · order #7", false},
        {Status::filled(7, "0.5", "101"), "Filled 0.5 at 101 · #7", false},
        {Status::waiting("waitingForFill"), "Awaiting parent fill (exchange reported)", false},
        {Status::waiting("waitingForTrigger"), "Awaiting mark trigger (exchange reported)", false},
        {Status::rejected("Order has invalid price."), "Rejected · Order has invalid price.", true},
        {Status::unknown("Submission pending."), "Unverified · Submission pending.", true},
        {Status::observed(7, Life::open()), "Open · #7", false},
        {Status::observed(7, Life::filled()), "Filled · #7", false},
        {Status::observed(7, Life::triggered()), "Triggered; execution pending · #7", false},
        {Status::observed(7, Life::canceled("Canceled by the user.")), "Canceled: Canceled by the user. · #7", false},
        {Status::observed(7, Life::rejected("Tick size.")), "Rejected: Tick size. · #7", true},
        {Status::observed(7, Life::unrecognized("weird")), "Unverified: weird · #7", false},
        {Status::observed(18446744073709551615ull, Life::open()), "Open · #18446744073709551615", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ProtectionResultsView view({row(ProtectionRole::takeProfit, c.status)}, kSummaryAddress, ColorScheme::light,
                                   ColorSchemeContrast::standard, 1);
        ASSERT_EQ(view.rowLabels().size(), 1u);
        EXPECT_EQ(view.rowLabels()[0].status->text(), QString::fromUtf8(c.text));
        // Several statuses carry free text, such as the reason for a rejection, and it must be
        // shown literally even if it looks like markup.
        EXPECT_EQ(view.rowLabels()[0].status->textFormat(), Qt::PlainText);
        EXPECT_TRUE(view.rowLabels()[0].status->wordWrap());
        EXPECT_EQ(textColor(view.rowLabels()[0].status), c.amber ? amber : primary);
        EXPECT_EQ(view.rowLabels()[0].original, nullptr);
    }
}

TEST(ProtectionResultsView, TitleRowsAndOriginals) {
    const QColor amber = Palette{ColorScheme::dark}.caution();
    const QColor muted = Palette{ColorScheme::dark}.muted();
    struct Case {
        const char* name;
        std::vector<ProtectionResultRow> rows;
        const char* title;
    };
    // One rejected row is enough to change the title, whether the rejection is the status itself
    // or the lifecycle of an observed order. An unknown result alone does not change it.
    const Case cases[] = {
        {"one rejected", {row(ProtectionRole::takeProfit, Status::resting(1)), row(ProtectionRole::stopLoss, Status::rejected("No."))},
         "Review batch results"},
        {"rejected lifecycle", {row(ProtectionRole::takeProfit, Status::observed(1, Life::rejected("No.")))}, "Review batch results"},
        {"only unknown", {row(ProtectionRole::takeProfit, Status::unknown("?")), row(ProtectionRole::stopLoss, Status::resting(2))},
         "Order results"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProtectionResultsView view(c.rows, kSummaryAddress, ColorScheme::dark, ColorSchemeContrast::standard, 1);
        EXPECT_EQ(view.titleLabel()->text(), QString::fromUtf8(c.title));
    }

    // The three rows cover the three states of an original: none, number 7 without a status, and
    // number 9 with an observed one.
    ProtectionResultsView view({row(ProtectionRole::entry, Status::filled(5, "1", "3000")),
                                row(ProtectionRole::takeProfit, Status::resting(6), 7),
                                row(ProtectionRole::stopLoss, Status::resting(8), 9, Status::observed(9, Life::filled()))},
                               kSummaryAddress, ColorScheme::dark, ColorSchemeContrast::standard, 1);
    ASSERT_EQ(view.rowLabels().size(), 3u);
    EXPECT_EQ(view.rowLabels()[0].role->text(), QStringLiteral("Entry"));
    EXPECT_EQ(view.rowLabels()[1].role->text(), QStringLiteral("Take profit"));
    EXPECT_EQ(view.rowLabels()[2].role->text(), QStringLiteral("Stop loss"));
    EXPECT_EQ(view.rowLabels()[0].original, nullptr);
    EXPECT_EQ(view.rowLabels()[1].original->text(), QStringLiteral("Original #7: Not checked"));
    EXPECT_EQ(textColor(view.rowLabels()[1].original), amber);
    // The number appears twice because the status text, which ends in its own order number, is put
    // after the "Original #9" prefix.
    EXPECT_EQ(view.rowLabels()[2].original->text(), QStringLiteral("Original #9: Filled · #9"));
    EXPECT_EQ(textColor(view.rowLabels()[2].original), muted);
    const QLabel* client = view.rowLabels()[1].client;
    // Client IDs are generated for each row, so the expected text is taken from the rows the view
    // holds.
    EXPECT_EQ(client->text(), QStringLiteral("Client order: ") + QString::fromStdString(view.rows()[1].clientID));
    EXPECT_TRUE(client->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Only the family is compared, so size and weight are not covered by this check.
    EXPECT_EQ(client->font().family(), workspaceFont(10, WorkspaceFontWeight::regular, WorkspaceFontDesign::monospaced, 1).family());
    EXPECT_EQ(view.ownerLabel()->text(), QString::fromStdString(kSummaryAddress));
    EXPECT_TRUE(view.ownerLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);

    // Where a replaced order stands: amber while it may be active or is not established, muted once final.
    struct Original {
        std::optional<Status> status;
        bool amber;
    };
    const Original originals[] = {
        {std::nullopt, true},
        {Status::resting(9), true},
        {Status::waiting("waitingForTrigger"), true},
        {Status::unknown("?"), true},
        {Status::observed(9, Life::open()), true},
        {Status::observed(9, Life::triggered()), true},
        {Status::filled(9, "1", "2"), false},
        {Status::rejected("No."), false},
        {Status::observed(9, Life::canceled("x")), false},
        {Status::observed(9, Life::rejected("x")), false},
        {Status::observed(9, Life::unrecognized("x")), false},
    };
    for (const auto& o : originals) {
        // The message must test the optional before reading it, since the first case has no
        // status.
        EXPECT_EQ(ProtectionResultsView::originalWarns(o.status), o.amber)
            << (o.status ? ProtectionResultsView::status(*o.status) : std::string("not checked"));
    }
}

} // namespace
} // namespace veltrane
