"""What the accessibility sweep reads and types with: the program's accessibility tree straight off
the accessibility bus, many calls in flight at once; focus changes as the program announces them;
keys typed through the X server's test extension; and Xvfb's picture of the screen.

A screen reader's library asks one question at a time and waits for each answer: a walk of a window
of a few thousand nodes costs as many round trips to the program, one after the other. Here the
questions of one level of the tree go out together and the program answers them in turn, so a walk
costs about what the program takes to answer, not the round trips' waits.
"""

import ctypes
import mmap
import os
import struct
import time

import rig

ACCESSIBLE = "org.a11y.atspi.Accessible"
COMPONENT = "org.a11y.atspi.Component"
ACTION = "org.a11y.atspi.Action"
PROPERTIES = "org.freedesktop.DBus.Properties"
ROOT = "/org/a11y/atspi/accessible/root"
# Calls in flight at once: the accessibility bus's daemon keeps its default limit of pending replies
# a connection may wait for.
IN_FLIGHT = 96


class Tree:
    """One program's accessibility tree, read with plain calls on the accessibility bus."""

    def __init__(self, pid):
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, Gio, GLib
        self.Atspi, self.Gio, self.GLib = Atspi, Gio, GLib
        self.context = GLib.MainContext.default()
        self.bus = Gio.DBusConnection.new_for_address_sync(
            os.environ["AT_SPI_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self.timeout = int(rig.ACCESSIBILITY_REPLY_PATIENCE * 1000)
        self.name = rig.wait_until(lambda: self.owner(pid), rig.START_PATIENCE,
                                   f"the program (pid {pid}) holds no connection to the accessibility bus")
        self.states = {state: int(getattr(Atspi.StateType, state)) for state in
                       ("SHOWING", "FOCUSABLE", "SENSITIVE", "FOCUSED")}
        self.frame_role = int(Atspi.Role.FRAME)
        self.role_names = {}

    def owner(self, pid):
        """The program's unique name on the accessibility bus once its root answers."""
        names = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "ListNames", None, self.GLib.VariantType.new("(as)"),
                                   self.Gio.DBusCallFlags.NONE, self.timeout, None).unpack()[0]
        for name in names:
            if not name.startswith(":"):
                continue
            try:
                owner = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                           "GetConnectionUnixProcessID", self.GLib.Variant("(s)", (name,)),
                                           self.GLib.VariantType.new("(u)"), self.Gio.DBusCallFlags.NONE,
                                           self.timeout, None).unpack()[0]
            except self.GLib.Error:
                continue
            if owner != pid:
                continue
            try:
                self.bus.call_sync(name, ROOT, ACCESSIBLE, "GetChildren", None, self.GLib.VariantType.new("(a(so))"),
                                   self.Gio.DBusCallFlags.NO_AUTO_START, self.timeout, None)
                return name
            except self.GLib.Error:
                continue
        return None

    # Calls.

    def many(self, requests):
        """The answers to many calls, in their order: each request is (path, interface, method,
        parameters or None, reply signature); an answer is the reply's values, or None for an error
        (a control that has just gone)."""
        answers = [None] * len(requests)
        state = {"next": 0, "open": 0}

        def done(connection, result, index):
            try:
                answers[index] = connection.call_finish(result).unpack()
            except self.GLib.Error:
                answers[index] = None
            state["open"] -= 1

        def send():
            while state["next"] < len(requests) and state["open"] < IN_FLIGHT:
                index = state["next"]
                path, interface, method, parameters, reply = requests[index]
                state["next"] += 1
                state["open"] += 1
                self.bus.call(self.name, path, interface, method, parameters, self.GLib.VariantType.new(reply),
                              self.Gio.DBusCallFlags.NO_AUTO_START, self.timeout, None, done, index)

        # Each call has its own time limit; the batch fails only when no answer comes for longer.
        patience = rig.ACCESSIBILITY_REPLY_PATIENCE + 5
        deadline = time.monotonic() + patience
        send()
        while state["open"] > 0:
            waiting = state["open"]
            self.context.iteration(True)
            if state["open"] < waiting:
                deadline = time.monotonic() + patience
            send()
            if time.monotonic() > deadline:
                rig.fail("the program's accessibility tree did not answer")
        return answers

    def one(self, path, interface, method, parameters, reply):
        return self.many([(path, interface, method, parameters, reply)])[0]

    def settle_keys(self):
        """Returns once the program has had the registry's answer for the key events it has taken so
        far: Qt's screen-reader bridge holds each key event until the accessibility registry has
        answered for it. The program answers a call once it has handled what came before (the keys
        among it), the registry answers in turn, and the program then takes that answer before the
        next call."""
        self.one(ROOT, ACCESSIBLE, "GetRole", None, "(u)")
        self.bus.call_sync("org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                           "GetRegisteredEvents", None, self.GLib.VariantType.new("(a(ss))"),
                           self.Gio.DBusCallFlags.NONE, self.timeout, None)
        self.one(ROOT, ACCESSIBLE, "GetRole", None, "(u)")

    @staticmethod
    def children_call(path):
        return (path, ACCESSIBLE, "GetChildren", None, "(a(so))")

    @staticmethod
    def state_call(path):
        return (path, ACCESSIBLE, "GetState", None, "(au)")

    @staticmethod
    def role_call(path):
        return (path, ACCESSIBLE, "GetRole", None, "(u)")

    def name_call(self, path):
        return (path, PROPERTIES, "Get", self.GLib.Variant("(ss)", (ACCESSIBLE, "Name")), "(v)")

    def parent_call(self, path):
        return (path, PROPERTIES, "Get", self.GLib.Variant("(ss)", (ACCESSIBLE, "Parent")), "(v)")

    def extents_call(self, path):
        return (path, COMPONENT, "GetExtents", self.GLib.Variant("(u)", (0,)), "((iiii))")

    @staticmethod
    def actions_call(path):
        return (path, ACTION, "GetActions", None, "(a(sss))")

    def press(self, path, names=("Press", "press", "click", "Toggle", "toggle")):
        """Does the control's press (a check box's or radio button's toggle) as a screen reader does."""
        actions = self.one(*self.actions_call(path))
        listed = [name for name, _, _ in actions[0]] if actions is not None else []
        for index, name in enumerate(listed):
            if name in names:
                done = self.one(path, ACTION, "DoAction", self.GLib.Variant("(i)", (index,)), "(b)")
                if done is None or not done[0]:
                    rig.fail(f"the control {path} refused its \"{name}\" action")
                return
        rig.fail(f"the control {path} offers no press action (its actions: {listed})")

    # Answers.

    def role_name(self, answer):
        if answer is None:
            return ""
        number = answer[0]
        if number not in self.role_names:
            try:
                self.role_names[number] = self.Atspi.role_get_name(self.Atspi.Role(number))
            except Exception:
                self.role_names[number] = str(number)
        return self.role_names[number]

    def has(self, answer, state):
        if answer is None:
            return False
        bit = self.states[state]
        words = answer[0]
        return len(words) > bit // 32 and bool(words[bit // 32] & (1 << (bit % 32)))

    @staticmethod
    def text(answer):
        return (answer[0] or "") if answer is not None else ""

    @staticmethod
    def box(answer):
        return tuple(answer[0]) if answer is not None else (0, 0, 0, 0)

    @staticmethod
    def paths(answer):
        return [path for _, path in answer[0]] if answer is not None else []

    # Reads.

    def frame(self, title):
        """The path and extents of the program's showing window of that title, or None."""
        frames = self.paths(self.one(*self.children_call(ROOT)))
        answers = self.many([call for path in frames for call in
                             (self.role_call(path), self.name_call(path), self.state_call(path))])
        for index, path in enumerate(frames):
            role, name, states = answers[3 * index:3 * index + 3]
            if (role is not None and role[0] == self.frame_role and self.text(name) == title
                    and self.has(states, "SHOWING")):
                return path
        return None

    def extents(self, path):
        return self.box(self.one(*self.extents_call(path)))

    def shown(self, path, top):
        """The part of a node's extents its ancestors up to `top` show: each widget clips what it holds,
        a scroll pane its content to the part scrolled into view. (0, 0, 0, 0) when nothing shows."""
        x, y, width, height = self.extents(path)
        right, bottom = x + width, y + height
        current = path
        for _ in range(64):
            answer = self.one(*self.parent_call(current))
            parent = answer[0][1] if answer is not None else None
            if parent is None or parent == current or parent == ROOT or parent.endswith("/null"):
                break
            px, py, pw, ph = self.extents(parent)
            if pw > 0 and ph > 0:
                x, y, right, bottom = max(x, px), max(y, py), min(right, px + pw), min(bottom, py + ph)
            if parent == top:
                break
            current = parent
        if right <= x or bottom <= y:
            return (0, 0, 0, 0)
        return (x, y, right - x, bottom - y)

    def describe(self, path):
        """Role, name and extents of one node."""
        role, name, box = self.many([self.role_call(path), self.name_call(path), self.extents_call(path)])
        return self.role_name(role), self.text(name), self.box(box)

    def find(self, root, role, name, prune=()):
        """The paths of the showing descendants of `root` with that role and name, in level order."""
        found = []
        level = [root]
        while level:
            lists = self.many([self.children_call(path) for path in level])
            children = [path for answer in lists for path in self.paths(answer)]
            answers = self.many([call for path in children for call in (self.state_call(path), self.role_call(path))])
            level = []
            matching = []
            for index, path in enumerate(children):
                states, kind = answers[2 * index], self.role_name(answers[2 * index + 1])
                if not self.has(states, "SHOWING"):
                    continue
                if kind == role:
                    matching.append(path)
                if kind not in prune:
                    level.append(path)
            names = self.many([self.name_call(path) for path in matching])
            found += [path for path, answer in zip(matching, names) if self.text(answer) == name]
        return found

    def children(self, path):
        """The children of a node with their names."""
        paths = self.paths(self.one(*self.children_call(path)))
        return list(zip(paths, [self.text(answer) for answer in self.many([self.name_call(p) for p in paths])]))

    def controls(self, root, operable, leaves, prune):
        """Every showing, enabled, focusable control under `root` (not windows), each a dictionary of
        its path, role, name, extents, action names (for a role in `operable`), parent and the parent's
        role. Walks the showing tree a level at a time; the children of a role in `prune` are not
        visited, nor asked of a role in `leaves`. Returns the controls and how many nodes were read."""
        found = []
        level = [root]
        read = 0
        while level:
            lists = self.many([self.children_call(path) for path in level])
            children = [path for answer in lists for path in self.paths(answer)]
            read += len(children)
            answers = self.many([call for path in children for call in (self.state_call(path), self.role_call(path))])
            level = []
            focusable = []
            for index, path in enumerate(children):
                states, role = answers[2 * index], answers[2 * index + 1]
                if not self.has(states, "SHOWING"):
                    continue
                role = self.role_name(role)
                if (self.has(states, "FOCUSABLE") and self.has(states, "SENSITIVE")
                        and role not in ("frame", "dialog", "window")):
                    focusable.append((path, role))
                if role not in prune and role not in leaves:
                    level.append(path)
            details = []
            for path, role in focusable:
                details += [self.name_call(path), self.extents_call(path)]
                if role in operable:
                    details.append(self.actions_call(path))
                details.append(self.parent_call(path))
            answers = iter(self.many(details))
            for path, role in focusable:
                control = {"path": path, "role": role, "name": self.text(next(answers)), "box": self.box(next(answers)),
                           "actions": [], "parent": None}
                if role in operable:
                    actions = next(answers)
                    control["actions"] = [name for name, _, _ in actions[0]] if actions is not None else []
                parent = next(answers)
                control["parent"] = parent[0][1] if parent is not None else None
                found.append(control)
        parents = sorted({control["parent"] for control in found if control["parent"]})
        answers = self.many([self.role_call(path) for path in parents])
        roles = dict(zip(parents, (self.role_name(answer) for answer in answers)))
        for control in found:
            control["parent role"] = roles.get(control["parent"], "")
        return found, read


