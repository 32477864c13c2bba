#!/usr/bin/env python3
"""Writes tests/fixtures/venue/margin_oracle.txt: expected margin-table arithmetic (tier deductions,
tier lookup, maintenance margin and liquidation prices) for random tables and positions, computed
with Python's standard `decimal` module in the arithmetic context of the decimal type (precision 38,
ROUND_HALF_UP, Emax 164, Emin -91, clamping on), one operation at a time in the order the margin
table performs them, so every intermediate result is rounded exactly where the C++ code rounds it.

Rows (fields separated by one space):
  table <bounds> <deductions>
  maint <bounds> <notional> <tier index> <maintenance>
  liq <bounds> <mark> <signed size> <equity> <other maintenance> <price or none>
<bounds> is lowerBound:maxLeverage pairs joined by commas, <deductions> the tiers' deductions
joined by commas. Decimal values are written as [-]<coefficient>E<exponent>, so the test compares
the stored form (coefficient and exponent), not only the value.

About a third of the liquidation rows solve for an equity that puts the price inside a chosen tier,
and another third for one that puts it exactly on a tier bound (seen from the tier below or from
the tier itself), so the tier acceptance and the snapping to a bound are exercised.

Run from the repository root: python3 tools/gen_margin_oracle.py
"""

import decimal
import os
import random
from decimal import Decimal

SEED = 20240917
C = decimal.Context(prec=38, rounding=decimal.ROUND_HALF_UP, Emin=-91, Emax=164, clamp=1, traps=[])
TOLERANCE = Decimal("1E-28")
LEVERAGES = [1, 2, 3, 5, 10, 20, 25, 40, 50, 100]

rng = random.Random(SEED)


def write(d):
    sign, digits, exponent = d.as_tuple()
    assert d.is_finite() and len(digits) <= 38 and -128 <= exponent <= 127, d
    coefficient = int("".join(map(str, digits)))
    return ("-" if sign and coefficient != 0 else "") + f"{coefficient}E{exponent}"


def scaled(low, high, max_places):
    """A random decimal with `max_places` fractional digits at most, between low and high."""
    places = rng.randint(0, max_places)
    units = rng.randint(low * 10**places, high * 10**places)
    return Decimal((0, tuple(int(c) for c in str(units)), -places)) if units else Decimal(0)


def rate(leverage):
    return C.divide(Decimal(1), C.multiply(Decimal(leverage), Decimal(2)))


def random_table():
    count = rng.choice([1, 1, 2, 3, 4, 5])
    leverage = rng.choice(LEVERAGES)
    bounds = [(Decimal(0), leverage)]
    bound = Decimal(0)
    for _ in range(count - 1):
        bound = C.add(bound, scaled(1, 10 ** rng.randint(2, 8), rng.choice([0, 0, 2, 6])))
        leverage = rng.choice([l for l in LEVERAGES if l <= leverage])
        bounds.append((bound, leverage))
    return bounds


def deductions(bounds):
    result = [Decimal(0)]
    for i in range(1, len(bounds)):
        lower, leverage = bounds[i]
        step = C.multiply(lower, C.subtract(rate(leverage), rate(bounds[i - 1][1])))
        result.append(C.add(result[-1], step))
    return result


def tier_index(bounds, notional):
    index = 0
    for i, (lower, _) in enumerate(bounds):
        if lower > notional:
            break
        index = i
    return index


def maintenance(bounds, deduction, notional):
    i = tier_index(bounds, notional)
    result = C.subtract(C.multiply(notional, rate(bounds[i][1])), deduction[i])
    return (i, Decimal(0) if result < 0 else result)


def check_finite(d):
    assert d.is_finite() and abs(float(d)) != float("inf"), d


