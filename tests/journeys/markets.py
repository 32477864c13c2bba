"""Journey 2: markets. The catalog comes from the venue, both streams go live, BTC's book, tape and
chart fill from the venue's streams, and the trader changes the chart's timeframe.

The loopback venue (tests/journeys/venue/) serves the info endpoint and the WebSocket streams on
127.0.0.1:443 under the venue's own names (scenarios/market-streams.json): the prices and asset
contexts on the API host, the book, trades and candles of the shown market on the UI host. Everything
is read as a screen reader reads it: the book's price buttons, the tape's rows, the chart's slider.
Ctrl+Q quits cleanly and nothing is left running.
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import rig  # noqa: E402

API_HOST = "api.veltrane.xyz"
UI_HOST = "app.veltrane.xyz"
SCENARIO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scenarios", "market-streams.json")
WINDOW_TITLE = "VeltraneX"

# What the fixtures make each market show (tests/fixtures/venue/streams/): its best ask and bid in the
# book, its newest trade on the tape, and its chart's name.
MARKETS = {
    "BTC": {"ask": "Use ask limit price 97002.0", "bid": "Use bid limit price 97000.0",
            "trade": "Buy trade, price 97001.5, quantity 0.0325, at ", "chart": "BTC-USDC candlestick chart, "},
}
FIRST_TIMEFRAME = "15 minutes"
TIMEFRAME_BUTTON = "Show 1 hour candles"
TIMEFRAME = "1 hour"
TIMEFRAME_INTERVAL = "1h"


def info_reads(desktop, kind):
    reads = []
    for request in desktop.venue_requests():
        if request["method"] == "POST" and request["target"] == "/info":
            try:
                body = json.loads(request["body"])
            except ValueError:
                continue
            if isinstance(body, dict) and body.get("type") == kind:
                reads.append((request["host"], body))
    return reads


def subscriptions(desktop):
    found = []
    for request in desktop.venue_requests():
        if request["method"] == "WS":
            try:
                body = json.loads(request["body"])
            except ValueError:
                continue
            if isinstance(body, dict) and body.get("method") == "subscribe":
                found.append((request["host"], body.get("subscription")))
    return found


def journey(desktop, screen, executable):
    desktop.start_venue(SCENARIO)
    program = rig.Program(desktop, "veltranex", executable)

    def registered():
        if not program.process.running():
            rig.fail(f"the program ended before its window showed (status {program.process.status()}):\n"
                     f"{program.process.tail()}")
        return screen.application(program.pid)

    application = rig.wait_until(registered, rig.START_PATIENCE, "the program never appeared in the accessibility tree")
    window = rig.wait_until(lambda: screen.find(application, "frame", WINDOW_TITLE), rig.START_PATIENCE,
                            f"no window named \"{WINDOW_TITLE}\"")[0]

    bar = rig.wait_until(lambda: screen.find(window, "status bar", lambda name: True), rig.STEP_PATIENCE,
                         "the workspace window has no status bar")[0]

    def texts():
        return [screen.name(label) for label in screen.descendants(bar, lambda node: screen.role(node) == "label")]

    # Both streams are live: the bar says "Live", and the prices' own state shows only while they are
    # not ("· Prices Connecting").
    def live():
        shown = texts()
        return shown if "Live" in shown and not any(text.startswith("· Prices") for text in shown) else None

    rig.wait_until(live, rig.STEP_PATIENCE, lambda: f"the status bar does not say both streams are live; it shows {texts()}")

    def shows(coin, timeframe):
        expected = MARKETS[coin]
        buttons = screen.names(window, "push button")
        rows = screen.names(window, "list item")
        charts = [node for node in screen.descendants(window, lambda node: screen.role(node) == "slider")
                  if screen.name(node) == expected["chart"] + timeframe]
        filled = [chart for chart in charts
                  if chart.getState().contains(screen.pyatspi.STATE_SENSITIVE)]
        missing = []
        if expected["ask"] not in buttons or expected["bid"] not in buttons:
            missing.append("the book's best ask and bid")
        if not any(row.startswith(expected["trade"]) for row in rows):
            missing.append("the tape's newest trade")
        if not filled:
            missing.append(f"a chart of candles named \"{expected['chart'] + timeframe}\"")
        return missing

    def filled(coin, timeframe):
        return (lambda: not shows(coin, timeframe) or None)

    def unfilled(coin, timeframe):
        return lambda: f"{coin}'s view lacks {', '.join(shows(coin, timeframe))}; {screen.outline(window, 600)}"

    # BTC is the market shown first: its book, tape and chart fill from the UI host's streams.
    rig.wait_until(filled("BTC", FIRST_TIMEFRAME), rig.STEP_PATIENCE, unfilled("BTC", FIRST_TIMEFRAME))
    for kind in ("l2", "trades", "candle"):
        if not any(host == UI_HOST and isinstance(s, dict) and s.get("type") == kind
                   and "BTC" in (s.get("coin"), s.get("c")) for host, s in subscriptions(desktop)):
            rig.fail(f"BTC's {kind} stream was not asked for at {UI_HOST}; the venue saw {subscriptions(desktop)}")

    # Another timeframe: the chart asks for its candles and shows them.
    button = rig.wait_until(lambda: screen.find(window, "push button", TIMEFRAME_BUTTON), rig.STEP_PATIENCE,
                            f"no \"{TIMEFRAME_BUTTON}\" button")[0]
    screen.press(button)
    rig.wait_until(filled("BTC", TIMEFRAME), rig.STEP_PATIENCE, unfilled("BTC", TIMEFRAME))
    if not any(body.get("req", {}).get("interval") == TIMEFRAME_INTERVAL
               for _, body in info_reads(desktop, "candleSnapshot")):
        rig.fail(f"the chart did not read its {TIMEFRAME_INTERVAL} candles from the venue")

    rig.send_keys(desktop, program.pid, WINDOW_TITLE, "ctrl+q")
    program.expect_clean_exit("the program after Ctrl+Q")


if __name__ == "__main__":
    rig.run_journey("Markets", journey, {API_HOST: "127.0.0.1", UI_HOST: "127.0.0.1"})
