"""Journey 1: the first start on a computer where no venue can be reached.

A fresh home, no settings, no keyring items, and a network with nothing but loopback: none of the
venue's names resolve. The window comes up and its status bar says the streams are not live; a second
launch only brings the first forward and ends at once; Ctrl+Q quits the first cleanly (exit status 0,
nothing from the sanitizers, no crash report) and nothing of the journey is left running.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import rig  # noqa: E402

# With no catalog the streams never start (they start once the first catalog is applied), so both
# stay in their first state: "common.offline" for the market stream, "veltraneApp.prices" ("· Prices
# %1$@") for the price stream; "labels.networkEnvironmentMainnet" for the network of a first start.
MARKET_STATE = "Offline"
PRICES = "· Prices Offline"
MAINNET = "Mainnet"
# The catalog's load failure, as the status bar's error item shows it (the resolver's words follow).
ERROR_PREFIX = "Could not connect to the server: "
WINDOW_TITLE = "VeltraneX"


def status_bar(screen, application):
    bars = screen.find(application, "status bar", lambda name: True)
    return bars[0] if bars else None


def status_texts(screen, bar):
    return screen.names(bar, "label")


def journey(desktop, screen, executable):
    first = rig.Program(desktop, "veltranex-first", executable)

    application, _ = first.window(screen, WINDOW_TITLE)
    bar = rig.wait_until(lambda: status_bar(screen, application), rig.STEP_PATIENCE,
                         lambda: "the workspace window has no status bar in its accessibility tree; "
                                 + screen.outline(application))

    # Nothing can connect: the status bar says so, and why.
    def offline_states():
        texts = status_texts(screen, bar)
        shown = (MARKET_STATE in texts and MAINNET in texts and PRICES in texts
                 and any(text.startswith(ERROR_PREFIX) for text in texts))
        return texts if shown else None

    texts = rig.wait_until(offline_states, rig.STEP_PATIENCE,
                           lambda: f"the status bar does not show \"{MARKET_STATE}\", \"{MAINNET}\", \"{PRICES}\" "
                                   f"and an error starting \"{ERROR_PREFIX}\"; it shows {status_texts(screen, bar)}")
    for word in ("Live", "Stale", "Connecting", "Reconnecting"):
        if word in texts:
            rig.fail(f"with no catalog the status bar claims a stream state \"{word}\": {texts}")
    print(f"status bar: {texts}", flush=True)

    # A second launch hands over to the first and ends at once; the first stays.
    second = rig.Program(desktop, "veltranex-second", executable)
    second.expect_clean_exit("the second launch")
    if screen.application(second.pid) is not None:
        rig.fail("the second launch showed a window of its own")
    if not first.process.running():
        rig.fail(f"the first launch ended when the second one started (status {first.process.status()})")
    rig.wait_until(lambda: screen.find(application, "frame", WINDOW_TITLE), rig.STEP_PATIENCE,
                   "the first launch's window went away when the second one started")

    # Ctrl+Q on the keyboard quits, as the Quit command does.
    rig.send_keys(desktop, first.pid, WINDOW_TITLE, "ctrl+q")
    first.expect_clean_exit("the first launch after Ctrl+Q")
    reports = os.path.join(desktop.data, "VeltraneX", "crash-reports")
    if os.path.isdir(reports) and os.listdir(reports):
        rig.fail(f"the program left crash reports: {os.listdir(reports)}")


if __name__ == "__main__":
    rig.run_journey("FirstStartOffline", journey)
