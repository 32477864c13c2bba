"""Journey 4: unknown outcomes. The venue takes an order and loses the reply on its way (the scenario's
fault closes the connection with nothing written): the program cannot know whether the order was
placed, so it blocks the next order until the trader has checked; a restart keeps the block; the
trader resolves it through the review the program offers ("I checked the account's orders and fills"),
and the ticket places orders again.

The same holds for money that moves. journeys.UnknownWithdrawal (unknown_withdrawal.py): the venue
loses the reply to a withdrawal sent from the funding sheet (the ticket's "Withdraw"); the ticket holds
its orders back with its notice and "Review pending funding", which leads to the sheet's "I checked
balances and the account log". journeys.UnknownTransfer (unknown_transfer.py): the venue loses the
reply to a perp-to-spot transfer of USDC (the account panel's "Transfer USDC"); the ticket offers
"Review pending transfer", which leads to the transfer panel's own "I checked balances and the account
log". In each a restart keeps the block, the review lifts it, and the ticket places orders again. Each
is a journey of its own so that each stays short.

The setting is journey 3's (trading.py): the watched account, the browser wallet, polkit, the trading
session; the scenario is scenarios/unknown-outcomes.json (its spot metadata is spotMeta-tokens.json,
whose tokens are whole: the funding sheet refuses incomplete token metadata).
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import rig  # noqa: E402
import trading  # noqa: E402

SCENARIO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scenarios", "unknown-outcomes.json")
ORDER_CHECKED = "I checked the account's orders and fills"
# The order status read finds nothing ("executionService.notYetFoundWaitAndCheckAgainThisDoesNot").
NOT_YET_FOUND = "Not yet found. Wait and check again; this does not prove the order was rejected."
# The ticket's notice while a result waits for review ("orderEntryView.anEarlierResultIsUnverified…").
REVIEW_NOTICE = "An earlier result is unverified. Orders, TP/SL, funding and leverage wait until it is reviewed."
# The review of an unverified withdrawal (the funding sheet's) or transfer (the transfer panel's).
CHECKED_BALANCES = "I checked balances and the account log"
REVIEW_FUNDING = "Review pending funding"
REVIEW_TRANSFER = "Review pending transfer"
TRANSFER = "Transfer USDC"
WITHDRAW_AMOUNT = "40"
TRANSFER_AMOUNT = "125"


def expect_blocked(window):
    """No order can be placed while the outcome is unknown."""
    placing = [node for node in window.find("push button", "Place Order") if window.enabled(node)]
    if placing:
        rig.fail("the ticket offers \"Place Order\" while the last order's outcome is unknown")


def expect_review_blocked(window, review, placing):
    """While a withdrawal's or transfer's outcome is unknown the ticket says so, offers its review and
    places nothing (`placing`: the ticket's "Place Order" as it was before, which must now be held)."""
    window.wait("label", REVIEW_NOTICE)
    window.wait("push button", review)
    expect_blocked(window)
    if placing is not None and window.enabled(placing):
        rig.fail(f"the ticket's \"Place Order\" stays enabled while \"{review}\" is offered")


def close_panels_for(window, role, name):
    """Closes the sheets and panels on show, the topmost first, until an enabled `role` named `name`
    shows, and returns it. The goal decides, not a look at one moment: after a review its panel
    rebuilds (a reviewed account panel shows the wallet's connection choices), and after a restart
    the wallet's connection panel may come up beside it, so a single look can miss a panel that is
    still there or still coming."""
    def ready():
        for node in window.find(role, name):
            if window.enabled(node):
                return node
        closes = [node for node in window.find("push button", "Close panel") if window.enabled(node)]
        if closes:
            try:
                window.screen.press(closes[-1])
            except Exception:
                pass  # the panel went while it was pressed
        return None

    return rig.wait_until(ready, rig.STEP_PATIENCE,
                          lambda: f"the window shows no enabled {role} named \"{name}\" once its panels are "
                                  f"closed; {window.screen.outline(window.application, 1500)}",
                          rig.tree_wakes(name, "Close panel"))


def set_up(desktop, screen, executable, review=False):
    """The trading setting, connected and enabled: the window and the session's agent. `review`: the
    wallet page's requests wait for its Review, which the browser presses."""
    desktop.start_venue(SCENARIO)
    desktop.start_polkit(os.environ.get("VT_JOURNEY_POLKIT_ACTION", ""), trading.POLKIT_ACTION)
    desktop.install_wallet_browser(trading.WALLET_KEY, review=review)

    window = trading.Window(desktop, screen, rig.Program(desktop, "veltranex", executable))
    trading.watch(window)
    agent = trading.connect_and_enable(window, desktop)
    rig.step("connected and enabled")
    return window, agent


def resolve_after_restart(desktop, screen, executable, review, reveal, what):
    """A new start still blocks; the ticket's review button leads to the review (`reveal` opens it
    where it is), whose "I checked balances and the account log" lifts the block; the wallet connects
    again and the ticket places orders again, on the session kept in the keyring."""
    window = trading.Window(desktop, screen, rig.Program(desktop, "veltranex-again", executable))
    window.wait("label", trading.OWNER_SHORT)
    expect_review_blocked(window, review, None)
    rig.step(f"restarted, still blocked by the {what}")
    window.press("push button", review)
    reveal(window)
    window.press("push button", CHECKED_BALANCES)
    rig.wait_until(lambda: not window.find("push button", CHECKED_BALANCES), rig.STEP_PATIENCE,
                   f"the \"{CHECKED_BALANCES}\" review did not go away when pressed", rig.tree_wakes(CHECKED_BALANCES))
    rig.wait_until(lambda: not window.find("push button", review), rig.STEP_PATIENCE,
                   f"the window still offers \"{review}\" after the review", rig.tree_wakes(review))
    window.screen.press(close_panels_for(window, "push button", "Connect Wallet"))
    trading.reconnect(window, connect_pressed=True)
    if len([r for r in trading.exchange_records(desktop) if r["type"] == "approveAgent"]) != 1:
        rig.fail("the second start asked the wallet to approve a new agent: the session was not restored")
    rig.step(f"the {what} resolved")
    window.quit("the second start after Ctrl+Q")


def withdrawal_journey(desktop, screen, executable):
    window, _ = set_up(desktop, screen, executable)
    placing = window.wait("push button", "Place Order", enabled=True)
    # The ticket's "Withdraw" opens the funding sheet on a withdrawal to the connected wallet.
    window.press("push button", "Withdraw")
    window.type("Amount debited", WITHDRAW_AMOUNT)
    window.press("push button", "Preview Withdraw")
    window.press("push button", "Withdraw in wallet")
    record = trading.wait_for_record(desktop, "withdraw3", 1)
    if not record["dropped"]:
        rig.fail("the venue answered the withdrawal the scenario drops the reply to")
    action = json.loads(record["action"])
    if (float(action.get("amount", "0")) != float(WITHDRAW_AMOUNT)
            or action.get("destination", "").lower() != trading.OWNER.lower()):
        rig.fail(f"the venue received a withdrawal other than {WITHDRAW_AMOUNT} USDC to {trading.OWNER}: "
                 f"{record['action']}")
    window.wait("push button", CHECKED_BALANCES, patience=rig.START_PATIENCE)
    expect_review_blocked(window, REVIEW_FUNDING, placing)
    rig.step("the withdrawal's outcome is unknown")
    window.quit("the program after Ctrl+Q with the withdrawal's outcome unknown")
    # The ticket's button opens the sheet at its review.
    resolve_after_restart(desktop, screen, executable, REVIEW_FUNDING, lambda window: None, "withdrawal")


def reveal_transfer_review(window):
    """The account panel opens with the transfer panel folded; the panel's own "Review pending
    transfer" unfolds it at its review (the ticket's, under the panel, is held back meanwhile)."""
    def revealed():
        if window.find("push button", CHECKED_BALANCES):
            return True
        for node in window.find("push button", REVIEW_TRANSFER):
            if window.enabled(node):
                try:
                    window.screen.press(node)
                except Exception:
                    pass  # the button went while it was pressed (the panel unfolded); look again
        return False

    window.wait("push button", TRANSFER)
    rig.wait_until(revealed, rig.STEP_PATIENCE,
                   lambda: f"the account panel does not lead to \"{CHECKED_BALANCES}\"; "
                           f"{window.screen.outline(window.application, 900)}",
                   rig.tree_wakes(CHECKED_BALANCES, REVIEW_TRANSFER))


def transfer_journey(desktop, screen, executable):
    # The wallet page holds a transfer's signature request until its Review is pressed.
    window, _ = set_up(desktop, screen, executable, review=True)
    placing = window.wait("push button", "Place Order", enabled=True)
    # The account panel (the menu's "Account…", Ctrl+Shift+A) holds the transfer panel.
    rig.send_keys(desktop, window.program.pid, trading.WINDOW_TITLE, "ctrl+shift+a")
    window.press("push button", TRANSFER)
    window.press("radio button", "Perp → Spot")
    window.type("Amount", TRANSFER_AMOUNT)
    window.press("push button", "Preview transfer")
    window.press("push button", "Confirm transfer in wallet")
    try:
        record = trading.wait_for_record(desktop, "usdClassTransfer", 1)
    except rig.JourneyFailure as failure:
        rig.fail(f"{failure}; {window.screen.outline(window.application, 900)}")
    if not record["dropped"]:
        rig.fail("the venue answered the transfer the scenario drops the reply to")
    action = json.loads(record["action"])
    if float(action.get("amount", "0")) != float(TRANSFER_AMOUNT) or action.get("toPerp") is not False:
        rig.fail(f"the venue received a transfer other than {TRANSFER_AMOUNT} USDC from perp to spot: {record['action']}")
    window.wait("push button", CHECKED_BALANCES, patience=rig.START_PATIENCE)
    expect_review_blocked(window, REVIEW_TRANSFER, placing)
    rig.step("the transfer's outcome is unknown")
    window.quit("the program after Ctrl+Q with the transfer's outcome unknown")
    resolve_after_restart(desktop, screen, executable, REVIEW_TRANSFER, reveal_transfer_review, "transfer")


def journey(desktop, screen, executable):
    window, agent = set_up(desktop, screen, executable)

    # The order whose reply is lost.
    window.press("radio button", "Limit")
    if window.find("push button", "USD value ⇄"):
        window.press("push button", "USD value ⇄")
    window.wait("push button", "BTC ⇄")
    window.type("Limit price", trading.LIMIT_PRICE)
    window.type("Order size", trading.LIMIT_SIZE)
    window.press("push button", "Place Order")
    record = trading.wait_for_record(desktop, "order", 1)
    if not record["dropped"]:
        rig.fail("the venue answered the order the scenario drops the reply to")
    trading.expect_signer(record, agent, "the order whose reply was lost")
    # The order is not in the account either: the program says it cannot tell, and offers the review.
    window.wait("push button", ORDER_CHECKED, patience=rig.START_PATIENCE)
    window.wait("label", NOT_YET_FOUND)
    expect_blocked(window)
    rig.step("the order's outcome is unknown")
    window.quit("the program after Ctrl+Q with the order's outcome unknown")

    # The block survives a restart.
    window = trading.Window(desktop, screen, rig.Program(desktop, "veltranex-again", executable))
    window.wait("label", trading.OWNER_SHORT)
    window.wait("push button", ORDER_CHECKED, patience=rig.START_PATIENCE)
    expect_blocked(window)
    rig.step("restarted, still blocked")
    window.press("push button", ORDER_CHECKED)
    rig.wait_until(lambda: not window.find("push button", ORDER_CHECKED), rig.STEP_PATIENCE,
                   f"the \"{ORDER_CHECKED}\" review did not go away when pressed", rig.tree_wakes(ORDER_CHECKED))
    # The venue never took the order: the account has only its own, and the ticket places orders again.
    window.tab("Open orders", row_starting=trading.WATCHED_ORDER,
               absent=["BTC", "Buy", "Limit", trading.LIMIT_SIZE, trading.LIMIT_SIZE])
    trading.reconnect(window)
    if len([r for r in trading.exchange_records(desktop) if r["type"] == "approveAgent"]) != 1:
        rig.fail("the second start asked the wallet to approve a new agent: the session was not restored")
    rig.step("resolved")
    window.quit("the second start after Ctrl+Q")


if __name__ == "__main__":
    rig.run_journey("UnknownOutcomes", journey, {trading.API_HOST: "127.0.0.1", trading.UI_HOST: "127.0.0.1"})
