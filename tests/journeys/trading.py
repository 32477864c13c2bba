"""Journey 3: trading. The trader watches an address and sees its positions, open orders and balances
from the venue; connects the wallet through the entry the program offers, which opens the wallet page
in the desktop's web browser; enables trading, which polkit grants and the wallet approves; places a
limit order, whose signed action the venue records byte for byte as the ticket showed it, signed by the
session's agent; cancels it; asks for a market order far beyond what the account's margin carries, which
the ticket refuses with the capacity's text before anything is signed; places a market order with a
take-profit and stop-loss pair. Then the
program quits and starts again: the trading session comes back from the keyring (no new approval), the
window's layout is back, and the position and order rows are there. Ctrl+Q quits cleanly each time and
nothing is left running.

The desktop's web browser is Debian's headless chromium with a test wallet injected
(tests/browser/wallet_page_e2e.mjs), made the desktop's handler of web pages by a desktop entry and
mimeapps.list of the journey's own; polkitd runs on a private system bus with the installed action and
a rule that grants it. The loopback venue (tests/journeys/venue/) plays scenarios/trading.json: the
markets, the account of fixtures/venue/account/trader.json, and an exchange endpoint that rests, fills
and cancels what it is sent and records every signed action with its recovered signer.
"""

import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import rig  # noqa: E402

API_HOST = "api.veltrane.xyz"
UI_HOST = "app.veltrane.xyz"
SCENARIO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scenarios", "trading.json")
WINDOW_TITLE = "VeltraneX"
POLKIT_ACTION = "xyz.veltrane.veltranex.unlock-trading"

# The test wallet's key and its address (tests/browser/wallet_page_e2e.mjs signs with it).
WALLET_KEY = "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318"
OWNER = "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23"
OWNER_SHORT = "0x2c75…5c23"
# BTC's index in the venue's universe (fixtures/venue/metaAndAssetCtxs.json).
BTC_ASSET = 0

# What the account fixture makes the tables show, as rows' leading cells.
WATCHED_POSITION = ["ETH", "2.5 ETH", "3,400"]
WATCHED_ORDER = ["BTC", "Buy", "Limit", "0.01", "0.01", "$950.00", "95,000"]
WATCHED_BALANCE = ["USDC Spot", "25,000 USDC"]

LIMIT_PRICE = "96000"
LIMIT_SIZE = "0.002"
MARKET_SIZE = "0.003"
# A market buy of 1000 BTC ($97 M) from an account of about $25,000 at 10x.
OVERSIZED = "1000"
ABOVE_CAPACITY = "Order exceeds the current buy capacity at 10×. Reduce the size or review account margin."
TAKE_PROFIT = "99000"
STOP_LOSS = "95500"


def holds(cells, run):
    """Whether the row's cells hold `run` as consecutive cells (a row may begin with its time)."""
    return any(cells[start:start + len(run)] == run for start in range(len(cells) - len(run) + 1))


