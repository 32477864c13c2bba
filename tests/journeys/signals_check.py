"""The journeys' rig's own check: what ends a wait's pause (rig.Signals). A write to a watched folder
and a process's end end it at once, with the change they stand for; a change the wait's filter turns
down does not, and the pause then ends at its own limit saying no signal came. And how the rig reads a
program's tree (rig.TreeBus, rig.Node and the screen's walks), against a tree served on a bus of the
check's own (tree_peer.py). Runs outside the journeys' namespaces, with no display and no
accessibility bus of a desktop."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import rig  # noqa: E402

# A pause's limit where the check expects a signal to end it first: far beyond what a loaded machine
# takes to deliver an inotify event or a pidfd's readiness, so that only a missed signal meets it.
SIGNAL_EXPECTED = 60.0


class SignalsCheck(unittest.TestCase):
    def setUp(self):
        self.signals = rig.Signals()
        self.folder = tempfile.mkdtemp(prefix="vt-signals-")
        self.signals.watch_folder(self.folder)

    def drain(self):
        """Takes every signal already delivered, so that a case sees only its own."""
        while self.signals.context.iteration(False):
            pass

    def pause(self, seen, wakes, limit):
        import time
        started = time.monotonic()
        woken = self.signals.pause(seen, started, started + limit, wakes)
        return woken, time.monotonic() - started

    def test_a_change_ends_the_pause_when_the_filter_takes_it(self):
        def write():
            with open(os.path.join(self.folder, "peer.log"), "a") as log:
                log.write("ready\n")

        def end():
            process = subprocess.Popen(["true"])
            self.signals.watch_process(process.pid)
            process.wait()

        cases = [
            # (what happens, the wait's filter, the kind the pause must end on)
            ("a log line", None, rig.Signals.FILE),
            ("a log line", rig.log_wakes, rig.Signals.FILE),
            ("a process's end", rig.log_wakes, rig.Signals.EXIT),
        ]
        for what, wakes, kind in cases:
            with self.subTest(what=what, wakes=wakes):
                self.drain()
                seen = self.signals.generation
                (write if kind == rig.Signals.FILE else end)()
                woken, took = self.pause(seen, wakes, SIGNAL_EXPECTED)
                self.assertTrue(woken, f"{what} did not end the pause")
                self.assertLess(took, SIGNAL_EXPECTED)
                kinds = [change[1] for change in self.signals.changes if change[0] > seen]
                self.assertIn(kind, kinds)

    def test_a_change_the_filter_turns_down_leaves_the_pause_to_its_limit(self):
        # A wait on the window is not woken by a log line: the pause ends at its limit, saying so.
        self.drain()
        seen = self.signals.generation
        with open(os.path.join(self.folder, "venue.log"), "a") as log:
            log.write("request\n")
        woken, _ = self.pause(seen, rig.tree_wakes("Place Order"), 0.2)
        self.assertFalse(woken)
        self.assertGreater(self.signals.generation, seen, "the write was not seen at all")

    def test_a_name_change_wakes_a_tree_wait_only_for_the_name_it_waits_for(self):
        class Named:
            def __init__(self, name):
                self.name = name

        wakes = rig.tree_wakes("CONNECTED", lambda text: text.startswith("Trading remains locked."))
        cases = [
            ("object:property-change:accessible-name", "CONNECTED", True),
            ("object:property-change:accessible-name", "Trading remains locked. The keyring did not answer.", True),
            ("object:property-change:accessible-name", "10:06:22", False),
            ("object:property-change:accessible-description", "CONNECTED", False),
            ("object:children-changed:add", "", True),
            ("object:state-changed:showing", "", True),
            (rig.Signals.EXIT, "", True),
            (rig.Signals.FILE, "", False),
        ]
        for kind, name, expected in cases:
            with self.subTest(kind=kind, name=name):
                self.assertEqual(bool(wakes(kind, Named(name))), expected)


class TreeCheck(unittest.TestCase):
    """The rig's reads of a program's tree: which controls a walk finds and in which order, that what
    can change is read again on every walk and only a role is kept, and the controls' interfaces."""

    def setUp(self):
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi
        role = {name: int(getattr(Atspi.Role, name.upper().replace(" ", "_")))
                for name in ("frame", "filler", "push button", "label", "list", "list item", "text")}
        self.SHOWING = Atspi.StateType.SHOWING
        showing = [int(Atspi.StateType.SHOWING), int(Atspi.StateType.ENABLED)]
        hidden = [int(Atspi.StateType.ENABLED)]

        def control(kind, name="", states=showing, children=(), **more):
            return dict(role=role[kind], name=name, states=list(states), children=list(children), **more)

        # A window whose frame holds, after a panel, a label, a field and a second "Place Order": a walk
        # looks at a node's children before it goes into the first of them.
        self.controls = {
            "root": control("frame", "application", children=["frame"]),
            "frame": control("frame", "Main", children=["panel", "hidden", "status", "size", "place_2"]),
            "panel": control("filler", children=["place_1", "price", "rows"]),
            "place_1": control("push button", "Place Order", actions=["SetFocus", "Press"]),
            "price": control("label", "Price"),
            "rows": control("list", "Rows", children=["btc", "eth"]),
            "btc": control("list item", "BTC"),
            "eth": control("list item", "ETH", states=hidden),
            "hidden": control("filler", states=hidden, children=["inside"]),
            "inside": control("push button", "Hidden"),
            "status": control("label", "Offline"),
            "size": control("text", "Size", text="0.5", box=[10, 20, 300, 40]),
            "place_2": control("push button", "Place Order", actions=["Press"]),
        }
        read, write = os.pipe()
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", f"--print-address={write}"],
                                       pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.end, self.daemon)
        os.close(write)
        with os.fdopen(read) as printed:
            self.address = printed.readline().strip()
        self.peer = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                  "tree_peer.py"),
                                      self.address, json.dumps({"controls": self.controls})],
                                     stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.end, self.peer)
        self.name = self.peer.stdout.readline().strip()
        self.assertTrue(self.name.startswith(":"), "the tree's peer did not start")
        self.screen = rig.Screen.reading(self.address)
        self.root = rig.Node(self.screen.bus, self.name, rig.ROOT_PATH)

    @staticmethod
    def end(process):
        # A cleanup, not tearDown: it runs when setUp fails after a start too.
        process.terminate()
        process.wait()
        if process.stdout is not None:
            process.stdout.close()

    def node(self, path):
        return rig.Node(self.screen.bus, self.name, "/org/a11y/atspi/accessible/" + path)

    def paths(self, nodes):
        return [node.path.rsplit("/", 1)[-1] for node in nodes]

    def peer_call(self, method, parameters=None, reply=None):
        return self.screen.bus.call(self.name, rig.ROOT_PATH, "org.example.TreePeer", method, parameters, reply or "()")

    def change(self, path, what, value):
        from gi.repository import GLib
        self.peer_call("Change", GLib.Variant("(sss)", (path, what, value)))

    def served(self):
        return self.peer_call("Calls", reply="(a{su})")[0]

    def test_a_walk_finds_the_showing_controls_in_the_order_the_library_walk_found_them(self):
        screen = self.screen
        cases = [
            # (what the journey asks, the controls it gets)
            ("every label", lambda: screen.descendants(self.root, lambda node: screen.role(node) == "label"),
             ["status", "price"]),
            ("the first Place Order: the frame's own, looked at before the panel is gone into",
             lambda: screen.find(self.root, "push button", "Place Order", first=True), ["place_2"]),
            ("every Place Order", lambda: screen.find(self.root, "push button", "Place Order"), ["place_2", "place_1"]),
            ("a list's showing row", lambda: screen.find(self.root, "list item", "BTC"), ["btc"]),
            ("a list's showing row, the first",
             lambda: screen.find(self.root, "list item", "BTC", first=True), ["btc"]),
            ("a row that does not show", lambda: screen.find(self.root, "list item", "ETH"), []),
            ("a control in a panel that does not show",
             lambda: screen.find(self.root, "push button", "Hidden"), []),
            ("a label by a test of its name",
             lambda: screen.find(self.root, "label", lambda name: name.startswith("Off")), ["status"]),
            ("the first label inside the panel",
             lambda: screen.find(self.root, "label", "Price", first=True), ["price"]),
            ("a button search passes by a list's rows",
             lambda: screen.descendants(self.root, lambda node: screen.role(node) == "list item", prune=("list",)), []),
            ("by role, from one walk",
             lambda: [node for nodes in screen.by_role(self.root, ("list item", "text")).values() for node in nodes],
             ["btc", "size"]),
        ]
        for what, walk, expected in cases:
            with self.subTest(what=what):
                self.assertEqual(self.paths(walk()), expected)
        self.assertEqual(screen.names(self.root, "label"), ["Offline", "Price"])
        self.assertIn("    push button \"Place Order\"", screen.outline(self.root).splitlines())
        self.assertNotIn("Hidden", screen.outline(self.root))

    def test_every_walk_reads_names_states_and_children_again_and_keeps_only_roles(self):
        screen = self.screen
        self.assertEqual(screen.names(self.root, "label"), ["Offline", "Price"])
        before = self.served()
        self.change("status", "name", "Live")
        self.change("price", "states", "[]")
        self.change("eth", "states", json.dumps(self.controls["btc"]["states"]))
        self.change("size", "gone", "")
        self.assertEqual(screen.names(self.root, "label"), ["Live"])
        self.assertEqual(self.paths(screen.find(self.root, "list item", "ETH", first=True)), ["eth"])
        self.assertEqual(self.paths(screen.find(self.root, "label", "Live", first=True)), ["status"])
        self.assertEqual(screen.find(self.root, "text", "Size"), [])
        after = self.served()
        for method in ("GetChildren", "GetState", "Get Name"):
            with self.subTest(method=method):
                self.assertGreater(after.get(method, 0), before.get(method, 0), f"a second walk did not read {method}")
        # Only the row that came into view is a control whose role was not known yet.
        self.assertEqual(after.get("GetRole", 0) - before.get("GetRole", 0), 1)
        self.assertEqual(screen.name(self.node("size")), "", "a control that went is read as nameless")
        self.assertIsNone(screen.bus.states([self.node("size")])[0], "a control that went has no states")

    def test_a_control_is_worked_through_its_interfaces(self):
        screen = self.screen
        place, size, price = self.node("place_1"), self.node("size"), self.node("price")
        screen.press(place)
        screen.set_text(size, "0.75")
        size.queryComponent().grabFocus()
        self.assertEqual(self.peer_call("Done", reply="(as)")[0], ["place_1 Press", "size text 0.75", "size focus"])
        self.assertEqual(size.queryText().getText(0, -1), "0.75")
        box = size.queryComponent().getExtents(0)
        self.assertEqual((box.x, box.y, box.width, box.height), (10, 20, 300, 40))
        action = place.queryAction()
        self.assertEqual([action.getName(index) for index in range(action.nActions)], ["SetFocus", "Press"])
        with self.assertRaises(NotImplementedError):
            price.queryAction()
        with self.assertRaises(rig.JourneyFailure):
            screen.set_text(price, "1")
        self.assertEqual(price.parent, self.node("panel"))
        self.assertEqual([screen.name(child) for child in self.node("rows").children()], ["BTC", "ETH"])
        self.assertEqual(self.node("rows").getChildAtIndex(1), self.node("eth"))
        self.assertEqual(self.node("rows").childCount, 2)
        self.assertEqual(screen.role(self.node("rows")), "list")
        self.assertTrue(place.getState().contains(self.SHOWING))
        self.assertEqual(screen.find(self.root, "push button", "Place Order"),
                         screen.find(self.root, "push button", "Place Order"), "one control is the same node twice")


