"""Journey: a trader who works through the accessibility tree alone, as a screen reader or a
switch-access tool does: no key is typed and no pointer moves. Every control is found by its role and
name, every choice is read back from its state, every text goes in through the field's editable text,
and every press is the control's own action.

On the loopback venue (scenarios/trading.json) the trader watches the account and connects the
browser wallet and enables trading (1); picks ETH and then BTC from the market search (2); places a
limit buy (3) and a stop sell (4), each time reading the side and kind back from their radio buttons
and the order from "Place Order"'s description before pressing it; sets the slippage limit in its
pop-up, which is a window of the program with its controls (5); puts a take-profit and stop-loss on
the ETH position from its row's own action (6); cancels the limit order from its row's action (7);
opens Settings and chooses Dark (8) and 200 % (9); closes Settings by its window's action (10); and
quits through File's Quit in the menu bar (11), the program ending cleanly.

Whenever a pop-up is open, every window the program shows on the display is checked against the
tree: a window of the program that the tree does not hold fails the journey. The journey fails on any
control it needs that is unnamed, stateless, outside the tree or without a working action.

tree_trader.py runs it at 1920 x 1080, tree_trader_small.py at the smallest window, 1024 x 640.
"""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import rig  # noqa: E402
import trading  # noqa: E402

SCENARIO = trading.SCENARIO
SCREEN = "1920x1200"
LARGE = (1920, 1080)
SMALL = (1024, 640)
SETTINGS_TITLE = "Settings"
# BTC's and ETH's places in the venue's universe (fixtures/venue/metaAndAssetCtxs.json).
BTC_ASSET = 0
LIMIT_PRICE = "96000"
LIMIT_SIZE = "0.002"
STOP_TRIGGER = "95000"
STOP_SIZE = "0.001"
SLIPPAGE = "1%"
# The slippage summary with that limit.
SLIPPAGE_SHOWN = "Max: 1.00%"
# The watched account's ETH long of 2.5 from 3,400 (fixtures/venue/account/trader.json), marked at
# about 3,500: a take-profit above and a stop-loss below.
ETH_POSITION = ["ETH", "2.5 ETH"]
TAKE_PROFIT = "3900"
STOP_LOSS = "3100"


