"""The journeys' rig's own check: what ends a wait's pause (rig.Signals). A write to a watched folder
and a process's end end it at once, with the change they stand for; a change the wait's filter turns
down does not, and the pause then ends at its own limit saying no signal came. Runs outside the
journeys' namespaces, with no display and no accessibility bus."""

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