class LedgerCheck(unittest.TestCase):
    """What the journey's log says each process cost: a process is read as it ends, before it is reaped,
    so its whole CPU is counted under its own command."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vt-ledger-")

    def test_a_process_is_counted_under_its_command_once_it_has_ended(self):
        # Spends at least a fifth of a CPU second of its own, then ends.
        burner = ("import resource\n"
                  "while resource.getrusage(resource.RUSAGE_SELF).ru_utime < 0.2:\n"
                  "    sum(range(10000))\n")
        cases = [
            # (how the rig learns of the end)
            "wait_for_exit",
            "running",
        ]
        for how in cases:
            with self.subTest(how=how):
                process = rig.Process(f"burner-{how}", [sys.executable, "-c", burner], dict(os.environ), self.folder)
                if how == "wait_for_exit":
                    self.assertEqual(process.wait_for_exit(SIGNAL_EXPECTED, "the burner"), 0)
                else:
                    self.assertTrue(process.await_end(SIGNAL_EXPECTED), "the burner did not end")
                    self.assertFalse(process.running())
                readings = [seconds for (pid, _), (_, seconds) in rig.ledger().readings.items() if pid == process.pid]
                self.assertEqual(len(readings), 1, "the ended process was not read before it was reaped")
                self.assertGreaterEqual(readings[0], 0.15)
                self.assertEqual(process.status(), 0)

    def test_a_running_process_is_not_taken_for_ended(self):
        process = rig.Process("sleeper", ["sleep", "600"], dict(os.environ), self.folder)
        try:
            self.assertFalse(process.await_end(0.2))
            self.assertTrue(process.running())
        finally:
            process.stop()
        self.assertFalse(process.running())
        self.assertIn(process.pid, [pid for pid, _ in rig.ledger().readings])


if __name__ == "__main__":
    unittest.main()
