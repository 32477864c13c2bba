"""The journey rig: the real veltranex on a desktop of its own.

A journey is a Python program that calls `run_journey(main)`. It starts itself again inside new user,
mount, PID and network namespaces (`unshare`), where the only network is a loopback interface and
/etc/hosts and /etc/resolv.conf are the journey's own, so the program reaches exactly the hosts the
journey names, by their real names, and nothing else. Around the program it starts a virtual X
display (Xvfb), a private session bus, the accessibility bus with its registry (at-spi2-core), a
throwaway gnome-keyring and dunst, with a fresh home, configuration, data and runtime folder.

The journey drives the window as a screen reader does, through the accessibility tree (read with
plain calls on the accessibility bus; pyatspi brings the tree's events): controls are found by role
and accessible name. Every wait looks at its condition again only when
something has happened that can change it: an event of the program's accessibility tree, a line in
the log of a process of the journey (the venue's, the relay's, the wallet's), a process's end; a
limit ends it as the last guard. Any failure ends the journey with a sentence saying what was
expected and what was seen, the program's last words and its tree.

At the end every process of the rig is stopped and the journey checks that nothing is left running
in its PID namespace.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

INSIDE_MARKER = "VT_JOURNEY_INSIDE"
DISPLAY_NUMBER_VARIABLE = "VT_JOURNEY_DISPLAY_NUMBER"
DISPLAY_NUMBER_BASE = 1000

# The limits below are the last guard of a wait, not its measure: a wait ends on what the program or
# its peers signal (a control in the accessibility tree, a line in the venue's or the relay's log, a
# process's exit) and only a program that has stopped moving meets its limit. An instrumented build on
# a machine whose every core is busy with other work takes many times its quiet figures (seen: a second
# start's exit, with the leak check at its end, over 30 s), so the limits are wide.
# How long the sanitizer build may take to show its window on a loaded machine.
START_PATIENCE = 180.0
# How long a condition of a running program may take.
STEP_PATIENCE = 120.0
# How long a process may take to end after it was asked to.
END_PATIENCE = 120.0
# How long one call into the program's accessibility tree waits for its answer. The library's own
# 800 ms is a screen reader's wish for a fast program; an instrumented build on a machine running
# fourteen journeys at once can take longer to answer one call (seen: a press on a loaded CI
# machine), and a call that gives up cannot be retried safely (a press may already have happened).
ACCESSIBILITY_REPLY_PATIENCE = 20.0

# The password of the throwaway keyring.
KEYRING_PASSWORD = b"throwaway-journey-keyring"


class JourneyFailure(Exception):
    """A step of the journey did not happen; the text says what was expected and what was seen."""


def fail(text):
    raise JourneyFailure(text)


# How long a wait lets pass between two looks, at most. A look at the program walks its accessibility
# tree, one round trip to the program per control, and costs the sanitizer build about a sixth of a
# CPU second; looking twice a second, a journey that waits out the program's own two-minute limit spent
# a third of a core on looking alone (measured: 80 CPU seconds for that journey, 46 with this). So a
# wait looks quickly at first and then ever less often, an eighth of the time it has waited so far: a
# change is seen at most about an eighth late, and a long wait leaves the cores to the program.
LOOK_INTERVAL_LIMIT = 2.0
# And a wait looks again early only once something has happened since its last look that can matter
# to it: the program's tree announced a change, a log of the journey's processes grew, a process
# ended (Signals). The tree does not announce every change (Qt's bridge says nothing of a table's
# rows, nor of some labels' texts, and the screen's picture has no events at all), so without a
# signal a wait still looks, a quarter of the time it has waited so far and at most this long apart:
# a silent change is seen at most about a quarter late, and the journey's log names each wait that
# only such a look ended. The program's once-a-second ticks (its clock, texts set again unchanged)
# then no longer make a long wait walk the tree every second.
QUIET_LOOK_INTERVAL = 5.0
# How long a wait on the tree looks on the back-off alone before it subscribes to the tree's events.
TREE_EVENTS_AFTER = 2.0


class Signals:
    """What ends a wait's pause: an event of the program's accessibility tree, a write to a file in a
    watched folder (the logs of every process of the journey, the venue's request log), the end of a
    process of the journey. They arrive through GLib's default main context, which a pause runs; each
    is kept as a change (its kind and source) under a rising generation, so that a wait can ask for the
    changes since its last look and let only those that can matter to it end its pause."""

    # The tree's events that bring a control a wait looks for: controls coming and going, their states
    # (showing, enabled, checked, focused) and names. The program sends only the kinds some listener
    # asked for, each at a cost to it: descriptions and texts, which it sets again every second
    # unchanged, are left to the waits' own looks.
    TREE_EVENTS = ("object:children-changed", "object:state-changed", "object:property-change:accessible-name")
    # Kinds of the changes that are not the tree's.
    FILE = "file"
    EXIT = "exit"
    # The changes kept for the waits to read: far more than come between two looks.
    KEPT = 4096

    IN_MODIFY, IN_CLOSE_WRITE, IN_MOVED_TO, IN_CREATE = 0x2, 0x8, 0x80, 0x100

    def __init__(self):
        import collections
        from gi.repository import GLib
        self.GLib = GLib
        self.context = GLib.MainContext.default()
        self.generation = 0
        self.changes = collections.deque(maxlen=self.KEPT)
        self.tree_listener = None
        self.listeners = 0
        # The tree's library, once the rig reads the tree (Screen), and the launches of the program by
        # pid: a subscription's end waits for each running one to take it.
        self.Atspi = None
        self.programs = {}
        self.watches = None

    def bump(self, kind="", source=None):
        self.generation += 1
        self.changes.append((self.generation, kind, source))

    def can_listen(self):
        return self.Atspi is not None

    def listen(self):
        """Subscribes to the tree's events while a wait that asked for them runs (see wait_until)."""
        self.listeners += 1
        if self.tree_listener is not None:
            return
        self.tree_listener = self.Atspi.EventListener.new(lambda event: self.bump(event.type or "", event.source))
        for kind in self.TREE_EVENTS:
            self.tree_listener.register(kind)

    def stop_listening(self):
        """Takes the subscription back once the last wait that asked for it has ended, and returns once
        every running program has taken that: while any listener is registered, Qt's screen-reader
        bridge holds each key event until the registry has answered for it (a key then costs the program
        a round trip), and the events it still holds when the program ends are lost (a leak at the
        sanitizer's check). A program answers a call once it has handled what came before: the
        registry's word that the listeners changed, and its own question for the new list."""
        self.listeners -= 1
        if self.listeners > 0 or self.tree_listener is None:
            return
        for kind in self.TREE_EVENTS:
            self.tree_listener.deregister(kind)
        self.tree_listener = None
        from gi.repository import Gio, GLib
        connection = Gio.DBusConnection.new_for_address_sync(
            os.environ["AT_SPI_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        timeout = int(ACCESSIBILITY_REPLY_PATIENCE * 1000)

        def call(destination, path, interface, method, parameters, reply):
            try:
                return connection.call_sync(destination, path, interface, method, parameters,
                                            GLib.VariantType.new(reply), Gio.DBusCallFlags.NO_AUTO_START, timeout,
                                            None).unpack()
            except GLib.Error:
                return None

        try:
            running = {pid for pid, process in self.programs.items() if process.running()}
            owners = []
            for name in (call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                              None, "(as)") or ([],))[0]:
                if name.startswith(":"):
                    pid = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)")
                    if pid and pid[0] in running:
                        owners.append(name)
            root = "/org/a11y/atspi/accessible/root"
            for owner in owners:
                call(owner, root, "org.a11y.atspi.Accessible", "GetRole", None, "(u)")
            call("org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                 "GetRegisteredEvents", None, "(a(ss))")
            for owner in owners:
                call(owner, root, "org.a11y.atspi.Accessible", "GetRole", None, "(u)")
        finally:
            connection.close_sync(None)

    def watch_folder(self, path):
        """Wakes a pause on every write to a file in that folder (inotify, with no rate limit)."""
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
        if self.watches is None:
            IN_NONBLOCK, IN_CLOEXEC = 0o4000, 0o2000000
            descriptor = libc.inotify_init1(IN_NONBLOCK | IN_CLOEXEC)
            if descriptor < 0:
                fail(f"inotify_init1 failed: {os.strerror(ctypes.get_errno())}")
            self.watches = descriptor

            def readable(fd, _condition):
                try:
                    while os.read(fd, 65536):
                        pass
                except BlockingIOError:
                    pass
                self.bump(self.FILE)
                return True

            self.GLib.unix_fd_add_full(self.GLib.PRIORITY_DEFAULT, descriptor, self.GLib.IOCondition.IN, readable)
        mask = self.IN_MODIFY | self.IN_CLOSE_WRITE | self.IN_MOVED_TO | self.IN_CREATE
        if libc.inotify_add_watch(self.watches, os.fsencode(path), mask) < 0:
            fail(f"inotify cannot watch {path}: {os.strerror(ctypes.get_errno())}")

    def watch_process(self, pid):
        """Wakes a pause when that process ends (its pidfd becomes readable)."""
        try:
            descriptor = os.pidfd_open(pid)
        except OSError:
            return

        def ended(fd, _condition):
            os.close(fd)
            ledger().note(pid)
            self.bump(self.EXIT, pid)
            return False

        self.GLib.unix_fd_add_full(self.GLib.PRIORITY_DEFAULT, descriptor, self.GLib.IOCondition.IN, ended)

    def woken(self, seen, wakes):
        """Whether a change after generation `seen` is one `wakes(kind, source)` lets end a pause (any
        change, without `wakes`)."""
        if self.generation == seen:
            return False
        if wakes is None:
            return True
        since = []
        for change in reversed(self.changes):
            if change[0] <= seen:
                break
            since.append(change)
        return any(wakes(kind, source) for _, kind, source in reversed(since))

    def pause(self, seen, earliest, latest, wakes=None):
        """Returns at `latest` at the latest, and from `earliest` on as soon as a change after generation
        `seen` that `wakes` accepts has come; runs the main context meanwhile, so that the changes are
        taken as they come. Whether such a change ended it."""
        checked = seen
        while True:
            now = time.monotonic()
            if now >= earliest and self.generation != checked:
                if self.woken(checked, wakes):
                    return True
                checked = self.generation
            if now >= latest:
                return False
            until = earliest if now < earliest else latest
            ledger().look_if_due()
            woken = self.GLib.timeout_source_new(max(1, int((until - now) * 1000) + 1))
            woken.set_callback(lambda *_: False)
            woken.attach(self.context)
            try:
                self.context.iteration(True)
            finally:
                woken.destroy()


class CpuLedger:
    """What each process of the journey cost the machine, by command: its user and system CPU seconds,
    as the kernel keeps them in /proc/<pid>/stat. A process is read while it runs (a look about once a
    second while the rig pauses) and once more as it ends, before it is reaped (the rig's children and
    the orphans that come to the rig, PID 1 of the namespace): so the journey's log says where its CPU
    went (the program, its peers, the buses, the browser) and what the journey itself spent."""

    TICKS = os.sysconf("SC_CLK_TCK")
    # How often a pause reads every process of the namespace.
    LOOK_EVERY = 1.0

    def __init__(self):
        # (pid, start time) -> (command, own CPU seconds)
        self.readings = {}
        self.last_look = 0.0

    def note(self, pid):
        try:
            with open(f"/proc/{pid}/stat") as stat:
                fields = stat.read()
        except OSError:
            return
        command = fields[fields.index("(") + 1:fields.rindex(")")]
        rest = fields[fields.rindex(")") + 2:].split()
        key = (pid, rest[19])
        if key not in self.readings and command == "dbus-daemon":
            # Which bus: the accessibility bus carries every read of the tree, the session bus the rest.
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                    arguments = cmdline.read().decode(errors="replace")
            except OSError:
                arguments = ""
            bus = "accessibility" if "accessibility" in arguments else "session" if "session" in arguments else "system"
            command = f"dbus-daemon ({bus} bus)"
        elif key in self.readings:
            command = self.readings[key][0]
        # utime and stime; the start time tells a reused pid apart
        self.readings[key] = (command, (int(rest[11]) + int(rest[12])) / self.TICKS)

    def note_all(self):
        self.last_look = time.monotonic()
        for entry in os.listdir("/proc"):
            if entry.isdigit() and int(entry) != os.getpid():
                self.note(int(entry))

    def look_if_due(self):
        if time.monotonic() - self.last_look >= self.LOOK_EVERY:
            self.note_all()

    def by_command(self):
        totals = {}
        for command, seconds in self.readings.values():
            totals[command] = totals.get(command, 0.0) + seconds
        return sorted(totals.items(), key=lambda item: -item[1])


_ledger = CpuLedger()


def ledger():
    return _ledger


def tree_wakes(*names):
    """For a wait on controls of the tree with these accessible names (texts, or functions of the
    name): the changes that can bring such a control into view. A control appears, shows, or changes
    its state, a window comes or goes, a process ends, or a control takes one of those names; another
    name, a description, a text or a log line changes nothing such a wait looks for."""
    tests = [name if callable(name) else (lambda text, wanted=name: text == wanted) for name in names]

    def wakes(kind, source):
        if kind == Signals.FILE:
            return False
        if kind.startswith("object:property-change:accessible-name"):
            text = Screen.name(source)
            return any(test(text) for test in tests)
        return not kind.startswith(("object:property-change", "object:text-changed"))

    wakes.tree = True
    return wakes


def log_wakes(kind, _source):
    """For a wait on what a process of the journey writes (a log line, a request the venue recorded)
    or on a process's end: those changes alone."""
    return kind in (Signals.FILE, Signals.EXIT)


log_wakes.tree = False


_signals = None


def waiter():
    """Where the journey waits: the first frame of the stack outside this file, as file:line."""
    frame = sys._getframe(1)
    while frame is not None and frame.f_code.co_filename == __file__:
        frame = frame.f_back
    if frame is None:
        return "the rig"
    return f"{os.path.basename(frame.f_code.co_filename)}:{frame.f_lineno}"


def signals():
    """The journey's one Signals (made at the first wait)."""
    global _signals
    if _signals is None:
        _signals = Signals()
    return _signals


def wait_until(condition, patience, what, wakes=None):
    """Evaluates `condition` until it returns a true value, which is returned; fails after `patience`
    seconds saying `what` (a text or a function giving the text) did not happen.

    Without `wakes` it looks on the back-off above. With `wakes` (tree_wakes, log_wakes) a look comes
    early only after a change that can matter to the wait: log_wakes from the first pause on, and
    tree_wakes once the wait has lasted TREE_EVENTS_AFTER, for which the rig subscribes to the tree's
    events until the wait ends (a short wait looks on the back-off alone, and a subscription costs the
    program: it sends every event, and holds every key until the registry answers). Without such a
    change the wait still looks, a quarter of the time it has waited so far and at most
    QUIET_LOOK_INTERVAL apart."""
    watch = signals()
    start = time.monotonic()
    deadline = start + patience
    delay = 0.05
    quiet = False
    tree = getattr(wakes, "tree", False)
    listening = False
    try:
        while True:
            seen = watch.generation
            value = condition()
            if value:
                if quiet:
                    print(f"  a wait at {waiter()} ended on a look no signal had asked for, after "
                          f"{time.monotonic() - start:.1f} s", flush=True)
                return value
            now = time.monotonic()
            if now >= deadline:
                fail(what() if callable(what) else what)
            waited = now - start
            if tree and not listening and waited >= TREE_EVENTS_AFTER and watch.can_listen():
                watch.listen()
                listening = True
            if wakes is None or (tree and not listening):
                until = min(now + delay, deadline)
                watch.pause(seen, until, until)
            else:
                earliest = min(now + (delay if tree else 0.0), deadline)
                latest = min(now + max(delay, min(QUIET_LOOK_INTERVAL, waited / 4)), deadline)
                quiet = not watch.pause(seen, earliest, latest, wakes)
            delay = min(max(min(delay * 2, 0.5), (time.monotonic() - start) / 8), LOOK_INTERVAL_LIMIT)
    finally:
        if listening:
            watch.stop_listening()


def status_bar_reader(screen, window):
    """Waits for `window`'s status bar and returns a function that reads the texts of its labels."""
    bar = wait_until(lambda: screen.find(window, "status bar", lambda name: True, first=True), STEP_PATIENCE,
                     "the workspace window has no status bar", tree_wakes())[0]
    return lambda: screen.names(bar, "label")

def find_program(name, folders=()):
    for folder in list(folders) + os.environ.get("PATH", "/usr/bin:/bin").split(":"):
        candidate = os.path.join(folder or ".", name)
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return candidate
    return None


def require_program(name, folders=()):
    program = find_program(name, folders)
    if program is None:
        fail(f"the journey needs {name}, which is not installed (scripts/install-deps installs it)")
    return program


# MARK: namespaces


def unshare_command(user=True):
    own_user = ["--user", "--map-root-user"] if user else []
    return ["unshare"] + own_user + ["--mount", "--net", "--pid", "--fork", "--mount-proc", "--kill-child"]


CLONE_NEWUSER = 0x10000000
# The users and groups a root journey's user namespace maps to the same ids outside: polkitd switches
# to its own user, which a namespace mapping only root refuses.
MAPPED_IDS = 65536


def start_in_mapped_user_namespace(arguments, environment):
    """Root only: starts `arguments` in a new user namespace that maps root and the system's users to
    themselves (util-linux's unshare maps only one id without newuidmap); returns the child's pid."""
    import ctypes
    unshared_read, unshared_write = os.pipe()
    mapped_read, mapped_write = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(unshared_read)
            os.close(mapped_write)
            end_with_parent()
            if ctypes.CDLL(None, use_errno=True).unshare(CLONE_NEWUSER) != 0:
                os._exit(111)
            os.write(unshared_write, b"u")
            if os.read(mapped_read, 1) != b"m":
                os._exit(112)
            os.execvpe(arguments[0], arguments, environment)
        finally:
            os._exit(113)
    os.close(unshared_write)
    os.close(mapped_read)
    ready = os.read(unshared_read, 1)
    os.close(unshared_read)
    if ready == b"u":
        for kind in ("uid_map", "gid_map"):
            with open(f"/proc/{pid}/{kind}", "w") as out:
                out.write(f"0 0 {MAPPED_IDS}\n")
        os.write(mapped_write, b"m")
    os.close(mapped_write)
    return pid


def end_with_parent():
    """In a child before exec: the child gets SIGKILL when its parent ends."""
    import ctypes
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def enter_namespaces():
    """Runs this program again inside new namespaces and returns its exit status; a failure to make
    the namespaces is the journey's failure, with the reason."""
    if find_program("unshare") is None:
        print("JOURNEY FAILED: the journey cannot make its private network: unshare (util-linux) is not "
              "installed", flush=True)
        return 1
    probe = subprocess.run(unshare_command() + ["true"], stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if probe.returncode != 0:
        print("JOURNEY FAILED: the journey cannot make its private user, mount, PID and network namespaces "
              f"(unshare said: {probe.stderr.strip() or 'status ' + str(probe.returncode)}); the system must "
              "allow unprivileged user namespaces (sysctl user.max_user_namespaces > 0, and "
              "kernel.unprivileged_userns_clone = 1 where that switch exists)", flush=True)
        return 1
    environment = dict(os.environ)
    environment[INSIDE_MARKER] = "1"
    # Each journey's X server gets a display number no other running journey has. Inside its own PID
    # namespace an X server cannot see another journey's server alive behind a lock file, takes the
    # same number, and the two then compile their keymaps into the same file (/var/lib/xkb/server-N.xkm)
    # at once: "XKB: Failed to compile keymap". This process's id is unique on the machine while it runs.
    environment[DISPLAY_NUMBER_VARIABLE] = str(DISPLAY_NUMBER_BASE + os.getpid())
    # The inside run is PID 1 of its namespace, so everything in it ends with it. unshare ends when
    # this process does (killed by ctest's timeout, say) and takes it along.
    if os.geteuid() == 0:
        pid = start_in_mapped_user_namespace(unshare_command(user=False) + [sys.executable] + sys.argv, environment)
        try:
            _, status = os.waitpid(pid, 0)
        except KeyboardInterrupt:
            os.kill(pid, signal.SIGTERM)
            _, status = os.waitpid(pid, 0)
        return os.waitstatus_to_exitcode(status) if os.WIFEXITED(status) else 1
    child = subprocess.Popen(unshare_command() + [sys.executable] + sys.argv, env=environment,
                             preexec_fn=end_with_parent)
    try:
        return child.wait()
    except KeyboardInterrupt:
        child.send_signal(signal.SIGTERM)
        return child.wait()


# MARK: processes


class Process:
    """A child process of the rig, its output in a log file."""

    def __init__(self, name, arguments, environment, log_folder, stdin=None, pass_fds=()):
        self.name = name
        self.log = os.path.join(log_folder, name + ".log")
        with open(self.log, "ab") as output:
            self.popen = subprocess.Popen(arguments, env=environment, stdin=stdin if stdin is not None else subprocess.DEVNULL,
                                          stdout=output, stderr=subprocess.STDOUT, pass_fds=pass_fds,
                                          start_new_session=True)
        self.pid = self.popen.pid
        signals().watch_process(self.pid)

    def ended(self):
        """Whether the process has ended; it is read (its CPU) before it is reaped."""
        if self.popen.returncode is not None:
            return True
        try:
            exited = os.waitid(os.P_PID, self.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT)
        except ChildProcessError:
            exited = True
        if exited is None:
            return False
        ledger().note(self.pid)
        self.popen.wait()
        return True

    def running(self):
        return not self.ended()

    def status(self):
        self.ended()
        return self.popen.returncode

    def await_end(self, patience):
        """Waits up to `patience` seconds for the process's end on its pidfd (no polling); whether it
        ended. The ended process is read before it is reaped."""
        import select
        if self.ended():
            return True
        try:
            descriptor = os.pidfd_open(self.pid)
        except OSError:
            return self.ended()
        try:
            select.select([descriptor], [], [], max(0.0, patience))
        finally:
            os.close(descriptor)
        return self.ended()

    def output(self):
        try:
            with open(self.log, "r", errors="replace") as log:
                return log.read()
        except OSError:
            return ""

    def tail(self, lines=40):
        return "\n".join(self.output().splitlines()[-lines:])

    def wait_for_exit(self, patience, what):
        """Waits for the process's own end (its exit, as the kernel reports it to its parent); fails
        after `patience` seconds with its last output."""
        if not self.await_end(patience):
            fail(f"{what}: {self.name} (pid {self.pid}) was still running after {patience:.0f} s; its last "
                 f"output:\n{self.tail()}")
        return self.popen.returncode

    def stop(self):
        """Asks the process to end (SIGTERM), then kills it after END_PATIENCE; its exit status."""
        if self.running():
            try:
                os.killpg(self.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            if not self.await_end(END_PATIENCE):
                try:
                    os.killpg(self.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.await_end(END_PATIENCE)
                self.popen.wait()
        return self.popen.returncode


def processes_in_namespace():
    """Every process of the PID namespace but this one, as (pid, command) pairs; zombies are reaped
    first (PID 1 inherits every orphan), each read for its CPU before."""
    ledger().note_all()
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            break
        if pid == 0:
            break
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read()
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                command = cmdline.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue
        state = fields.rsplit(")", 1)[-1].split()[0]
        if state == "Z":
            continue
        found.append((int(entry), command or fields.split(" ", 2)[1]))
    return found


# MARK: the desktop


class Desktop:
    """The private network, display, buses, keyring and notification server of one journey."""

    def __init__(self, name, hosts, screen=None, framebuffer=False):
        self.name = name
        self.hosts = dict(hosts)
        # The virtual screen's size, and whether its picture is kept in a file the journey can read
        # (Xvfb's XWD frame buffer, framebuffer_file()).
        self.screen = screen or "1600x1000"
        self.framebuffer = framebuffer
        self.processes = []
        # The launches of veltranex, in order (a failing journey shows their last words and trees).
        self.programs = []
        build = os.environ.get("VT_JOURNEY_LOGS")
        if not build:
            build = os.path.join(tempfile.gettempdir(), "vt-journey-logs")
        self.logs = os.path.join(build, name)
        shutil.rmtree(self.logs, ignore_errors=True)
        os.makedirs(self.logs)
        # Every process's output lands here: a line it writes ends a wait's pause.
        signals().watch_folder(self.logs)
        # Short paths for the sockets (a socket path has at most 107 bytes).
        self.root = tempfile.mkdtemp(prefix="vt-journey-")
        # The program's own folders are not watched: what it writes there is no answer a wait expects.
        self.home = self.folder("home", watched=False)
        self.config = self.folder("config", watched=False)
        self.data = self.folder("data", watched=False)
        self.cache = self.folder("cache", watched=False)
        self.runtime = self.folder("runtime", watched=False)
        self.display = None
        self.venue = None
        self.venue_process = None
        self.bus_address = None
        self.a11y_address = None
        self.system_bus_address = None
        self.browser_input = None

    def folder(self, name, watched=True):
        """A fresh folder of the journey; a write to a file in it (a peer's log: the venue's requests,
        the relay's publishes) ends a wait's pause, unless not `watched`."""
        path = os.path.join(self.root, name)
        os.makedirs(path)
        os.chmod(path, 0o700)
        if watched:
            signals().watch_folder(path)
        return path

    def base_environment(self):
        environment = {
            "PATH": "/usr/sbin:/usr/bin:/sbin:/bin",
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config,
            "XDG_DATA_HOME": self.data,
            "XDG_CACHE_HOME": self.cache,
            "XDG_RUNTIME_DIR": self.runtime,
            "LANG": "C.UTF-8",
            "TMPDIR": self.root,
        }
        # The fonts of the suite's own fontconfig set-up, when the suite runs with one.
        if os.environ.get("FONTCONFIG_FILE"):
            environment["FONTCONFIG_FILE"] = os.environ["FONTCONFIG_FILE"]
        if self.display is not None:
            environment["DISPLAY"] = self.display
        if self.bus_address is not None:
            environment["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        if self.system_bus_address is not None:
            environment["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus_address
        return environment

    def start(self, name, arguments, environment=None, stdin=None, pass_fds=()):
        process = Process(name, arguments, environment or self.base_environment(), self.logs, stdin, pass_fds)
        self.processes.append(process)
        return process

    # The network: loopback only, the journey's names.

    def make_network(self):
        ip = require_program("ip", ["/usr/sbin", "/sbin"])
        result = subprocess.run([ip, "link", "set", "lo", "up"], capture_output=True, text=True)
        if result.returncode != 0:
            fail(f"the journey could not bring up its loopback interface: {result.stderr.strip()}")
        lines = ["127.0.0.1 localhost", "::1 localhost ip6-localhost ip6-loopback"]
        lines += [f"{address} {host}" for host, address in sorted(self.hosts.items())]
        hosts = os.path.join(self.root, "hosts")
        with open(hosts, "w") as out:
            out.write("\n".join(lines) + "\n")
        # A name server on loopback where nothing answers: a name the journey does not give fails at
        # once, as it does on a machine without a network.
        resolver = os.path.join(self.root, "resolv.conf")
        with open(resolver, "w") as out:
            out.write("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n")
        for source, target in ((hosts, "/etc/hosts"), (resolver, "/etc/resolv.conf")):
            result = subprocess.run(["mount", "--bind", source, target], capture_output=True, text=True)
            if result.returncode != 0:
                fail(f"the journey could not put its own {target} in place: {result.stderr.strip()}")
        with open("/etc/hosts") as check:
            if check.read() != "\n".join(lines) + "\n":
                fail("the journey's /etc/hosts is not the one it put in place")

    # The display.

    def start_display(self):
        xvfb = require_program("Xvfb")
        read, write = os.pipe()
        extra = ["-fbdir", self.folder("framebuffer", watched=False)] if self.framebuffer else []
        number_given = os.environ.get(DISPLAY_NUMBER_VARIABLE, "")
        chosen = [":" + number_given] if number_given.isdigit() else []
        self.start("Xvfb", [xvfb] + chosen + ["-displayfd", str(write), "-screen", "0", self.screen + "x24",
                                              "-nolisten", "tcp", "-noreset"] + extra, pass_fds=(write,))
        os.close(write)
        number = b""
        deadline = time.monotonic() + STEP_PATIENCE
        os.set_blocking(read, False)
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            try:
                chunk = os.read(read, 64)
            except BlockingIOError:
                time.sleep(0.05)
                continue
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip().isdigit():
            fail(f"the virtual display did not start: {self.processes[-1].tail()}")
        self.display = ":" + number.strip().decode()

    def framebuffer_file(self):
        """The screen's picture as Xvfb keeps it (an XWD file), with framebuffer=True."""
        return os.path.join(self.root, "framebuffer", "Xvfb_screen0")

    # The session bus, the accessibility bus, the keyring and the notification server.

    def start_session_bus(self):
        daemon = require_program("dbus-daemon")
        config = os.path.join(self.root, "session.conf")
        with open(config, "w") as out:
            out.write(
                '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n'
                ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                "<busconfig>\n  <type>session</type>\n"
                f"  <listen>unix:dir={self.runtime}</listen>\n  <auth>EXTERNAL</auth>\n"
                '  <policy context="default">\n    <allow send_destination="*" eavesdrop="true"/>\n'
                '    <allow eavesdrop="true"/>\n    <allow own="*"/>\n  </policy>\n</busconfig>\n')
        read, write = os.pipe()
        self.start("session-bus", [daemon, f"--config-file={config}", "--nofork", f"--print-address={write}"],
                   pass_fds=(write,))
        os.close(write)
        address = b""
        deadline = time.monotonic() + STEP_PATIENCE
        os.set_blocking(read, False)
        while not address.endswith(b"\n") and time.monotonic() < deadline:
            try:
                chunk = os.read(read, 512)
            except BlockingIOError:
                time.sleep(0.05)
                continue
            if not chunk:
                break
            address += chunk
        os.close(read)
        if not address.strip():
            fail(f"the private session bus did not start: {self.processes[-1].tail()}")
        self.bus_address = address.strip().decode()
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address

    def bus(self):
        from gi.repository import Gio
        return Gio.DBusConnection.new_for_address_sync(
            self.bus_address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)

    def call(self, connection, name, path, interface, method, parameters, reply):
        from gi.repository import GLib, Gio
        try:
            return connection.call_sync(name, path, interface, method, parameters, GLib.VariantType.new(reply),
                                        Gio.DBusCallFlags.NO_AUTO_START, 5000, None).unpack()
        except GLib.Error:
            return None

    def name_owned(self, connection, name):
        from gi.repository import GLib
        answer = self.call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", GLib.Variant("(s)", (name,)), "(b)")
        return bool(answer and answer[0])

    def start_accessibility(self):
        launcher = require_program("at-spi-bus-launcher", ["/usr/libexec", "/usr/lib/at-spi2-core"])
        process = self.start("at-spi-bus-launcher", [launcher, "--launch-immediately", "--a11y=1"])
        from gi.repository import GLib
        connection = self.bus()

        def address():
            if not process.running():
                fail(f"the accessibility bus launcher ended: {process.tail()}")
            answer = self.call(connection, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                               GLib.Variant("()", ()), "(s)")
            return answer[0] if answer and answer[0] else None

        self.a11y_address = wait_until(address, STEP_PATIENCE, "the accessibility bus did not come up")
        connection.close_sync(None)
        # The rig reads the tree on the same bus as the program writes it.
        os.environ["AT_SPI_BUS_ADDRESS"] = self.a11y_address
        # A journey run with VT_JOURNEY_BUS_PROFILE=1 keeps one line for every message on the
        # accessibility bus (accessibility-bus.log): what a change to the rig's reads costs the program.
        if os.environ.get("VT_JOURNEY_BUS_PROFILE") == "1":
            self.start("accessibility-bus", [require_program("dbus-monitor"), "--address", self.a11y_address,
                                             "--profile"])
        os.environ["DISPLAY"] = self.display

    def start_keyring(self):
        daemon = require_program("gnome-keyring-daemon")
        read, write = os.pipe()
        os.write(write, KEYRING_PASSWORD)
        os.close(write)
        process = self.start("gnome-keyring", [daemon, "--foreground", "--components=secrets", "--unlock"],
                             stdin=read)
        os.close(read)
        from gi.repository import GLib
        connection = self.bus()

        def unlocked():
            if not process.running():
                fail(f"the throwaway keyring ended: {process.tail()}")
            if not self.name_owned(connection, "org.freedesktop.secrets"):
                return False
            alias = self.call(connection, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                              "org.freedesktop.Secret.Service", "ReadAlias", GLib.Variant("(s)", ("default",)), "(o)")
            if not alias or alias[0] == "/":
                return False
            locked = self.call(connection, "org.freedesktop.secrets", alias[0], "org.freedesktop.DBus.Properties",
                               "Get", GLib.Variant("(ss)", ("org.freedesktop.Secret.Collection", "Locked")), "(v)")
            return locked is not None and not locked[0]

        wait_until(unlocked, STEP_PATIENCE, "the throwaway keyring did not come up unlocked on the private bus")
        connection.close_sync(None)

    def start_notifications(self):
        dunst = require_program("dunst")
        config = os.path.join(self.root, "dunstrc")
        with open(config, "w") as out:
            out.write("[global]\n    markup = no\n")
        process = self.start("dunst", [dunst, "-config", config])
        connection = self.bus()

        def up():
            if not process.running():
                fail(f"dunst ended: {process.tail()}")
            return self.name_owned(connection, "org.freedesktop.Notifications")

        wait_until(up, STEP_PATIENCE, "dunst did not take the notification service on the private bus")
        connection.close_sync(None)

    def watch_notifications(self):
        """Records every notification posted on the session bus as the notification server receives
        it (dbus-monitor); notified() reads them. Returns once the monitor listens."""
        monitor = require_program("dbus-monitor")
        process = self.start("notifications-watch", [monitor, "--address", self.bus_address,
                                                     "interface='org.freedesktop.Notifications',member='Notify'"])
        # It has become a monitor once the bus took its name away.
        wait_until(lambda: "NameLost" in process.output(), STEP_PATIENCE,
                   lambda: f"dbus-monitor did not start watching the notifications: {process.tail()}", log_wakes)
        self.notification_watch = process

    def notified(self):
        """The (summary, body) of every notification posted since watch_notifications(), in order."""
        posted = []
        lines = self.notification_watch.output().splitlines()
        for index, line in enumerate(lines):
            if "member=Notify" not in line:
                continue
            # Notify(app_name, replaces_id, app_icon, summary, body, ...): the third and fourth texts.
            texts = [entry.strip()[len('string "'):-1] for entry in lines[index + 1:index + 8]
                     if entry.strip().startswith('string "') and entry.strip().endswith('"')]
            if len(texts) >= 4:
                posted.append((texts[2], texts[3]))
        return posted

    # The system bus with polkitd, granting the installed action.

    def start_polkit(self, action_file, action_id):
        """A private system bus with Debian's polkitd on it, which reads the application's installed
        action and one rule granting it, as the desktop's administrator would install them."""
        daemon = require_program("dbus-daemon")
        polkitd = "/usr/lib/polkit-1/polkitd"
        if not os.access(polkitd, os.X_OK):
            fail("the journey needs polkitd (/usr/lib/polkit-1/polkitd), which is not installed "
                 "(scripts/install-deps installs it)")
        if not os.path.isfile(action_file):
            fail(f"the installed polkit action {action_file} is missing")
        if os.geteuid() != 0 or not self.maps_system_users():
            fail("polkitd switches to its own user, which this journey's user namespace does not map: a journey "
                 "that asks polkit runs as root, whose namespace maps the system's users to themselves")
        # polkitd reads its rules and actions, and connects to the bus, as its own user: its folder is
        # readable by everyone, outside the rig's private one.
        folder = tempfile.mkdtemp(prefix="vt-journey-polkit-")
        self.polkit_folder = folder
        for name in ("", "bus", "rules", "actions"):
            path = os.path.join(folder, name)
            os.makedirs(path, exist_ok=True)
            os.chmod(path, 0o755)
        shutil.copyfile(action_file, os.path.join(folder, "actions", os.path.basename(action_file)))
        with open(os.path.join(folder, "rules", "10-veltranex-journey.rules"), "w") as out:
            out.write("polkit.addRule(function(action, subject) {\n"
                      f"    if (action.id == \"{action_id}\") return polkit.Result.YES;\n}});\n")
        for name in os.listdir(os.path.join(folder, "actions")) + ["../rules/10-veltranex-journey.rules"]:
            os.chmod(os.path.join(folder, "actions", name), 0o644)
        # The journey's own mount namespace: the host's polkit folders are untouched.
        for source, target in ((os.path.join(folder, "rules"), "/etc/polkit-1/rules.d"),
                               (os.path.join(folder, "rules"), "/usr/share/polkit-1/rules.d"),
                               (os.path.join(folder, "actions"), "/usr/share/polkit-1/actions")):
            result = subprocess.run(["mount", "--bind", source, target], capture_output=True, text=True)
            if result.returncode != 0:
                fail(f"the journey could not put its polkit folder over {target}: {result.stderr.strip()}")
        config = os.path.join(folder, "system.conf")
        with open(config, "w") as out:
            out.write(
                '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n'
                ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                "<busconfig>\n  <type>system</type>\n"
                f"  <listen>unix:dir={folder}/bus</listen>\n  <auth>EXTERNAL</auth>\n"
                '  <policy context="default">\n    <allow user="*"/>\n'
                '    <allow send_destination="*" eavesdrop="true"/>\n'
                '    <allow eavesdrop="true"/>\n    <allow own="*"/>\n  </policy>\n</busconfig>\n')
        os.chmod(config, 0o644)
        read, write = os.pipe()
        self.start("system-bus", [daemon, f"--config-file={config}", "--nofork", f"--print-address={write}"],
                   pass_fds=(write,))
        os.close(write)
        address = self.read_line(read)
        if not address:
            fail(f"the private system bus did not start: {self.processes[-1].tail()}")
        self.system_bus_address = address
        environment = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "DBUS_SYSTEM_BUS_ADDRESS": address}
        process = self.start("polkitd", [polkitd, "--no-debug"], environment)
        from gi.repository import Gio
        connection = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)

        def up():
            if not process.running():
                fail(f"polkitd ended (status {process.status()}): {process.tail()}")
            return self.name_owned(connection, "org.freedesktop.PolicyKit1")

        wait_until(up, STEP_PATIENCE, lambda: f"polkitd did not take its name on the private system bus: {process.tail()}")
        connection.close_sync(None)

    @staticmethod
    def maps_system_users():
        try:
            with open("/proc/self/uid_map") as mapping:
                return any(int(line.split()[2]) > 1 for line in mapping if line.strip())
        except (OSError, ValueError, IndexError):
            return False

    @staticmethod
    def read_line(descriptor):
        """The first line written to the pipe (within STEP_PATIENCE), without its end; closes it."""
        text = b""
        deadline = time.monotonic() + STEP_PATIENCE
        os.set_blocking(descriptor, False)
        while not text.endswith(b"\n") and time.monotonic() < deadline:
            try:
                chunk = os.read(descriptor, 512)
            except BlockingIOError:
                time.sleep(0.05)
                continue
            if not chunk:
                break
            text += chunk
        os.close(descriptor)
        return text.strip().decode()

    # The desktop's web browser: headless chromium with the test wallet.

    def install_wallet_browser(self, wallet_key, review=False):
        """Makes the desktop's web browser (the handler of web pages and local HTML files, through a
        desktop entry and mimeapps.list of the journey's own) Debian's headless chromium driven by
        tests/browser/wallet_page_e2e.mjs, which injects a test wallet holding `wallet_key` into every
        page it opens and connects it. With `review` the browser presses the page's Review on each
        request that waits for it, as the trader does. Each browser stays until the journey ends."""
        node = require_program("node")
        require_program("chromium")
        driver = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "browser",
                              "wallet_page_e2e.mjs")
        if not os.path.isdir(os.path.join(os.path.dirname(driver), "node_modules", "puppeteer-core")):
            fail("the wallet browser needs tests/browser/node_modules (scripts/install-deps runs npm ci there)")
        # The browsers read this pipe until the journey closes it, then close their pages and end.
        fifo = os.path.join(self.root, "browser-input")
        os.mkfifo(fifo, 0o600)
        self.browser_input = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
        launcher = os.path.join(self.root, "wallet-browser")
        log = os.path.join(self.logs, "wallet-browser.log")
        with open(launcher, "w") as out:
            out.write("#!/bin/sh\n"
                      f"export VT_TEST_WALLET_KEY={wallet_key}\n"
                      + ("export VT_TEST_WALLET_REVIEW=1\n" if review else "") +
                      f"exec {node} {driver} \"$1\" < {fifo} >> {log} 2>&1\n")
        os.chmod(launcher, 0o700)
        applications = os.path.join(self.data, "applications")
        os.makedirs(applications, exist_ok=True)
        entry = "journey-wallet-browser.desktop"
        with open(os.path.join(applications, entry), "w") as out:
            out.write("[Desktop Entry]\nType=Application\nName=Journey Wallet Browser\n"
                      f"Exec={launcher} %f\nTerminal=false\n"
                      "MimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n")
        with open(os.path.join(self.config, "mimeapps.list"), "w") as out:
            out.write("[Default Applications]\n" + "".join(
                f"{kind}={entry}\n" for kind in ("text/html", "x-scheme-handler/http", "x-scheme-handler/https")))

    def close_browsers(self):
        if self.browser_input is not None:
            os.close(self.browser_input)
            self.browser_input = None

    # The loopback venue.

    def start_venue(self, scenario):
        """Starts the loopback venue (tests/journeys/venue/) with that scenario file on 127.0.0.1:443;
        returns its folder (authority.pem, requests.jsonl) once it listens."""
        program = os.environ.get("VT_JOURNEY_VENUE")
        if not program or not os.access(program, os.X_OK):
            fail("VT_JOURNEY_VENUE names no executable journey-venue")
        folder = self.folder("venue")
        environment = self.base_environment()
        # The venue is test tooling: its own leaks at a signal's exit are not the program's.
        environment["ASAN_OPTIONS"] = "detect_leaks=0"
        process = self.start("venue", [program, scenario, folder], environment)

        def ready():
            if not process.running():
                fail(f"the loopback venue ended (status {process.status()}): {process.tail()}")
            return "ready" in process.output().split()

        wait_until(ready, STEP_PATIENCE, lambda: f"the loopback venue did not start listening: {process.tail()}",
                   log_wakes)
        self.venue = folder
        self.venue_process = process
        return folder

    def signal_venue(self, number):
        """Tells the venue to play a fault (journey-venue: SIGHUP drops every socket and provider stream
        once, SIGUSR1 drops the provider's streams and refuses new ones until SIGUSR2) and waits until
        it took the signal."""
        process = self.venue_process
        if process is None or not process.running():
            fail("the loopback venue is not running")
        line = f"signal {int(number)}"
        seen = process.output().splitlines().count(line)
        os.kill(process.pid, number)
        wait_until(lambda: process.output().splitlines().count(line) > seen, STEP_PATIENCE,
                   f"the loopback venue did not take signal {int(number)}", log_wakes)

    # What the program left on the machine.

    def keyring_secrets(self):
        """Every item of the throwaway keyring as (attributes, secret bytes), read over the private bus
        as any Secret Service client reads it."""
        from gi.repository import GLib
        connection = self.bus()
        service = ("org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service")
        opened = self.call(connection, *service, "OpenSession", GLib.Variant("(sv)", ("plain", GLib.Variant("s", ""))),
                           "(vo)")
        if opened is None:
            fail("the throwaway keyring did not open a session on the private bus")
        session = opened[1]
        found = self.call(connection, *service, "SearchItems", GLib.Variant("(a{ss})", ({},)), "(aoao)")
        items = list(found[0]) + list(found[1]) if found else []
        secrets = self.call(connection, *service, "GetSecrets", GLib.Variant("(aoo)", (items, session)),
                            "(a{o(oayays)})") if items else ({},)
        result = []
        for item, (_, _, value, _) in (secrets[0] if secrets else {}).items():
            attributes = self.call(connection, "org.freedesktop.secrets", item, "org.freedesktop.DBus.Properties",
                                   "Get", GLib.Variant("(ss)", ("org.freedesktop.Secret.Item", "Attributes")), "(v)")
            result.append((dict(attributes[0]) if attributes else {}, bytes(value)))
        connection.close_sync(None)
        return result

    def files_containing(self, needle):
        """The files under the journey's home, configuration, data, cache and runtime folders whose bytes
        hold `needle` (bytes), as it is or in base64 or hexadecimal."""
        import base64
        forms = {needle, base64.b64encode(needle), needle.hex().encode()}
        found = []
        for top in (self.home, self.config, self.data, self.cache, self.runtime):
            for folder, _, names in os.walk(top):
                for name in names:
                    path = os.path.join(folder, name)
                    if not os.path.isfile(path) or os.path.islink(path):
                        continue
                    try:
                        with open(path, "rb") as content:
                            data = content.read()
                    except OSError:
                        continue
                    if any(form in data for form in forms):
                        found.append(path)
        return found

    def venue_requests(self):
        """The requests the venue received so far, as dictionaries (method, target, host, body)."""
        import json
        try:
            with open(os.path.join(self.venue, "requests.jsonl")) as log:
                return [json.loads(line) for line in log if line.endswith("\n")]
        except OSError:
            return []

    def start_all(self):
        self.make_network()
        self.start_display()
        self.start_session_bus()
        self.start_accessibility()
        self.start_keyring()
        self.start_notifications()

    def stop_all(self):
        """Stops every process in the reverse order of their start; then checks that nothing of the
        journey is left running."""
        self.close_browsers()
        for process in reversed(self.processes):
            process.stop()
        # Programs the rig's own children started (the accessibility bus and its registry, say) end
        # with the bus they serve; anything still here after that is a fault. Each one's end is
        # awaited on its own (its pidfd), as the rig's children's are.
        watched = set()

        def none_left():
            left = processes_in_namespace()
            for pid, _ in left:
                if pid not in watched:
                    watched.add(pid)
                    signals().watch_process(pid)
            return not left

        try:
            wait_until(none_left, END_PATIENCE, "", log_wakes)
        except JourneyFailure:
            left = processes_in_namespace()
            for pid, _ in left:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            fail("processes were left running after the journey: " +
                 "; ".join(f"{pid} {command}" for pid, command in left))

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)
        if getattr(self, "polkit_folder", None):
            shutil.rmtree(self.polkit_folder, ignore_errors=True)


# MARK: the program


SANITIZER_REPORT_MARKERS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                            "SUMMARY: UndefinedBehaviorSanitizer", "SUMMARY: AddressSanitizer",
                            # work the program left running as it ended (its frames would leak)
                            "had not ended when the application closed")


class Program:
    """One launch of veltranex on the journey's desktop."""

    def __init__(self, desktop, name, executable, arguments=(), extra_environment=None):
        self.desktop = desktop
        environment = desktop.base_environment()
        environment.update({
            "QT_QPA_PLATFORM": "xcb",
            # Qt would otherwise wait for the desktop to say a screen reader runs.
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        })
        if desktop.venue is not None:
            # The venue's certificate authority, through the standard variable of OpenSSL's default
            # trust store, and gRPC's own.
            authority = os.path.join(desktop.venue, "authority.pem")
            environment["SSL_CERT_FILE"] = authority
            environment["GRPC_DEFAULT_SSL_ROOTS_FILE_PATH"] = authority
        # The sanitizer build's options (the test preset's); its leak check runs at exit with no
        # suppressions.
        for variable in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "ASAN_SYMBOLIZER_PATH"):
            if os.environ.get(variable):
                environment[variable] = os.environ[variable]
        environment.update(extra_environment or {})
        self.process = desktop.start(name, [executable] + list(arguments), environment)
        desktop.programs.append(self)
        signals().programs[self.process.pid] = self.process

    @property
    def pid(self):
        return self.process.pid

    def window(self, screen, title):
        """Waits until this launch is in the accessibility tree with a frame of that title: returns the
        application and the frame. Fails at once when the program ends before."""
        def registered():
            if not self.process.running():
                fail(f"{self.process.name} ended before its window showed (status {self.process.status()}):\n"
                     f"{self.process.tail()}")
            return screen.application(self.pid)

        # An application that registers, and a window that shows, are changes of the tree's children.
        application = wait_until(registered, START_PATIENCE,
                                 f"{self.process.name} never appeared in the accessibility tree", tree_wakes())
        frame = wait_until(lambda: screen.find(application, "frame", title), START_PATIENCE,
                           lambda: f"no window named \"{title}\"; the frames are {screen.names(application, 'frame')}",
                           tree_wakes(title))
        return application, frame[0]

    def sanitizer_report(self):
        output = self.process.output()
        for marker in SANITIZER_REPORT_MARKERS:
            position = output.find(marker)
            if position >= 0:
                return output[max(0, position - 200):position + 4000]
        return None

    def expect_clean_exit(self, what):
        status = self.process.wait_for_exit(END_PATIENCE, what)
        report = self.sanitizer_report()
        if report is not None:
            fail(f"{what}: the sanitizers or the program reported a fault at its end:\n{report}")
        if status != 0:
            fail(f"{what}: exit status {status} (0 expected); its last output:\n{self.process.tail()}")


# MARK: the accessibility tree


ACCESSIBLE = "org.a11y.atspi.Accessible"
ACTION = "org.a11y.atspi.Action"
COMPONENT = "org.a11y.atspi.Component"
TEXT = "org.a11y.atspi.Text"
EDITABLE_TEXT = "org.a11y.atspi.EditableText"
PROPERTIES = "org.freedesktop.DBus.Properties"
REGISTRY = "org.a11y.atspi.Registry"
# An application's own object, and the registry's (the desktop, whose children are the applications).
ROOT_PATH = "/org/a11y/atspi/accessible/root"
# The reference the bridge gives for "no such control" (a parent above the application, say).
NULL_PATH = "/org/a11y/atspi/null"
# Calls a batch keeps in flight on the accessibility bus at once: its daemon keeps the default limit of
# replies one connection may wait for, and a call beyond it gets an error instead of its answer.
IN_FLIGHT = 64


class TreeBus:
    """The rig's reads of the program's tree: plain calls on the accessibility bus, as the program's
    bridge serves them. A screen reader's library asks for a control's child count and then each child
    by its index, keeps an object for every control it meets, and asks one question at a time: a walk
    cost the program, the bus and the rig three round trips for each control. Here a control's children
    come in one call (GetChildren), and the states (and roles not yet known) of one control's children
    go out together, so the program answers them in one go.

    Nothing that can change is kept: names, states and children are asked for on every read. A
    control's role is its kind, fixed for its life, and the bridge numbers its controls' paths upward
    (a path comes back only after two thousand million others): it is kept by (bus name, path) after
    the first read."""

    def __init__(self, address):
        from gi.repository import Gio, GLib
        self.Gio = Gio
        self.GLib = GLib
        self.connection = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        self.timeout = int(ACCESSIBILITY_REPLY_PATIENCE * 1000)
        # A batch's answers arrive in a main context of its own: the default one carries the journey's
        # signals, which a read must neither take nor hold up.
        self.context = GLib.MainContext.new()
        self.reply_types = {}
        self.roles = {}
        self.role_names = {}
        # A unique name on a bus is never given to another connection while the bus runs.
        self.pids = {}

    def reply_type(self, signature):
        kind = self.reply_types.get(signature)
        if kind is None:
            kind = self.reply_types[signature] = self.GLib.VariantType.new(signature)
        return kind

    def call(self, destination, path, interface, method, parameters, reply):
        """One call's answer (the reply's values); a GLib.Error when the program refuses it (a control
        that has just gone, say)."""
        return self.connection.call_sync(destination, path, interface, method, parameters, self.reply_type(reply),
                                         self.Gio.DBusCallFlags.NO_AUTO_START, self.timeout, None).unpack()

    def many(self, requests):
        """The answers to many calls, in their order: each request is (destination, path, interface,
        method, parameters, reply signature, read), each answer read(reply) of its reply, or None where
        the call failed (a control that has just gone). They are in flight together, IN_FLIGHT at most,
        and each has its own time limit. One call given alone waits for its answer as any call does."""
        answers = [None] * len(requests)
        if len(requests) == 1:
            destination, path, interface, method, parameters, reply, read = requests[0]
            try:
                reply = self.connection.call_sync(destination, path, interface, method, parameters,
                                                  self.reply_type(reply), self.Gio.DBusCallFlags.NO_AUTO_START,
                                                  self.timeout, None)
                answers[0] = read(reply)
            except self.GLib.Error:
                pass
            return answers
        if not requests:
            return answers
        progress = {"next": 0, "open": 0}

        def done(connection, result, index):
            # Counted as answered whatever the reading does: an error raised here is only printed by
            # GLib, and a call left open would keep the loop below waiting for an answer that came.
            try:
                answers[index] = requests[index][6](connection.call_finish(result))
            except self.GLib.Error:
                pass
            finally:
                progress["open"] -= 1

        self.context.push_thread_default()
        try:
            while True:
                while progress["next"] < len(requests) and progress["open"] < IN_FLIGHT:
                    index = progress["next"]
                    destination, path, interface, method, parameters, reply, _ = requests[index]
                    progress["next"] += 1
                    progress["open"] += 1
                    try:
                        self.connection.call(destination, path, interface, method, parameters, self.reply_type(reply),
                                             self.Gio.DBusCallFlags.NO_AUTO_START, self.timeout, None, done, index)
                    except self.GLib.Error:  # the call could not go out: no answer will come
                        progress["open"] -= 1
                if progress["open"] == 0:
                    return answers
                self.context.iteration(True)
        finally:
            self.context.pop_thread_default()

    def node(self, reference):
        """The control of a (bus name, path) reference, or None for the null one."""
        bus_name, path = reference
        if not bus_name or path == NULL_PATH:
            return None
        return Node(self, bus_name, path)

    def pid(self, bus_name):
        known = self.pids.get(bus_name)
        if known is None:
            try:
                known = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "GetConnectionUnixProcessID", self.GLib.Variant("(s)", (bus_name,)), "(u)")[0]
            except self.GLib.Error:  # a connection that has just left
                return None
            self.pids[bus_name] = known
        return known

    def role_name(self, number, node=None):
        name = self.role_names.get(number)
        if name is None:
            from gi.repository import Atspi
            try:
                name = Atspi.role_get_name(Atspi.Role(number))
            except Exception:  # a number the library's list does not have
                name = None
            if name is None:
                # A role past the library's list: the program names it (as the library asks it to).
                return node.call(ACCESSIBLE, "GetRoleName", None, "(s)")[0] if node is not None else str(number)
            self.role_names[number] = name
        return name

    # What a walk reads of many controls at once. A reply is read with GLib's own code, not the
    # binding's generic unpacking, which costs the rig more than the call itself: a control's states
    # are the words of its reply's data (GDBus gives a reply in the machine's byte order), and a list
    # of references is read from the reply's text form (a bus name and a path hold no quotes).

    REFERENCE = re.compile(r"\('([^']*)', '([^']*)'\)")

    @staticmethod
    def read_states(reply):
        import array
        return States(array.array("I", reply.get_data_as_bytes().get_data()))

    @staticmethod
    def read_number(reply):
        return reply.get_child_value(0).get_uint32()

    @staticmethod
    def read_text(reply):
        value = reply.get_child_value(0).get_variant()
        return value.get_string() if value.get_type_string() == "s" else ""

    def read_references(self, reply):
        return [Node(self, bus_name, path) for bus_name, path in self.REFERENCE.findall(reply.print_(False))
                if bus_name and path != NULL_PATH]

    # The requests of those reads, for a batch (many).

    def state_request(self, node):
        return (node.bus_name, node.path, ACCESSIBLE, "GetState", None, "(au)", self.read_states)

    def children_request(self, node):
        return (node.bus_name, node.path, ACCESSIBLE, "GetChildren", None, "(a(so))", self.read_references)

    def role_request(self, node):
        return (node.bus_name, node.path, ACCESSIBLE, "GetRole", None, "(u)", self.read_number)

    def name_request(self, node):
        return (node.bus_name, node.path, PROPERTIES, "Get", self.GLib.Variant("(ss)", (ACCESSIBLE, "Name")), "(v)",
                self.read_text)

    def states(self, nodes):
        """Each control's states (None for one that has just gone)."""
        return self.many([self.state_request(node) for node in nodes])

    def children(self, nodes):
        """Each control's children in their order (None for one that has just gone)."""
        return self.many([self.children_request(node) for node in nodes])

    def learn_roles(self, nodes):
        """Reads the roles not yet known of those controls."""
        unknown = [node for node in nodes if (node.bus_name, node.path) not in self.roles]
        for node, answer in zip(unknown, self.many([self.role_request(node) for node in unknown])):
            if answer is not None:
                self.roles[(node.bus_name, node.path)] = answer

    def names(self, nodes):
        """Each control's accessible name ("" for one that has just gone)."""
        return [answer or "" for answer in self.many([self.name_request(node) for node in nodes])]


