"""Journey: every control, by keyboard and screen reader, in light and dark, at 100 % and 200 % text,
in a 1920 x 1080 window and in the smallest one (1024 x 640).

The account is the loopback venue's (scenarios/trading.json): the trader watches it, then connects
the browser wallet, so the online controls are on show too: the book's price rows, its grouping and
unit buttons, the ticket's leverage, the funding row, the balance rows' "Connect" (watched) and
"Send" (connected). In each of the eight combinations of scheme, text size and window size the
workspace window is swept, the market palette opened and checked, and the funding sheet swept; the
Settings window is swept in each of the four combinations of scheme and text size (its size is its
own).

A sweep reads the window's accessibility tree and walks it with Tab as a keyboard user does, and
fails with a list of every focusable control that has no name, offers no action where a control must,
lies outside its window, is never reached by Tab, or shows no focus mark when Tab reaches it (its
place on the screen does not change), and of every Tab stop that focuses nothing a screen reader sees.
A list of controls (the book's price and size cells, the tape's trades) is one Tab stop told by its
own name, not as its first row; Down must then move the keyboard to one of its rows, which shows the
mark, and the list's other rows count as reached. A sheet is swept on its own: what it opens on (its
container, which holds the keyboard) is named, and Tab starts at its first control and goes round
until it comes back or leaves the sheet. The wallet sheet is swept with its wallet choices, and the
funding sheet in its deposit and withdrawal modes.

Every sweep also lists every top-level window the program shows on the display (its windows, dialogs,
tool windows, pop-ups and menus, as the toolkit maps them) and fails for each one that is not a window
of the application in the tree with that place and size; the ticket's slippage editor and File's menu
are opened for it too.

Between the combinations the journey chooses "200%", "Dark" and "100%" in Settings through the tree
(the picker entry's press, the radio button's action) and checks the result on the screen: the
workspace's background turns dark and the text grows and shrinks back; in the funding sheet it chooses
a deposit token from the "Token" picker's entries and checks the sheet then names that token's
network. Escape closes Settings; Ctrl+Q quits cleanly.
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import rig  # noqa: E402
import trading  # noqa: E402
from sweep_tree import ROOT, FocusLog, Framebuffer, Keyboard, ProgramWindows, Tree, luminance  # noqa: E402

WINDOW_TITLE = "VeltraneX"
SETTINGS_TITLE = "Settings"
# The desktop's titles: a secondary window's title carries the program's name after it.
X_TITLES = {WINDOW_TITLE: WINDOW_TITLE, SETTINGS_TITLE: "Settings \u2014 VeltraneX"}
SCREEN = "1920x1200"
LARGE = (1920, 1080)
# The workspace window's smallest size.
SMALL = (1024, 640)
SCENARIO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scenarios", "trading.json")
# A deposit token chosen through the tree, and the network the sheet then names for it.
DEPOSIT_TOKEN = "BTC"
DEPOSIT_NETWORK = "Bitcoin"

# Controls a screen reader operates through an action.
OPERABLE = {"push button", "toggle button", "check box", "radio button", "combo box", "menu item", "page tab",
            "list item", "link", "spin button"}
# Rows of lists and tables are reached by the arrows once their list has the keyboard, and may be
# scrolled out of the list's view.
ROWS = {"list item", "table cell", "table row", "table column header", "table row header", "menu item", "page tab"}
# Kinds of node that hold no controls of their own: their children are not asked for.
LEAVES = {"label", "static", "text", "password text", "push button", "toggle button", "check box", "radio button",
          "icon", "image", "separator", "progress bar", "table cell", "table column header", "table row header",
          "link", "heading", "paragraph", "status bar item"}
# A menu's entries show only while it is open.
PRUNE = {"menu"}
# How long a control Tab has reached may take to show its focus mark.
MARK_PATIENCE = 3.0
# How long Tab may take to move the focus.
TAB_PATIENCE = 3.0
# The focus ring lies this far round the control.
RING = 3
# How long a window on the display may take to show in the tree (it is announced a moment later).
WINDOW_PATIENCE = 15.0
# How far a window's place in the tree may lie from its place on the display (rounding at 200 %).
WINDOW_SLACK = 2


# MARK: the desktop's windows


def contains(outer, inner):
    return (outer[0] <= inner[0] and outer[1] <= inner[1] and inner[0] + inner[2] <= outer[0] + outer[2]
            and inner[1] + inner[3] <= outer[1] + outer[3])


# The X windows found before, by title: asking the one found before costs one call, not a search.
X_WINDOWS = {}


def x_window(desktop, pid, title):
    """Gives the program's X window of exactly that title the keyboard focus; returns it. (xdotool's
    own name pattern does not take the dash of a secondary window's title.)"""
    xdotool = rig.require_program("xdotool")
    environment = desktop.base_environment()

    def window():
        known = X_WINDOWS.get(title)
        if known is not None:
            shown = subprocess.run([xdotool, "getwindowname", known], env=environment, capture_output=True, text=True)
            if shown.returncode == 0 and shown.stdout.strip() == title:
                return known
        listed = subprocess.run([xdotool, "search", "--onlyvisible", "--pid", str(pid), "--name", "."],
                                env=environment, capture_output=True, text=True).stdout.split()
        for identifier in listed:
            name = subprocess.run([xdotool, "getwindowname", identifier], env=environment, capture_output=True,
                                  text=True).stdout.strip()
            if name == title:
                return identifier
        return None

    identifier = rig.wait_until(window, rig.STEP_PATIENCE, f"no visible X window titled \"{title}\"", rig.tree_wakes())
    X_WINDOWS[title] = identifier
    subprocess.run([xdotool, "windowfocus", "--sync", identifier], env=environment, capture_output=True, text=True)
    return identifier


