"""Journey 2, its L4 steps: the market-data provider's order-by-order book.

The loopback venue (tests/journeys/venue/) serves, beside the venue's info endpoint and streams, the
provider's L4 stream over gRPC with TLS on 127.0.0.1:10000 under the provider's host name, which the
journey's /etc/hosts names (scenarios/market-streams-l4.json). The trader opens Settings from the
status bar, adds the provider's endpoint with a token on the Market Data tab and saves it: the token
is then in the keyring (read over the private bus as any Secret Service client reads it) and in no
file under the fresh home, configuration, data, cache and runtime folders, and the venue received
BTC's stream call carrying a token. The book shows the provider's price levels by their order
counts and, in its Orders mode, the individual orders by their owners. Then the venue drops the
provider's stream and refuses it for a while: the status bar says the L4 connection was interrupted;
once the venue serves it again the program reconnects by itself, the status bar clears and the
orders are back. Ctrl+Q quits cleanly and nothing is left running.
"""

import os
import re
import secrets
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import rig  # noqa: E402

API_HOST = "api.veltrane.xyz"
UI_HOST = "app.veltrane.xyz"
PROVIDER_HOST = "journey.veltrane-mainnet.quiknode.pro"
ENDPOINT = PROVIDER_HOST + ":10000"
SCENARIO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scenarios", "market-streams-l4.json")
WINDOW_TITLE = "VeltraneX"
SETTINGS_TITLE = "Settings"
STREAM_CALL = "/veltrane.OrderBookStreaming/StreamL4BookUpdates"

# The scenario's BTC book (scenarios/market-streams-l4.json): levels by price with their order counts,
# and the owners of its orders.
LEVELS = {97000.0: 2, 96999.0: 1, 97002.0: 2, 97003.0: 1}
OWNERS = ["0xaaaa00000000000000000000000000000000aaaa", "0xbbbb00000000000000000000000000000000bbbb",
          "0xcccc00000000000000000000000000000000cccc", "0xdddd00000000000000000000000000000000dddd",
          "0xeeee00000000000000000000000000000000eeee", "0xffff00000000000000000000000000000000ffff"]
# The owners of the orders at the best bid and ask, which the Orders mode lists first (as many more as
# the column's height leaves room for).
BEST_OWNERS = OWNERS[0:2] + OWNERS[3:5]
LEVEL_BUTTON = re.compile(r"^Price ([0-9.,]+), ([0-9]+) orders$")
COPY_OWNER = "Copy {}"
# What the status bar says while the provider's stream is away ("marketDataSettings.transportFailure",
# "marketDataSettings.connectionClosed").
PROVIDER_AWAY = ("The L4 connection was interrupted. Reconnecting with a new snapshot.",
                 "The L4 stream ended. Reconnecting with a new snapshot.")


def number(text):
    try:
        return float(text.replace(",", ""))
    except ValueError:
        return None


def stream_calls(desktop):
    import json
    calls = []
    for request in desktop.venue_requests():
        if request["method"] == "GRPC" and request["target"] == STREAM_CALL:
            calls.append((request["host"], json.loads(request["body"])))
    return calls


_status_readers = {}


def status_texts(screen, window):
    # The status bar is found once per window; each look then reads its labels alone.
    if window not in _status_readers:
        _status_readers[window] = rig.status_bar_reader(screen, window)
    return _status_readers[window]()


def wait_live(screen, window):
    def live():
        shown = status_texts(screen, window)
        return shown if "Live" in shown and not any(text.startswith("· Prices") for text in shown) else None

    return rig.wait_until(live, rig.STEP_PATIENCE,
                          lambda: f"the status bar does not say the streams are live; it shows {status_texts(screen, window)}",
                          rig.tree_wakes("Live", lambda text: text.startswith("· Prices")))


def find_one(screen, root, role, name, what=None):
    return rig.wait_until(lambda: screen.find(root, role, name, first=True), rig.STEP_PATIENCE,
                          lambda: f"no {role} named \"{name}\"{' (' + what + ')' if what else ''}; "
                                  f"{screen.outline(root, 400)}", rig.tree_wakes(name))[0]


def add_l4_source(desktop, program, screen, application, window, token):
    """Adds the provider's endpoint with `token` through the Settings window's Market Data tab, as the
    trader does, and waits until the venue received the book's stream call with a token; then goes
    back to the workspace window (the book reads individual orders only in the active window)."""
    screen.press(find_one(screen, window, "push button", "Settings", "the status bar's settings button"))
    settings = rig.wait_until(lambda: screen.find(application, "frame", SETTINGS_TITLE), rig.START_PATIENCE,
                              lambda: f"no \"{SETTINGS_TITLE}\" window; the frames are {screen.names(application, 'frame')}",
                              rig.tree_wakes(SETTINGS_TITLE))[0]
    screen.press(find_one(screen, settings, "page tab", "Market Data"))
    screen.press(find_one(screen, settings, "push button", "Add L4 source"))
    screen.set_text(find_one(screen, settings, "text", "gRPC endpoint"), ENDPOINT)
    screen.set_text(find_one(screen, settings, "password text", "Provider token"), token)
    save = find_one(screen, settings, "push button", "Save and use L4")
    rig.wait_until(lambda: save.getState().contains(screen.pyatspi.STATE_ENABLED), rig.STEP_PATIENCE,
                   "\"Save and use L4\" stayed disabled with an endpoint and a token entered", rig.tree_wakes())
    screen.press(save)
    rig.wait_until(lambda: any(host == PROVIDER_HOST and body.get("coins") == ["BTC"] and body.get("token")
                               for host, body in stream_calls(desktop)), rig.STEP_PATIENCE,
                   lambda: f"the venue received no BTC stream call with a token at {PROVIDER_HOST}; it received "
                           f"{stream_calls(desktop)}; the settings show {screen.outline(settings, 200)}", rig.log_wakes)
    rig.focus_window(desktop, program.pid, WINDOW_TITLE)