class Window:
    """The program's window as the journey reads it: controls by role and accessible name."""

    def __init__(self, desktop, screen, program):
        self.desktop = desktop
        self.screen = screen
        self.program = program
        self.application, self.frame = program.window(screen, WINDOW_TITLE)
        # Controls found before, by role and name: a walk of the whole tree costs a round trip to the
        # program per node, so a control that is still there and still so named is used again.
        self.known = {}

    def find(self, role, name):
        return self.screen.find(self.application, role, name)

    def enabled(self, node):
        try:
            return node.getState().contains(self.screen.pyatspi.STATE_ENABLED)
        except Exception:
            return False

    def still(self, node, role, name):
        try:
            return (self.screen.role(node) == role and self.screen.name(node) == name
                    and node.getState().contains(self.screen.pyatspi.STATE_SHOWING))
        except Exception:
            return False

    def wait(self, role, name, enabled=False, last=False, patience=rig.STEP_PATIENCE):
        def found():
            known = self.known.get((role, name, last))
            if known is not None and self.still(known, role, name) and (not enabled or self.enabled(known)):
                return known
            # The first in the window's order (or the last, for a sheet's own button over the window's).
            nodes = [node for node in self.screen.find(self.application, role, name, first=not last)
                     if not enabled or self.enabled(node)]
            if not nodes:
                return None
            self.known[(role, name, last)] = nodes[-1 if last else 0]
            return nodes[-1 if last else 0]

        what = "an enabled " if enabled else "a "
        return rig.timed(f"wait {role} {name}", rig.wait_until, found, patience,
                              lambda: f"the window shows no {what}{role} named \"{name}\"; "
                                      f"{self.screen.outline(self.application, 900)}", rig.tree_wakes(name))

    # The text that begins the ticket's reason when a saved trading session did not come back.
    RESTORE_FAILED = "Trading remains locked."

    def wait_for_restored_session(self):
        """After a start: waits for the saved trading session to come back, an enabled "Place Order",
        which it returns. The program's own answer ends the wait either way: a restore that failed says
        why on the ticket, and the journey fails at once with that text instead of waiting out its limit."""
        def settled():
            failed = [text for text in self.labels() if text.startswith(self.RESTORE_FAILED)]
            if failed:
                rig.fail(f"the saved trading session did not come back; the ticket says \"{failed[0]}\"")
            buttons = [node for node in self.find("push button", "Place Order") if self.enabled(node)]
            return buttons[0] if buttons else None

        return rig.timed("restored session", rig.wait_until, settled, rig.STEP_PATIENCE,
                         lambda: "the saved trading session did not come back and the ticket says nothing of it; "
                                 f"{self.screen.outline(self.application, 900)}",
                         rig.tree_wakes("Place Order", lambda text: text.startswith(self.RESTORE_FAILED)))

    def press(self, role, name, last=False):
        self.screen.press(self.wait(role, name, enabled=True, last=last))

    def close_wallet_sheet(self, then_role=None, then_name=None):
        """Closes the wallet connection sheet once the wallet has connected, and, given a control, waits
        until that is enabled. The close button is pressed again while the sheet stays (a press can be
        lost, see press_for), and a sheet that shows only after a first look is closed too."""
        pressed = [None]

        def done():
            buttons = self.find("push button", "Close wallet connection")
            if buttons:
                now = time.monotonic()
                if pressed[0] is None or now - pressed[0] >= self.PRESS_OUTCOME_PATIENCE / 2:
                    if pressed[0] is not None:
                        print("  pressed push button Close wallet connection again: the sheet stayed", flush=True)
                    self.screen.press(buttons[0])
                    pressed[0] = now
                return False
            if then_role is None:
                return True
            return any(self.enabled(node) for node in self.find(then_role, then_name))

        waited = f" and no enabled {then_role} \"{then_name}\"" if then_role else ""
        rig.timed("close wallet sheet", rig.wait_until, done, rig.STEP_PATIENCE,
                  lambda: f"the wallet connection sheet stayed{waited}; {self.screen.outline(self.application, 900)}")
        if then_role is not None:
            return self.wait(then_role, then_name, enabled=True)
        return None

    # How long a press's outcome may take before the press is taken for lost.
    PRESS_OUTCOME_PATIENCE = 10

    def press_for(self, role, name, outcome_role, outcome_name):
        """Presses the control and waits for the enabled control its press brings up; returns that.
        An assistive press is an animated click (down now, up a tenth of a second later, on a timer), and
        on a loaded machine the control can be laid out anew before the timer comes: the click is lost and
        nothing opens. When nothing has come after a while and the control is still there, it is pressed
        once more, as a trader presses again a button that did nothing."""
        control = self.wait(role, name, enabled=True)
        self.screen.press(control)
        try:
            return self.wait(outcome_role, outcome_name, enabled=True, patience=self.PRESS_OUTCOME_PATIENCE)
        except rig.JourneyFailure:
            if not (self.still(control, role, name) and self.enabled(control)):
                raise
        print(f"  pressed {role} {name} again: it brought up nothing", flush=True)
        self.screen.press(control)
        return self.wait(outcome_role, outcome_name, enabled=True)

    def type(self, name, text):
        field = self.wait("text", name, enabled=True)
        rig.timed(f"type {name}", rig.type_into, self.desktop, self.program.pid, WINDOW_TITLE, self.screen, field, text)

    def value(self, name):
        return self.wait("text", name).queryText().getText(0, -1)

    def labels(self):
        return self.screen.names(self.application, "label")

    def table(self):
        """The rows of the activity table on show, each a list of (name, node) cells."""
        tables = self.screen.descendants(self.application, lambda node: self.screen.role(node) == "table",
                                         prune=self.screen.CONTAINERS)
        for table in tables:
            try:
                children = self.screen.children(table)
            except Exception:  # a table that has just gone
                continue
            self.screen.bus.learn_roles(children)
            headers = [child for child in children if self.screen.role(child) == "table column header"]
            cells = [child for child in children if self.screen.role(child) == "table cell"]
            cells = list(zip(self.screen.names_of(cells), cells))
            if headers:
                width = len(headers)
                return [cells[i:i + width] for i in range(0, len(cells) - width + 1, width)]
        return []

    def rows(self):
        return [[name for name, _ in row] for row in self.table()]

    def tab(self, name, row_starting=None, row_containing=None, absent=None):
        """Shows the activity tab and waits until a row holds `row_starting` (consecutive cells) or
        contains a cell `row_containing`, and no row holds `absent`; returns that row's cells."""
        self.press("push button", name)

        def shown():
            rows = self.table()
            if absent is not None and any(holds([n for n, _ in row], absent) for row in rows):
                return None
            for row in rows:
                names = [n for n, _ in row]
                if row_starting is not None and holds(names, row_starting):
                    return row
                if row_containing is not None and row_containing in names:
                    return row
            return None if (row_starting or row_containing) else (rows or [[]])[0]

        return rig.timed(f"tab {name}", rig.wait_until, shown, rig.STEP_PATIENCE,
                              lambda: f"the \"{name}\" tab does not show a row "
                                      f"{row_starting or row_containing}{' without ' + str(absent) if absent else ''}; "
                                      f"its rows are {self.rows()}")

    def quit(self, what):
        rig.send_keys(self.desktop, self.program.pid, WINDOW_TITLE, "ctrl+q")
        self.program.expect_clean_exit(what)


