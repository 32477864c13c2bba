#!/usr/bin/env python3
"""Writes tests/fixtures/decimal_oracle.txt: expected results of the decimal type, computed with
Python's standard `decimal` module in the same arithmetic context (precision 38, ROUND_HALF_UP,
Emax 164, Emin -91, clamping on, so every result is c x 10^e with c < 10^38 and -128 <= e <= 127).

Rows (fields separated by one space):
  parse <text> <result> <flags>
  add|sub|mul|div <a> <b> <result> <flags>
  round <a> <places> <mode> <result> <flags>
  text <a> <canonical text>
  cmp <a> <b> <lt|eq|gt>
  double <a> <shortest text of the nearest double>
  fromdouble <shortest text of a double> <result> <flags>  (compared by value: the shortest texts of
             Python and C++ may place the point differently, as in 50000.0 and 50000)
Operands and results are written as [-]<coefficient>E<exponent>, or NaN where the decimal type gives
NaN (overflow, division by zero, 0/0). Flags are letters: i inexact, u underflow, o overflow,
z division by zero, v invalid operation; "-" for none.

Run from the repository root: python3 tools/gen_decimal_oracle.py
"""

import decimal
import os
import random
from decimal import Decimal

SEED = 20240611
PRECISION = 38
MIN_EXPONENT = -128
MAX_EXPONENT = 127

CONTEXT = decimal.Context(prec=PRECISION, rounding=decimal.ROUND_HALF_UP, Emin=-91, Emax=164,
                          clamp=1, traps=[])

MODES = {
    "plain": decimal.ROUND_HALF_UP,
    "down": decimal.ROUND_DOWN,
    "up": decimal.ROUND_UP,
    "halfEven": decimal.ROUND_HALF_EVEN,
    "floor": decimal.ROUND_FLOOR,
    "ceiling": decimal.ROUND_CEILING,
}

rng = random.Random(SEED)


def write_value(d):
    if d.is_nan() or d.is_infinite():
        return "NaN"
    sign, digits, exponent = d.as_tuple()
    assert len(digits) <= PRECISION and MIN_EXPONENT <= exponent <= MAX_EXPONENT, d
    coefficient = int("".join(map(str, digits)))
    return ("-" if sign and coefficient != 0 else "") + f"{coefficient}E{exponent}"


def flags():
    f = CONTEXT.flags
    text = ""
    if f[decimal.Inexact]:
        text += "i"
    if f[decimal.Underflow]:
        text += "u"
    if f[decimal.Overflow]:
        text += "o"
    if f[decimal.DivisionByZero]:
        text += "z"
    if f[decimal.InvalidOperation]:
        text += "v"
    return text or "-"


def make(sign, coefficient, exponent):
    return Decimal((sign, tuple(int(c) for c in str(coefficient)), exponent))


def random_coefficient(digits):
    if digits <= 0:
        return 0
    style = rng.random()
    if style < 0.08:
        return 10 ** digits - 1                      # all nines
    if style < 0.14:
        return 10 ** (digits - 1)                    # a one and zeros
    if style < 0.22 and digits >= 2:
        return rng.randrange(10 ** (digits - 2), 10 ** (digits - 1)) * 10 + 5  # ends in five
    if style < 0.28 and digits >= 3:
        return rng.randrange(1, 10) * 10 ** (digits - 1) + rng.randrange(0, 10)  # zeros inside
    return rng.randrange(10 ** (digits - 1), 10 ** digits)


def random_value(kind=None):
    """A representable decimal: coefficient of 1..38 digits, exponent within the storable range."""
    kind = kind or rng.choices(
        ["small", "full", "mixed", "wide", "tiny", "huge", "zero"],
        weights=[30, 20, 20, 12, 6, 6, 6])[0]
    sign = rng.randrange(2)
    if kind == "small":
        digits, exponent = rng.randint(1, 10), rng.randint(-10, 4)
    elif kind == "full":
        digits, exponent = rng.randint(30, 38), rng.randint(-40, 5)
    elif kind == "mixed":
        digits, exponent = rng.randint(1, 38), rng.randint(-45, 20)
    elif kind == "wide":
        digits, exponent = rng.randint(1, 38), rng.randint(MIN_EXPONENT, MAX_EXPONENT)
    elif kind == "tiny":
        digits, exponent = rng.randint(1, 38), rng.randint(MIN_EXPONENT, MIN_EXPONENT + 40)
    elif kind == "huge":
        digits, exponent = rng.randint(1, 38), rng.randint(MAX_EXPONENT - 40, MAX_EXPONENT)
    else:
        return make(sign, 0, rng.randint(-20, 5) if rng.random() < 0.8 else rng.randint(MIN_EXPONENT, MAX_EXPONENT))
    return make(sign, random_coefficient(digits), exponent)