def press_key(desktop, keys):
    result = subprocess.run([rig.require_program("xdotool"), "key", "--clearmodifiers", keys],
                            env=desktop.base_environment(), capture_output=True, text=True)
    if result.returncode != 0:
        rig.fail(f"xdotool key {keys} failed: {result.stderr.strip()}")


def keys_to(desktop, pid, title, keys):
    x_window(desktop, pid, title)
    press_key(desktop, keys)


class Sweeper:
    """The running program as the sweep sees it: its tree, its focus, the keyboard and the screen."""

    def __init__(self, desktop, screen, program):
        self.desktop = desktop
        self.screen = screen
        self.program = program
        self.tree = Tree(program.pid)
        self.focus = FocusLog(screen, self.tree)
        self.keyboard = Keyboard(desktop.display)
        self.picture = Framebuffer(desktop.framebuffer_file())
        self.windows = ProgramWindows(desktop.display)
        self.faults = []
        self.stops = 0

    # MARK: the program's windows

    def tree_windows(self):
        """The application's showing children in the tree: (role, name, extents)."""
        tree = self.tree
        frames = tree.paths(tree.one(*tree.children_call(ROOT)))
        answers = tree.many([call for path in frames for call in
                             (tree.state_call(path), tree.role_call(path), tree.name_call(path),
                              tree.extents_call(path))])
        shown = []
        for index in range(len(frames)):
            states, role, name, box = answers[4 * index:4 * index + 4]
            if tree.has(states, "SHOWING"):
                shown.append((tree.role_name(role), tree.text(name), tree.box(box)))
        return shown

    def check_windows(self, label):
        """Every top-level window the program shows on the display (its windows, dialogs, tool windows,
        pop-ups and menus) is a window of the application in the tree, with the window's place and size;
        records each one that is not."""
        def matches(box, other):
            return all(abs(a - b) <= WINDOW_SLACK for a, b in zip(box, other))

        seen = {}

        def complete():
            seen["display"] = self.windows.shown(self.program.pid)
            seen["tree"] = self.tree_windows()
            seen["lost"] = [window for window in seen["display"]
                            if not any(matches(window[1], box) for _, _, box in seen["tree"])]
            return bool(seen["display"]) and not seen["lost"]

        # A window just shown is in the tree once the program has told of it, a moment after the display.
        try:
            rig.wait_until(complete, WINDOW_PATIENCE, "", rig.tree_wakes())
        except rig.JourneyFailure:
            pass

        def window_text(window):
            title, (x, y, width, height), popup = window
            return f"\"{title}\"{' (a pop-up)' if popup else ''} {width}x{height} at {x},{y}"

        print(f"{label}: the program shows {len(seen['display'])} window(s): "
              + ", ".join(window_text(window) for window in seen["display"]), flush=True)
        if not seen["display"]:
            self.faults.append(f"{label}: the display shows no window of the program (pid {self.program.pid})")
        tree_text = ", ".join(f"{role} \"{name}\" {box[2]}x{box[3]} at {box[0]},{box[1]}"
                              for role, name, box in seen["tree"])
        for window in seen["lost"]:
            fault = f"{label}: a window of the program is not in the accessibility tree: {window_text(window)}"
            print(f"  {fault}; the tree's windows: {tree_text}", flush=True)
            self.faults.append(fault)
        # A menu is read by its entries; any other window is named.
        for role, name, box in seen["tree"]:
            if (role not in ("menu", "popup menu") and any(matches(window[1], box) for window in seen["display"])
                    and not name.strip()):
                self.faults.append(f"{label}: an unnamed {role} among the program's windows {box[2]}x{box[3]} "
                                   f"at {box[0]},{box[1]}")

    def frame(self, title):
        return rig.wait_until(lambda: self.tree.frame(title), rig.STEP_PATIENCE, f"no window \"{title}\" on show",
                              rig.tree_wakes(title))

    def find(self, root, role, name, what):
        return rig.wait_until(lambda: self.tree.find(root, role, name, PRUNE), rig.STEP_PATIENCE,
                              lambda: f"no {role} \"{name}\" ({what}); "
                                      f"{self.screen.outline(self.screen.application(self.program.pid))}",
                              rig.tree_wakes(name))[0]

    # MARK: a sweep

    def sweep(self, title, label, sheet=None, start=None):
        """Checks one window, or with `sheet` (a node's path) only the sheet it shows, Tab starting at
        the sheet's control `start`; records the faults found."""
        started = time.monotonic()
        tree = self.tree
        frame = self.frame(title)
        window = tree.extents(frame)
        self.check_windows(f"{label} \"{title}\"")
        found, read = tree.controls(sheet or frame, OPERABLE, LEAVES, PRUNE)
        if not found:
            rig.fail(f"{label}: the window \"{title}\" shows no focusable control")
        faults = []

        # The trade tape's surface: the unnamed pane that holds the rows' explorer links.
        links = [control["box"] for control in found if control["role"] == "link"]
        tape = {control["path"] for control in found
                if control["role"] == "filler" and not control["name"] and any(contains(control["box"], box)
                                                                               for box in links)}

        def describe(role, name, box, path=None):
            x, y, width, height = box
            return f"{role} \"{name}\"{' (the trade tape)' if path in tape else ''} at {x},{y} {width}x{height}"

        # A sheet's container holds the keyboard while the sheet shows: a focus stop of its own.
        if sheet is not None and tree.has(tree.one(*tree.state_call(sheet)), "FOCUSABLE"):
            role, name, box = tree.describe(sheet)
            if not name.strip():
                faults.append(f"unnamed: the sheet's container, {describe(role, name, box)}")
        for control in found:
            if not control["name"].strip():
                faults.append(f"unnamed: {describe(control['role'], control['name'], control['box'], control['path'])}")
            if control["role"] in OPERABLE and not control["actions"]:
                faults.append(f"without an action: {describe(control['role'], control['name'], control['box'])}")
        walked = time.monotonic()

        # Tab from the window's focus round to the first stop again (in a sheet: from its first control
        # until the focus comes round or leaves the sheet).
        x_window(self.desktop, self.program.pid, X_TITLES[title])
        self.focus.clear()
        inside_sheet = {control["path"] for control in found} | ({sheet} if sheet is not None else set())
        by_path = {control["path"]: control for control in found}
        # Lists whose rows Tab reached one of, and whose rows the arrows then moved between.
        arrowed = set()
        lists_of_controls = {control["parent"] for control in found
                             if control["parent role"] == "list" and control["role"] not in ROWS}
        visited = []
        seen = set()
        empty_stops = 0
        missing = []

        def marked(ring, previous):
            # Once marks are missing (a fault of the whole window, say), the rest get a short look.
            patience = MARK_PATIENCE if len(missing) < 3 else 0.3
            if self.picture.changes(before, ring, previous, patience):
                return True
            missing.append(ring)
            return False

        previous_ring = None
        before = self.picture.snapshot()
        for step in range(len(found) + 30):
            self.focus.clear()
            if step == 0 and start is not None:
                tree.one(start, "org.a11y.atspi.Component", "GrabFocus", None, "(b)")
            else:
                self.keyboard.tap("Tab")
            path = self.focus.next_focus(TAB_PATIENCE)
            if path is None:
                empty_stops += 1
                if empty_stops > 3:
                    break
                continue
            told = list(self.focus.burst)
            if path in lists_of_controls:
                # What a list of controls tells just after itself.
                later = self.focus.next_focus(0.5)
                if later is not None:
                    told += self.focus.burst
                    path = later
            # A list of controls is the Tab stop itself: a screen reader hears it by its own name, and
            # its rows as the arrows reach them, not its first row as if that were the stop.
            row_of = by_path[path]["parent"] if path in by_path else None
            if row_of in lists_of_controls and row_of in told:
                list_role, list_name, _ = tree.describe(row_of)
                row_role, row_name, row_box = tree.describe(path)
                faults.append(f"a Tab stop is told as a row of its list, {describe(row_role, row_name, row_box)}, "
                              f"not as the {list_role} \"{list_name}\"")
                path = row_of
            role, name, box = tree.describe(path)
            # Round again at the first stop; the walk also ends once it has taken more stops than there
            # are controls.
            if path in seen or len(visited) > len(found) + 10 or (sheet is not None and path not in inside_sheet):
                break
            seen.add(path)
            visited.append((role, name, box))
            x, y, width, height = box
            # Where Tab has put it, the control is inside its window: a scrolled pane brings it into view
            # while it takes the focus, so the program answers this query, which comes after the focus
            # change it announced, with the scrolled place. What counts is the part the panes it lies in
            # show: a control wider than its pane (a table that scrolls sideways in it) shows a part.
            def within(box):
                bx, by, bw, bh = box
                return (bw > 0 and bh > 0 and bx >= window[0] - 1 and by >= window[1] - 1
                        and bx + bw <= window[0] + window[2] + 1 and by + bh <= window[1] + window[3] + 1)

            if width > 0 and not within(box) and not within(tree.shown(path, frame)):
                faults.append(f"outside its window ({window[2]}x{window[3]}) when focused: "
                              f"{describe(role, name, box, path)}")
            if not name.strip():
                faults.append(f"a Tab stop focuses nothing a screen reader can name: {describe(role, name, box, path)}")
            # The control's place, with the ring's margin round it, looks different now that it has the
            # focus (what the ring left at the stop before is not counted).
            ring = (x - RING, y - RING, width + 2 * RING, height + 2 * RING)
            if width > 0 and height > 0 and not marked(ring, previous_ring):
                faults.append(f"no focus mark: {describe(role, name, box)}")
            previous_ring = ring
            before = self.picture.snapshot()
            # A row of a list that Tab reached: Down moves the keyboard to another row of that list,
            # which then shows the mark.
            # The list is the stop itself, or the stop is one of its rows.
            control = by_path.get(path)
            listing = path if path in lists_of_controls else (
                control["parent"] if control is not None and control["parent role"] == "list" else None)
            if listing is not None and listing not in arrowed:
                self.focus.clear()
                self.keyboard.tap("Down")
                moved = self.focus.next_focus(TAB_PATIENCE)
                target = by_path.get(moved) if moved is not None else None
                if moved is None or moved == path or (target is not None and target["parent"] != listing):
                    faults.append(f"Down does not move to another row of the list: {describe(role, name, box)}")
                else:
                    arrowed.add(listing)
                    role, name, box = tree.describe(moved)
                    seen.add(moved)
                    visited.append((role, name, box))
                    x, y, width, height = box
                    ring = (x - RING, y - RING, width + 2 * RING, height + 2 * RING)
                    if width > 0 and height > 0 and not marked(ring, previous_ring):
                        faults.append(f"no focus mark: {describe(role, name, box)}")
                    previous_ring = ring
                    before = self.picture.snapshot()
        if empty_stops:
            faults.append(f"{empty_stops} Tab stop(s) focused nothing a screen reader sees")
        reached = {(role, name) for role, name, _ in visited}
        # A group of radio buttons is one Tab stop: Tab reaches its chosen button, the arrows the others.
        groups = {}
        for control in found:
            if control["role"] == "radio button":
                groups.setdefault(control["parent"], []).append(control["name"])
        grouped = set()
        for names in groups.values():
            if any(("radio button", name) in reached for name in names):
                grouped.update(("radio button", name) for name in names)
        for control in found:
            role, name = control["role"], control["name"]
            if role in ROWS or control["parent"] in arrowed or control["path"] in arrowed:
                continue
            if (role, name) not in reached and (role, name) not in grouped:
                faults.append(f"not reached by Tab: {describe(role, name, control['box'])}")
        self.stops += len(visited)
        print(f"{label} \"{title}\": {len(found)} focusable controls of {read} nodes, {len(visited)} Tab stops, "
              f"{len(faults)} faults; tree {walked - started:.1f} s, Tab {time.monotonic() - walked:.1f} s", flush=True)
        for fault in dict.fromkeys(faults):
            print(f"  {fault}", flush=True)
            self.faults.append(f"{label} \"{title}\": {fault}")
        print("  stops: " + ", ".join(f"{role} \"{name}\"" for role, name, _ in visited), flush=True)
        return found

    # MARK: panels and sheets

    def showing(self, path):
        return self.tree.has(self.tree.one(*self.tree.state_call(path)), "SHOWING")

    def palette(self, label):
        """The market palette: its search field is named and holds the focus when it opens; its close
        button is there; Escape closes it."""
        x_window(self.desktop, self.program.pid, WINDOW_TITLE)
        self.focus.clear()
        press_key(self.desktop, "ctrl+k")
        frame = self.frame(WINDOW_TITLE)
        # The field the palette opens with has the focus: the program says so as it opens.
        focused = self.focus.next_focus(rig.STEP_PATIENCE)
        field = None
        if focused is not None:
            role, name, _ = self.tree.describe(focused)
            if (role, name) == ("text", "Find a market"):
                field = focused
        if field is None:
            field = self.find(frame, "text", "Find a market", "the market palette's search field")
            rig.wait_until(lambda: self.tree.has(self.tree.one(*self.tree.state_call(field)), "FOCUSED"),
                           rig.STEP_PATIENCE,
                           "the market palette's search field does not hold the focus when the palette opens",
                           rig.tree_wakes())
        if not self.tree.find(frame, "push button", "Close market search", PRUNE):
            self.faults.append(f"{label} palette: no push button \"Close market search\"")
        self.escape(WINDOW_TITLE, lambda: not self.showing(field), "Escape did not close the market palette")

    def sheet_of(self, node, frame):
        """The sheet that shows `node`: the node under the window's backdrop that holds it (the sheet's
        container, which holds the keyboard while the sheet shows)."""
        chain = [node]
        while len(chain) < 40:
            parent = self.tree.one(*self.tree.parent_call(chain[-1]))
            if parent is None or parent[0][1] in ("/org/a11y/atspi/null", frame):
                break
            chain.append(parent[0][1])
        window = self.tree.extents(frame)
        boxes = self.tree.many([self.tree.extents_call(path) for path in chain])
        boxes = [self.tree.box(answer) for answer in boxes]
        covering = [i for i, box in enumerate(boxes) if box[2] >= window[2] - 2 and box[3] >= window[3] * 0.8]
        return chain[covering[0] - 1] if covering and covering[0] > 0 else chain[-1]

    def opening_stop(self, label, what):
        """What a screen reader hears as a sheet just opened takes the keyboard (the focus log cleared
        before the press that opened it): a name, or a fault."""
        opened = self.focus.next_focus(TAB_PATIENCE)
        if opened is None:
            return
        role, name, box = self.tree.describe(opened)
        print(f"{label}: {what} opens on {role} \"{name}\"", flush=True)
        if not name.strip():
            self.faults.append(f"{label}: {what} takes the keyboard at a stop a screen reader cannot name: "
                               f"{role} at {box[0]},{box[1]} {box[2]}x{box[3]}")

    def wallet_sheet(self, label):
        """The wallet connection sheet, open with its wallet choices: swept from its close button round."""
        frame = self.frame(WINDOW_TITLE)
        self.opening_stop(label, "the wallet sheet")
        choice = self.find(frame, "push button", "Browser Wallet", "the wallet sheet's choices")
        sheet = self.sheet_of(choice, frame)
        closes = self.tree.find(sheet, "push button", "Close wallet connection", PRUNE)
        if not closes:
            rig.fail("the wallet sheet has no \"Close wallet connection\" button")
        self.sweep(WINDOW_TITLE, f"{label} wallet sheet", sheet=sheet, start=closes[0])

    def funding(self, label, workspace, choose=False):
        """The funding sheet, opened by the ticket's "Deposit" (one of the `workspace` sweep's controls):
        swept; with `choose`, a deposit token is chosen from the "Token" picker's entries through the
        tree and the sheet then names its network, and the sheet is swept again in its withdrawal mode."""
        frame = self.frame(WINDOW_TITLE)
        deposits = [control["path"] for control in workspace
                    if (control["role"], control["name"]) == ("push button", "Deposit")]
        deposit = deposits[0] if deposits else self.find(frame, "push button", "Deposit", "the ticket's funding row")
        self.focus.clear()
        self.tree.press(deposit)
        picker = self.find(frame, "combo box", "Token", "the funding sheet's token picker")
        self.opening_stop(label, "the funding sheet")
        if choose:
            entries = self.tree.children(picker)
            chosen = [path for path, name in entries if name == DEPOSIT_TOKEN]
            if not chosen:
                rig.fail(f"the funding sheet's \"Token\" picker lists {[name for _, name in entries]}, "
                         f"no \"{DEPOSIT_TOKEN}\"")
            self.tree.press(chosen[0])
            network = self.find(frame, "label", DEPOSIT_NETWORK, f"the network of the deposit token {DEPOSIT_TOKEN}")
            x, y, width, height = self.tree.extents(network)
            window = self.tree.extents(frame)
            if width <= 0 or height <= 0 or x < window[0] or x + width > window[0] + window[2]:
                rig.fail(f"the sheet's network \"{DEPOSIT_NETWORK}\" is not on the screen: {x},{y} {width}x{height}")
            if self.tree.find(frame, "combo box", "Source network", PRUNE):
                rig.fail(f"the funding sheet still offers USDC's source networks after {DEPOSIT_TOKEN} was chosen")
            print(f"{label}: chose {DEPOSIT_TOKEN} through the tree; the sheet names \"{DEPOSIT_NETWORK}\"",
                  flush=True)
            # The sheet rebuilds its editor when a token is chosen.
            picker = self.find(frame, "combo box", "Token", "the funding sheet's token picker")
        sheet = self.sheet_of(picker, frame)
        closes = self.tree.find(sheet, "push button", "Close panel", PRUNE)
        if not closes:
            rig.fail("the funding sheet has no \"Close panel\" button")
        self.sweep(WINDOW_TITLE, f"{label} funding sheet", sheet=sheet, start=closes[0])
        if choose:
            # The withdrawal: its receiving address is the connected wallet's, for reading and selecting.
            self.tree.press(self.find(sheet, "radio button", "Withdraw", "the funding sheet's modes"))
            self.find(sheet, "label", "Receiving address", "the withdrawal's receiving address")
            closes = self.tree.find(sheet, "push button", "Close panel", PRUNE)
            self.sweep(WINDOW_TITLE, f"{label} withdrawal sheet", sheet=sheet, start=closes[0])
        self.tree.press(closes[0])
        rig.wait_until(lambda: not self.showing(sheet), rig.STEP_PATIENCE, "the funding sheet did not close",
                       rig.tree_wakes())

    def popups(self, label):
        """The program's pop-ups open, each checked against the tree with the program's other windows:
        the ticket's slippage editor (opened and cancelled through the tree) and File's menu (opened
        through the tree, closed by Escape)."""
        frame = self.frame(WINDOW_TITLE)
        shown = len(self.windows.shown(self.program.pid))

        def popup_shows():
            return len(self.windows.shown(self.program.pid)) > shown

        market = self.tree.find(frame, "radio button", "Market", PRUNE)
        if market:
            self.tree.press(market[0])
        self.tree.press(self.find(frame, "push button", "Adjust slippage limit", "the ticket's slippage limit"))
        rig.wait_until(popup_shows, rig.STEP_PATIENCE, "pressing \"Adjust slippage limit\" showed no window",
                       rig.tree_wakes())
        self.check_windows(f"{label} slippage editor")
        editor = [path for path in self.tree.paths(self.tree.one(*self.tree.children_call(ROOT)))
                  if self.tree.text(self.tree.one(*self.tree.name_call(path))) == "Slippage limit"]
        cancels = self.tree.find(editor[0], "push button", "Cancel", PRUNE) if editor else []
        if cancels:
            self.tree.press(cancels[0])
            rig.wait_until(lambda: not popup_shows(), rig.STEP_PATIENCE, "Cancel did not close the slippage editor",
                           rig.tree_wakes())
        else:
            self.escape(WINDOW_TITLE, lambda: not popup_shows(), "Escape did not close the slippage editor")

        self.tree.press(self.find(frame, "menu item", "File", "the menu bar's File"))
        rig.wait_until(popup_shows, rig.STEP_PATIENCE, "pressing File in the menu bar showed no menu", rig.tree_wakes())
        self.check_windows(f"{label} File menu")
        self.escape(WINDOW_TITLE, lambda: not popup_shows(), "Escape did not close File's menu")

    def settings(self):
        keys_to(self.desktop, self.program.pid, WINDOW_TITLE, "ctrl+comma")
        return self.frame(SETTINGS_TITLE)

    def escape(self, title, closed, what):
        """Escape into the window of that title, let go once `closed()` holds. Qt's screen-reader bridge
        keeps a copy of each key event until the accessibility registry has answered for it, and loses
        the copy when the control the key went to is gone by then: a release that reached the panel
        Escape closes (Settings is deleted as it closes) would be left behind at the program's exit."""
        x_window(self.desktop, self.program.pid, X_TITLES[title])
        self.keyboard.press("Escape")
        try:
            rig.wait_until(closed, rig.STEP_PATIENCE, what, rig.tree_wakes())
        finally:
            self.keyboard.release("Escape")

    def close_settings(self):
        self.escape(SETTINGS_TITLE, lambda: not self.tree.frame(SETTINGS_TITLE),
                    f"Escape did not close the window \"{SETTINGS_TITLE}\"")

    def caption_height(self):
        """The height of Settings' "Appearance:" caption (it grows with the text)."""
        frame = self.tree.frame(SETTINGS_TITLE)
        if frame is None:
            return 0
        found = self.tree.find(frame, "label", "Appearance:", PRUNE)
        return self.tree.extents(found[0])[3] if found else 0

    def text_size(self, size):
        """Chooses the text size from Settings' picker entries through the tree."""
        frame = self.frame(SETTINGS_TITLE)
        picker = self.find(frame, "combo box", "Text size", "the text-size picker")
        entries = self.tree.children(picker)
        chosen = [path for path, name in entries if name == size]
        if not chosen:
            rig.fail(f"the text-size picker lists {[name for _, name in entries]}, no \"{size}\"")
        self.tree.press(chosen[0])

    def resize(self, window, size):
        width, height = size
        for command in (["windowmove", window, "0", "0"], ["windowsize", "--sync", window, str(width), str(height)]):
            subprocess.run([rig.require_program("xdotool")] + command, env=self.desktop.base_environment(),
                           capture_output=True, text=True)
        frame = self.frame(WINDOW_TITLE)
        rig.wait_until(lambda: abs(self.tree.extents(frame)[2] - width) <= 1, rig.STEP_PATIENCE,
                       lambda: f"the window did not take {width} x {height}: {self.tree.extents(frame)}",
                       rig.tree_wakes())

    def workspace(self, window, label, size, funding=True, choose=False):
        label = f"{label} {size[0]}x{size[1]}"
        rig.timed(f"{label}: resize", self.resize, window, size)
        found = self.sweep(WINDOW_TITLE, label)
        rig.timed(f"{label}: palette", self.palette, label)
        if funding:
            rig.timed(f"{label}: funding sheet", self.funding, label, found, choose)
        rig.step(label)


