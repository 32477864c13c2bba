"""Journey 2: markets. The catalog comes from the venue, both streams go live, BTC's book, tape and
chart fill from the venue's streams, the trader changes the chart's timeframe, then opens ETH from the
sidebar's Markets list by its row's default action, and ETH's header, book, tape and chart fill from
the streams the venue was asked for; then BTC again, pressed among the results of "Find a market".

The loopback venue (tests/journeys/venue/) serves the info endpoint and the WebSocket streams on
127.0.0.1:443 under the venue's own names (scenarios/market-streams.json): the prices and asset
contexts on the API host, the book, trades and candles of the shown market on the UI host. Everything
is read as a screen reader reads it: the book's price buttons, the tape's rows, the chart's slider.
Ctrl+Q quits cleanly and nothing is left running.
"""

import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import rig  # noqa: E402

API_HOST = "api.veltrane.xyz"
UI_HOST = "app.veltrane.xyz"
SCENARIO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scenarios", "market-streams.json")
WINDOW_TITLE = "VeltraneX"

# What the fixtures make each market show (tests/fixtures/venue/streams/): its best ask and bid in the
# book, its newest trade on the tape, and its chart's name.
# Figures are compared as numbers, so the market's own number of decimals does not matter.
MARKETS = {
    "BTC": {"ask": 97002.0, "bid": 97000.0, "trade": (97001.5, 0.0325), "chart": "BTC-USDC candlestick chart, ",
            "title": "BTC-USDC"},
    "ETH": {"ask": 3502.0, "bid": 3500.0, "trade": (3501.5, 0.325), "chart": "ETH-USDC candlestick chart, ",
            "title": "ETH-USDC"},
}
BOOK_BUTTON = re.compile(r"^Use (ask|bid) limit price ([0-9.,]+)$")
BUY_TRADE = re.compile(r"^Buy trade, price ([0-9.,]+), quantity ([0-9.,]+), at ")
SCOPE_BUTTON = "Markets"
SEARCH_BUTTON = "Find a market"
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


def number(text):
    try:
        return float(text.replace(",", ""))
    except ValueError:
        return None


def book_prices(buttons):
    prices = {"ask": set(), "bid": set()}
    for name in buttons:
        match = BOOK_BUTTON.match(name)
        if match and number(match.group(2)) is not None:
            prices[match.group(1)].add(number(match.group(2)))
    return prices


def buy_trades(rows):
    trades = set()
    for name in rows:
        match = BUY_TRADE.match(name)
        if match:
            trades.add((number(match.group(1)), number(match.group(2))))
    return trades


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


def expect_streams(desktop, coin):
    """The venue was asked for the coin's book, trades and candles at the UI host."""
    for kind in ("l2", "trades", "candle"):
        if not any(host == UI_HOST and isinstance(s, dict) and s.get("type") == kind
                   and coin in (s.get("coin"), s.get("c")) for host, s in subscriptions(desktop)):
            rig.fail(f"{coin}'s {kind} stream was not asked for at {UI_HOST}; the venue saw {subscriptions(desktop)}")