def value_of(text):
    d = Decimal(text)
    sign, digits, exponent = d.as_tuple()
    assert len(digits) <= PRECISION and MIN_EXPONENT <= exponent <= MAX_EXPONENT, text
    return d


rows = []


def row_parse(text):
    CONTEXT.clear_flags()
    result = CONTEXT.create_decimal(text)
    rows.append(f"parse {text} {write_value(result)} {flags()}")


def row_binary(op, a, b):
    CONTEXT.clear_flags()
    result = {"add": CONTEXT.add, "sub": CONTEXT.subtract, "mul": CONTEXT.multiply,
              "div": CONTEXT.divide}[op](a, b)
    rows.append(f"{op} {write_value(a)} {write_value(b)} {write_value(result)} {flags()}")


def row_round(a, places, mode):
    CONTEXT.clear_flags()
    if a.as_tuple().exponent >= -places:
        result = a
    else:
        result = a.quantize(Decimal((0, (1,), -places)), rounding=MODES[mode], context=CONTEXT)
    rows.append(f"round {write_value(a)} {places} {mode} {write_value(result)} {flags()}")


def canonical(d):
    text = format(d, "f")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    if text in ("-0", ""):
        text = "0"
    return text


def row_text(a):
    rows.append(f"text {write_value(a)} {canonical(a)}")


def row_cmp(a, b):
    relation = "lt" if a < b else ("gt" if a > b else "eq")
    rows.append(f"cmp {write_value(a)} {write_value(b)} {relation}")


def row_double(a):
    if a.is_zero():
        a = a.copy_abs()  # the decimal type has no negative zero
    rows.append(f"double {write_value(a)} {repr(float(a))}")


def row_from_double(x):
    CONTEXT.clear_flags()
    result = CONTEXT.create_decimal(repr(x))
    rows.append(f"fromdouble {repr(x)} {write_value(result)} {flags()}")


def random_text():
    """Decimal text in the syntax both readers share."""
    sign = rng.choice(["", "", "-", "+"])
    style = rng.random()
    if style < 0.3:
        digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 45)))
        return sign + digits
    if style < 0.6:
        whole = "".join(rng.choice("0123456789") for _ in range(rng.randint(0, 25)))
        fraction = "".join(rng.choice("0123456789") for _ in range(rng.randint(1 if not whole else 0, 30)))
        return sign + whole + "." + fraction
    if style < 0.8:
        digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 42)))
        point = rng.randint(0, len(digits))
        mantissa = digits[:point] + ("." + digits[point:] if point < len(digits) else "")
        return sign + mantissa + rng.choice("eE") + rng.choice(["", "+", "-"]) + str(rng.randint(0, 200))
    digits = str(random_coefficient(rng.randint(36, 41)))
    return sign + digits + "E" + str(rng.randint(-170, 130))


# --- parse ---------------------------------------------------------------------------------------
boundary_texts = [
    "0", "-0", "+0", "007", "-0.000", "0.00", "1.50", "-12.5", ".5", "5.", "-.5", "+1.5",
    "12345678901234567890123456789012345678",            # 38 digits
    "123456789012345678901234567890123456784",           # 39, last below half
    "123456789012345678901234567890123456785",           # 39, last exactly half
    "-123456789012345678901234567890123456785",
    "1234567890123456789012345678901234567850",          # 40, half then zero
    "1234567890123456789012345678901234567849",
    "1234567890123456789012345678901234567851",
    "999999999999999999999999999999999999995",           # 39 nines-ish: carries to 10^38
    "99999999999999999999999999999999999999.5",
    "0.999999999999999999999999999999999999995",
    "1." + "0" * 44, "1" + "0" * 44, "0." + "0" * 41 + "1", "1" + "0" * 41,
    "3.14159265358979323846264338327950288419716939937510",
    "0." + "0" * 100 + "123",
    "1" * 200,
    "1E127", "1E128", "1E164", "1.5E164", "1E165", "-1E165", "9.9999999999999999999999999999999999999E164",
    "99999999999999999999999999999999999999E127", "999999999999999999999999999999999999995E126",
    "1E-91", "1E-92", "1E-128", "1E-129", "5E-129", "4.9E-129", "-5E-129", "1.23456789E-125",
    "123456789012345678901234567890123456789E-166", "0E999", "0E-999", "-0E-5",
    "1e+5", "1e-0", "2e-3", "1E00000000000000000000000000005", "1E-99999999999999999999999",
    "1E99999999999999999999999", "0.000000000000000000000000000000000000000000000000000000000000001e60",
]
for text in boundary_texts:
    row_parse(text)
