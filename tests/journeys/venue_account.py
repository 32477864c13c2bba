"""Journeys on the loopback venue's own account (tests/journeys/venue/VenueExchange.cpp), in the
setting of journey 3 (trading.py): the watched account, the browser wallet, polkit, the trading session.

journeys.VenueMoney: first the ticket's "Deposit" on the configuration the program ships, which names no
CCTP forwarder: the sheet says so at once, naming the entry to set, and its "Preview Deposit" is
disabled, with nothing asked of the wallet. Then a withdrawal from the ticket's "Withdraw" and a
perp-to-spot transfer from the
account panel's "Transfer USDC" each move the venue's balances, and the balances table shows the
amounts the venue then reports: the perpetual account's USDC falls by both, the spot USDC rises by the
transfer.

journeys.VenueRefusal: the venue refuses the first order with its own text (the scenario's "refuse"
fault); the program posted it once and shows the venue's words. The venue answers the next order 20 s
late (the scenario's "delay"): the program posts it once, shows it submitting meanwhile, and then
shows it placed. A modify of the account's resting order is answered as the venue does, with the
status of the modified order, which then rests at its new price; the ticket says the order was
modified. The venue never answers the third order and never takes it (the scenario's "noReply"):
the program ends its wait on its own time limit, says it cannot tell whether the order was placed, and
holds the next order until the trader has checked.

The scenario is scenarios/venue-account.json (journey 4's markets and account, no lost replies).
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import rig  # noqa: E402
import trading  # noqa: E402
import unknown_outcomes  # noqa: E402

SCENARIO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scenarios", "venue-account.json")
REFUSAL = "Order could not immediately match against any resting orders. asset=0"
# What the ticket's status shows while an order's post waits for its reply.
SUBMITTING = "Submitting"
# The venue answers the second order 20 s late; the step waits that long and a margin.
LATE_PATIENCE = 20 + rig.STEP_PATIENCE
NOT_CONFIGURED = ("USDC deposits are not configured in this build: set mainnet.cctp.forwarder in "
                  "resources/funding-configuration.json and rebuild.")
# The account fixture's resting order (#900), modified to a new price.
MODIFYING = "Modify order #900"
MODIFIED_PRICE = "95500"
MODIFIED = "Order modified"
MODIFIED_ORDER = ["BTC", "Buy", "Limit", "0.01", "0.01", "$955.00", "95,500"]
WITHDRAW_AMOUNT = "40"
TRANSFER_AMOUNT = "125"
# The account fixture's USDC: 25,000 in the perpetual account and 25,000 on spot.
PERP_AFTER_WITHDRAWAL = ["USDC Perp", "24,960 USDC"]
PERP_AFTER_TRANSFER = ["USDC Perp", "24,835 USDC"]
SPOT_AFTER_TRANSFER = ["USDC Spot", "25,125 USDC"]


def first_menu_item(window, desktop, table, index):
    """Chooses the first item of the menu of the table's `index`-th row, as a keyboard does: the
    table takes the focus, the arrows move to the row, the menu key opens its menu, and Down and
    Return choose its first item. (A popup menu is not in the application's accessibility tree:
    screen readers follow it through its focus events, the keyboard through the keys.)"""
    table.queryComponent().grabFocus()
    rig.wait_until(lambda: table.getState().contains(window.screen.pyatspi.STATE_FOCUSED), rig.STEP_PATIENCE,
                   "the table did not take the keyboard focus", rig.tree_wakes())
    keys = ["ctrl+Home"] + ["Down"] * index + ["Menu", "Down", "Return"]
    for key in keys:
        rig.send_keys(desktop, window.program.pid, trading.WINDOW_TITLE, key)


def set_up(desktop, screen, executable):
    desktop.start_venue(SCENARIO)
    desktop.start_polkit(os.environ.get("VT_JOURNEY_POLKIT_ACTION", ""), trading.POLKIT_ACTION)
    # The wallet page holds a transfer's signature request until its Review, which the browser presses.
    desktop.install_wallet_browser(trading.WALLET_KEY, review=True)
    window = trading.Window(desktop, screen, rig.Program(desktop, "veltranex", executable))
    trading.watch(window)
    agent = trading.connect_and_enable(window, desktop)
    rig.step("connected and enabled")
    return window, agent


def answered(record, what):
    if record["dropped"] or '"status":"ok"' not in record["reply"]:
        rig.fail(f"the venue did not take {what}: {record['reply'] or 'no reply'}")


def deposit_not_configured(window, desktop):
    window.press("push button", "Deposit")
    window.wait("label", NOT_CONFIGURED)
    preview = window.wait("push button", "Preview Deposit")
    if window.enabled(preview):
        rig.fail("the deposit sheet offers \"Preview Deposit\" for a route this build does not configure")
    if window.find("push button", "Switch to Arbitrum One"):
        rig.fail("the deposit sheet offers a network switch for a route this build does not configure")
    if len(trading.exchange_records(desktop)) != 1:
        rig.fail(f"opening the deposit sheet reached the venue: {trading.exchange_records(desktop)}")
    window.screen.press(unknown_outcomes.close_panels_for(window, "push button", "Place Order"))


def money_journey(desktop, screen, executable):
    window, _ = set_up(desktop, screen, executable)
    deposit_not_configured(window, desktop)
    rig.step("deposit not configured")

    window.press("push button", "Withdraw")
    window.type("Amount debited", WITHDRAW_AMOUNT)
    window.press("push button", "Preview Withdraw")
    window.press("push button", "Withdraw in wallet")
    answered(trading.wait_for_record(desktop, "withdraw3", 1), "the withdrawal")
    window.screen.press(unknown_outcomes.close_panels_for(window, "push button", "Place Order"))
    window.tab("Balances", row_starting=PERP_AFTER_WITHDRAWAL)
    rig.step("withdrawn")

    rig.send_keys(desktop, window.program.pid, trading.WINDOW_TITLE, "ctrl+shift+a")
    window.press("push button", unknown_outcomes.TRANSFER)
    window.press("radio button", "Perp → Spot")
    window.type("Amount", TRANSFER_AMOUNT)
    window.press("push button", "Preview transfer")
    window.press("push button", "Confirm transfer in wallet")
    answered(trading.wait_for_record(desktop, "usdClassTransfer", 1), "the transfer")
    window.screen.press(unknown_outcomes.close_panels_for(window, "push button", "Place Order"))
    window.tab("Balances", row_starting=SPOT_AFTER_TRANSFER)
    window.tab("Balances", row_starting=PERP_AFTER_TRANSFER)
    rig.step("transferred")
    window.quit("the program after Ctrl+Q")


def refusal_journey(desktop, screen, executable):
    window, agent = set_up(desktop, screen, executable)
    window.press("radio button", "Limit")
    if window.find("push button", "USD value ⇄"):
        window.press("push button", "USD value ⇄")
    window.wait("push button", "BTC ⇄")
    window.type("Limit price", trading.LIMIT_PRICE)
    window.type("Order size", trading.LIMIT_SIZE)
    window.press("push button", "Place Order")
    record = trading.wait_for_record(desktop, "order", 1)
    trading.expect_signer(record, agent, "the refused order")
    if REFUSAL not in record["reply"]:
        rig.fail(f"the venue did not refuse the first order as the scenario says: {record['reply']}")
    rig.wait_until(lambda: any(REFUSAL in label for label in window.labels()), rig.STEP_PATIENCE,
                   lambda: f"the window does not show the venue's refusal \"{REFUSAL}\"; it shows {window.labels()}",
                   rig.tree_wakes(lambda name: REFUSAL in name))
    posted = [r for r in trading.exchange_records(desktop) if r["type"] == "order"]
    if len(posted) != 1:
        rig.fail(f"the refused order was posted {len(posted)} times, not once")
    rig.step("refused")
    window.screen.press(unknown_outcomes.close_panels_for(window, "push button", "Place Order"))
    window.press("push button", "Place Order")
    record = trading.wait_for_record(desktop, "order", 2)
    # The reply is on its way for 20 s: the ticket is busy and offers no second placement.
    window.wait("label", SUBMITTING)
    unknown_outcomes.expect_blocked(window)
    window.wait("label", "Order placed", patience=LATE_PATIENCE)
    if '"resting"' not in record["reply"]:
        rig.fail(f"the second order did not rest: {record['reply']}")
    posted = [r for r in trading.exchange_records(desktop) if r["type"] == "order"]
    if len(posted) != 2:
        rig.fail(f"the late order was posted {len(posted) - 1} times, not once")
    rig.step("placed after a late reply")

    # A modify: the venue answers with the status of the modified order, which rests at its new price.
    unknown_outcomes.close_panels_for(window, "push button", "Place Order")
    window.tab("Open orders", row_starting=trading.WATCHED_ORDER)
    table = window.table()
    index = next(i for i, row in enumerate(table) if trading.holds([name for name, _ in row], trading.WATCHED_ORDER))
    # Its row's menu, first item: "Modify order".
    first_menu_item(window, desktop, table[index][0][1].parent, index)
    window.wait("label", MODIFYING)
    window.type("Limit price", MODIFIED_PRICE)
    window.press("push button", "Modify Order")
    record = trading.wait_for_record(desktop, "batchModify", 1)
    trading.expect_signer(record, agent, "the modify")
    if '"resting":{"oid":900}' not in record["reply"]:
        rig.fail(f"the venue did not answer the modify with the order resting: {record['reply']}")
    # The ticket's status names what happened to the order: it was modified, not placed.
    window.wait("label", MODIFIED)
    window.tab("Open orders", row_starting=MODIFIED_ORDER)
    rig.step("modified")

    # The venue never answers the third and never takes it: the program ends its wait on its own time
    # limit and says it cannot tell, instead of waiting on.
    # A market opened from the sidebar starts a new order (the ticket leaves the modify); BTC again.
    for coin in ("ETH", "BTC"):
        row = rig.wait_until(lambda: window.find("list item", lambda name: name.startswith(coin + ", ")),
                             rig.STEP_PATIENCE, f"the sidebar lists no {coin} row",
                             rig.tree_wakes(lambda name: name.startswith(coin + ", ")))[0]
        window.screen.press(row)
    window.wait("push button", "Place Order")
    window.press("radio button", "Limit")
    window.type("Limit price", trading.LIMIT_PRICE)
    window.type("Order size", trading.LIMIT_SIZE)
    window.press("push button", "Place Order")
    record = trading.wait_for_record(desktop, "order", 3)
    if not record["held"]:
        rig.fail(f"the venue answered the order the scenario never answers: {record['reply']}")
    window.wait("push button", unknown_outcomes.ORDER_CHECKED, patience=LATE_PATIENCE + rig.STEP_PATIENCE)
    window.wait("label", unknown_outcomes.NOT_YET_FOUND)
    unknown_outcomes.expect_blocked(window)
    posted = [r for r in trading.exchange_records(desktop) if r["type"] == "order"]
    if len(posted) != 3:
        rig.fail(f"the unanswered order was posted {len(posted) - 2} times, not once")
    rig.step("an unanswered order ends its wait")
    window.quit("the program after Ctrl+Q")


if __name__ == "__main__":
    rig.run_journey("VenueMoney", money_journey, {trading.API_HOST: "127.0.0.1", trading.UI_HOST: "127.0.0.1"})
