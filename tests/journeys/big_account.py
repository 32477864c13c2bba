"""Journey: a big account. The trader watches an address whose account has 5,000 fills, so that the
venue's fills snapshot on the account stream is well over a megabyte, and the footer says the account
is live.

    python3 tests/journeys/big_account.py

The setting is journey 3's (trading.py): the loopback venue with the account of
fixtures/venue/account/trader.json, here with 5,000 older fills beside its own ("olderFills").
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import rig  # noqa: E402
import trading  # noqa: E402

FILLS = 5000


def journey(desktop, screen, executable):
    with open(trading.SCENARIO) as source:
        scenario = json.load(source)
    scenario["olderFills"] = FILLS
    path = os.path.join(desktop.folder("scenario"), "big-account.json")
    with open(path, "w") as out:
        json.dump(scenario, out)
    desktop.start_venue(path)

    window = trading.Window(desktop, screen, rig.Program(desktop, "veltranex", executable))
    rig.step("the window")
    trading.watch(window)
    window.wait("label", "· Account Live", patience=rig.START_PATIENCE)
    rig.step("live")
    window.quit("the program after Ctrl+Q")


if __name__ == "__main__":
    rig.run_journey("BigAccount", journey, {trading.API_HOST: "127.0.0.1", trading.UI_HOST: "127.0.0.1"})