def expect_token_kept_in_keyring(desktop, token):
    secret = token.encode()
    kept = [attributes for attributes, value in desktop.keyring_secrets() if value == secret]
    if not kept:
        rig.fail("the provider token is not in the keyring: no item of the throwaway keyring holds it")
    files = desktop.files_containing(secret)
    if files:
        rig.fail(f"the provider token is written in files: {files}")
    return kept


def level_counts(screen, window):
    counts = {}
    for name in screen.names(window, "push button"):
        match = LEVEL_BUTTON.match(name)
        if match and number(match.group(1)) is not None:
            counts[number(match.group(1))] = int(match.group(2))
    return counts


def owners_shown(screen, window):
    names = set(screen.names(window, "push button"))
    return [owner for owner in OWNERS if COPY_OWNER.format(owner) in names]


def journey(desktop, screen, executable):
    desktop.start_venue(SCENARIO)
    program = rig.Program(desktop, "veltranex", executable)
    application, window = program.window(screen, WINDOW_TITLE)
    wait_live(screen, window)

    token = "journey-" + secrets.token_hex(24)
    add_l4_source(desktop, program, screen, application, window, token)
    kept = expect_token_kept_in_keyring(desktop, token)
    print(f"keyring item of the token: {kept}", flush=True)

    # The book is the provider's: its levels by their order counts.
    def levels_shown():
        counts = level_counts(screen, window)
        return counts if all(counts.get(price) == count for price, count in LEVELS.items()) else None

    rig.wait_until(levels_shown, rig.STEP_PATIENCE,
                   lambda: f"the book does not show the provider's levels {LEVELS}; it shows {level_counts(screen, window)}; "
                           f"{screen.outline(window, 600)}", rig.tree_wakes(lambda name: LEVEL_BUTTON.match(name) is not None))

    # Its Orders mode lists the individual orders by their owners, the best first.
    # The display modes are a choice of one: radio buttons, pressed by their toggle.
    screen.press(find_one(screen, window, "radio button", "Orders", "the book's display mode"))

    def best_listed():
        return set(BEST_OWNERS) <= set(owners_shown(screen, window))

    owner_buttons = rig.tree_wakes(lambda name: name.startswith("Copy 0x"))
    rig.wait_until(best_listed, rig.STEP_PATIENCE,
                   lambda: f"the book lists the orders of {owners_shown(screen, window)}, not of the best orders' owners "
                           f"{BEST_OWNERS}; {screen.outline(window, 600)}", owner_buttons)

    # The provider goes away: the status bar says so.
    calls = len(stream_calls(desktop))
    desktop.signal_venue(signal.SIGUSR1)
    rig.wait_until(lambda: any(text in status_texts(screen, window) for text in PROVIDER_AWAY), rig.STEP_PATIENCE,
                   lambda: f"the status bar does not say the L4 stream is away; it shows {status_texts(screen, window)}",
                   rig.tree_wakes(*PROVIDER_AWAY))
    # It comes back: the program calls again by itself, and the book and the status bar recover.
    desktop.signal_venue(signal.SIGUSR2)
    rig.wait_until(lambda: len(stream_calls(desktop)) > calls, rig.STEP_PATIENCE * 2,
                   "the program did not call the provider's stream again once it was back", rig.log_wakes)

    def recovered():
        shown = status_texts(screen, window)
        return "Live" in shown and not any(text in shown for text in PROVIDER_AWAY) and best_listed()

    rig.wait_until(recovered, rig.STEP_PATIENCE * 2,
                   lambda: f"the book did not recover: the status bar shows {status_texts(screen, window)} and the book "
                           f"lists the orders of {owners_shown(screen, window)}",
                   rig.tree_wakes("Live", lambda name: name in PROVIDER_AWAY or name.startswith("Copy 0x")))

    rig.send_keys(desktop, program.pid, WINDOW_TITLE, "ctrl+q")
    program.expect_clean_exit("the program after Ctrl+Q")


if __name__ == "__main__":
    rig.run_journey("MarketsL4", journey, {API_HOST: "127.0.0.1", UI_HOST: "127.0.0.1", PROVIDER_HOST: "127.0.0.1"})