def exchange_records(desktop):
    try:
        with open(os.path.join(desktop.venue, "exchange.jsonl")) as log:
            return [json.loads(line) for line in log if line.endswith("\n")]
    except OSError:
        return []


def wait_for_record(desktop, kind, count):
    """The `count`-th recorded exchange action of that type."""
    def recorded():
        found = [record for record in exchange_records(desktop) if record["type"] == kind]
        return found[count - 1] if len(found) >= count else None

    return rig.wait_until(recorded, rig.STEP_PATIENCE,
                          lambda: f"the venue did not receive exchange action {count} of type \"{kind}\"; it received "
                                  f"{[record['type'] for record in exchange_records(desktop)]}")


def expect_bytes(record, expected, what):
    if record["action"] != expected:
        rig.fail(f"{what}: the venue received the action\n  {record['action']}\nnot\n  {expected}")


def expect_signer(record, agent, what):
    if record["signer"].lower() != agent.lower():
        rig.fail(f"{what}: the action was signed by {record['signer']}, not by the session's agent {agent}")


def watch(window):
    # The ticket's entry opens the watch sheet itself, under its title: no second "Watch an address".
    window.press("push button", "Watch an address")
    window.wait("label", "Add Watch-only Wallet")
    entries = window.find("push button", "Watch an address")
    if len(entries) != 1:
        rig.fail(f"the watch sheet is not the only step: {len(entries)} \"Watch an address\" buttons are shown")
    window.type("Wallet address", OWNER)
    window.press("push button", "Add Wallet")
    window.wait("label", OWNER_SHORT)
    window.tab("Positions", row_starting=WATCHED_POSITION)
    window.tab("Open orders", row_starting=WATCHED_ORDER)
    window.tab("Balances", row_starting=WATCHED_BALANCE)


def connect_and_enable(window, desktop):
    window.screen.press(window.press_for("push button", "Connect Wallet", "push button", "Browser Wallet"))
    # The wallet page, opened in the desktop's browser, connects the test wallet.
    window.wait("label", "CONNECTED", patience=rig.START_PATIENCE)
    window.screen.press(window.close_wallet_sheet("push button", "Enable trading"))
    # The sheet's own button: polkit grants the action, then the wallet approves the agent.
    window.wait("label", "Enable trading")
    window.press("push button", "Enable trading", last=True)
    approval = wait_for_record(desktop, "approveAgent", 1)
    window.press("push button", "Done")
    window.wait("push button", "Place Order", enabled=True)
    return approval["agent"]