class TreeTrader:
    """The program's window, read and worked through its accessibility tree only."""

    def __init__(self, desktop, screen, program):
        self.desktop = desktop
        self.screen = screen
        self.program = program
        self.window = trading.Window(desktop, screen, program)
        self.pyatspi = screen.pyatspi

    # MARK: what the tree says

    def state(self, node, state):
        try:
            return node.getState().contains(state)
        except Exception:
            return False

    def named(self, node, what):
        name = self.screen.name(node)
        if not name.strip():
            rig.fail(f"{what} is unnamed: a {self.screen.role(node)} in the tree without a name")
        return name

    def actions(self, node):
        try:
            action = node.queryAction()
        except NotImplementedError:
            return []
        return [action.getName(i) for i in range(action.nActions)]

    def act(self, node, name, what):
        """Does the node's action of that name; fails when it offers none such or refuses it."""
        listed = self.actions(node)
        if name not in listed:
            rig.fail(f"{what} offers no action \"{name}\" (its actions: {listed})")
        action = node.queryAction()
        if not action.doAction(listed.index(name)):
            rig.fail(f"{what} refused its action \"{name}\"")

    def top(self):
        """The application's children that show: (role, name, node)."""
        try:
            children = self.screen.children(self.window.application)
        except Exception:  # the program has just gone
            return []
        shown = self.screen.showing(children)
        return [(self.screen.role(child), name, child) for child, name in zip(shown, self.screen.names_of(shown))]

    def top_window(self, name, roles=("frame", "window", "dialog")):
        """The program's top-level window of that name once it shows."""
        def found():
            for role, shown, node in self.top():
                if role in roles and shown == name:
                    return node
            return None

        return rig.wait_until(found, rig.STEP_PATIENCE,
                              lambda: f"the program shows no window \"{name}\" in the tree; its windows are "
                                      f"{[(role, shown) for role, shown, _ in self.top()]}", rig.tree_wakes(name))

    def windows_in_tree(self, what):
        """Every window the program maps on the display is one the tree holds: the display's visible
        windows of the process are as many as the tree's showing top-level nodes."""
        xdotool = rig.require_program("xdotool")

        environment = self.desktop.base_environment()

        def mapped():
            listed = subprocess.run([xdotool, "search", "--onlyvisible", "--pid", str(self.program.pid), "--name", "."],
                                    env=environment, capture_output=True, text=True).stdout.split()
            shown = []
            for identifier in listed:
                name = subprocess.run([xdotool, "getwindowname", identifier], env=environment, capture_output=True,
                                      text=True).stdout.strip()
                geometry = subprocess.run([xdotool, "getwindowgeometry", identifier], env=environment,
                                          capture_output=True, text=True).stdout.split()
                shown.append((identifier, name, " ".join(geometry[3:])))
            return shown

        rig.wait_until(lambda: len(mapped()) <= len(self.top()), rig.STEP_PATIENCE,
                       lambda: f"{what}: the program shows {len(mapped())} windows on the display, {mapped()}, and the "
                               f"tree holds {len(self.top())}: {[(role, name) for role, name, _ in self.top()]}")

    # MARK: controls

    def find(self, role, name, root=None, enabled=True):
        if root is None:
            return self.window.wait(role, name, enabled=enabled)
        return rig.wait_until(
            lambda: next((node for node in self.screen.find(root, role, name)
                          if not enabled or self.window.enabled(node)), None),
            rig.STEP_PATIENCE, lambda: f"no enabled {role} \"{name}\"; {self.screen.outline(root, 600)}",
            rig.tree_wakes(name))

    def press(self, role, name, root=None):
        node = self.find(role, name, root)
        self.named(node, f"the {role} \"{name}\"")
        self.screen.press(node)
        return node

    def enter(self, name, text, root=None):
        """Puts `text` into the field through its editable text; the field must then hold it."""
        field = self.find("text", name, root)
        self.screen.set_text(field, text)
        rig.wait_until(lambda: field.queryText().getText(0, -1) == text, rig.STEP_PATIENCE,
                       lambda: f"the field \"{name}\" holds \"{field.queryText().getText(0, -1)}\", not \"{text}\", "
                               f"after its editable text was set")
        return field

    def choose(self, name, root=None):
        """Chooses a segment of a choice of one: a radio button, checked once pressed (the state a
        stateless segment never shows)."""
        node = self.find("radio button", name, root)
        if not self.state(node, self.pyatspi.STATE_CHECKED):
            self.screen.press(node)
        # A choice may rebuild the view that holds it (a new scheme): its button is found again.
        root = root if root is not None else self.window.application

        def checked():
            for found in self.screen.find(root, "radio button", name):
                if self.state(found, self.pyatspi.STATE_CHECKED):
                    return found
            return None

        return rig.wait_until(checked, rig.STEP_PATIENCE, f"the radio button \"{name}\" did not become checked when chosen",
                              rig.tree_wakes(name))

    def checked(self, name, others):
        """Reads the choice back: `name` checked, each of `others` not."""
        chosen = self.find("radio button", name)
        if not self.state(chosen, self.pyatspi.STATE_CHECKED):
            rig.fail(f"the radio button \"{name}\" is not checked")
        for other in others:
            for node in self.screen.find(self.window.application, "radio button", other):
                if self.state(node, self.pyatspi.STATE_CHECKED):
                    rig.fail(f"\"{other}\" is checked beside \"{name}\"")

    def place_order(self, description):
        """Reads what "Place Order" will send from its description, then presses it."""
        button = self.find("push button", "Place Order")
        rig.wait_until(lambda: button.description == description, rig.STEP_PATIENCE,
                       lambda: f"\"Place Order\" says \"{button.description}\", not \"{description}\"")
        self.screen.press(button)

    def row(self, tab, cells):
        """The activity tab's row holding `cells`, as its cells."""
        return self.window.tab(tab, row_starting=cells)

    def row_action(self, row, name):
        """Does a row's action, which each of its cells offers; the row's menu is among them."""
        cell = row[0][1]
        what = f"the row {[name for name, _ in row]}"
        listed = self.actions(cell)
        if "ShowMenu" not in listed:
            rig.fail(f"{what} offers no menu action (its actions: {listed})")
        entry = next((action for action in listed if action.startswith(name)), None)
        if entry is None:
            rig.fail(f"{what} offers no action \"{name}…\" (its actions: {listed})")
        self.act(cell, entry, what)


def watch_and_connect(trader, desktop):
    trader.press("push button", "Watch an address")
    trader.window.wait("label", "Add Watch-only Wallet")
    trader.enter("Wallet address", trading.OWNER)
    trader.press("push button", "Add Wallet")
    trader.window.wait("label", trading.OWNER_SHORT)
    trading.connect_and_enable(trader.window, desktop)


