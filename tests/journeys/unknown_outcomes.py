"""Journey 4: unknown outcomes. The venue takes an order and loses the reply on its way (the scenario's
fault closes the connection with nothing written): the program cannot know whether the order was
placed, so it blocks the next order until the trader has checked; a restart keeps the block; the
trader resolves it through the review the program offers ("I checked the account's orders and fills"),
and the ticket places orders again.

The setting is journey 3's (trading.py): the watched account, the browser wallet, polkit, the trading
session; the scenario is scenarios/unknown-outcomes.json.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import rig  # noqa: E402
import trading  # noqa: E402

SCENARIO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scenarios", "unknown-outcomes.json")
ORDER_CHECKED = "I checked the account's orders and fills"
# The order status read finds nothing ("executionService.notYetFoundWaitAndCheckAgainThisDoesNot").
NOT_YET_FOUND = "Not yet found. Wait and check again; this does not prove the order was rejected."


def expect_blocked(window):
    """No order can be placed while the outcome is unknown."""
    placing = [node for node in window.find("push button", "Place Order") if window.enabled(node)]
    if placing:
        rig.fail("the ticket offers \"Place Order\" while the last order's outcome is unknown")


def journey(desktop, screen, executable):
    desktop.start_venue(SCENARIO)
    desktop.start_polkit(os.environ.get("VT_JOURNEY_POLKIT_ACTION", ""), trading.POLKIT_ACTION)
    desktop.install_wallet_browser(trading.WALLET_KEY)

    window = trading.Window(desktop, screen, rig.Program(desktop, "veltranex", executable))
    trading.watch(window)
    agent = trading.connect_and_enable(window, desktop)
    rig.step("connected and enabled")

    # The order whose reply is lost.
    window.press("push button", "Limit")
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
                   f"the \"{ORDER_CHECKED}\" review did not go away when pressed")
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