for _ in range(500):
    row_parse(random_text())

# --- add and subtract ------------------------------------------------------------------------------
nines = "9" * 38
boundary_pairs = [
    (nines + "E0", "1E0"), (nines + "E0", "5E-1"), (nines + "E0", "49E-2"), (nines + "E0", "-1E0"),
    ("1E0", "-1E0"), ("-0E0", "-0E-3"), ("-0E0", "0E0"), ("0E-50", "1E0"), ("0E-128", "1E127"),
    ("0E127", "-1E-128"), ("1E127", "1E-128"), ("1E127", "-1E-128"), (nines + "E127", nines + "E127"),
    (nines + "E127", "-" + nines + "E127"), ("1E-128", "1E-128"), ("1E-128", "-2E-128"),
    ("5E-1", "5E-39"), ("1E38", "5E0"), ("1E37", "5E-1"), ("1E37", "-5E-2"), ("1E0", "-1E-38"),
    ("1E0", "-5E-39"), ("1E0", "-5E-38"), ("1E0", "-1E-40"), ("15E-1", "1E0"), ("150E-2", "1E0"),
    ("12345678901234567890123456789012345678E0", "12345678901234567890123456789012345678E-38"),
    ("-12345678901234567890123456789012345678E-5", "99999999999999999999E-30"),
]
for a, b in boundary_pairs:
    row_binary("add", value_of(a), value_of(b))
    row_binary("sub", value_of(a), value_of(b))
for _ in range(800):
    a, b = random_value(), random_value()
    if rng.random() < 0.25:  # operands close in size, to exercise cancellation
        b = make(1 - a.as_tuple().sign, random_coefficient(len(a.as_tuple().digits)), a.as_tuple().exponent)
    row_binary("add", a, b)
for _ in range(500):
    row_binary("sub", random_value(), random_value())

# --- multiply --------------------------------------------------------------------------------------
boundary_products = [
    (nines + "E0", nines + "E0"), (nines + "E127", nines + "E127"), ("1E127", "1E38"), ("1E127", "1E37"),
    ("1E-128", "1E-128"), ("1E-64", "1E-64"), ("1E-100", "1E-37"), ("5E-100", "1E-29"), ("0E127", "0E127"),
    ("0E-128", "5E-128"), ("-0E0", "5E0"), ("-3E0", "0E-2"), ("18446744073709551615E0", "18446744073709551615E0"),
    ("18446744073709551616E0", "18446744073709551616E0"), ("99999999999999999999E0", "99999999999999999999E0"),
    ("12345678901234567890123456789012345678E-20", "-5E-1"), ("15E-1", "15E-1"), ("1005E-3", "1005E-3"),
    ("123E0", "11E-1"), ("1296288E-6", "1E0"),
]
for a, b in boundary_products:
    row_binary("mul", value_of(a), value_of(b))
for _ in range(800):
    row_binary("mul", random_value(), random_value())

# --- divide ----------------------------------------------------------------------------------------
boundary_quotients = [
    ("1E0", "3E0"), ("2E0", "3E0"), ("-2E0", "3E0"), ("1E0", "7E0"), ("22E0", "7E0"), ("10E0", "4E0"),
    ("1E0", "0E0"), ("-1E0", "0E3"), ("0E0", "0E0"), ("0E0", "5E0"), ("0E-100", "5E100"), ("0E100", "5E-100"),
    ("1E-128", "1E127"), ("1E127", "1E-128"), ("100E-2", "2E0"), ("6E0", "2E0"), ("600E0", "2E-2"),
    ("1E0", "36028797018963968E0"), ("1E0", "1180591620717411303424E0"), ("1E0", "9E0"), ("5E0", "9E0"),
    (nines + "E0", "1E-1"), (nines + "E0", "3E0"), ("1E0", nines + "E0"), ("1E0", "8E0"),
    ("12345678901234567890123456789012345678E0", "12345678901234567890123456789012345677E0"),
    ("1E0", "18446744073709551616E0"), ("85070591730234615865843651857942052863E0", "7E0"),
    ("7E0", "85070591730234615865843651857942052864E-1"), ("1E-91", "3E0"), ("1E-100", "3E0"),
]
for a, b in boundary_quotients:
    row_binary("div", value_of(a), value_of(b))
