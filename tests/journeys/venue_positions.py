"""journeys.VenuePositions: positions the loopback venue values by its margin rules
(tests/journeys/venue/VenueExchange.h), in one start of the program with Market alerts on.

The account (fixtures/venue/account/margin-trader.json) holds a cross ETH long near its liquidation
price and an isolated BTC long. The window shows the liquidation prices the venue computes. Then the
venue moves ETH's mark toward the cross position's liquidation price and prints two large BTC trades
after the trades baseline (the scenario's step, played on SIGRTMIN): the program raises the
liquidation-risk event and one large-trade event, and the desktop's notification server receives a
notification of each. Then, with the wallet connected, the trader adds margin to the isolated BTC
position from its row's menu and removes some again; each time the wallet signs, the venue moves the
position's margin, and the window shows the liquidation price the venue then reports.

The scenario is scenarios/venue-positions.json.
"""

import json
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import rig  # noqa: E402
import trading  # noqa: E402

SCENARIO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scenarios", "venue-positions.json")
# The rows' leading cells: market, size, entry, mark.
ETH_ROW = ["ETH", "5 ETH", "3,400", "3,400"]
BTC_ROW = ["BTC", "0.1 BTC", "97,000", "97,000"]
# ETH: 1,500 USDC of cross equity behind 5 ETH at 2 % maintenance (one tier of 25x) runs out at
# 15,500 / 4.9. BTC: 970 USDC of isolated margin behind 0.1 BTC at 1.25 % maintenance (the first tier
# of 40x) runs out at (9,700 - margin) / 0.09875; with 100 added, then 50 removed.
ETH_LIQUIDATION = "3,163.27"
BTC_LIQUIDATION = "88,405.06"
BTC_LIQUIDATION_ADDED = "87,392.41"
BTC_LIQUIDATION_REMOVED = "87,898.73"
ADDED = "100"
ACKNOWLEDGED = "Margin adjustment acknowledged. Check the refreshed position."
REMOVED = "50"
# After the step: ETH marked at 3,300 is (3,300 - 3,163.27) / 3,300 = 4.1 % from liquidation.
RISK_TITLE = "ETH liquidation risk"
RISK_DETAIL = "4.1% from liquidation"
LARGE_TITLE = "Large trades"
# The notification switches as the Notifications pane stores them: every category, Market alerts too.
SETTINGS = {"notifications.enabled": "true",
            "notifications.categories": json.dumps(["trades", "orders", "funding", "risk", "security", "market"])}


def starts_with(cell, prefix):
    return cell.startswith(prefix)


def position_row(window, leading, liquidation):
    """Waits until the Positions tab shows the row that begins with `leading` and whose liquidation
    price reads `liquidation` (the cell's text begins with it); returns the row's cells."""
    window.press("push button", "Positions")

    def shown():
        for row in window.table():
            names = [name for name, _ in row]
            if trading.holds(names, leading) and any(starts_with(name, liquidation) for name in names[len(leading):]):
                return row
        return None

    return rig.wait_until(shown, rig.STEP_PATIENCE,
                          lambda: f"no position row {leading} with a liquidation price of {liquidation}; "
                                  f"the rows are {window.rows()}")


def notification(desktop, title, detail=None):
    def posted():
        for summary, body in desktop.notified():
            if title in summary and (detail is None or detail in body):
                return (summary, body)
        return None

    return rig.wait_until(posted, rig.STEP_PATIENCE,
                          lambda: f"no notification \"{title}\"{' · ' + detail if detail else ''} reached the "
                                  f"notification server; it received {desktop.notified()}")


def last_menu_item(window, desktop, row, index):
    """Chooses the last item of the menu of the `index`-th row of the table on show, as a keyboard
    does: the table takes the focus, the arrows move to the row, the menu key opens its menu, and Up
    and Return choose its last item. (A popup menu is not in the application's accessibility tree:
    screen readers follow it through its focus events, the keyboard through the keys.)"""
    table = row[0][1].parent
    table.queryComponent().grabFocus()
    rig.wait_until(lambda: table.getState().contains(window.screen.pyatspi.STATE_FOCUSED), rig.STEP_PATIENCE,
                   "the positions table did not take the keyboard focus")
    rig.send_keys(desktop, window.program.pid, trading.WINDOW_TITLE, "ctrl+Home")
    for _ in range(index):
        rig.send_keys(desktop, window.program.pid, trading.WINDOW_TITLE, "Down")
    rig.send_keys(desktop, window.program.pid, trading.WINDOW_TITLE, "Menu")
    rig.send_keys(desktop, window.program.pid, trading.WINDOW_TITLE, "Up")
    rig.send_keys(desktop, window.program.pid, trading.WINDOW_TITLE, "Return")


