"""Journey 4 for a perp-to-spot transfer whose reply the venue loses (unknown_outcomes.py tells the story)."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import rig  # noqa: E402
import trading  # noqa: E402
import unknown_outcomes  # noqa: E402

if __name__ == "__main__":
    rig.run_journey("UnknownTransfer", unknown_outcomes.transfer_journey, {trading.API_HOST: "127.0.0.1", trading.UI_HOST: "127.0.0.1"})