class States:
    """A control's states as one read gave them: contains(state) answers as the library's state set
    does, for the library's state constants (pyatspi.STATE_SHOWING, ...)."""

    __slots__ = ("bits",)

    SHOWING = None

    def __init__(self, words):
        self.bits = sum(int(word) << (32 * index) for index, word in enumerate(words))

    def contains(self, state):
        return bool(self.bits >> int(state) & 1)

    def showing(self):
        if States.SHOWING is None:
            from gi.repository import Atspi
            States.SHOWING = int(Atspi.StateType.SHOWING)
        return bool(self.bits >> States.SHOWING & 1)

    def getStates(self):
        from gi.repository import Atspi
        return [Atspi.StateType(bit) for bit in range(int(Atspi.StateType.LAST_DEFINED)) if self.bits >> bit & 1]


class Extents:
    """A control's place and size, as the library's rectangle gives them."""

    __slots__ = ("x", "y", "width", "height")

    def __init__(self, box):
        self.x, self.y, self.width, self.height = box


class Node:
    """A control of the program's tree by its reference on the accessibility bus (bus name, path). It
    reads what a journey asks of it when asked, each read one call to the program, with the library's
    names for them (name, description, getState(), getRoleName(), childCount, getChildAtIndex(i),
    parent, and the text, editable text, action and component interfaces): a journey works a control
    as it did the library's. Two nodes of the same reference are the same control."""

    __slots__ = ("bus", "bus_name", "path")

    def __init__(self, bus, bus_name, path):
        self.bus = bus
        self.bus_name = bus_name
        self.path = path

    def __eq__(self, other):
        return isinstance(other, Node) and self.bus_name == other.bus_name and self.path == other.path

    def __hash__(self):
        return hash((self.bus_name, self.path))

    def __repr__(self):
        return f"<control {self.bus_name} {self.path}>"

    def call(self, interface, method, parameters, reply):
        return self.bus.call(self.bus_name, self.path, interface, method, parameters, reply)

    def read(self, interface, name):
        """One property of the control, as the program has it now."""
        return self.call(PROPERTIES, "Get", self.bus.GLib.Variant("(ss)", (interface, name)), "(v)")[0]

    @property
    def name(self):
        return self.read(ACCESSIBLE, "Name")

    @property
    def description(self):
        return self.read(ACCESSIBLE, "Description")

    @property
    def parent(self):
        return self.bus.node(self.read(ACCESSIBLE, "Parent"))

    @property
    def childCount(self):
        return self.read(ACCESSIBLE, "ChildCount")

    def getChildAtIndex(self, index):
        index = self.bus.GLib.Variant("(i)", (index,))
        return self.bus.node(self.call(ACCESSIBLE, "GetChildAtIndex", index, "((so))")[0])

    def children(self):
        """Every child, in their order, from one call."""
        return [self.bus.node(reference) for reference in self.call(ACCESSIBLE, "GetChildren", None, "(a(so))")[0]
                if reference[1] != NULL_PATH]

    def getState(self):
        return States(self.call(ACCESSIBLE, "GetState", None, "(au)")[0])

    def getRole(self):
        key = (self.bus_name, self.path)
        number = self.bus.roles.get(key)
        if number is None:
            number = self.bus.roles[key] = self.call(ACCESSIBLE, "GetRole", None, "(u)")[0]
        return number

    def getRoleName(self):
        return self.bus.role_name(self.getRole(), self)

    def get_process_id(self):
        return self.bus.pid(self.bus_name)

    def interfaces(self):
        return self.call(ACCESSIBLE, "GetInterfaces", None, "(as)")[0]

    def query(self, interface, kind):
        """The control's interface of that kind; NotImplementedError, as the library raises it, when
        the control has none."""
        if interface not in self.interfaces():
            raise NotImplementedError(f"{self!r} has no {interface}")
        return kind(self)

    def queryAction(self):
        return self.query(ACTION, ActionInterface)

    def queryText(self):
        return self.query(TEXT, TextInterface)

    def queryEditableText(self):
        return self.query(EDITABLE_TEXT, EditableTextInterface)

    def queryComponent(self):
        return self.query(COMPONENT, ComponentInterface)


