"""The tree-only trader (tree_trader.py tells the story) in the workspace window's smallest size."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import rig  # noqa: E402
import trading  # noqa: E402
import tree_trader  # noqa: E402

if __name__ == "__main__":
    rig.run_journey("TreeOnlyTraderSmall", tree_trader.journey_at(tree_trader.SMALL),
                    {trading.API_HOST: "127.0.0.1", trading.UI_HOST: "127.0.0.1"}, screen=tree_trader.SCREEN)
