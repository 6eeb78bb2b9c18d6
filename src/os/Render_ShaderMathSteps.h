// The steps of the pixel programs' transcendental functions (exp, exp2, log, log2, pow, sin, cos), written once
// over a "kind" of lanes K, and made both by the device's own run of lanes (os/Render_ShaderMath.cpp, vectors of
// floats) and by the code generator (the same steps as machine-code instructions). Every step is one rounded
// operation of floats or doubles (sum, difference, product, quotient), an operation on the bits, a comparison or a
// choice, each done the same way by either: no product is fused with a sum, and no step leans on what a
// conversion gives out of its range. So the step-by-step run and the compiled code give the same bits.
//
// The precision is that of the graphics hardware these programs were written for, not the C library's last bit:
// exp and exp2 to 21 bits and better, log, log2 and pow (2^(y log2 x)) to 15 bits and better (log and log2 are
// within 2^-21 of the logarithm, or of its size where that is larger), sin and cos within 2^-21 for arguments of
// a few thousand and 2^-15 up to 2^24.
//
// A kind K gives: the lanes' floats F, their 32-bit words I and masks M (a lane true or false), and doubles D;
// constants Fc, Ic, Dc; Add, Sub, Mul, Div of floats and DAdd, DSub, DMul of doubles; comparisons Lt, Le, Eq (false
// where a lane is NaN), Ne (true there) and IEq; And, Or, Not of masks; Sel (F) and SelI (I) by a mask; Bits and
// Float (the same bits seen the other way); IAdd, ISub, IAnd, IOr, IXor, Shl, ShrA (arithmetic) of words; ToInt
// (truncated, for values within range only) and ToFloat; Wide and Narrow (float to double, rounded back); LowBits
// (a double's low word); Scale(p, n, nf, normal): p 2^n for whole n of -126 .. 128, given as a word n and as a float
// nf whose floor is n, rounded once (ScaledBits, or the processor's own scaling instruction where it has one, or
// ScaledNormal where `normal` tells n within -126 .. 127: the same bits); Table32(t, i): the entry of a table of 32
// floats at each lane's word's low five bits.
#pragma once
#include <cstdint>