class ActionInterface:
    def __init__(self, node):
        self.node = node

    @property
    def nActions(self):
        return self.node.read(ACTION, "NActions")

    def getName(self, index):
        return self.node.call(ACTION, "GetName", self.node.bus.GLib.Variant("(i)", (index,)), "(s)")[0]

    def names(self):
        """Every action's name, from one call."""
        return [name for name, _, _ in self.node.call(ACTION, "GetActions", None, "(a(sss))")[0]]

    def doAction(self, index):
        return self.node.call(ACTION, "DoAction", self.node.bus.GLib.Variant("(i)", (index,)), "(b)")[0]


class TextInterface:
    def __init__(self, node):
        self.node = node

    def getText(self, start, end):
        return self.node.call(TEXT, "GetText", self.node.bus.GLib.Variant("(ii)", (start, end)), "(s)")[0]


class EditableTextInterface(TextInterface):
    def setTextContents(self, text):
        return self.node.call(EDITABLE_TEXT, "SetTextContents", self.node.bus.GLib.Variant("(s)", (text,)), "(b)")[0]


class ComponentInterface:
    def __init__(self, node):
        self.node = node

    def grabFocus(self):
        return self.node.call(COMPONENT, "GrabFocus", None, "(b)")[0]

    def getExtents(self, coordinates):
        return Extents(self.node.call(COMPONENT, "GetExtents", self.node.bus.GLib.Variant("(u)", (int(coordinates),)),
                                      "((iiii))")[0])