def reconnect(window, connect_pressed=False):
    """After a restart: the browser wallet's page lives as long as the program, so it connects again,
    and the saved session resumes from the keyring, polkit granting its unlock, with no new approval.
    `connect_pressed`: the caller has pressed the ticket's "Connect Wallet" already."""
    if connect_pressed:
        window.press("push button", "Browser Wallet")
    else:
        window.screen.press(window.press_for("push button", "Connect Wallet", "push button", "Browser Wallet"))
    window.wait("label", "CONNECTED", patience=rig.START_PATIENCE)
    window.close_wallet_sheet("push button", "Place Order")


def place_limit_order(window, desktop, agent):
    window.press("radio button", "Limit")
    if window.find("push button", "USD value ⇄"):
        window.press("push button", "USD value ⇄")
    window.wait("push button", "BTC ⇄")
    window.type("Limit price", LIMIT_PRICE)
    window.type("Order size", LIMIT_SIZE)
    # What the ticket shows is what the venue must receive.
    price, size = window.value("Limit price"), window.value("Order size")
    window.press("push button", "Place Order")
    window.wait("label", "Order placed")
    summary = f"Buy {size} BTC · Limit price: {price} USDC"
    if summary not in window.labels():
        rig.fail(f"the ticket's status does not say \"{summary}\"; it shows {window.labels()}")
    record = wait_for_record(desktop, "order", 1)
    cloid = json.loads(record["action"])["orders"][0].get("c")
    expected = ('{"type":"order","orders":[{"a":%d,"b":true,"p":"%s","s":"%s","r":false,"t":{"limit":{"tif":"Gtc"}}'
                % (BTC_ASSET, price, size) + (',"c":"%s"' % cloid if cloid else "") + '}],"grouping":"na"}')
    expect_bytes(record, expected, "the limit order")
    expect_signer(record, agent, "the limit order")
    oid = json.loads(record["reply"])["response"]["data"]["statuses"][0]["resting"]["oid"]
    row = window.tab("Open orders", row_starting=["BTC", "Buy", "Limit", size, size])
    return oid, row


def cancel(window, desktop, agent, oid, row):
    # The row's Cancel button, drawn in its cell, is the cell's push button: pressed as a screen reader
    # presses it.
    cell = [node for name, node in row if name == "Cancel"]
    if not cell:
        rig.fail(f"the order's row has no Cancel cell: {[name for name, _ in row]}")
    screen = window.screen
    buttons = [child for child in (cell[0].getChildAtIndex(i) for i in range(cell[0].childCount))
               if screen.role(child) == "push button" and screen.name(child) == "Cancel"]
    if not buttons:
        rig.fail(f"the order's Cancel cell holds no \"Cancel\" push button; {screen.outline(cell[0])}")
    rig.wait_until(lambda: window.enabled(buttons[0]), rig.STEP_PATIENCE, "the order's Cancel button stays disabled")
    screen.press(buttons[0])
    window.press("push button", "Confirm cancellation")
    window.wait("label", "Canceled")
    record = wait_for_record(desktop, "cancel", 1)
    expect_bytes(record, '{"type":"cancel","cancels":[{"a":%d,"o":%d}]}' % (BTC_ASSET, oid), "the cancellation")
    expect_signer(record, agent, "the cancellation")
    window.press("push button", "Done")
    window.tab("Open orders", row_starting=WATCHED_ORDER, absent=["BTC", "Buy", "Limit", LIMIT_SIZE])


def refuse_above_capacity(window, desktop):
    """A market order far beyond what the account's margin carries (the venue reports its capacity from
    the account: about 2.5 BTC at 10x) is refused by the ticket with the capacity's text, before anything
    is signed: the venue receives no order."""
    posted = len([record for record in exchange_records(desktop) if record["type"] == "order"])
    window.press("radio button", "Market")
    window.wait("push button", "BTC ⇄")
    window.type("Order size", OVERSIZED)
    window.press("push button", "Place Order")
    window.wait("label", ABOVE_CAPACITY)
    now = len([record for record in exchange_records(desktop) if record["type"] == "order"])
    if now != posted:
        rig.fail(f"an order above the account's capacity reached the venue ({now - posted} order actions)")
    if any(name == "Order placed" or name == "Filled" for name in window.labels()):
        rig.fail(f"the ticket shows an order above capacity as placed: {window.labels()}")