def journey(desktop, screen, executable):
    desktop.start_venue(SCENARIO)
    desktop.install_wallet_browser(trading.WALLET_KEY)
    program = rig.Program(desktop, "veltranex", executable)
    window = trading.Window(desktop, screen, program)
    sweeper = Sweeper(desktop, screen, program)
    x_id = x_window(desktop, program.pid, WINDOW_TITLE)
    sweeper.resize(x_id, LARGE)

    # Watched: the balance rows offer "Connect".
    window.press("push button", "Watch an address")
    window.wait("label", "Add Watch-only Wallet")
    window.type("Wallet address", trading.OWNER)
    window.press("push button", "Add Wallet")
    window.wait("label", trading.OWNER_SHORT)
    window.tab("Balances", row_starting=trading.WATCHED_BALANCE)
    sweeper.find(sweeper.frame(WINDOW_TITLE), "push button", "Connect", "the balance rows' action when watched")
    rig.step("watched")
    sweeper.sweep(WINDOW_TITLE, "light 100 % watched")

    # The wallet sheet with its choices, then connected: the funding row, the ticket's leverage and the
    # balance rows' "Send".
    sweeper.focus.clear()
    browser = window.press_for("push button", "Connect Wallet", "push button", "Browser Wallet")
    sweeper.wallet_sheet("light 100 % watched")
    window.screen.press(browser)
    window.wait("label", "CONNECTED", patience=rig.START_PATIENCE)
    window.close_wallet_sheet()
    sweeper.find(sweeper.frame(WINDOW_TITLE), "push button", "Send", "the balance rows' action when connected")
    rig.step("connected")

    frame = sweeper.frame(WINDOW_TITLE)
    x, y, width, height = sweeper.tree.extents(frame)
    probe = (x + width // 2, y + height - 40)
    before = luminance(sweeper.picture.pixel(*probe))

    sweeper.workspace(x_id, "light 100 %", LARGE, choose=True)
    sweeper.popups("light 100 % 1920x1080")
    sweeper.workspace(x_id, "light 100 %", SMALL)

    # Settings, light, 100 %; then 200 % through the picker's entry.
    sweeper.settings()
    sweeper.sweep(SETTINGS_TITLE, "light 100 %")
    small = sweeper.caption_height()
    sweeper.text_size("200%")
    # A new text size lays the window out again: its controls come and go, their states change.
    rig.wait_until(lambda: sweeper.caption_height() >= 1.7 * small, rig.STEP_PATIENCE,
                   "choosing 200% through the tree did not grow the Settings text", rig.tree_wakes())
    sweeper.sweep(SETTINGS_TITLE, "light 200 %")
    sweeper.close_settings()
    sweeper.workspace(x_id, "light 200 %", SMALL)
    sweeper.workspace(x_id, "light 200 %", LARGE)

    # Dark, through the tree: the radio button's own action.
    settings = sweeper.settings()
    dark = sweeper.find(settings, "radio button", "Dark", "the Appearance choice")
    sweeper.tree.press(dark)
    rig.wait_until(lambda: luminance(sweeper.picture.pixel(*probe)) < 80, rig.STEP_PATIENCE,
                   lambda: f"choosing Dark through the tree left the workspace light "
                           f"(luminance {luminance(sweeper.picture.pixel(*probe)):.0f}, was {before:.0f})",
                   rig.tree_wakes())
    print(f"Dark: the workspace's background went from luminance {before:.0f} to "
          f"{luminance(sweeper.picture.pixel(*probe)):.0f}", flush=True)
    sweeper.sweep(SETTINGS_TITLE, "dark 200 %")
    sweeper.close_settings()
    sweeper.workspace(x_id, "dark 200 %", LARGE)
    sweeper.workspace(x_id, "dark 200 %", SMALL)

    # Back to 100 % through the picker.
    sweeper.settings()
    sweeper.text_size("100%")
    rig.wait_until(lambda: 0 < sweeper.caption_height() <= small + 1, rig.STEP_PATIENCE,
                   "choosing 100% through the tree did not bring the text back", rig.tree_wakes())
    sweeper.sweep(SETTINGS_TITLE, "dark 100 %")
    sweeper.close_settings()
    sweeper.workspace(x_id, "dark 100 %", SMALL)
    sweeper.workspace(x_id, "dark 100 %", LARGE)
    print(f"{sweeper.stops} Tab stops in all", flush=True)

    if sweeper.faults:
        rig.fail(f"{len(sweeper.faults)} accessibility faults:\n  " + "\n  ".join(sweeper.faults))

    # Ctrl+Q: the program quits on the key's press, so the Control key's press must have had its
    # answer by then, and the keys are let go once it has ended (Qt's screen-reader bridge loses the
    # key events it still holds at the exit, a leak at the sanitizer's check).
    x_window(desktop, program.pid, WINDOW_TITLE)
    sweeper.keyboard.press("Control_L")
    sweeper.tree.settle_keys()
    sweeper.keyboard.press("q")
    try:
        program.expect_clean_exit("the program after Ctrl+Q")
    finally:
        sweeper.keyboard.release("q")
        sweeper.keyboard.release("Control_L")
        sweeper.keyboard.close()


if __name__ == "__main__":
    rig.run_journey("AccessibilitySweep", journey, {trading.API_HOST: "127.0.0.1", trading.UI_HOST: "127.0.0.1"},
                    screen=SCREEN, framebuffer=True)