def liquidation(bounds, deduction, mark, size, equity, other):
    if size.is_zero():
        return None
    magnitude = C.abs(size)
    for i, (lower, leverage) in enumerate(bounds):
        numerator = C.add(C.subtract(C.subtract(other, deduction[i]), equity), C.multiply(size, mark))
        denominator = C.subtract(size, C.multiply(magnitude, rate(leverage)))
        price = C.divide(numerator, denominator)
        check_finite(price)
        if not price > 0:
            continue
        notional = C.multiply(price, magnitude)
        check_finite(notional)
        tolerance = C.multiply(Decimal(1) if notional < 1 else notional, TOLERANCE)
        if lower > 0 and not C.abs(C.subtract(notional, lower)) > tolerance:
            price = C.divide(lower, magnitude)
            notional = lower
            stats["snapped"] += 1
        if i + 1 < len(bounds):
            upper = bounds[i + 1][0]
            if tolerance < C.abs(C.subtract(notional, upper)) and lower <= notional < upper:
                stats["tier %d" % i] = stats.get("tier %d" % i, 0) + 1
                return price
        elif lower <= notional:
            stats["tier %d" % i] = stats.get("tier %d" % i, 0) + 1
            return price
    return None


def equity_for(bounds, deduction, tier, mark, size, other, price):
    """The equity at which `tier`'s candidate price is `price` (rounded like any other result)."""
    magnitude = C.abs(size)
    denominator = C.subtract(size, C.multiply(magnitude, rate(bounds[tier][1])))
    return C.add(C.subtract(C.subtract(other, deduction[tier]), C.multiply(price, denominator)), C.multiply(size, mark))


def text_bounds(bounds):
    return ",".join(f"{write(lower)}:{leverage}" for lower, leverage in bounds)


stats = {"snapped": 0}


def main():
    rows = ["# Generated by tools/gen_margin_oracle.py; do not edit."]
    for _ in range(150):
        bounds = random_table()
        rows.append(f"table {text_bounds(bounds)} {','.join(write(d) for d in deductions(bounds))}")

    for _ in range(300):
        bounds = random_table()
        deduction = deductions(bounds)
        style = rng.random()
        if style < 0.3 and len(bounds) > 1:
            notional = bounds[rng.randrange(1, len(bounds))][0]  # exactly on a bound
        elif style < 0.4:
            notional = Decimal(0)
        else:
            notional = scaled(0, 2 * int(bounds[-1][0]) + 1000, 4)
        i, result = maintenance(bounds, deduction, notional)
        rows.append(f"maint {text_bounds(bounds)} {write(notional)} {i} {write(result)}")

    liquidation_rows = 0
    while liquidation_rows < 600:
        bounds = random_table()
        deduction = deductions(bounds)
        mark = scaled(1, 100000, 4)
        size = scaled(1, 1000, 5)
        if rng.random() < 0.5:
            size = -size
        other = Decimal(0) if rng.random() < 0.5 else scaled(0, 5000, 3)
        magnitude = C.abs(size)
        style = rng.random()
        if style < 0.33:
            equity = scaled(0, int(C.multiply(mark, magnitude)) + 1, 4)
            if rng.random() < 0.5:
                equity = C.multiply(equity, Decimal(rng.choice([1, 2, 10]) * 100) / 100)
        elif style < 0.66:
            tier = rng.randrange(len(bounds))
            lower = bounds[tier][0]
            width = (bounds[tier + 1][0] - lower) if tier + 1 < len(bounds) else lower + 1000
            notional = C.add(lower, C.multiply(width, Decimal(rng.randint(1, 999)) / 1000))
            price = C.divide(notional, magnitude)
            equity = equity_for(bounds, deduction, tier, mark, size, other, price)
        else:
            if len(bounds) < 2:
                continue
            bound = rng.randrange(1, len(bounds))
            price = C.divide(bounds[bound][0], magnitude)
            # Seen from the tier below, whose candidate then lands within the tolerance of the bound,
            # or from the tier starting there.
            tier = bound - rng.randint(0, 1)
            equity = equity_for(bounds, deduction, tier, mark, size, other, price)
        result = liquidation(bounds, deduction, mark, size, equity, other)
        rows.append(f"liq {text_bounds(bounds)} {write(mark)} {write(size)} {write(equity)} {write(other)} "
                    f"{'none' if result is None else write(result)}")
        liquidation_rows += 1

    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    path = os.path.join(root, "tests", "fixtures", "venue", "margin_oracle.txt")
    with open(path, "w", encoding="ascii") as out:
        out.write("\n".join(rows) + "\n")
    print(f"wrote {len(rows) - 1} rows to {os.path.relpath(path, root)}; liquidation outcomes: {stats}")


if __name__ == "__main__":
    main()
