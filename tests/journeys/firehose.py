"""Journey 5: the firehose. A measurement, not a test: it reports figures and asserts none of them.

    python3 tests/journeys/firehose.py --build build/release [--minutes 10] [--reconnects 2]

The release build of veltranex runs on the journey's desktop (rig.py) against the loopback venue
playing scenarios/firehose.json: the venue's streams as a firehose (BTC's books, its trades, every
market's prices and asset contexts, at the rates in the scenario's "firehose" section) and the
provider's L4 stream of BTC (a book of 4,000 orders changing by 500 orders a block, 20 blocks a
second), which the trader turns on through Settings as in journey 2. Twice (at even spacing) the
venue drops every socket and the provider's stream at once, and the program reconnects by itself;
for each drop the report gives when the first fresh book was painted and, from the venue's log of
requests (each stamped with its wall-clock millisecond, kept as <logs>/Firehose/venue-requests.jsonl),
when the program asked for the provider's stream and a venue socket again.

The venue stamps every book and every L4 block with the wall-clock millisecond it leaves (its
"time"); the program runs with its main-thread trace on (VELTRANEX_MAIN_THREAD_TRACE, see
VeltraneApp/diagnostics/MainThreadTrace.h), which writes the time each book view first painted a
book of a given time, and every stall of the main thread's event loop over 50 ms with the main
thread's stack at that moment. Beside it the journey samples the process's CPU time and resident
memory every 5 s, and, when perf works, samples the main thread's stack (perf record -t) for its
largest costs (perf inside the journey's user namespace is refused where kernel.perf_event_paranoid
is above 1; the report then says so instead of listing costs). Resident memory is reported just
before the first forced reconnect, settled after the first (the last sample before the second) and
after the last (the run's end), so growth that each reconnect keeps shows as their difference. At the
end the program quits by Ctrl+Q, and the figures are printed in a bench-style
table and written to <logs>/Firehose/firehose-report.txt.
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import markets_l4  # noqa: E402
import rig  # noqa: E402

SOURCE = os.path.dirname(os.path.abspath(__file__))
SCENARIO = os.path.join(SOURCE, "scenarios", "firehose.json")
SAMPLE_EVERY = 5.0


def arguments():
    parser = argparse.ArgumentParser(description="The firehose journey: figures of the release build under load.")
    parser.add_argument("--build", default="build/release", help="the build folder (default build/release)")
    parser.add_argument("--minutes", type=float, default=10.0, help="how long the firehose runs (default 10)")
    parser.add_argument("--reconnects", type=int, default=2, help="forced reconnects during the run (default 2)")
    return parser.parse_args()


def clock_ticks():
    return os.sysconf(os.sysconf_names["SC_CLK_TCK"])


def cpu_seconds(stat_path):
    """User and system CPU seconds from a /proc stat file (of a process or of one of its threads)."""
    with open(stat_path) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / clock_ticks()


def process_figures(pid):
    """(CPU seconds so far, resident kibibytes, main thread's CPU seconds so far) of the process; the
    main thread's id is the process's."""
    cpu = cpu_seconds(f"/proc/{pid}/stat")
    main_thread = cpu_seconds(f"/proc/{pid}/task/{pid}/stat")
    resident = 0
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                resident = int(line.split()[1])
    return cpu, resident, main_thread


def percentile(values, fraction):
    if not values:
        return float("nan")
    ordered = sorted(values)
    index = min(len(ordered) - 1, max(0, int(round(fraction * (len(ordered) - 1)))))
    return ordered[index]


class Trace:
    """The program's main-thread trace: paints and stalls with their stacks."""

    def __init__(self, path):
        self.paints = []
        self.stalls = []
        try:
            with open(path) as trace:
                lines = trace.read().splitlines()
        except OSError:
            lines = []
        for line in lines:
            parts = line.split()
            if not parts:
                continue
            if parts[0] == "paint" and len(parts) == 3:
                self.paints.append((int(parts[1]), int(parts[2])))
            elif parts[0] == "stall" and len(parts) == 3:
                self.stalls.append({"start": int(parts[1]), "length": int(parts[2]), "frames": []})
            elif parts[0] == "at" and self.stalls and len(parts) >= 2:
                self.stalls[-1]["frames"].append(parts[1:])


class Symbolizer:
    """Names of frames given as <module>+0x<offset>, by llvm-symbolizer or addr2line, cached."""

    def __init__(self):
        self.cache = {}
        self.tool = rig.find_program("llvm-symbolizer") or rig.find_program("addr2line")

    def name(self, frame):
        location = frame[0]
        given = frame[1] if len(frame) > 1 and frame[1] != "?" else None
        if location in self.cache:
            return self.cache[location]
        named = given
        if "+0x" in location and self.tool:
            module, offset = location.rsplit("+", 1)
            try:
                if self.tool.endswith("llvm-symbolizer"):
                    answer = subprocess.run([self.tool, "--demangle", "--functions=linkage", f"--obj={module}", offset],
                                            capture_output=True, text=True, timeout=30).stdout.splitlines()
                else:
                    answer = subprocess.run([self.tool, "-f", "-C", "-e", module, offset], capture_output=True,
                                            text=True, timeout=30).stdout.splitlines()
                if answer and answer[0] not in ("??", ""):
                    named = answer[0]
            except (OSError, subprocess.TimeoutExpired):
                pass
        if named is None:
            named = location
        else:
            named = f"{named} ({os.path.basename(location.rsplit('+', 1)[0])})"
        self.cache[location] = named
        return named


# Frames that only say the loop was running: a stall's own frames are the first below them.
LOOP_FRAMES = ("QEventLoop::exec", "QCoreApplication::exec", "g_main_context_iteration", "g_main_context_dispatch",
               "QEventDispatcherGlib::processEvents", "__libc_start", "main (", "_start")


# The program's frame clock: every frame's work sits under these, so they are left out of its largest
# inclusive costs.
FRAME_PLUMBING = ("veltrane::DataFrameClock::publishFrame", "veltrane::FrameChanges::flush", "veltrane::Workspace::tick",
                  "veltrane::MainExecutor", "veltrane::(anonymous namespace)::application")
# Qt's painting of every widget of the window, the one Qt cost shown beside the program's own.
PAINTING = "QWidgetPrivate::drawWidget"


def perf_costs(perf_data, limit=5):
    """The main thread's largest costs from perf's samples: (self, inclusive) lists of (percent, symbol):
    the functions that took the most samples themselves, and the program's own functions (and Qt's
    painting) by the samples they and what they call took."""
    perf = rig.find_program("perf")
    if not perf or not os.path.exists(perf_data):
        return None

    def report(children):
        command = [perf, "report", "-i", perf_data, "--stdio", "-q", "--sort", "symbol", "-g", "none", "--no-inline",
                   "--percent-limit", "0.5"] + (["--children"] if children else ["--no-children"])
        result = subprocess.run(command, capture_output=True, text=True, timeout=1800)
        rows = []
        for line in result.stdout.splitlines():
            fields = line.split()
            if len(fields) < 3 or not fields[0].endswith("%"):
                continue
            percent = float(fields[0].rstrip("%"))
            rest = fields[2:] if children and fields[1].endswith("%") else fields[1:]
            if rest and rest[0].startswith("["):
                rest = rest[1:]
            while rest and rest[-1] == "-":
                rest = rest[:-1]
            rows.append((percent, " ".join(rest)))
        return rows

    own = report(False)[:limit]
    inclusive = [(p, sym) for p, sym in report(True)
                 if sym == PAINTING or (sym.startswith("veltrane::") and not sym.startswith(FRAME_PLUMBING))]
    return own, inclusive[:limit]


# Frames that say only that the main thread was drawing text or running a frame: the place of a stall
# is the first frame below them.
GENERIC_FRAMES = ("veltrane::DataFrameClock", "veltrane::Workspace::tick", "veltrane::drawFittedText",
                  "veltrane::GlyphLine", "veltrane::(anonymous namespace)::glyphsOf")
# Frames of a wait: the place is the first frame above them.
WAIT_FRAMES = ("syscall", "futex", "__lll", "QSemaphore", "__futex", "/lib/", "QWaitCondition", "__GI_")


def stall_places(stalls, symbolizer):
    """The stalls grouped by where the main thread was, heaviest first: [(place, (count, total ms))]."""
    places = {}
    for stall in stalls:
        frames = [symbolizer.name(frame) for frame in stall["frames"]]
        place = next((f for f in frames if f.startswith("veltrane::") and not f.startswith(GENERIC_FRAMES)), None)
        if place is None:
            others = [f for f in frames if not f.startswith(WAIT_FRAMES)]
            place = "(Qt, libraries) " + (others[0] if others else frames[0] if frames else "no stack")
        if not place.startswith("("):
            # The function's name without its parameters (an anonymous namespace's parentheses kept).
            place = place.replace("(anonymous namespace)", "{anonymous}").split("(")[0].replace(
                "{anonymous}", "(anonymous namespace)")
        count, total = places.get(place, (0, 0.0))
        places[place] = (count + 1, total + stall["length"] / 1000)
    return sorted(places.items(), key=lambda item: -item[1][1])


def journey_with(options):
    def journey(desktop, screen, executable):
        desktop.start_venue(SCENARIO)
        trace_path = os.path.join(desktop.logs, "main-thread.trace")
        launched = time.time()
        program = rig.Program(desktop, "veltranex", executable,
                              extra_environment={"VELTRANEX_MAIN_THREAD_TRACE": trace_path})
        application, window = program.window(screen, markets_l4.WINDOW_TITLE)
        shown = time.time()
        markets_l4.wait_live(screen, window)
        markets_l4.add_l4_source(desktop, program, screen, application, window, "firehose-token-0123456789abcdef")
        rig.wait_until(lambda: markets_l4.level_counts(screen, window), rig.STEP_PATIENCE,
                       "the book never showed the provider's levels")

        perf = None
        perf_data = os.path.join(desktop.logs, "perf.data")
        perf_refusal = None
        if not rig.find_program("perf"):
            perf_refusal = "perf is not installed"
        else:
            # The main thread only (its thread id is the process's), with its call stacks unwound from
            # copies of the stack, since the release build keeps no frame pointers.
            perf = desktop.start("perf", ["perf", "record", "-e", "cpu-clock", "-F", "97", "--call-graph", "dwarf,8192",
                                          "-t", str(program.pid), "-o", perf_data])

        started = time.monotonic()
        length = options.minutes * 60
        reconnect_at = [length * (i + 1) / (options.reconnects + 1) for i in range(options.reconnects)]
        reconnects = []
        samples = []
        cpu0, _, main0 = process_figures(program.pid)
        main_cpu = 0.0
        next_sample = 0.0
        while True:
            elapsed = time.monotonic() - started
            if not program.process.running():
                rig.fail(f"the program ended during the firehose: {program.process.tail()}")
            if elapsed >= next_sample:
                cpu, resident, main = process_figures(program.pid)
                samples.append((elapsed, cpu - cpu0, resident))
                main_cpu = main - main0
                next_sample += SAMPLE_EVERY
            if reconnect_at and elapsed >= reconnect_at[0]:
                reconnect_at.pop(0)
                desktop.signal_venue(signal.SIGHUP)
                reconnects.append((elapsed, time.time()))
            if elapsed >= length:
                break
            time.sleep(0.5)
        cpu, resident, main = process_figures(program.pid)
        samples.append((time.monotonic() - started, cpu - cpu0, resident))
        main_cpu = main - main0
        measured_from = time.time() - (time.monotonic() - started)

        if perf is not None:
            if perf.running():
                os.kill(perf.pid, signal.SIGINT)
            perf.wait_for_exit(rig.END_PATIENCE * 4, "perf after the firehose")
            perf_refusal = perf_refused(perf)
        quit_asked = time.time()
        rig.send_keys(desktop, program.pid, markets_l4.WINDOW_TITLE, "ctrl+q")
        program.expect_clean_exit("the program after Ctrl+Q")

        costs = perf_costs(perf_data) if perf is not None and perf_refusal is None else None
        if costs is not None and not any(costs):
            costs = None
            perf_refusal = perf_refusal or "perf recorded no samples of the main thread"
        requests = desktop.venue_requests()
        with open(os.path.join(desktop.logs, "venue-requests.jsonl"), "w") as out:
            for request in requests:
                out.write(json.dumps(request) + "\n")
        report = figures(options, Trace(trace_path), samples, main_cpu, reconnects, launched, shown, quit_asked,
                         measured_from, costs, perf_refusal, desktop, requests)
        print(report, flush=True)
        with open(os.path.join(desktop.logs, "firehose-report.txt"), "w") as out:
            out.write(report + "\n")

    return journey


def perf_refused(perf):
    """Why perf took no samples, in one sentence; None when it recorded."""
    output = perf.output()
    if "perf_event_paranoid" in output or "Permission denied" in output or "Operation not permitted" in output \
            or "No permission" in output:
        try:
            with open("/proc/sys/kernel/perf_event_paranoid") as paranoid:
                level = paranoid.read().strip()
        except OSError:
            level = "unknown"
        return (f"the kernel refused perf its events (kernel.perf_event_paranoid is {level}, and the journey runs "
                f"perf inside its own user namespace, which holds no CAP_PERFMON of the machine)")
    if perf.status() not in (0, None, -signal.SIGINT, 130) and "Captured and wrote" not in output:
        last = next((line.strip() for line in reversed(output.splitlines()) if line.strip()), "no output")
        return f"perf ended with status {perf.status()} ({last[:160]})"
    return None


def resident_around(samples, reconnects):
    """Resident memory (KiB) just before the first forced reconnect, and settled after the first and
    after the last: the last sample before the next reconnect, or the run's last sample."""
    if not samples or not reconnects:
        return None
    at = [elapsed for elapsed, _ in reconnects]

    def last_before(moment):
        earlier = [resident for elapsed, _, resident in samples if elapsed < moment]
        return earlier[-1] if earlier else samples[0][2]

    before = last_before(at[0])
    after_first = last_before(at[1]) if len(at) > 1 else samples[-1][2]
    after_last = samples[-1][2]
    return before, after_first, after_last


def asked_again(requests, wall, method, target):
    """Seconds from `wall` to the first request of the venue's log (each line stamped "at", wall-clock
    milliseconds) with that method and target after it; None when there is none."""
    later = [r["at"] / 1000.0 for r in requests
             if r.get("method") == method and r.get("target") == target and r.get("at", 0) / 1000.0 > wall]
    return min(later) - wall if later else None


def figures(options, trace, samples, main_cpu, reconnects, launched, shown, quit_asked, measured_from, costs,
            perf_refusal, desktop, requests):
    with open(SCENARIO) as scenario_file:
        scenario = json.load(scenario_file)
    lines = []
    rates = scenario["firehose"]
    l4 = scenario["l4"]
    lines.append(f"firehose: release veltranex, {options.minutes:g} min, {len(reconnects)} forced reconnects "
                 f"(every socket and the provider's stream dropped at once)")
    lines.append(f"  venue rates: books {rates['booksPerSecond']}/s ({rates['bookLevels']} levels a side), "
                 f"trades {rates['tradesPerSecond']}/s x {rates['tradesPerMessage']}, prices {rates['midsPerSecond']}/s, "
                 f"asset contexts {rates['contextsPerSecond']}/s, L4 {l4['blocksPerSecond']} blocks/s x "
                 f"{l4['changesPerBlock']} changes on a book of {2 * l4['books']['BTC']['ordersPerSide']} orders")
    measured = [(book, painted) for book, painted in trace.paints if painted / 1e6 >= measured_from]
    latencies = [painted / 1000.0 - book for book, painted in measured]
    lines.append("")
    lines.append(f"{'Figure':<52}{'Value':>14}")
    lines.append("-" * 66)
    lines.append(f"{'book message left the venue -> frame painted, p50':<52}{percentile(latencies, 0.50):>11.1f} ms")
    lines.append(f"{'book message left the venue -> frame painted, p99':<52}{percentile(latencies, 0.99):>11.1f} ms")
    lines.append(f"{'  max':<52}{(max(latencies) if latencies else float('nan')):>11.1f} ms")
    lines.append(f"{'  books painted (distinct book times)':<52}{len(latencies):>14}")
    length = samples[-1][0] if samples else 0
    lines.append(f"{'  painted books per second':<52}{(len(latencies) / length if length else 0):>14.1f}")
    cpu = samples[-1][1] if samples else 0
    lines.append(f"{'process CPU (user+system), share of one core':<52}{(100 * cpu / length if length else 0):>12.1f} %")
    lines.append(f"{'process CPU seconds in the run':<52}{cpu:>12.1f} s")
    lines.append(f"{'main thread CPU (user+system), share of one core':<52}"
                 f"{(100 * main_cpu / length if length else 0):>12.1f} %")
    if samples:
        lines.append(f"{'resident memory at start of the run':<52}{samples[0][2] / 1024:>11.1f} MiB")
        lines.append(f"{'resident memory at end of the run':<52}{samples[-1][2] / 1024:>11.1f} MiB")
        lines.append(f"{'resident memory, highest sample':<52}{max(s[2] for s in samples) / 1024:>11.1f} MiB")
    around = resident_around(samples, reconnects)
    if around:
        before, after_first, after_last = around
        lines.append(f"{'resident memory before the first reconnect':<52}{before / 1024:>11.1f} MiB")
        lines.append(f"{'resident memory after the first reconnect (settled)':<52}{after_first / 1024:>11.1f} MiB")
        lines.append(f"{'resident memory after the last reconnect (end)':<52}{after_last / 1024:>11.1f} MiB")
        lines.append(f"{'  after the last minus after the first':<52}{(after_last - after_first) / 1024:>+11.1f} MiB")
    for at, wall in reconnects:
        after = [painted for book, painted in trace.paints if painted / 1e6 > wall and book / 1000.0 > wall]
        back = f"{after[0] / 1e6 - wall:.2f} s" if after else "never"
        lines.append(f"{f'forced reconnect at {at:.0f} s: first fresh book painted after':<52}{back:>14}")
        # When the program asked again: the provider's stream, and a venue socket's upgrade.
        for name, method, target in (("provider stream", "GRPC", "/veltrane.OrderBookStreaming/StreamL4BookUpdates"),
                                     ("venue socket", "GET", "/ws")):
            again = asked_again(requests, wall, method, target)
            shown_again = f"{again:.2f} s" if again is not None else "never"
            lines.append(f"{f'  {name} asked for again after':<52}{shown_again:>14}")
    lines.append("")
    lines.append("resident memory over time (MiB, every 30 s):")
    row = []
    for elapsed, _, resident in samples:
        if not row or elapsed - row[-1][0] >= 30 - SAMPLE_EVERY / 2 or (elapsed, resident) == samples[-1][::2]:
            row.append((elapsed, resident))
    lines.append("  " + "  ".join(f"{e:.0f}s:{r / 1024:.1f}" for e, r in row))

    lines.append("")
    symbolizer = Symbolizer()
    # Ctrl+Q closes the windows first: what the main thread does after it (the program's state going,
    # the last writes reaching the disk) no longer holds up anything the trader sees.
    startup = [s for s in trace.stalls if s["start"] / 1e6 < shown]
    running = [s for s in trace.stalls if shown <= s["start"] / 1e6 < quit_asked]
    quitting = [s for s in trace.stalls if s["start"] / 1e6 >= quit_asked]
    lines.append(f"main-thread stalls over 50 ms: {len(trace.stalls)} ({len(startup)} while the window was being "
                 f"made, {len(running)} while it was up, {len(quitting)} after Ctrl+Q closed it)")
    if running:
        lengths = sorted(stall["length"] / 1000 for stall in running)
        lines.append(f"  while it was up: median {lengths[len(lengths) // 2]:.1f} ms, longest {lengths[-1]:.1f} ms, "
                     f"{sum(1 for length in lengths if length > 100)} over 100 ms, {sum(lengths) / 1000:.1f} s in all")
        lines.append("  by where the main thread was (the first of the program's own frames, else the first other one):")
        for place, (count, total) in stall_places(running, symbolizer)[:12]:
            lines.append(f"    {count:4d} stalls {total:8.0f} ms  {place[:140]}")
    for stall in trace.stalls:
        at = stall["start"] / 1e6 - launched
        lines.append(f"  at {at:7.1f} s after launch, {stall['length'] / 1000:7.1f} ms; the main thread was in:")
        frames = [symbolizer.name(frame) for frame in stall["frames"]]
        shown_frames = [f for f in frames if not any(loop in f for loop in LOOP_FRAMES)][:12]
        for frame in shown_frames or ["(no stack was taken)"]:
            lines.append(f"      {frame}")
    lines.append("")
    if costs:
        own, inclusive = costs
        lines.append("main thread's largest costs (perf, share of the main thread's samples during the run):")
        lines.append("  inclusive (the program's own functions and Qt's painting, with what they call):")
        for percent, symbol in inclusive:
            lines.append(f"    {percent:5.1f} %  {symbol[:160]}")
        lines.append("  self (time in the function itself):")
        for percent, symbol in own:
            lines.append(f"    {percent:5.1f} %  {symbol[:160]}")
    else:
        lines.append(f"main thread's largest costs: not measured, because {perf_refusal or 'perf gave no samples'}.")
    lines.append(f"(logs: {desktop.logs})")
    return "\n".join(lines)


def main():
    options = arguments()
    build = os.path.abspath(options.build)
    os.environ.setdefault("VT_VELTRANEX", os.path.join(build, "VeltraneApp", "veltranex"))
    os.environ.setdefault("VT_JOURNEY_VENUE", os.path.join(build, "tests", "journey-venue"))
    os.environ.setdefault("VT_JOURNEY_LOGS", os.path.join(build, "tests", "journeys"))
    hosts = {markets_l4.API_HOST: "127.0.0.1", markets_l4.UI_HOST: "127.0.0.1", markets_l4.PROVIDER_HOST: "127.0.0.1"}
    rig.run_journey("Firehose", journey_with(options), hosts)


if __name__ == "__main__":
    main()
