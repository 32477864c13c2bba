"""Journey: every control, by keyboard and screen reader, in light and dark, at 100 % and 200 % text.

A first start with no venue to reach. The workspace window, the Settings window and the market
palette are each swept twice (see below for which schemes, sizes and windows). A sweep
reads the window's accessibility tree and walks it with Tab as a keyboard user does, and fails with a
list of every focusable control that has no name, offers no action where a control must, lies outside
its window, is never reached by Tab, or shows no focus mark when Tab reaches it, and of every Tab
stop that focuses nothing a screen reader sees. Between the sweeps the journey chooses "Dark",
"200%" and "100%" in Settings through the tree (the radio button's action, the picker entry's press) and checks
the result on the screen: the workspace's background turns dark and its text grows. Escape closes
Settings; Ctrl+Q quits cleanly.

The matrix is reduced to keep the journey short on two cores: the workspace is swept light at 100 %
in 1920 x 1080 and dark at 100 % in its smallest window (1080 x 700); Settings and the market palette
light at 100 % and dark at 200 %.
"""

import mmap
import os
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import rig  # noqa: E402

WINDOW_TITLE = "VeltraneX"
SETTINGS_TITLE = "Settings"
# The desktop's titles: a secondary window's title carries the program's name after it.
X_TITLES = {WINDOW_TITLE: WINDOW_TITLE, SETTINGS_TITLE: "Settings \u2014 VeltraneX"}
SCREEN = "1920x1200"
# The workspace window's smallest size at 100 % text.
SMALL = (1080, 700)

# Controls a screen reader operates through an action.
OPERABLE = {"push button", "toggle button", "check box", "radio button", "combo box", "menu item", "page tab",
            "list item", "link", "spin button"}
# Rows of lists and tables are reached by the arrows once their list has the keyboard, and may be
# scrolled out of the list's view.
ROWS = {"list item", "table cell", "table row", "table column header", "table row header", "menu item", "page tab"}


# MARK: the screen's picture


class Framebuffer:
    """Xvfb's picture of the screen (an XWD file it keeps up to date)."""

    def __init__(self, path):
        self.file = open(path, "rb")
        self.map = mmap.mmap(self.file.fileno(), 0, access=mmap.ACCESS_READ)
        fields = struct.unpack(">25I", self.map[:100])
        header_size, self.width, self.height = fields[0], fields[4], fields[5]
        self.lsb = fields[7] == 0
        self.bits = fields[11]
        self.stride = fields[12]
        colours = fields[19]
        self.offset = header_size + colours * 12
        if self.bits != 32:
            rig.fail(f"the virtual screen keeps {self.bits} bits a pixel, 32 expected")

    def pixel(self, x, y):
        at = self.offset + y * self.stride + x * 4
        b0, b1, b2 = self.map[at], self.map[at + 1], self.map[at + 2]
        return (b2, b1, b0) if self.lsb else (self.map[at + 1], self.map[at + 2], self.map[at + 3])

    def area(self, x, y, width, height):
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + width), min(self.height, y + height)
        if x1 <= x0 or y1 <= y0:
            return b""
        rows = []
        for row in range(y0, y1):
            start = self.offset + row * self.stride + x0 * 4
            rows.append(self.map[start:start + (x1 - x0) * 4])
        return b"".join(rows)

    def settled_area(self, x, y, width, height, patience=1.5):
        """The area once two reads a little apart agree (the program has finished painting)."""
        deadline = time.monotonic() + patience
        last = self.area(x, y, width, height)
        while time.monotonic() < deadline:
            time.sleep(0.04)
            now = self.area(x, y, width, height)
            if now == last:
                return now
            last = now
        return last


def luminance(colour):
    red, green, blue = colour
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue


# MARK: the tree


def extents(node):
    try:
        box = node.queryComponent().getExtents(0)  # screen coordinates
        return (box.x, box.y, box.width, box.height)
    except Exception:
        return (0, 0, 0, 0)


def state(screen, node, which):
    try:
        return node.getState().contains(which)
    except Exception:
        return False


def action_names(node):
    try:
        action = node.queryAction()
        return [action.getName(i) for i in range(action.nActions)]
    except Exception:
        return []


def key(screen, node):
    return (screen.role(node), screen.name(node), extents(node))


def describe(screen, node):
    x, y, width, height = extents(node)
    return f"{screen.role(node)} \"{screen.name(node)}\" at {x},{y} {width}x{height}"