class FocusLog:
    """The controls the program announces as taking the keyboard focus, by their paths."""

    def __init__(self, screen, tree):
        self.tree = tree
        self.events = []
        # Every announcement the last answer of next_focus was made of, in their order.
        self.burst = []
        # The program announces focus changes only while a screen reader has asked for them: the
        # listener's registration is that request.
        self.listener = screen.Atspi.EventListener.new(lambda event: None)
        self.listener.register("object:state-changed:focused")
        self.subscription = tree.bus.signal_subscribe(
            tree.name, "org.a11y.atspi.Event.Object", "StateChanged", None, "focused",
            tree.Gio.DBusSignalFlags.NONE, self.heard)

    def heard(self, connection, sender, path, interface, signal, parameters):
        if parameters.n_children() > 1 and parameters.get_child_value(1).get_int32() == 1:
            self.events.append(path)
            # An announcement ends the rig's pause (next_focus waits in it, not in a sleep).
            rig.signals().bump()

    def pump(self):
        while self.tree.context.iteration(False):
            pass

    def clear(self):
        self.pump()
        self.events.clear()

    def next_focus(self, patience):
        """The path of the control that took the focus last, once announcements have stopped for a
        moment, or None when none was announced within `patience` seconds."""
        watch = rig.signals()
        deadline = time.monotonic() + patience
        self.pump()
        while not self.events:
            if time.monotonic() >= deadline:
                self.burst = []
                return None
            watch.pause(watch.generation, 0.0, deadline)
        # One key can move the focus twice (a list, then its current row): the last one counts.
        quiet = time.monotonic() + 0.03
        count = len(self.events)
        while time.monotonic() < quiet:
            watch.pause(watch.generation, 0.0, quiet)
            self.pump()
            if len(self.events) != count:
                count = len(self.events)
                quiet = time.monotonic() + 0.03
        latest = self.events[-1]
        self.burst = list(self.events)
        self.events.clear()
        return latest


