"""Big-integer cases with Python's integers as the oracle.

Prints one case per line: an operation name, then operands and expected
results as signed hexadecimal (or decimal for the decimal cases). The random
operands come from a fixed seed so that a failure can be reproduced.
"""
import math
import random
import sys

rng = random.Random(int(sys.argv[1]) if len(sys.argv) > 1 else 2026)


def h(v):
    return "-%x" % -v if v < 0 else "%x" % v


def words(n, pattern=None):
    """A value of exactly n 32-bit words, with assorted bit patterns."""
    if n == 0:
        return 0
    kind = pattern if pattern is not None else rng.randrange(6)
    if kind == 0:  # all ones
        return (1 << (32 * n)) - 1
    if kind == 1:  # top bit only, or top word small
        return (1 << (32 * n - 1)) | rng.getrandbits(32 * (n - 1))
    if kind == 2:  # sparse words
        v = 0
        for i in range(n):
            if rng.random() < 0.3 or i == n - 1:
                v |= rng.choice([1, 0xFFFFFFFF, 0x80000000, rng.getrandbits(32) | 1]) << (32 * i)
        return v
    top = rng.getrandbits(32) | 1
    return (top << (32 * (n - 1))) | rng.getrandbits(32 * (n - 1))


def signed(v):
    return -v if rng.random() < 0.5 else v


def out(*fields):
    print(" ".join(str(f) for f in fields))


SIZES = list(range(1, 10)) + [15, 16, 17, 31, 32, 33, 63, 64, 65, 100]

for _ in range(300):
    a, b = signed(words(rng.choice(SIZES))), signed(words(rng.choice(SIZES)))
    out("add", h(a), h(b), h(a + b))
    out("sub", h(a), h(b), h(a - b))

for n in SIZES:
    for m in [1, 2, 3, n, n + 1, max(1, n - 1)]:
        for _ in range(3):
            a, b = signed(words(n)), signed(words(m))
            out("mul", h(a), h(b), h(a * b))
    for _ in range(3):
        a = signed(words(n))
        out("sqr", h(a), h(a * a))
out("mul", h(0), h(words(5)), h(0))
v = words(5, 3)
out("mul", h(1), h(v), h(v))

for _ in range(400):
    dn = rng.choice([1, 2, 3, 4, 5, 8, 16, 33, 64])
    an = rng.choice([max(1, dn - 1), dn, dn + 1, dn + 2, 2 * dn, 2 * dn + 1])
    a, d = words(an), words(dn)
    if d == 0:
        continue
    out("divmod", h(a), h(d), h(a // d), h(a % d))

for _ in range(200):
    a, w = signed(words(rng.choice(SIZES))), rng.choice([1, 2, 3, 10, 0xFFFFFFFF, rng.getrandbits(32) | 1])
    q = abs(a) // w
    out("word", h(a), "%x" % w, h(-q if a < 0 else q), "%x" % (abs(a) % w), h(a * w),
        h(a + w), h(a - w))

for _ in range(200):
    a, s = signed(words(rng.choice(SIZES))), rng.randrange(0, 200)
    r = abs(a) >> s
    out("shift", h(a), s, h(a << s), h(-r if a < 0 else r), h(a % (1 << s)) if a >= 0 and s else "-")

# Modular exponentiation around the sizes where the method changes: the
# modulus table from three words and long exponents, Karatsuba above two.
for mn in [1, 2, 3, 4, 5, 8, 16, 32, 64]:
    cases = 6 if mn < 32 else 2
    for _ in range(cases):
        m = words(mn) | 1 if rng.random() < 0.8 else words(mn)
        if m <= 1:
            m = 0xFFFFFFFB
        for e in [3, 65537, words(1), words(rng.choice([1, 2, mn]))]:
            if e == 0:
                e = 1
            base = words(rng.choice([1, mn, 2 * mn]))
            if rng.random() < 0.2:
                base = -base  # the result is still the residue in [0, m)
            out("modexp", h(base), h(e), h(m), h(pow(base, e, m)))
    for _ in range(cases):
        m = words(mn) | 1
        a = words(rng.choice([mn, mn + 1, 2 * mn]))
        b = words(rng.choice([1, mn]))
        out("modmul", h(a), h(b), h(m), h(a * b % m))

for _ in range(100):
    n = rng.choice([1, 2, 3, 5, 8, 16])
    a, b = words(n) | 1, words(rng.choice([1, n]))
    if b == 0 or a == b:
        continue
    g = math.gcd(a, b)
    inv = pow(b, -1, a) if g == 1 else None
    out("gcd", h(a), h(b), h(g), h(inv) if inv is not None else "none")

for n in [0, 1, 2, 3, 8, 32, 128]:
    for _ in range(3):
        v = words(n)
        out("decimal", h(v), str(v) if v else "-")