def pick_market(trader, coin):
    trader.press("push button", "Find a market")
    trader.enter("Find a market", coin)
    # A perpetual's result is named by its market ("ETH-USDC").
    result = trader.find("list item", lambda name: name.split("-")[0] == coin, trader.window.application)
    trader.named(result, f"the market search's result for {coin}")
    trader.screen.press(result)
    # The palette closes and the ticket trades the market chosen.
    rig.wait_until(lambda: coin in (trader.find("push button", "Place Order", enabled=False).description or ""),
                   rig.STEP_PATIENCE, f"choosing {coin} from the market search did not make it the ticket's market")


def limit_order(trader):
    trader.choose("Long")
    trader.choose("Limit")
    if trader.window.find("push button", "USD value ⇄"):
        trader.press("push button", "USD value ⇄")
    trader.find("push button", "BTC ⇄")
    trader.enter("Limit price", LIMIT_PRICE)
    trader.enter("Order size", LIMIT_SIZE)
    trader.checked("Long", ["Short"])
    trader.checked("Limit", ["Market", "Stop", "TP"])
    trader.place_order(f"Buy {LIMIT_SIZE} BTC · Limit · Limit price {LIMIT_PRICE}")
    record = trading.wait_for_record(trader.desktop, "order", 1)
    order = json.loads(record["action"])["orders"][0]
    if order["a"] != BTC_ASSET or order["b"] is not True or order["p"] != LIMIT_PRICE or order["s"] != LIMIT_SIZE:
        rig.fail(f"the limit order sent is not the buy the ticket described: {record['action']}")
    return json.loads(record["reply"])["response"]["data"]["statuses"][0]["resting"]["oid"]


def stop_order(trader):
    trader.choose("Short")
    trader.choose("Stop")
    trader.enter("Trigger · mark price", STOP_TRIGGER)
    trader.enter("Order size", STOP_SIZE)
    trader.checked("Short", ["Long"])
    trader.checked("Stop", ["Limit", "TP"])
    trader.place_order(f"Sell {STOP_SIZE} BTC · Stop · Trigger {STOP_TRIGGER}")
    record = trading.wait_for_record(trader.desktop, "order", 2)
    order = json.loads(record["action"])["orders"][0]
    trigger = order.get("t", {}).get("trigger", {})
    if order["b"] is not False or order["s"] != STOP_SIZE or trigger.get("triggerPx") != STOP_TRIGGER:
        rig.fail(f"the stop order sent is not the sell the ticket described: {record['action']}")


def slippage(trader):
    trader.choose("Market")
    trader.press("push button", "Adjust slippage limit")
    editor = trader.top_window("Slippage limit")
    trader.windows_in_tree("the slippage editor")
    trader.choose(SLIPPAGE, editor)
    trader.press("push button", "Apply", editor)
    rig.wait_until(lambda: not trader.state(editor, trader.pyatspi.STATE_SHOWING), rig.STEP_PATIENCE,
                   "Apply did not close the slippage editor")
    button = trader.find("push button", "Adjust slippage limit")
    rig.wait_until(lambda: SLIPPAGE_SHOWN in (button.description or ""), rig.STEP_PATIENCE,
                   lambda: f"the slippage limit reads \"{button.description}\", not \"{SLIPPAGE_SHOWN}\"")


def protect_position(trader, desktop):
    row = trader.row("Positions", ETH_POSITION)
    trader.row_action(row, "TP/SL")
    trader.enter("Take profit · mark trigger", TAKE_PROFIT)
    trader.enter("Stop loss · mark trigger", STOP_LOSS)
    trader.press("push button", "Preview complete batch")
    trader.press("push button", "Confirm complete batch")
    record = trading.wait_for_record(desktop, "order", 3)
    legs = json.loads(record["action"]).get("orders", [])
    prices = sorted(leg.get("t", {}).get("trigger", {}).get("triggerPx") for leg in legs)
    if prices != sorted([TAKE_PROFIT, STOP_LOSS]):
        rig.fail(f"the position's take-profit and stop-loss were not sent at {TAKE_PROFIT} and {STOP_LOSS}: "
                 f"{record['action']}")
    trader.press("push button", "Done")