def adjust_margin(window, desktop, direction, amount, count, liquidation):
    row = position_row(window, BTC_ROW, BTC_LIQUIDATION if count == 1 else BTC_LIQUIDATION_ADDED)
    # The BTC row's menu: "TP/SL", then "Isolated margin" (an isolated position's own).
    last_menu_item(window, desktop, row, 1)
    window.press("radio button", direction)
    window.type("Amount", amount)
    window.press("push button", "Preview adjustment")
    window.press("push button", "Confirm in main wallet")
    record = trading.wait_for_record(desktop, "updateIsolatedMargin", count)
    if record["dropped"] or '"status":"ok"' not in record["reply"]:
        rig.fail(f"the venue did not take the margin change: {record['reply'] or 'no reply'}")
    units = int(float(amount) * 1_000_000) * (1 if direction == "Add margin" else -1)
    if f'"ntli":{units}' not in record["action"]:
        rig.fail(f"the margin change sent is not {amount} USDC: {record['action']}")
    window.wait("label", ACKNOWLEDGED)
    window.press("push button", "Done")
    position_row(window, BTC_ROW, liquidation)


def journey(desktop, screen, executable):
    desktop.start_venue(SCENARIO)
    # The wallet page holds a signature request until its Review, which the browser presses.
    desktop.install_wallet_browser(trading.WALLET_KEY, review=True)
    desktop.watch_notifications()
    folder = os.path.join(desktop.config, "VeltraneX")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    with open(os.path.join(folder, "settings.json"), "w") as out:
        json.dump(SETTINGS, out)
    os.chmod(os.path.join(folder, "settings.json"), 0o600)

    window = trading.Window(desktop, screen, rig.Program(desktop, "veltranex", executable))
    window.press("push button", "Watch an address")
    window.wait("label", "Add Watch-only Wallet")
    window.type("Wallet address", trading.OWNER)
    window.press("push button", "Add Wallet")
    window.wait("label", trading.OWNER_SHORT)
    position_row(window, ETH_ROW, ETH_LIQUIDATION)
    position_row(window, BTC_ROW, BTC_LIQUIDATION)
    if any(title == RISK_TITLE for title, _ in desktop.notified()):
        rig.fail(f"\"{RISK_TITLE}\" was notified while ETH was still more than 5 % from liquidation")
    rig.step("positions valued")

    desktop.signal_venue(signal.SIGRTMIN)
    position_row(window, ["ETH", "5 ETH", "3,400", "3,300"], ETH_LIQUIDATION)
    notification(desktop, RISK_TITLE, RISK_DETAIL)
    notification(desktop, LARGE_TITLE)
    large = [title for title, _ in desktop.notified() if "Large" in title]
    if len(large) != 1:
        rig.fail(f"the two large prints of one message are not one notification: {large}")
    rig.step("liquidation risk and large trades notified")

    window.screen.press(window.press_for("push button", "Connect Wallet", "push button", "Browser Wallet"))
    window.wait("label", "CONNECTED", patience=rig.START_PATIENCE)
    window.close_wallet_sheet()
    rig.step("connected")
    adjust_margin(window, desktop, "Add margin", ADDED, 1, BTC_LIQUIDATION_ADDED)
    rig.step("margin added")
    adjust_margin(window, desktop, "Remove margin", REMOVED, 2, BTC_LIQUIDATION_REMOVED)
    rig.step("margin removed")
    window.quit("the program after Ctrl+Q")


if __name__ == "__main__":
    rig.run_journey("VenuePositions", journey, {trading.API_HOST: "127.0.0.1", trading.UI_HOST: "127.0.0.1"})