class Keyboard:
    """Keys typed through the X server's test extension (the one xdotool uses), without starting a
    program for each key."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11.XAutoRepeatOff.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            rig.fail(f"the journey cannot open the display {display} to type")
        # A key held down while the journey waits is not repeated.
        self.x11.XAutoRepeatOff(self.display)
        self.x11.XSync(self.display, 0)
        self.codes = {}

    def code(self, name):
        if name not in self.codes:
            code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))
            if code == 0:
                rig.fail(f"the display has no key {name}")
            self.codes[name] = code
        return self.codes[name]

    def tap(self, name):
        code = self.code(name)
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XSync(self.display, 0)

    def press(self, name):
        self.xtst.XTestFakeKeyEvent(self.display, self.code(name), 1, 0)
        self.x11.XSync(self.display, 0)

    def release(self, name):
        self.xtst.XTestFakeKeyEvent(self.display, self.code(name), 0, 0)
        self.x11.XSync(self.display, 0)

    def close(self):
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None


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

    def snapshot(self):
        """The whole screen as it is now."""
        return self.map[self.offset:self.offset + self.height * self.stride]

    def area(self, picture, box, without=None):
        """The bytes of the rectangle `box` (x, y, width, height) of `picture` (a snapshot, or None for
        the screen now), leaving out what lies inside the rectangle `without`."""
        source = self.map if picture is None else picture
        base = self.offset if picture is None else 0
        x, y, width, height = box
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + width), min(self.height, y + height)
        if x1 <= x0 or y1 <= y0:
            return b""
        rows = []
        for row in range(y0, y1):
            start = base + row * self.stride
            spans = [(x0, x1)]
            if without is not None:
                wx, wy, ww, wh = without
                if wy <= row < wy + wh:
                    spans = [(x0, min(x1, max(x0, wx))), (max(x0, min(x1, wx + ww)), x1)]
            for left, right in spans:
                if right > left:
                    rows.append(source[start + left * 4:start + right * 4])
        return b"".join(rows)

    def changes(self, picture, box, without, patience):
        """Whether the rectangle, `without` left out, comes to differ from `picture` within
        `patience` seconds (the program paints what the focus change asks a moment later)."""
        before = self.area(picture, box, without)
        if not before:
            without = None
            before = self.area(picture, box)
        deadline = time.monotonic() + patience
        while True:
            if self.area(None, box, without) != before:
                return True
            if time.monotonic() >= deadline:
                return False
            time.sleep(0.01)


def luminance(colour):
    red, green, blue = colour
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class ProgramWindows:
    """The top-level windows a process shows on the display: every window the toolkit shows (main
    windows, dialogs, tool windows, pop-ups and menus, which the toolkit maps as override-redirect
    windows) is a child of the root window that carries the process's id (_NET_WM_PID). The journey's
    desktop has no window manager, so no frame lies between."""

    VIEWABLE = 2

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        x11 = self.x11
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                           ctypes.c_long, ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                           ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        # A window that goes between the listing and a question about it is an error of the display's,
        # which Xlib's default handler would end the journey for: it only means the window is gone.
        self.ignore = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, event: 0)
        x11.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        x11.XSetErrorHandler(ctypes.cast(self.ignore, ctypes.c_void_p))
        self.display = x11.XOpenDisplay(display.encode())
        if not self.display:
            rig.fail(f"the journey cannot open the display {display} to list its windows")
        self.root = x11.XDefaultRootWindow(self.display)
        self.pid_atom = x11.XInternAtom(self.display, b"_NET_WM_PID", 0)

    def pid_of(self, window):
        actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
        items, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        status = self.x11.XGetWindowProperty(self.display, window, self.pid_atom, 0, 1, 0, 6, ctypes.byref(actual_type),
                                             ctypes.byref(actual_format), ctypes.byref(items), ctypes.byref(after),
                                             ctypes.byref(data))
        if status != 0 or not data.value:
            return None
        try:
            if items.value < 1 or actual_format.value != 32:
                return None
            return ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
        finally:
            self.x11.XFree(data)

    def title_of(self, window):
        name = ctypes.c_char_p()
        if not self.x11.XFetchName(self.display, window, ctypes.byref(name)) or not name.value:
            return ""
        try:
            return name.value.decode("utf-8", "replace")
        finally:
            self.x11.XFree(name)

    def shown(self, pid):
        """The process's viewable top-level windows: (title, (x, y, width, height), pop-up or not)."""
        self.x11.XSync(self.display, 0)
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x11.XQueryTree(self.display, self.root, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(children), ctypes.byref(count)):
            return []
        windows = [children[i] for i in range(count.value)]
        if children:
            self.x11.XFree(children)
        found = []
        for window in windows:
            attributes = XWindowAttributes()
            if not self.x11.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)):
                continue
            if attributes.map_state != self.VIEWABLE or self.pid_of(window) != pid:
                continue
            found.append((self.title_of(window), (attributes.x, attributes.y, attributes.width, attributes.height),
                          bool(attributes.override_redirect)))
        return found

    def close(self):
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None
