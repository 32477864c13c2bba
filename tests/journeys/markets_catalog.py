"""Journey 2, its first steps: the markets come from the venue, reached by its own names.

The journey's /etc/hosts names the venue's hosts as 127.0.0.1, where the loopback venue
(tests/journeys/venue/) serves the info endpoint over HTTPS with a certificate of an authority made for
this run, which the program trusts through SSL_CERT_FILE alone. The program loads the catalog from it
(every request over TLS to the API host), and the sidebar lists BTC and ETH with the venue's prices.
This scenario plays no streams (journey 2 itself, markets.py, does), so the status bar says the
streams are trying again. Ctrl+Q quits
cleanly and nothing is left running.
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import rig  # noqa: E402

API_HOST = "api.veltrane.xyz"
UI_HOST = "app.veltrane.xyz"
SCENARIO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scenarios", "markets.json")
WINDOW_TITLE = "VeltraneX"
# The catalog's four reads (perpetuals with their contexts, spot with its contexts, the dexes, every
# dex's perpetuals).
CATALOG_READS = {"metaAndAssetCtxs", "spotMetaAndAssetCtxs", "perpDexs", "allPerpMetas"}
# The sidebar's rows as a screen reader reads them: the coin first, then the row's details (the
# fixture's BTC mark is 97,001).
BTC_ROW = "BTC, "
BTC_PRICE = "97,001"
ETH_ROW = "ETH, "
# A stream the venue does not serve is being tried again ("common.reconnecting", "veltraneApp.prices").
TRYING = ("Connecting", "Reconnecting")
PRICES_TRYING = ("· Prices Connecting", "· Prices Reconnecting")


def catalog_reads(desktop):
    reads = set()
    for request in desktop.venue_requests():
        if request["method"] == "POST" and request["target"] == "/info":
            try:
                body = json.loads(request["body"])
            except ValueError:
                continue
            if isinstance(body, dict) and body.get("type") in CATALOG_READS and "dex" not in body:
                reads.add((request["host"], body["type"]))
    return reads


def journey(desktop, screen, executable):
    desktop.start_venue(SCENARIO)
    program = rig.Program(desktop, "veltranex", executable)
    application, window = program.window(screen, WINDOW_TITLE)

    # The catalog was read from the venue's API host, by name, over TLS.
    expected = {(API_HOST, read) for read in CATALOG_READS}
    rig.wait_until(lambda: expected <= catalog_reads(desktop), rig.STEP_PATIENCE,
                   lambda: f"the venue did not receive the catalog's reads from the API host; it received "
                           f"{sorted(catalog_reads(desktop))}", rig.log_wakes)

    # The sidebar lists the venue's markets with its prices.
    def rows():
        return screen.names(window, "list item")

    def listed():
        shown = rows()
        btc = [row for row in shown if row.startswith(BTC_ROW)]
        if btc and BTC_PRICE in btc[0] and any(row.startswith(ETH_ROW) for row in shown):
            return shown
        return None

    shown = rig.wait_until(listed, rig.STEP_PATIENCE,
                           lambda: f"the sidebar does not list BTC at {BTC_PRICE} and ETH; its rows are {rows()}",
                           rig.tree_wakes(lambda name: name.startswith((BTC_ROW, ETH_ROW))))
    print(f"sidebar: {shown}", flush=True)

    # Without the venue's streams both stay on trying again, and the status bar says so.
    texts = rig.status_bar_reader(screen, window)

    def trying():
        shown = texts()
        return shown if any(t in shown for t in TRYING) and any(t in shown for t in PRICES_TRYING) else None

    status = rig.wait_until(trying, rig.STEP_PATIENCE,
                            lambda: f"the status bar does not say the streams are trying again; it shows {texts()}",
                            rig.tree_wakes(lambda name: name in TRYING or name in PRICES_TRYING))
    print(f"status bar: {status}", flush=True)
    # The streams were asked for at the venue's socket on both hosts (the API's and the UI's).
    def streams():
        return {request["host"] for request in desktop.venue_requests() if request["target"] == "/ws"}

    rig.wait_until(lambda: streams() >= {API_HOST, UI_HOST}, rig.STEP_PATIENCE,
                   lambda: f"the program asked for its streams at {sorted(streams())}, not at {API_HOST} and {UI_HOST}",
                   rig.log_wakes)

    rig.send_keys(desktop, program.pid, WINDOW_TITLE, "ctrl+q")
    program.expect_clean_exit("the program after Ctrl+Q")


if __name__ == "__main__":
    rig.run_journey("MarketsCatalog", journey, {API_HOST: "127.0.0.1", UI_HOST: "127.0.0.1"})