class Screen:
    """The accessibility tree of the desktop as a screen reader sees it: controls are nodes read over
    the accessibility bus (TreeBus); the library (pyatspi) brings the tree's events."""

    def __init__(self):
        import gi
        gi.require_version("Atspi", "2.0")
        import pyatspi
        from gi.repository import Atspi
        self.pyatspi = pyatspi
        self.Atspi = Atspi
        Atspi.set_timeout(int(ACCESSIBILITY_REPLY_PATIENCE * 1000), int(START_PATIENCE * 1000))
        signals().Atspi = Atspi
        self.bus = TreeBus(os.environ["AT_SPI_BUS_ADDRESS"])
        # The programs whose events the library reads fresh (see fresh_events).
        self.fresh = set()
        self.read_states_in_one_call()

    def read_states_in_one_call(self):
        """Makes a state read of the library's own objects (an event's source) one call to the
        program, as a node's is. The library's own state set stays tied to its control and asks the
        program again on every look into it, and once a control has one, every read of a property the
        library keeps (its role) asks for the states first as well. What is read is as fresh as before:
        each getState() asks the program."""
        bus = self.bus
        Atspi = self.Atspi

        def states(node):
            words = bus.call(node.app.bus_name, node.path, ACCESSIBLE, "GetState", None, "(au)")[0]
            return States(words)

        Atspi.Accessible.getState = states

    @classmethod
    def reading(cls, address):
        """A screen that reads the tree on that bus without the library, and so without the tree's
        events: the rig's own check reads a tree it serves itself."""
        screen = cls.__new__(cls)
        screen.bus = TreeBus(address)
        screen.fresh = set()
        return screen

    def application(self, pid):
        """The application of that process once it has registered, else None."""
        try:
            listed = self.bus.call(REGISTRY, ROOT_PATH, ACCESSIBLE, "GetChildren", None, "(a(so))")[0]
        except self.bus.GLib.Error:
            return None
        for bus_name, path in listed:
            if self.bus.pid(bus_name) == pid:
                self.fresh_events(pid)
                return Node(self.bus, bus_name, path)
        return None

    def fresh_events(self, pid):
        """The library's objects for that program (the sources of its events, whose names a wait reads)
        ask the program for what can change rather than keep it; only a role is kept, as the nodes keep
        it."""
        if pid in self.fresh:
            return
        desktop = self.pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            try:
                application = desktop.getChildAtIndex(index)
                if application is not None and application.get_process_id() == pid:
                    application.set_cache_mask(self.Atspi.Cache.ROLE)
                    self.fresh.add(pid)
                    return
            except Exception:  # an application that has just left
                continue

    def children(self, node):
        """A node's children (showing or not) in their order, from one call."""
        return node.children()

    def showing(self, nodes):
        """Those of the nodes that show, in their order, from one batch; their roles are known after."""
        shown = [node for node, states in zip(nodes, self.bus.states(nodes)) if states is not None and states.showing()]
        self.bus.learn_roles(shown)
        return shown

    def descendants(self, root, predicate, limit=20000, prune=(), first=False):
        """Every showing descendant of `root` for which predicate(node) holds: a node's children in
        their order, each node's before its children's. The children of a node whose role is in
        `prune` are not visited (a walk costs the program a call per node and one per child); with
        `first`, the walk ends at the first match."""
        return self.walk(root, lambda node, _name: predicate(node), limit, prune, first)

    def walk(self, root, accept, limit=20000, prune=(), first=False, named=()):
        """The walk of descendants, accept(node, name) in place of the predicate: `name` is the node's
        accessible name where its role is one of `named` (read with its siblings' in one batch), else
        None. The nodes are taken in the same order either way, each visited node's children looked at
        together (accepted in their order, then visited one after the other).

        With `first` the walk reads as it goes, for it ends at the first match: for each visited node,
        one batch of its children's states, the names asked for and the children of the one it visits
        next (see walk_reading). A whole walk reads a level of the tree at a time instead (every children list of
        a level, then every state of the next, its roles not yet known, its names asked for: four
        batches a level, whatever its width), then takes the nodes from what it read."""
        if first:
            return self.walk_reading(root, accept, limit, prune, named)
        read = self.read_levels(root, limit, prune, named)
        found = []
        stack = [root]
        seen = 0
        while stack and seen < limit:
            node = stack.pop()
            seen += 1
            showing, names = read.get(node, ((), {}))
            visited = []
            for child in showing:
                try:
                    if accept(child, names.get(child)):
                        found.append(child)
                except Exception:  # a control that has just gone
                    continue
                if not prune or self.role(child) not in prune:
                    visited.append(child)
            stack.extend(reversed(visited))
        return found

    def read_levels(self, root, limit, prune, named):
        """For every node a whole walk visits: its showing children and the names asked for of them
        (node -> (children, {child: name}))."""
        read = {}
        level = [root]
        count = 0
        while level and count < limit:
            count += len(level)
            lists = self.bus.children(level)
            children = [child for listed in lists if listed for child in listed]
            shown = set(self.showing(children))
            reading = [child for child in children if child in shown and self.role(child) in named] if named else []
            names = dict(zip(reading, self.bus.names(reading)))
            following = []
            for node, listed in zip(level, lists):
                showing = [child for child in listed or () if child in shown]
                read[node] = (showing, {child: names[child] for child in showing if child in names})
                following += [child for child in showing if not prune or self.role(child) not in prune]
            level = following
        return read

    def walk_reading(self, root, accept, limit, prune, named):
        found = []
        stack = [root]
        kids = {}
        seen = 0
        roles = self.bus.roles
        while stack and seen < limit:
            node = stack.pop()
            seen += 1
            children = kids.pop(node) if node in kids else self.bus.children([node])[0]
            if not children:
                continue
            # One batch: the children's states, the names asked for of those whose role is known, and
            # the children of the first that will be visited if it shows (the next node the walk takes,
            # unless a match ends it here). A role is known after a control's first showing.
            known = [roles.get((child.bus_name, child.path)) for child in children]
            kinds = [self.bus.role_name(number) if number is not None else None for number in known]
            reading = [child for child, kind in zip(children, kinds) if kind is not None and kind in named]
            ahead = next((child for child, kind in zip(children, kinds)
                          if kind is not None and (not prune or kind not in prune)), None)
            answers = self.bus.many([self.bus.state_request(child) for child in children]
                                    + [self.bus.name_request(child) for child in reading]
                                    + ([self.bus.children_request(ahead)] if ahead is not None else []))
            showing = [child for child, states in zip(children, answers) if states is not None and states.showing()]
            names = {child: answer or "" for child, answer in zip(reading, answers[len(children):])}
            if ahead is not None:
                kids[ahead] = answers[-1]
            # A control seen showing for the first time: its role, then its name if asked for.
            fresh = [child for child in showing if (child.bus_name, child.path) not in roles]
            if fresh:
                self.bus.learn_roles(fresh)
                late = [child for child in fresh if self.role(child) in named]
                names.update(zip(late, self.bus.names(late)))
            visited = [child for child in showing if not prune or self.role(child) not in prune]
            if ahead is not None and ahead not in visited:
                del kids[ahead]
            for child in showing:
                try:
                    if accept(child, names.get(child)):
                        found.append(child)
                        return found
                except Exception:  # a control that has just gone
                    kids.pop(child, None)
                    visited = [other for other in visited if other != child]
            stack.extend(reversed(visited))
        return found

    @staticmethod
    def role(node):
        try:
            return node.getRoleName()
        except Exception:
            return ""

    @staticmethod
    def name(node):
        try:
            return node.name or ""
        except Exception:
            return ""

    def names_of(self, nodes):
        """The accessible names of those nodes, in one batch ("" for one that has just gone)."""
        return self.bus.names(nodes)

    # What a search for a control passes by: the rows of lists and tables, the chart's inside.
    CONTAINERS = ("list", "table", "slider", "menu bar")
    ROWS = {"list item": "list", "table cell": "table", "table column header": "table", "link": "list",
            "menu item": "menu bar"}

    def find(self, root, role, name, first=False):
        """The showing descendants with that role name ("push button", "label", "frame", ...) and
        accessible name (a text, or a function of the name)."""
        matches = name if callable(name) else (lambda text: text == name)
        prune = tuple(container for container in self.CONTAINERS if self.ROWS.get(role) != container)
        return self.walk(root, lambda node, text: self.role(node) == role and matches(text), prune=prune, first=first,
                         named=(role,))

    def names(self, root, role):
        """The accessible names of the showing descendants of that role, in the tree's order."""
        texts = []

        def accept(node, text):
            if self.role(node) == role:
                texts.append(text)
            return False

        self.walk(root, accept, named=(role,))
        return texts

    def by_role(self, root, roles):
        """The showing descendants of each of those roles, in the tree's order, from one walk (a look
        that reads several kinds of control pays for the walk once)."""
        found = {role: [] for role in roles}
        for node in self.descendants(root, lambda node: self.role(node) in found):
            found[self.role(node)].append(node)
        return found

    def outline(self, root, limit=400):
        """The showing tree under `root` as indented "role \"name\"" lines (for a failure's text)."""
        lines = []
        stack = [(root, self.name(root), 0)]
        while stack and len(lines) < limit:
            node, text, depth = stack.pop()
            lines.append("  " * depth + f"{self.role(node)} \"{text}\"")
            children = self.bus.children([node])[0]
            if not children:
                continue
            showing = self.showing(children)
            names = self.bus.names(showing)
            stack.extend((child, text, depth + 1) for child, text in reversed(list(zip(showing, names))))
        return "the tree:\n" + "\n".join(lines)

    def set_text(self, node, text):
        """Puts `text` into an editable field as assistive technology does (its editable-text
        interface), then checks the field took it (a password field shows its length only)."""
        try:
            editable = node.queryEditableText()
        except NotImplementedError:
            fail(f"the {self.role(node)} \"{self.name(node)}\" offers no editable text")
        if not editable.setTextContents(text):
            fail(f"the {self.role(node)} \"{self.name(node)}\" refused its text")

    def press(self, node):
        action = node.queryAction()
        for index, name in enumerate(action.names()):
            # A check box's or a radio button's one action is its toggle.
            if name in ("Press", "press", "click", "Toggle", "toggle"):
                action.doAction(index)
                return
        fail(f"the {self.role(node)} \"{self.name(node)}\" offers no press action")