def journey(desktop, screen, executable):
    desktop.start_venue(SCENARIO)
    program = rig.Program(desktop, "veltranex", executable)
    application, window = program.window(screen, WINDOW_TITLE)

    texts = rig.status_bar_reader(screen, window)

    # Both streams are live: the bar says "Live", and the prices' own state shows only while they are
    # not ("· Prices Connecting").
    def live():
        shown = texts()
        return shown if "Live" in shown and not any(text.startswith("· Prices") for text in shown) else None

    rig.wait_until(live, rig.STEP_PATIENCE, lambda: f"the status bar does not say both streams are live; it shows {texts()}",
                   rig.tree_wakes("Live", lambda text: text.startswith("· Prices")))

    def shows(coin, timeframe):
        expected = MARKETS[coin]
        # One walk of the window for the four kinds of control a look reads.
        found = screen.by_role(window, ("push button", "list item", "label", "slider"))
        buttons = [screen.name(node) for node in found["push button"]]
        rows = [screen.name(node) for node in found["list item"]]
        labels = [screen.name(node) for node in found["label"]]
        prices = book_prices(buttons)
        charts = [node for node in found["slider"] if screen.name(node) == expected["chart"] + timeframe]
        filled = [chart for chart in charts
                  if chart.getState().contains(screen.pyatspi.STATE_SENSITIVE)]
        missing = []
        if expected["title"] not in labels:
            missing.append(f"a header titled \"{expected['title']}\"")
        if expected["ask"] not in prices["ask"] or expected["bid"] not in prices["bid"]:
            missing.append("the book's best ask and bid")
        if expected["trade"] not in buy_trades(rows):
            missing.append("the tape's newest trade")
        if not filled:
            missing.append(f"a chart of candles named \"{expected['chart'] + timeframe}\"")
        return missing

    def filled(coin, timeframe):
        return (lambda: not shows(coin, timeframe) or None)

    def view_changes(coin, timeframe):
        # What can fill the view: its header, the book's prices, the tape's trades, the chart.
        expected = MARKETS[coin]
        return rig.tree_wakes(expected["title"], expected["chart"] + timeframe,
                              lambda text: BOOK_BUTTON.match(text) is not None,
                              lambda text: BUY_TRADE.match(text) is not None)

    def unfilled(coin, timeframe):
        return lambda: f"{coin}'s view lacks {', '.join(shows(coin, timeframe))}; {screen.outline(window, 600)}"

    # BTC is the market shown first: its book, tape and chart fill from the UI host's streams.
    rig.wait_until(filled("BTC", FIRST_TIMEFRAME), rig.STEP_PATIENCE, unfilled("BTC", FIRST_TIMEFRAME),
                   view_changes("BTC", FIRST_TIMEFRAME))
    expect_streams(desktop, "BTC")

    # Another timeframe: the chart asks for its candles and shows them.
    button = rig.wait_until(lambda: screen.find(window, "push button", TIMEFRAME_BUTTON, first=True), rig.STEP_PATIENCE,
                            f"no \"{TIMEFRAME_BUTTON}\" button", rig.tree_wakes(TIMEFRAME_BUTTON))[0]
    screen.press(button)
    rig.wait_until(filled("BTC", TIMEFRAME), rig.STEP_PATIENCE, unfilled("BTC", TIMEFRAME), view_changes("BTC", TIMEFRAME))
    if not any(body.get("req", {}).get("interval") == TIMEFRAME_INTERVAL
               for _, body in info_reads(desktop, "candleSnapshot")):
        rig.fail(f"the chart did not read its {TIMEFRAME_INTERVAL} candles from the venue")

    # Another market, opened as a screen reader opens it: the Markets list's ETH row by its default
    # action, as a click would. The chart keeps the timeframe.
    scope = rig.wait_until(lambda: screen.find(window, "push button", SCOPE_BUTTON, first=True), rig.STEP_PATIENCE,
                           f"the sidebar has no \"{SCOPE_BUTTON}\" button", rig.tree_wakes(SCOPE_BUTTON))[0]
    screen.press(scope)
    eth_row = lambda name: name.startswith("ETH, ")  # noqa: E731
    row = rig.wait_until(lambda: screen.find(window, "list item", eth_row, first=True),
                         rig.STEP_PATIENCE,
                         lambda: f"the sidebar lists no ETH row; {screen.outline(window, 600)}", rig.tree_wakes(eth_row))[0]
    screen.press(row)
    rig.wait_until(filled("ETH", TIMEFRAME), rig.STEP_PATIENCE, unfilled("ETH", TIMEFRAME), view_changes("ETH", TIMEFRAME))
    expect_streams(desktop, "ETH")

    # And back through "Find a market": the palette's results are list items named by their markets,
    # and pressing BTC's opens it.
    search = rig.wait_until(lambda: screen.find(window, "push button", SEARCH_BUTTON, first=True), rig.STEP_PATIENCE,
                            f"no \"{SEARCH_BUTTON}\" button", rig.tree_wakes(SEARCH_BUTTON))[0]
    screen.press(search)
    result = rig.wait_until(lambda: screen.find(window, "list item", MARKETS["BTC"]["title"]), rig.STEP_PATIENCE,
                            lambda: f"the market search lists no \"{MARKETS['BTC']['title']}\" result; "
                                    f"{screen.outline(window, 600)}", rig.tree_wakes(MARKETS["BTC"]["title"]))[0]
    screen.press(result)
    rig.wait_until(filled("BTC", TIMEFRAME), rig.STEP_PATIENCE, unfilled("BTC", TIMEFRAME), view_changes("BTC", TIMEFRAME))

    rig.send_keys(desktop, program.pid, WINDOW_TITLE, "ctrl+q")
    program.expect_clean_exit("the program after Ctrl+Q")


if __name__ == "__main__":
    rig.run_journey("Markets", journey, {API_HOST: "127.0.0.1", UI_HOST: "127.0.0.1"})