def place_market_order_with_protection(window, desktop, agent):
    window.press("radio button", "Market")
    window.type("Order size", MARKET_SIZE)
    box = window.wait("check box", "TP / SL", enabled=True)
    window.screen.press(box)
    rig.wait_until(lambda: box.getState().contains(window.screen.pyatspi.STATE_CHECKED), rig.STEP_PATIENCE,
                   "the \"TP / SL\" box did not become checked")
    window.type("TP Price", TAKE_PROFIT)
    window.type("SL Price", STOP_LOSS)
    window.press("push button", "Place Order")
    record = wait_for_record(desktop, "order", 2)
    action = json.loads(record["action"])
    expect_signer(record, agent, "the market order")
    legs = action.get("orders", [])
    if action.get("grouping") != "normalTpsl" or len(legs) != 3:
        rig.fail(f"the market order was not sent with its take-profit and stop-loss legs: {record['action']}")
    entry, take, stop = legs
    if entry["a"] != BTC_ASSET or entry["b"] is not True or entry["s"] != MARKET_SIZE or entry["t"] != {"limit": {"tif": "Ioc"}}:
        rig.fail(f"the market order's entry is not a buy of {MARKET_SIZE} BTC at once: {entry}")
    for leg, price, kind in ((take, TAKE_PROFIT, "tp"), (stop, STOP_LOSS, "sl")):
        trigger = leg.get("t", {}).get("trigger", {})
        if leg["b"] is not False or leg["r"] is not True or trigger.get("triggerPx") != price or trigger.get("tpsl") != kind:
            rig.fail(f"the {kind} leg is not a reduce-only sell triggered at {price}: {leg}")
    window.tab("Positions", row_starting=["BTC", f"{MARKET_SIZE} BTC"])


def journey(desktop, screen, executable):
    desktop.start_venue(SCENARIO)
    desktop.start_polkit(os.environ.get("VT_JOURNEY_POLKIT_ACTION", ""), POLKIT_ACTION)
    desktop.install_wallet_browser(WALLET_KEY)

    window = Window(desktop, screen, rig.Program(desktop, "veltranex", executable))
    rig.step("the window")
    watch(window)
    rig.step("watching")
    agent = connect_and_enable(window, desktop)
    rig.step("connected and enabled")
    oid, row = place_limit_order(window, desktop, agent)
    rig.step("limit order")
    cancel(window, desktop, agent, oid, row)
    rig.step("cancel")
    refuse_above_capacity(window, desktop)
    rig.step("an order above capacity refused before signing")
    place_market_order_with_protection(window, desktop, agent)
    rig.step("market order")
    # A change of the layout that the next start must bring back.
    window.press("push button", "Hide Sidebar")
    window.wait("push button", "Show Sidebar")
    window.quit("the program after Ctrl+Q")

    # The second start: the session from the keyring, the layout, the rows.
    approvals = len([record for record in exchange_records(desktop) if record["type"] == "approveAgent"])
    window = Window(desktop, screen, rig.Program(desktop, "veltranex-again", executable))
    window.wait("push button", "Show Sidebar")
    window.wait("label", OWNER_SHORT)
    # The rows come back with the watched account, before any wallet.
    window.tab("Positions", row_starting=["BTC", f"{MARKET_SIZE} BTC"])
    reconnect(window)
    rig.step("restarted and resumed")
    window.tab("Positions", row_starting=WATCHED_POSITION)
    window.tab("Open orders", row_starting=WATCHED_ORDER)
    window.tab("Open orders", row_containing="Take Profit Market")
    window.tab("Open orders", row_containing="Stop Market")
    if len([record for record in exchange_records(desktop) if record["type"] == "approveAgent"]) != approvals:
        rig.fail("the second start asked the wallet to approve a new agent: the session was not restored")
    window.quit("the second start after Ctrl+Q")


if __name__ == "__main__":
    rig.run_journey("Trading", journey, {API_HOST: "127.0.0.1", UI_HOST: "127.0.0.1"})