# MARK: the keyboard


def focus_window(desktop, pid, title):
    """Gives the program's window of that title the keyboard focus through the X display, as a click
    on it does (the journey's display has no window manager to do it); returns its X window."""
    xdotool = require_program("xdotool")
    environment = desktop.base_environment()
    pattern = "^" + re.escape(title) + "$"

    def window():
        result = subprocess.run([xdotool, "search", "--onlyvisible", "--pid", str(pid), "--name", pattern],
                                env=environment, capture_output=True, text=True)
        ids = result.stdout.split()
        return ids[0] if ids else None

    identifier = wait_until(window, STEP_PATIENCE, f"no visible X window of pid {pid} titled \"{title}\"")
    result = subprocess.run([xdotool, "windowfocus", "--sync", identifier], env=environment, capture_output=True,
                            text=True)
    if result.returncode != 0:
        fail(f"xdotool windowfocus failed: {result.stderr.strip()}")
    return identifier


def send_keys(desktop, pid, title, keys):
    """Gives the program's window of that title the keyboard focus and types `keys` (xdotool's names,
    "ctrl+q") through the X display, as a keyboard does."""
    focus_window(desktop, pid, title)
    result = subprocess.run([require_program("xdotool"), "key", "--clearmodifiers", keys],
                            env=desktop.base_environment(), capture_output=True, text=True)
    if result.returncode != 0:
        fail(f"xdotool key {keys} failed: {result.stderr.strip()}")