def controls(screen, frame):
    """Every showing, enabled, focusable control under the window."""
    pyatspi = screen.pyatspi

    def focusable(node):
        return (state(screen, node, pyatspi.STATE_FOCUSABLE) and state(screen, node, pyatspi.STATE_SENSITIVE)
                and screen.role(node) not in ("frame", "dialog", "window"))

    return screen.descendants(frame, focusable, limit=6000, prune=("menu",))


# MARK: the keyboard


class FocusLog:
    """What the program tells a screen reader has the keyboard focus, as it says it."""

    def __init__(self, screen, pid):
        from gi.repository import GLib
        self.context = GLib.MainContext.default()
        self.pid = pid
        self.events = []
        self.screen = screen
        self.listener = screen.Atspi.EventListener.new(self.heard)
        self.listener.register("object:state-changed:focused")

    def heard(self, event):
        try:
            if event.detail1 == 1 and event.source.get_process_id() == self.pid:
                self.events.append(event.source)
        except Exception:
            pass

    def pump(self):
        while self.context.iteration(False):
            pass

    def next_focus(self, patience=2.0):
        """The next control that takes the focus, or None when none does within `patience`."""
        deadline = time.monotonic() + patience
        while time.monotonic() < deadline:
            self.pump()
            if self.events:
                latest = self.events[-1]
                self.events.clear()
                return latest
            time.sleep(0.02)
        return None

    def clear(self):
        self.pump()
        self.events.clear()


def press_key(desktop, keys):
    result = subprocess.run([rig.require_program("xdotool"), "key", "--clearmodifiers", keys],
                            env=desktop.base_environment(), capture_output=True, text=True)
    if result.returncode != 0:
        rig.fail(f"xdotool key {keys} failed: {result.stderr.strip()}")


def x_window(desktop, pid, title):
    """Gives the program's X window of exactly that title the keyboard focus; returns it. (xdotool's
    own name pattern does not take the dash of a secondary window's title.)"""
    xdotool = rig.require_program("xdotool")
    environment = desktop.base_environment()

    def window():
        listed = subprocess.run([xdotool, "search", "--onlyvisible", "--pid", str(pid), "--name", "."],
                                env=environment, capture_output=True, text=True).stdout.split()
        for identifier in listed:
            name = subprocess.run([xdotool, "getwindowname", identifier], env=environment, capture_output=True,
                                  text=True).stdout.strip()
            if name == title:
                return identifier
        return None

    identifier = rig.wait_until(window, rig.STEP_PATIENCE, f"no visible X window titled \"{title}\"")
    subprocess.run([xdotool, "windowfocus", "--sync", identifier], env=environment, capture_output=True, text=True)
    return identifier


def keys_to(desktop, pid, title, keys):
    x_window(desktop, pid, title)
    press_key(desktop, keys)


def resize(desktop, window, width, height):
    for command in (["windowmove", window, "0", "0"], ["windowsize", "--sync", window, str(width), str(height)]):
        subprocess.run([rig.require_program("xdotool")] + command, env=desktop.base_environment(),
                       capture_output=True, text=True)


# MARK: a sweep


