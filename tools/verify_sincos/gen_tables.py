#!/usr/bin/env python3
"""Prints the constant tables of camera_film_trans/film_sincos.cpp.

Run at development time (needs mpmath); the output was pasted into the source.
Every value is derived from exact rational or 2000-bit arithmetic and rounded
to double once, to nearest, by Python's correctly rounded Fraction -> float.
"""
from fractions import Fraction
import math

import mpmath

mpmath.mp.prec = 2000


def dd(q):
    """Nearest double to the rational q, then the nearest double to the rest."""
    hi = float(q)
    lo = float(q - Fraction(hi))
    return hi, lo


def exact(x):
    """An mpmath number as an exact Fraction (its binary value is exact)."""
    m, e = mpmath.mpf(x).man_exp
    return Fraction(int(m)) * (Fraction(2) ** e) if e >= 0 else Fraction(int(m), 2 ** (-e))


# Bits of 2/pi after the binary point, 32 to a word, most significant first.
two_over_pi = exact(2 / mpmath.pi)
WORDS = 11
bits = int(two_over_pi * 2 ** (32 * WORDS))  # floor: 2/pi < 1
words = [(bits >> (32 * (WORDS - 1 - i))) & 0xFFFFFFFF for i in range(WORDS)]
print("// 2/pi, bits 1..%d after the binary point" % (32 * WORDS))
for i in range(0, WORDS, 4):
    print("    " + ", ".join("0x%08X" % w for w in words[i:i + 4]) + ",")

pio2 = exact(mpmath.pi / 2)
hi, lo = dd(pio2)
print("// pi/2 as hi + lo")
print("    %s, %s" % (float.hex(hi), float.hex(lo)))


def round_bits(q, bits):
    """Nearest rational to q with `bits` significant bits."""
    e = math.floor(math.log2(abs(float(q))))
    scale = Fraction(2) ** (bits - 1 - e)
    return Fraction(round(q * scale)) / scale


# pi/2 in three parts for the Cody-Waite reduction: two of 35 significant
# bits (exact products with k < 2^17), then the nearest double to the rest.
cw1 = round_bits(pio2, 36)
cw2 = round_bits(pio2 - cw1, 36)
cw3 = float(pio2 - cw1 - cw2)
print("// Cody-Waite pi/2 = cw1 + cw2 + cw3 + 2^%.1f; 2/pi" % math.log2(abs(float(pio2 - cw1 - cw2 - Fraction(cw3)))))
print("    %s, %s, %s" % (float.hex(float(cw1)), float.hex(float(cw2)), float.hex(cw3)))
print("    %s" % float.hex(float(two_over_pi)))


def signed_inv_fact(n):
    sign = -1 if (n // 2) % 2 else 1
    return Fraction(sign, math.factorial(n))


print("// sin: (-1)^k / (2k+1)!, k = 1..14, as hi, lo")
for n in range(3, 30, 2):
    h, l = dd(signed_inv_fact(n))
    print("    {%s, %s},  // %d!" % (float.hex(h), float.hex(l), n))
print("// cos: (-1)^k / (2k)!, k = 1..15, as hi, lo")
for n in range(2, 31, 2):
    h, l = dd(signed_inv_fact(n))
    print("    {%s, %s},  // %d!" % (float.hex(h), float.hex(l), n))