def type_into(desktop, pid, title, screen, field, text):
    """Types `text` into the field (an accessible text control) as a keyboard does: the field takes
    the focus, its text is selected and replaced key by key, so the program sees the trader's edits.
    A loaded machine can move the focus while the keys are on their way (a panel still settling);
    the field is then focused and typed into again, as a trader would, a few times at most."""
    xdotool = require_program("xdotool")

    def held():
        try:
            return field.queryText().getText(0, -1)
        except Exception:
            return None

    def grab():
        try:
            field.queryComponent().grabFocus()
        except Exception as error:
            fail(f"the {screen.role(field)} \"{screen.name(field)}\" cannot take the keyboard focus: {error}")

    def focused():
        if field.getState().contains(screen.pyatspi.STATE_FOCUSED):
            return True
        # A field focused in a window that is not the active one is not focused to a screen reader
        # (nor to the keyboard): the window is given the focus, and the field asked again.
        focus_window(desktop, pid, title)
        grab()
        return False

    attempts = 3
    for attempt in range(attempts):
        focus_window(desktop, pid, title)
        grab()
        wait_until(focused, STEP_PATIENCE,
                   lambda: f"the {screen.role(field)} \"{screen.name(field)}\" did not take the keyboard focus",
                   tree_wakes())
        send_keys(desktop, pid, title, "ctrl+a")
        result = subprocess.run([xdotool, "type", "--clearmodifiers", "--delay", "15", text],
                                env=desktop.base_environment(), capture_output=True, text=True)
        if result.returncode != 0:
            fail(f"xdotool type failed: {result.stderr.strip()}")
        try:
            wait_until(lambda: held() == text, STEP_PATIENCE / attempts, "")
            return
        except JourneyFailure:
            pass
        print(f"  typing into {screen.name(field)}: the field holds \"{held()}\", not \"{text}\"; "
              f"attempt {attempt + 1} of {attempts}", flush=True)
    fail(f"the {screen.role(field)} \"{screen.name(field)}\" does not hold \"{text}\" but \"{held()}\" "
         f"after {attempts} attempts")