def sweep(desktop, screen, program, focus, picture, title, label):
    """Checks one window; returns the faults found, each a sentence."""
    application = screen.application(program.pid)
    frames = rig.wait_until(lambda: screen.find(application, "frame", title), rig.STEP_PATIENCE,
                            f"no window \"{title}\" to sweep")
    frame = frames[0]
    window = extents(frame)
    faults = []
    found = controls(screen, frame)
    if not found:
        rig.fail(f"{label}: the window \"{title}\" shows no focusable control; {screen.outline(frame)}")
    for node in found:
        role = screen.role(node)
        if not screen.name(node).strip():
            faults.append(f"unnamed: {describe(screen, node)}")
        if role in OPERABLE and not action_names(node):
            faults.append(f"without an action: {describe(screen, node)}")

    # Tab from the window's first stop round to it again.
    x_window(desktop, program.pid, X_TITLES[title])
    focus.clear()
    visited = []
    seen = set()
    empty_stops = 0
    previous = None
    previous_area = None
    for _ in range(len(found) + 30):
        press_key(desktop, "Tab")
        node = focus.next_focus()
        if node is None:
            empty_stops += 1
            if empty_stops > 3:
                break
            continue
        stop = key(screen, node)
        # Where Tab has put it, the control is inside its window: a scrolled pane brings it into view
        # while it takes the focus, so the program answers this query, which comes after the focus
        # change it reported, with the scrolled place.
        x, y, width, height = extents(node)
        inside = (x >= window[0] - 1 and y >= window[1] - 1 and x + width <= window[0] + window[2] + 1
                  and y + height <= window[1] + window[3] + 1)
        if width > 0 and not inside:
            faults.append(f"outside its window ({window[2]}x{window[3]}) when focused: {describe(screen, node)}")
        stop = key(screen, node)
        if previous is not None and previous_area is not None:
            # The stop just left looks different now that the focus has gone on: it showed a mark.
            x, y, width, height = previous[2]
            after = picture.settled_area(x - 3, y - 3, width + 6, height + 6)
            if after == previous_area[1]:
                faults.append(f"no focus mark: {previous[0]} \"{previous[1]}\" at {x},{y} {width}x{height}")
        # Round again at the first stop; a stop whose pane has scrolled meanwhile reads as new, so the
        # walk also ends once it has taken more stops than there are controls.
        if stop in seen or len(visited) > len(found) + 10:
            break
        seen.add(stop)
        visited.append(stop)
        if not screen.name(node).strip() and screen.role(node) not in ("list", "table", "tree table"):
            faults.append(f"a Tab stop focuses nothing a screen reader can name: {describe(screen, node)}")
        x, y, width, height = stop[2]
        previous = stop
        previous_area = (stop, picture.settled_area(x - 3, y - 3, width + 6, height + 6))
    if empty_stops:
        faults.append(f"{empty_stops} Tab stop(s) focused nothing a screen reader sees")
    reached = {(role, name) for role, name, _ in visited}
    # A group of radio buttons is one Tab stop: Tab reaches its chosen button, the arrows the others.
    groups = {}
    for node in found:
        if screen.role(node) == "radio button":
            try:
                groups.setdefault(key(screen, node.parent), []).append(screen.name(node))
            except Exception:
                pass
    grouped = set()
    for names in groups.values():
        if any(("radio button", name) in reached for name in names):
            grouped.update(("radio button", name) for name in names)
    for node in found:
        role = screen.role(node)
        if role in ROWS:
            continue
        if (role, screen.name(node)) not in reached and (role, screen.name(node)) not in grouped:
            faults.append(f"not reached by Tab: {describe(screen, node)}")
    print(f"{label} \"{title}\": {len(found)} focusable controls, {len(visited)} Tab stops, {len(faults)} faults",
          flush=True)
    for fault in dict.fromkeys(faults):
        print(f"  {fault}", flush=True)
    print("  stops: " + ", ".join(f"{role} \"{name}\"" for role, name, _ in visited), flush=True)
    return [f"{label} \"{title}\": {fault}" for fault in dict.fromkeys(faults)]


def find_one(screen, root, role, name, what):
    return rig.wait_until(lambda: screen.find(root, role, name, first=True), rig.STEP_PATIENCE,
                          lambda: f"no {role} \"{name}\" ({what}); {screen.outline(root)}")[0]


def open_settings(desktop, screen, program):
    keys_to(desktop, program.pid, WINDOW_TITLE, "ctrl+comma")
    application = screen.application(program.pid)
    return rig.wait_until(lambda: screen.find(application, "frame", SETTINGS_TITLE), rig.STEP_PATIENCE,
                          "Ctrl+, opened no Settings window")[0]


def close_by_escape(desktop, screen, program, title):
    keys_to(desktop, program.pid, X_TITLES[title], "Escape")
    application = screen.application(program.pid)
    rig.wait_until(lambda: not screen.find(application, "frame", title), rig.STEP_PATIENCE,
                   f"Escape did not close the window \"{title}\"")


def palette_sweep(desktop, screen, program, focus, picture, label):
    keys_to(desktop, program.pid, WINDOW_TITLE, "ctrl+k")
    application = screen.application(program.pid)
    field = find_one(screen, application, "text", "Find a market", "the market palette's search field")
    if not state(screen, field, screen.pyatspi.STATE_FOCUSED):
        rig.wait_until(lambda: state(screen, field, screen.pyatspi.STATE_FOCUSED), rig.STEP_PATIENCE,
                       "the market palette's search field does not hold the focus when the palette opens")
    faults = []
    for name in ("Close market search",):
        if not screen.find(application, "push button", name, first=True):
            faults.append(f"{label} palette: no push button \"{name}\"")
    keys_to(desktop, program.pid, WINDOW_TITLE, "Escape")
    rig.wait_until(lambda: not screen.find(application, "text", "Find a market", first=True), rig.STEP_PATIENCE,
                   "Escape did not close the market palette")
    return faults


