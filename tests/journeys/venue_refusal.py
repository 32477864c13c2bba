"""journeys.VenueRefusal: the venue refuses an order with its own text (venue_account.py tells the story)."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import rig  # noqa: E402
import trading  # noqa: E402
import venue_account  # noqa: E402

if __name__ == "__main__":
    rig.run_journey("VenueRefusal", venue_account.refusal_journey,
                    {trading.API_HOST: "127.0.0.1", trading.UI_HOST: "127.0.0.1"})
