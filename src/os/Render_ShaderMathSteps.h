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
// (a double's low word); Scale(p, n, nf): p 2^n for whole n of -126 .. 128, given as a word n and as a float nf,
// rounded once (ScaledBits, or the processor's own scaling instruction where it has one: the same bits).
#pragma once
#include <cstdint>

namespace rdev::shadermath {

constexpr float kInfinity = __builtin_inff();
constexpr uint32_t kNaNBits = 0x7fc00000u;
// Added to and taken from a float (a double) below 2^22 (2^51), it rounds it to a whole number, which the low bits
// of the sum hold.
constexpr float kRound = 0x1.8p23f;
constexpr uint32_t kRoundBits = 0x4b400000u;
constexpr double kRoundD = 0x1.8p52;

// p 2^n for whole n of -126 .. 128 (others: any value), in two products so that neither scale leaves the floats: p
// (within 1/2 .. 2) times 2^(n/2) is exact, so the result is rounded once, as a scaling instruction rounds it.
template <class K> typename K::F ScaledBits(K& k, typename K::F p, typename K::I n) {
    const typename K::I h = k.ShrA(n, 1);
    const typename K::F s1 = k.Float(k.Shl(k.IAdd(h, k.Ic(127)), 23));
    const typename K::F s2 = k.Float(k.Shl(k.IAdd(k.ISub(n, h), k.Ic(127)), 23));
    return k.Mul(k.Mul(p, s1), s2);
}

// 1 + c[0] x + c[1] x^2 + ... + c[4] x^5, by powers of x in pairs (x^2 and x^4 worked out beside the pairs' sums), so
// that the longest chain of dependent steps is five long where the usual nesting makes it ten.
template <class K> typename K::F OnePlusPoly5(K& k, typename K::F x, const float (&c)[5]) {
    using F = typename K::F;
    const F x2 = k.Mul(x, x);
    const F x4 = k.Mul(x2, x2);
    const F low = k.Add(k.Mul(x, k.Fc(c[0])), k.Mul(x2, k.Add(k.Fc(c[1]), k.Mul(x, k.Fc(c[2])))));
    const F high = k.Add(k.Fc(c[3]), k.Mul(x, k.Fc(c[4])));
    return k.Add(k.Add(low, k.Mul(x4, high)), k.Fc(1.0f));
}

// 2^x: x = n + f with f within 1/2 of 0, 2^f as a polynomial of the fifth degree (its constant term 1, so that
// 2^0 is 1; within 2^-22 of 2^f, rounding included). At least 2^128 is infinity, below 2^-126 is 0.
template <class K> typename K::F Exp2(K& k, typename K::F x) {
    using F = typename K::F;
    const F t = k.Add(x, k.Fc(kRound));
    const typename K::I n = k.ISub(k.Bits(t), k.Ic((int32_t)kRoundBits));
    const F nf = k.Sub(t, k.Fc(kRound));
    const F f = k.Sub(x, nf);
    static constexpr float kC[5] = {6.931469775984994e-1f, 2.4022242084915693e-1f, 5.5507337441887995e-2f,
                                    9.671512660730802e-3f, 1.3264726918149883e-3f};
    const F p = OnePlusPoly5(k, f, kC);
    F r = k.Scale(p, n, nf);
    r = k.Sel(k.Lt(x, k.Fc(-126.0f)), k.Fc(0.0f), r);
    return k.Sel(k.Le(k.Fc(128.0f), x), k.Fc(kInfinity), r);
}

// e^x: x = n ln 2 + r (ln 2 in two parts, the first short enough that n times it is exact), e^r as a polynomial of
// the fifth degree (its constant term 1; within 2^-22 of e^r, rounding included).
template <class K> typename K::F Exp(K& k, typename K::F x) {
    using F = typename K::F;
    const F t = k.Add(k.Mul(x, k.Fc(1.44269504088896341f)), k.Fc(kRound));
    const typename K::I n = k.ISub(k.Bits(t), k.Ic((int32_t)kRoundBits));
    const F nf = k.Sub(t, k.Fc(kRound));
    const F r = k.Sub(k.Sub(x, k.Mul(nf, k.Fc(0.693359375f))), k.Mul(nf, k.Fc(-2.12194440e-4f)));
    static constexpr float kC[5] = {9.999997071884477e-1f, 4.999914952975687e-1f, 1.6667636197924002e-1f,
                                    4.189792938753095e-2f, 8.290314519467504e-3f};
    const F p = OnePlusPoly5(k, r, kC);
    F y = k.Scale(p, n, nf);
    y = k.Sel(k.Lt(x, k.Fc(-87.3365448f)), k.Fc(0.0f), y); // 2^-126
    return k.Sel(k.Le(k.Fc(88.7228394f), x), k.Fc(kInfinity), y);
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
// itself, NaN itself. Worked out from x alone beside the logarithm, so that r waits for one choice only.
template <class K> typename K::F LogSpecial(K& k, typename K::F x, typename K::F r) {
    const typename K::M usual = k.And(k.Lt(k.Fc(0.0f), x), k.Lt(x, k.Fc(kInfinity)));
    const typename K::F special = k.Sel(k.Eq(x, k.Fc(0.0f)), k.Fc(-kInfinity),
                                        k.Sel(k.Lt(x, k.Fc(0.0f)), k.Float(k.Ic((int32_t)kNaNBits)), x));
    return k.Sel(usual, r, special);
}
template <class K> typename K::F Log2(K& k, typename K::F x) {
    const LogParts<K> l = LogOf(k, x);
    return LogSpecial(k, x, k.Add(l.e, k.Mul(l.lnM, k.Fc(1.44269504088896341f))));
}
template <class K> typename K::F Log(K& k, typename K::F x) {
    const LogParts<K> l = LogOf(k, x);
    const typename K::F low = k.Add(k.Mul(l.e, k.Fc(-2.12194440e-4f)), l.lnM);
    return LogSpecial(k, x, k.Add(k.Mul(l.e, k.Fc(0.693359375f)), low));
}

// x^y as 2^(y log2 |x|): a negative x to an odd whole power negative, to a power not whole NaN; x^0 and 1^y are 1,
// and so is (-1)^(+-infinity).
template <class K> typename K::F Pow(K& k, typename K::F x, typename K::F y) {
    using F = typename K::F;
    using I = typename K::I;
    const I sign = k.Ic((int32_t)0x80000000u);
    const F ax = k.Float(k.IAnd(k.Bits(x), k.Ic(0x7fffffff)));
    const F ay = k.Float(k.IAnd(k.Bits(y), k.Ic(0x7fffffff)));
    F r = Exp2(k, k.Mul(y, Log2(k, ax)));
    // y's whole part, where y is below 2^24 (every float from there on is whole and even).
    const typename K::M below = k.Lt(ay, k.Fc(0x1p24f));
    const I yi = k.ToInt(k.Sel(below, y, k.Fc(0.0f)));
    const typename K::M whole = k.Or(k.Le(k.Fc(0x1p24f), ay), k.Eq(k.ToFloat(yi), y));
    const typename K::M odd = k.And(whole, k.IEq(k.IAnd(yi, k.Ic(1)), k.Ic(1)));
    r = k.Sel(odd, k.Float(k.IOr(k.Bits(r), k.IAnd(k.Bits(x), sign))), r);
    // 1, or NaN (the two never meet), worked out from x and y beside the power.
    const typename K::M nan = k.And(k.Lt(x, k.Fc(0.0f)), k.Not(whole));
    const typename K::M one = k.Or(k.Or(k.Eq(y, k.Fc(0.0f)), k.Eq(x, k.Fc(1.0f))),
                                   k.And(k.Eq(ax, k.Fc(1.0f)), k.Eq(ay, k.Fc(kInfinity))));
    return k.Sel(k.Or(one, nan), k.Sel(one, k.Fc(1.0f), k.Float(k.Ic((int32_t)kNaNBits))), r);
}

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