_last_step = [time.monotonic()]


def step(name):
    """Prints how long the journey's step took (the journey's log shows where its time goes)."""
    now = time.monotonic()
    print(f"step {name}: {now - _last_step[0]:.1f} s", flush=True)
    _last_step[0] = now


def timed(what, function, *arguments):
    """Calls the function; prints what took a second or more (the journey's log shows its slow waits)."""
    started = time.monotonic()
    try:
        return function(*arguments)
    finally:
        took = time.monotonic() - started
        if took >= 1.0:
            print(f"  {what}: {took:.1f} s", flush=True)


# MARK: running a journey


def interrupted(*_):
    raise KeyboardInterrupt()


def show_programs(desktop, screen=None):
    """What a failing journey shows besides its sentence: each launch's last words and, for one still
    running, its window's accessibility tree."""
    for program in desktop.programs:
        process = program.process
        state = "running" if process.running() else f"ended with status {process.status()}"
        print(f"--- {process.name} (pid {process.pid}, {state}); its last output:\n{process.tail(60)}", flush=True)
        if not process.running():
            continue
        try:
            screen = screen or Screen()
            application = screen.application(process.pid)
            if application is not None:
                print(f"--- {process.name}'s window, {screen.outline(application, 600)}", flush=True)
        except Exception as error:  # the tree itself may be what failed
            print(f"--- {process.name}'s tree could not be read: {error}", flush=True)