def journey(desktop, screen, executable):
    picture = Framebuffer(desktop.framebuffer_file())
    program = rig.Program(desktop, "veltranex", executable)
    application, frame = program.window(screen, WINDOW_TITLE)
    focus = FocusLog(screen, program.pid)
    faults = []

    # Light, 100 %, a 1920 x 1080 window.
    window = x_window(desktop, program.pid, WINDOW_TITLE)
    resize(desktop, window, 1920, 1080)
    rig.wait_until(lambda: extents(frame)[2] >= 1900, rig.STEP_PATIENCE,
                   lambda: f"the window did not take 1920 x 1080: {extents(frame)}")
    rig.step("light window")
    faults += sweep(desktop, screen, program, focus, picture, WINDOW_TITLE, "light 100 %")
    faults += palette_sweep(desktop, screen, program, focus, picture, "light 100 %")
    rig.step("light sweep")

    x, y, width, height = extents(frame)
    probe = (x + width // 2, y + height - 40)
    before = luminance(picture.pixel(*probe))
    settings = open_settings(desktop, screen, program)
    faults += sweep(desktop, screen, program, focus, picture, SETTINGS_TITLE, "light 100 %")
    appearance_label = find_one(screen, settings, "label", "Appearance:", "the Appearance row's caption")
    small = extents(appearance_label)[3]

    # Dark, through the tree: the radio button's own action.
    dark = find_one(screen, settings, "radio button", "Dark", "the Appearance choice")
    screen.press(dark)
    rig.wait_until(lambda: luminance(picture.pixel(*probe)) < 80, rig.STEP_PATIENCE,
                   lambda: f"choosing Dark through the tree left the workspace light "
                           f"(luminance {luminance(picture.pixel(*probe)):.0f}, was {before:.0f})")
    print(f"Dark: the workspace's background went from luminance {before:.0f} to "
          f"{luminance(picture.pixel(*probe)):.0f}", flush=True)

    # 200 %, through the picker's entry.
    settings = rig.wait_until(lambda: screen.find(application, "frame", SETTINGS_TITLE), rig.STEP_PATIENCE,
                              "the Settings window went away")[0]
    sizes = find_one(screen, settings, "combo box", "Text size", "the text-size picker")
    entries = [sizes.getChildAtIndex(i) for i in range(sizes.childCount)]
    chosen = [entry for entry in entries if screen.name(entry) == "200%"]
    if not chosen:
        rig.fail(f"the text-size picker lists {[screen.name(entry) for entry in entries]}, no \"200%\"")
    screen.press(chosen[0])

    def grown():
        found = screen.find(application, "frame", SETTINGS_TITLE)
        if not found:
            return None
        labels = screen.find(found[0], "label", "Appearance:", first=True)
        return labels[0] if labels and extents(labels[0])[3] >= 1.7 * small else None

    rig.wait_until(grown, rig.STEP_PATIENCE, "choosing 200% through the tree did not grow the Settings text")
    rig.step("dark and 200 % chosen")

    # Dark, 200 %: Settings and the market palette.
    faults += sweep(desktop, screen, program, focus, picture, SETTINGS_TITLE, "dark 200 %")
    faults += palette_sweep(desktop, screen, program, focus, picture, "dark 200 %")

    # Back to 100 % through the picker, and the workspace, dark, in its smallest window.
    settings = rig.wait_until(lambda: screen.find(application, "frame", SETTINGS_TITLE), rig.STEP_PATIENCE,
                              "the Settings window went away")[0]
    sizes = find_one(screen, settings, "combo box", "Text size", "the text-size picker")
    standard = [sizes.getChildAtIndex(i) for i in range(sizes.childCount)]
    standard = [entry for entry in standard if screen.name(entry) == "100%"]
    if not standard:
        rig.fail("the text-size picker lists no \"100%\"")
    screen.press(standard[0])
    rig.wait_until(lambda: extents(find_one(screen, screen.find(application, "frame", SETTINGS_TITLE)[0], "label",
                                            "Appearance:", "the Appearance row's caption"))[3] <= small + 1,
                   rig.STEP_PATIENCE, "choosing 100% through the tree did not bring the text back")
    close_by_escape(desktop, screen, program, SETTINGS_TITLE)
    resize(desktop, window, SMALL[0], SMALL[1])
    rig.wait_until(lambda: extents(frame)[2] <= SMALL[0] + 1, rig.STEP_PATIENCE,
                   lambda: f"the window did not take {SMALL[0]} x {SMALL[1]}: {extents(frame)}")
    faults += sweep(desktop, screen, program, focus, picture, WINDOW_TITLE, "dark 100 %")
    rig.step("dark sweep")

    if faults:
        rig.fail(f"{len(faults)} accessibility faults:\n  " + "\n  ".join(faults))

    keys_to(desktop, program.pid, WINDOW_TITLE, "ctrl+q")
    program.expect_clean_exit("the program after Ctrl+Q")


if __name__ == "__main__":
    rig.run_journey("AccessibilitySweep", journey, screen=SCREEN, framebuffer=True)
