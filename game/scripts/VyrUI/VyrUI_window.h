// What the window scripts and the window object share: the fitting of a window into the GUI layer.
#pragma once
#include "../Scripts.h"
#include <algorithm>

// A pixel-by-pixel loop in closed form: the first count k from `from` on at which the loop stops (`runs(k)` false;
// runs must turn false once and stay so), found from the estimate a formula gives. The formula may be off by the
// comparisons' tolerance, so a few steps either way settle it.
template <typename Runs> double VyrUI_FirstStop(double estimate, double from, Runs runs) {
    double k = std::max(estimate, from);
    for (int i = 0; i < 8 && k > from && !runs(k - 1); ++i) k -= 1;
    for (int i = 0; i < 8 && runs(k); ++i) k += 1;
    return k;
}

// Fits one axis of a window: while its far edge hi reaches the GUI's extent g and its size w is above the minimum
// m, the window slides toward the origin a whole pixel at a time while its near edge lo is above 1, then shrinks
// from the far side a pixel at a time. Computed in closed form with the same comparisons, so any value costs the
// same. hi must be lo + w on entry. A near edge or a size so far past the GUI that whole pixels no longer count
// (2^52 and more, or infinite) counts as the GUI's limit, a NaN edge as 1 and a NaN size as the minimum. Returns
// the size the fitting ends with.
kxl::Value VyrUI_WindowFit(kxl::Ref lo, kxl::Ref hi, kxl::Value w, const kxl::Value& m, const kxl::Value& g);

// An edge (of a window, or a pop-up menu's corner) as given, unless it is NaN or so far off that whole pixels no longer count (2^52 and more, or infinite):
// then the nearest limit, 1 or the GUI's extent g.
kxl::Value VyrUI_WindowEdge(const kxl::Value& v, const kxl::Value& g);