def cancel_order(trader, desktop, oid):
    row = trader.row("Open orders", ["BTC", "Buy", "Limit", LIMIT_SIZE, LIMIT_SIZE])
    trader.row_action(row, f"Cancel order #{oid}")
    trader.press("push button", "Confirm cancellation")
    trader.window.wait("label", "Canceled")
    record = trading.wait_for_record(desktop, "cancel", 1)
    if json.loads(record["action"])["cancels"][0]["o"] != oid:
        rig.fail(f"the cancellation sent is not the limit order's: {record['action']}")
    trader.press("push button", "Done")


def settings(trader):
    trader.press("push button", "Settings")
    window = trader.top_window(SETTINGS_TITLE)
    trader.choose("Dark", window)
    picker = trader.find("combo box", "Text size", window)
    entries = [picker.getChildAtIndex(i) for i in range(picker.childCount)]
    chosen = [entry for entry in entries if trader.screen.name(entry) == "200%"]
    if not chosen:
        rig.fail(f"the text-size picker lists {[trader.screen.name(entry) for entry in entries]}, no \"200%\"")
    trader.screen.press(chosen[0])
    rig.wait_until(lambda: trader.state(chosen[0], trader.pyatspi.STATE_SELECTED), rig.STEP_PATIENCE,
                   "choosing 200% through the tree did not select it")
    trader.act(window, "Close", f"the window \"{SETTINGS_TITLE}\"")
    rig.wait_until(lambda: not any(name == SETTINGS_TITLE for _, name, _ in trader.top()), rig.STEP_PATIENCE,
                   f"the window \"{SETTINGS_TITLE}\" stayed after its Close action")


def quit_through_file(trader):
    title = trader.find("menu item", "File")
    trader.screen.press(title)

    def entry():
        for role, _, node in trader.top():
            if role in ("popup menu", "menu", "window"):
                found = trader.screen.find(node, "menu item", "Quit")
                if found:
                    return found[0]
        return None

    quit_entry = rig.wait_until(entry, rig.STEP_PATIENCE,
                                lambda: f"File's menu is not in the tree with a \"Quit\" entry; the program's windows "
                                        f"are {[(role, name) for role, name, _ in trader.top()]}")
    trader.windows_in_tree("File's menu")
    trader.screen.press(quit_entry)
    trader.program.expect_clean_exit("the program after File's Quit")


def resize(desktop, program, trader, size):
    """The journey's desktop has no window manager: the window is given its size through the display."""
    xdotool = rig.require_program("xdotool")
    identifier = rig.focus_window(desktop, program.pid, trading.WINDOW_TITLE)
    for command in (["windowmove", identifier, "0", "0"],
                    ["windowsize", "--sync", identifier, str(size[0]), str(size[1])]):
        subprocess.run([xdotool] + command, env=desktop.base_environment(), capture_output=True, text=True)
    frame = trader.window.frame

    def taken():
        extents = frame.queryComponent().getExtents(trader.pyatspi.DESKTOP_COORDS)
        return abs(extents.width - size[0]) <= 1

    rig.wait_until(taken, rig.STEP_PATIENCE, f"the window did not take {size[0]} x {size[1]}")


def journey_at(size):
    def journey(desktop, screen, executable):
        desktop.start_venue(SCENARIO)
        desktop.start_polkit(os.environ.get("VT_JOURNEY_POLKIT_ACTION", ""), trading.POLKIT_ACTION)
        desktop.install_wallet_browser(trading.WALLET_KEY)
        program = rig.Program(desktop, "veltranex", executable)
        trader = TreeTrader(desktop, screen, program)
        resize(desktop, program, trader, size)
        rig.step("the window")
        watch_and_connect(trader, desktop)
        rig.step("1 connected and trading")
        pick_market(trader, "ETH")
        pick_market(trader, "BTC")
        rig.step("2 market")
        oid = limit_order(trader)
        rig.step("3 limit order")
        stop_order(trader)
        rig.step("4 stop order")
        slippage(trader)
        rig.step("5 slippage")
        protect_position(trader, desktop)
        rig.step("6 TP/SL from the position's row")
        cancel_order(trader, desktop, oid)
        rig.step("7 cancel from the order's row")
        settings(trader)
        rig.step("8-10 Dark, 200 %, Settings closed")
        quit_through_file(trader)
        rig.step("11 quit through File")

    return journey


if __name__ == "__main__":
    rig.run_journey("TreeOnlyTrader", journey_at(LARGE), {trading.API_HOST: "127.0.0.1", trading.UI_HOST: "127.0.0.1"},
                    screen=SCREEN)