def run_journey(name, journey, hosts=None, screen=None, framebuffer=False):
    """The journey's entry: `journey(desktop, screen, executable)` runs inside the namespaces with the
    desktop started; the process's exit status is the journey's."""
    import importlib.util
    if importlib.util.find_spec("pyatspi") is None:
        print(f"JOURNEY FAILED: the journey reads the window through pyatspi, which this Python ({sys.executable}) "
              "cannot import; scripts/install-deps installs python3-pyatspi for Debian's python3", flush=True)
        sys.exit(1)
    if os.environ.get(INSIDE_MARKER) != "1":
        sys.exit(enter_namespaces())
    executable = os.environ.get("VT_VELTRANEX")
    if not executable or not os.access(executable, os.X_OK):
        print("JOURNEY FAILED: VT_VELTRANEX names no executable veltranex", flush=True)
        sys.exit(1)
    # PID 1 of a namespace ignores SIGTERM unless it handles it: end as an interrupted journey.
    signal.signal(signal.SIGTERM, interrupted)
    started = time.monotonic()
    desktop = Desktop(name, hosts or {}, screen, framebuffer)
    status = 1
    try:
        desktop.start_all()
        journey(desktop, Screen(), executable)
        status = 0
    except JourneyFailure as failure:
        print(f"JOURNEY FAILED: {failure}", flush=True)
        show_programs(desktop)
    except KeyboardInterrupt:
        print("JOURNEY FAILED: interrupted (timed out?)", flush=True)
        show_programs(desktop)
    except Exception:
        print("JOURNEY FAILED: the rig raised an error:\n" + traceback.format_exc(), flush=True)
        show_programs(desktop)
    try:
        desktop.stop_all()
    except JourneyFailure as failure:
        print(f"JOURNEY FAILED: {failure}", flush=True)
        status = 1
    if status != 0:
        print(f"(logs of every process in {desktop.logs})", flush=True)
    desktop.cleanup()
    # What the journey cost the machine: the rig is PID 1 of its namespace and reaps every process of
    # it, so its children's figures are the whole desktop's (program, peers, buses, browser).
    import resource
    own = resource.getrusage(resource.RUSAGE_SELF)
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    # Where it went: each command's own CPU; what no reading caught (short commands such as xdotool, a
    # process's last second before a parent other than the rig reaped it) is the remainder.
    shown = ledger().by_command()
    remainder = children.ru_utime + children.ru_stime - sum(seconds for _, seconds in shown)
    print(f"journey {name}: CPU by process: " + ", ".join(f"{command} {seconds:.1f} s" for command, seconds in shown
                                                           if seconds >= 0.05)
          + f"; not attributed {max(0.0, remainder):.1f} s", flush=True)
    print(f"journey {name}: {'passed' if status == 0 else 'failed'} in {time.monotonic() - started:.1f} s, "
          f"CPU {own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime:.1f} s "
          f"(the rig {own.ru_utime + own.ru_stime:.1f} s)", flush=True)
    sys.exit(status)