for _ in range(800):
    a, b = random_value(), random_value()
    if rng.random() < 0.2:  # small operands give repeating and terminating quotients
        a = make(rng.randrange(2), rng.randint(1, 1000), rng.randint(-4, 2))
        b = make(rng.randrange(2), rng.randint(1, 64), rng.randint(-4, 2))
    row_binary("div", a, b)

# --- round to places --------------------------------------------------------------------------------
round_values = ["25E-1", "-25E-1", "35E-1", "-35E-1", "145E-2", "125E-3", "12349999E-7", "9995E-3", "-9995E-3",
                "5E-1", "-5E-1", "4E-1", "-4E-1", "1234567E-6", "1296288E-6", "1172832E-6", "5E-128",
                nines + "E-38", "-" + nines + "E-38", "0E-10", "123E2", "15E-1", "1239E-3", "49E-4"]
for text in round_values:
    for mode in MODES:
        for places in (0, 1, 2, 4, -1, -2):
            row_round(value_of(text), places, mode)
for _ in range(700):
    a = random_value(rng.choice(["small", "full", "mixed", "mixed", "tiny"]))
    exponent = a.as_tuple().exponent
    places = rng.randint(max(-20, -exponent - 40), min(130, -exponent + 3))
    row_round(a, places, rng.choice(list(MODES)))

# --- canonical text ---------------------------------------------------------------------------------
for text in ["0E0", "0E-5", "-0E3", "15E-1", "150E-2", "1E2", "100E0", "12E-5", "-5E4", "1E127", "1E-128",
             nines + "E127", nines + "E-128", "-" + nines + "E-1", "10E-1", "1000E-3", "5E-1", "120E-2"]:
    row_text(value_of(text))
for _ in range(400):
    row_text(random_value())

# --- comparison -------------------------------------------------------------------------------------
for a, b in [("150E-2", "15E-1"), ("0E0", "-0E-7"), ("1E0", "10E-1"), ("-1E0", "1E0"), ("1E127", "1E-128"),
             ("-1E127", "-1E-128"), ("99E0", "1E2"), (nines + "E0", "1E38"), ("0E0", "1E-128"), ("-1E-128", "0E5")]:
    row_cmp(value_of(a), value_of(b))
for _ in range(400):
    a = random_value()
    if rng.random() < 0.3:  # equal values written with other exponents, or neighbours
        sign, digits, exponent = a.as_tuple()
        coefficient = int("".join(map(str, digits)))
        shift = rng.randint(0, 3)
        other = coefficient * 10 ** shift + rng.choice([0, 0, 1, -1]) * (coefficient != 0)
        if len(str(other)) <= PRECISION and exponent - shift >= MIN_EXPONENT:
            b = make(sign, other, exponent - shift)
        else:
            b = a
    else:
        b = random_value()
    row_cmp(a, b)

# --- conversion to double ---------------------------------------------------------------------------
for text in ["1E-1", "3E-1", "9007199254740993E0", "9007199254740995E0", "1E127", nines + "E127", "1E-128",
             "-5E-1", "0E0", "23456789012345678901234567890123456789E-38", "17976931348623157E-16",
             "22250738585072014E-100", "1000000000000000000000001E-24"]:
    row_double(value_of(text))
for _ in range(300):
    row_double(random_value())

# --- decimal of a double ----------------------------------------------------------------------------
for x in [0.1, 1 / 3, 2 / 3, 1e-7, 1.23456, 123456.789, 5e-324, 2.2250738585072014e-308, 1e-128, 4.9e-129,
          1.7976931348623157e308, 1e164, 1e165, 9007199254740993.0, -0.0, 0.0, 100.0, 1e22, 1e23, 50000.0, 0.00012,
          2.6034481573924296e18, float(2 ** 70), 1e21, 123456789012345680.0]:
    row_from_double(x)
for _ in range(200):
    exponent = rng.randint(-140, 170) if rng.random() < 0.3 else rng.randint(-10, 10)
    row_from_double(rng.choice([1, -1]) * rng.random() * 10.0 ** exponent)

path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "decimal_oracle.txt")
os.makedirs(os.path.dirname(path), exist_ok=True)
with open(path, "w", encoding="ascii", newline="\n") as out:
    out.write("# Generated by tools/gen_decimal_oracle.py; do not edit.\n")
    out.write("\n".join(rows) + "\n")
print(f"{len(rows)} rows written to {os.path.normpath(path)}")