namespace rdev::shadermath {

constexpr float kInfinity = __builtin_inff();
constexpr uint32_t kNaNBits = 0x7fc00000u;
// Added to and taken from a double below 2^51, it rounds it to a whole number, which the low bits of the sum hold.
constexpr double kRoundD = 0x1.8p52;

// p 2^n for whole n of -126 .. 128 (others: any value), in two products so that neither scale leaves the floats: p
// (within 1/2 .. 2) times 2^(n/2) is exact, so the result is rounded once, as a scaling instruction rounds it.
template <class K> typename K::F ScaledBits(K& k, typename K::F p, typename K::I n) {
    const typename K::I h = k.ShrA(n, 1);
    const typename K::F s1 = k.Float(k.Shl(k.IAdd(h, k.Ic(127)), 23));
    const typename K::F s2 = k.Float(k.Shl(k.IAdd(k.ISub(n, h), k.Ic(127)), 23));
    return k.Mul(k.Mul(p, s1), s2);
}
// p 2^n for whole n of -126 .. 127, where 2^n is a float: one product, rounded once, the bits of ScaledBits.
template <class K> typename K::F ScaledNormal(K& k, typename K::F p, typename K::I n) {
    return k.Mul(p, k.Float(k.Shl(k.IAdd(n, k.Ic(127)), 23)));
}

// 2^(j/32) for j of 0 .. 31, each rounded to a float: exp and exp2 read it at the low five bits of their whole
// number of 32nds.
constexpr float kExp2Table[32] = {
    0x1p+0f, 0x1.059b0ep+0f, 0x1.0b5586p+0f, 0x1.11301ep+0f, 0x1.172b84p+0f, 0x1.1d4874p+0f,
    0x1.2387a6p+0f, 0x1.29e9ep+0f, 0x1.306fep+0f, 0x1.371a74p+0f, 0x1.3dea64p+0f, 0x1.44e086p+0f,
    0x1.4bfdaep+0f, 0x1.5342b6p+0f, 0x1.5ab07ep+0f, 0x1.6247ecp+0f, 0x1.6a09e6p+0f, 0x1.71f75ep+0f,
    0x1.7a1148p+0f, 0x1.82589ap+0f, 0x1.8ace54p+0f, 0x1.93737cp+0f, 0x1.9c4918p+0f, 0x1.a5503cp+0f,
    0x1.ae89fap+0f, 0x1.b7f77p+0f, 0x1.c199bep+0f, 0x1.cb720ep+0f, 0x1.d5818ep+0f, 0x1.dfc974p+0f,
    0x1.ea4afap+0f, 0x1.f50766p+0f,
};

// Added to a float below 2^17, it rounds it to the nearest whole number of 32nds, which the low bits of the sum
// hold (its last bit is then worth 1/32): exp's and exp2's count of 32nds and their scale in one sum, with no product
// by 32 and none by 1/32.
constexpr float kRound32 = 0x1.8p18f;
constexpr uint32_t kRound32Bits = 0x48c00000u;

// A whole number of 32nds n as t = n/32 + kRound32: its word n and its value n/32 (exact).
template <class K> struct Steps32 {
    typename K::I n;
    typename K::F n32;
};
template <class K> Steps32<K> StepsOf(K& k, typename K::F t) {
    return {k.ISub(k.Bits(t), k.Ic((int32_t)kRound32Bits)), k.Sub(t, k.Fc(kRound32))};
}
// 2^(n/32) (1 + q) for n of -4032 .. 4096, q (about 1/90 at most) given as the caller's polynomial r (c1 + c2 r) of
// its remainder r (exp2's x - n/32, exp's x - n ln 2 / 32): the table's entry e at n's low five bits (the same as
// those of t's bits), e + (e r)(c1 + c2 r), scaled by 2^floor(n/32) (given as a word, and as n/32, whose floor it
// is). The products e r and c2 r are made side by side, so that the value waits three steps after r, not five.
// `normal`: n lies within -4032 .. 4095 wherever the caller keeps the value (its scale a float).
template <class K>
typename K::F ScaledEntry(K& k, typename K::F t, const Steps32<K>& s, typename K::F r, float c1, float c2,
                          bool normal = false) {
    const typename K::F e = k.Table32(kExp2Table, k.Bits(t));
    const typename K::F p = k.Add(e, k.Mul(k.Mul(e, r), k.Add(k.Fc(c1), k.Mul(r, k.Fc(c2)))));
    return k.Scale(p, k.ShrA(s.n, 5), s.n32, normal);
}
// x, or `most` where x is above it (NaN stays NaN), in one step (a minimum). At `most` (128 for exp2, 128 ln 2 for
// exp) the value is the table's first entry times 1 + q (q at least 0) times 2^128, which every form of scaling takes
// to infinity: so a minimum before the steps stands for a choice of infinity after them, one step instead of two.
template <class K> typename K::F AtMost(K& k, typename K::F x, float most) {
    return k.Sel(k.Lt(k.Fc(most), x), k.Fc(most), x);
}

// 2^x: x = n/32 + f with f within 1/64 of 0 (exact), 2^x as the table's 2^(n/32) times 1 + q, q = 2^f - 1 as a
// polynomial of the second degree (within 2^-24 of it). At least 2^128 is infinity, below 2^-126 is 0. Where x is
// known never to be above 0 (or NaN: -(a a), -|a|), `large` false leaves out the limit at 128, never reached.
template <class K> typename K::F Exp2(K& k, typename K::F x, bool large = true) {
    using F = typename K::F;
    if (large) x = AtMost(k, x, 128.0f);
    const F t = k.Add(x, k.Fc(kRound32));
    const Steps32<K> s = StepsOf(k, t);
    const F f = k.Sub(x, s.n32);
    F r = ScaledEntry(k, t, s, f, 6.931573397247985e-1f, 2.4022866928559788e-1f, !large);
    return k.Sel(k.Lt(x, k.Fc(-126.0f)), k.Fc(0.0f), r); // x never above 0: n within -4032 .. 0 unless x < -126
}

// e^x: x = n ln 2 / 32 + r (ln 2 in two parts, the first short enough that n/32 times it is exact), e^x as the
// table's 2^(n/32) times 1 + q, q = e^r - 1 as a polynomial of the second degree (within 2^-24 of it). From
// 128 ln 2 on, infinity; below -126 ln 2, 0. `large` as Exp2's.
template <class K> typename K::F Exp(K& k, typename K::F x, bool large = true) {
    using F = typename K::F;
    if (large) x = AtMost(k, x, 88.7228394f);
    const F t = k.Add(k.Mul(x, k.Fc(1.44269504088896341f)), k.Fc(kRound32));
    const Steps32<K> s = StepsOf(k, t);
    const F r = k.Sub(k.Sub(x, k.Mul(s.n32, k.Fc(0.693359375f))), k.Mul(s.n32, k.Fc(-2.12194440e-4f)));
    F y = ScaledEntry(k, t, s, r, 1.0000146565767534f, 5.00004500599298e-1f, !large); // as Exp2's
    return k.Sel(k.Lt(x, k.Fc(-87.3365448f)), k.Fc(0.0f), y); // 2^-126
}

// A positive x as 2^e m, m within sqrt(1/2) .. sqrt(2) (subnormal x made normal first), and ln m from
// s = (m - 1) / (m + 1): 2 (s + s^3/3 + s^5/5 + s^7/7 + s^9/9).
template <class K> struct LogParts {
    typename K::F e, lnM;
};
template <class K> LogParts<K> LogOf(K& k, typename K::F x) {
    using F = typename K::F;
    using I = typename K::I;
    const typename K::M small = k.Lt(x, k.Fc(0x1p-126f));
    const F xs = k.Sel(small, k.Mul(x, k.Fc(0x1p23f)), x);
    const I ix = k.ISub(k.Bits(xs), k.Ic(0x3f3504f3));
    const I e = k.ISub(k.ShrA(ix, 23), k.SelI(small, k.Ic(23), k.Ic(0)));
    const F m = k.Float(k.IAdd(k.IAnd(ix, k.Ic(0x007fffff)), k.Ic(0x3f3504f3)));
    const F s = k.Div(k.Sub(m, k.Fc(1.0f)), k.Add(m, k.Fc(1.0f)));
    // The polynomial in z = s^2 by powers in pairs, as OnePlusPoly5.
    const F z = k.Mul(s, s);
    const F z2 = k.Mul(z, z);
    const F low = k.Add(k.Fc(2.0f), k.Mul(z, k.Fc(2.0f / 3.0f)));
    const F high = k.Add(k.Add(k.Fc(2.0f / 5.0f), k.Mul(z, k.Fc(2.0f / 7.0f))), k.Mul(z2, k.Fc(2.0f / 9.0f)));
    return {k.ToFloat(e), k.Mul(s, k.Add(low, k.Mul(z2, high)))};
}
// The logarithm's values where x is not a positive finite number: 0 gives -infinity, a negative x NaN, infinity
// itself, NaN itself. Worked out from x alone beside the logarithm, so that r waits for one choice only. `negative`
// false where x is known never to be below 0 (an absolute value): that choice, which then never holds, is left out.
template <class K> typename K::F LogSpecial(K& k, typename K::F x, typename K::F r, bool negative = true) {
    const typename K::M usual = k.And(k.Lt(k.Fc(0.0f), x), k.Lt(x, k.Fc(kInfinity)));
    const typename K::F other = negative ? k.Sel(k.Lt(x, k.Fc(0.0f)), k.Float(k.Ic((int32_t)kNaNBits)), x) : x;
    const typename K::F special = k.Sel(k.Eq(x, k.Fc(0.0f)), k.Fc(-kInfinity), other);
    return k.Sel(usual, r, special);
}
template <class K> typename K::F Log2(K& k, typename K::F x, bool negative = true) {
    const LogParts<K> l = LogOf(k, x);
    return LogSpecial(k, x, k.Add(l.e, k.Mul(l.lnM, k.Fc(1.44269504088896341f))), negative);
}
template <class K> typename K::F Log(K& k, typename K::F x) {
    const LogParts<K> l = LogOf(k, x);
    const typename K::F low = k.Add(k.Mul(l.e, k.Fc(-2.12194440e-4f)), l.lnM);
    return LogSpecial(k, x, k.Add(k.Mul(l.e, k.Fc(0.693359375f)), low));
}

// x^y as 2^(y log2 |x|): a negative x to an odd whole power negative, to a power not whole NaN; x^0 and 1^y are 1,
// and so is (-1)^(+-infinity). What of that y alone decides (PowY: once for a y every lane shares) is taken apart
// from what x decides (PowBy): the sign bit a negative x gives its power (y an odd whole number, else 0), the x
// below which the power is NaN (0 where y is not whole, else -infinity: none), the |x| besides 1 whose power is 1
// (1 where y is +-infinity, else NaN: none) and whether y is 0 (every x's power 1).
template <class K> struct PowOfY {
    typename K::I sign;
    typename K::F nanBelow, oneAt;
    typename K::M zero;
};
template <class K> PowOfY<K> PowY(K& k, typename K::F y) {
    using I = typename K::I;
    const typename K::F ay = k.Float(k.IAnd(k.Bits(y), k.Ic(0x7fffffff)));
    // y's whole part, where y is below 2^24 (every float from there on is whole and even).
    const typename K::M below = k.Lt(ay, k.Fc(0x1p24f));
    const I yi = k.ToInt(k.Sel(below, y, k.Fc(0.0f)));
    const typename K::M whole = k.Or(k.Le(k.Fc(0x1p24f), ay), k.Eq(k.ToFloat(yi), y));
    const typename K::M odd = k.And(whole, k.IEq(k.IAnd(yi, k.Ic(1)), k.Ic(1)));
    return {k.SelI(odd, k.Ic((int32_t)0x80000000u), k.Ic(0)), k.Sel(whole, k.Fc(-kInfinity), k.Fc(0.0f)),
            k.Sel(k.Eq(ay, k.Fc(kInfinity)), k.Fc(1.0f), k.Float(k.Ic((int32_t)kNaNBits))), k.Eq(y, k.Fc(0.0f))};
}
template <class K> typename K::F PowBy(K& k, typename K::F x, typename K::F y, const PowOfY<K>& p) {
    using F = typename K::F;
    const F ax = k.Float(k.IAnd(k.Bits(x), k.Ic(0x7fffffff)));
    F r = Exp2(k, k.Mul(y, Log2(k, ax, false)));
    r = k.Float(k.IOr(k.Bits(r), k.IAnd(k.Bits(x), p.sign)));
    // 1, or NaN (the two never meet), worked out from x and y beside the power.
    const typename K::M nan = k.Lt(x, p.nanBelow);
    const typename K::M one = k.Or(k.Or(p.zero, k.Eq(x, k.Fc(1.0f))), k.Eq(ax, p.oneAt));
    return k.Sel(k.Or(one, nan), k.Sel(one, k.Fc(1.0f), k.Float(k.Ic((int32_t)kNaNBits))), r);
}
template <class K> typename K::F Pow(K& k, typename K::F x, typename K::F y) { return PowBy(k, x, y, PowY(k, y)); }
// sin x (cosine false) or cos x: x less its nearest whole number q of quarter turns, worked out in doubles, and
// the polynomial of sin or cos of what is left, by q's quadrant. From 2^36 on, sin is 0 and cos 1 (the argument's
// last bit is then past a whole turn); infinities and NaN give NaN.
template <class K> typename K::F SinCos(K& k, typename K::F x, bool cosine) {
    using F = typename K::F;
    using I = typename K::I;
    using D = typename K::D;
    const D xd = k.Wide(x);
    const D u = k.DAdd(k.DMul(xd, k.Dc(0.63661977236758134308)), k.Dc(kRoundD));
    const D q = k.DSub(u, k.Dc(kRoundD));
    F r = k.Narrow(k.DSub(xd, k.DMul(q, k.Dc(1.57079632679489661923))));
    I quadrant = k.LowBits(u);
    const typename K::M huge = k.Le(k.Fc(0x1p36f), k.Float(k.IAnd(k.Bits(x), k.Ic(0x7fffffff))));
    r = k.Sel(huge, k.Sub(x, x), r);
    quadrant = k.SelI(huge, k.Ic(0), quadrant);
    if (cosine) quadrant = k.IAdd(quadrant, k.Ic(1));
    const F z = k.Mul(r, r);
    F ps = k.Fc(-1.9515295891e-4f);
    ps = k.Add(k.Mul(ps, z), k.Fc(8.3321608736e-3f));
    ps = k.Add(k.Mul(ps, z), k.Fc(-1.6666654611e-1f));
    const F sinR = k.Add(k.Mul(k.Mul(ps, z), r), r);
    F pc = k.Fc(2.443315711809948e-5f);
    pc = k.Add(k.Mul(pc, z), k.Fc(-1.388731625493765e-3f));
    pc = k.Add(k.Mul(pc, z), k.Fc(4.166664568298827e-2f));
    const F cosR = k.Add(k.Sub(k.Mul(k.Mul(pc, z), z), k.Mul(z, k.Fc(0.5f))), k.Fc(1.0f));
    const F v = k.Sel(k.IEq(k.IAnd(quadrant, k.Ic(1)), k.Ic(1)), cosR, sinR);
    return k.Float(k.IXor(k.Bits(v), k.Shl(k.IAnd(quadrant, k.Ic(2)), 30)));
}

} // namespace rdev::shadermath
