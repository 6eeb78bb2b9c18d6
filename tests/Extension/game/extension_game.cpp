// The extension test game's scripts: call_shapes calls every shape of the test library with arguments made from
// its shape (argument k: the real k + 0.25, or the text "é" followed by k) and traces each result (and, for a
// real result, what the library received). ext_final is a script and an extension function: the script runs.
#include "Code/Code_Compiled.h"
#include "Code/Code_Link.h"
#include <string>
#include <vector>

// Runs two scripts whose observable output is a series of trace calls, each opening with a label.
// In call_shapes, Shape turns a shape string into arguments, calls the function by index and hands
// the result to Trace, which forwards its whole pack to the trace builtin. The odd cases after the
// shape list skip Shape and go through kxl::Call with literal arguments. Calls run one after
// another on the same self and other, so the trace order follows the source order, and adding or
// moving a line changes the output.
template <typename... A>
static void Trace(CInstance* self, CInstance* other, const A&... args) {
    kxl::Call(self, other, KXL_BUILTIN(trace), args...);
}

// Calls the function at `index` with the arguments its shape ("rs_r": a real, a text; real result) asks for.
static void Shape(CInstance* self, CInstance* other, const char* shape, int32_t index) {
    std::string s(shape);
    // Everything before the underscore describes the arguments, one letter each: "rrs_s" gives
    // "rrs".
    std::string letters = s.substr(0, s.find('_'));
    // The v stands for an empty argument list. Left in place, it would be taken as one text
    // argument, since any letter other than r becomes text below.
    if (letters == "v") letters.clear();
    // Owns the argument values until the call has returned; argv only points into it.
    std::vector<kxl::Value> held;
    for (size_t k = 0; k < letters.size(); ++k)
        held.push_back(letters[k] == 'r' ? kxl::Value(k + 0.25) : kxl::Value(("\xc3\xa9" + std::to_string(k)).c_str()));
    // Filled in a second pass, once held has stopped growing, because a push_back that reallocates
    // held would leave earlier pointers dangling. For "v" it stays empty and the count passed is
    // 0.
    std::vector<QNValue*> argv;
    for (kxl::Value& v : held) argv.push_back(v.ptr());
    kxl::Value r;
    VM_CallBuiltin(self, other, r.ptr(), (int)argv.size(), index, argv.data());
    // The last letter is the result kind. last_call is evaluated after the shape call has filled r
    // and before the trace call itself, so no other library call should be put between them.
    if (s.back() == 'r') Trace(self, other, shape, r, kxl::Call(self, other, KXL_BUILTIN(last_call)));
    else Trace(self, other, shape, r);
}

// The string and the KXL_BUILTIN name of a line must agree. The string alone decides the arguments
// and the label, and the compiler does not compare the two, so a mismatch would send arguments of
// the wrong kind or number.
KXL_SCRIPT(call_shapes) {
    Shape(self, other, "v_r", KXL_BUILTIN(shape_v_r));
    Shape(self, other, "v_s", KXL_BUILTIN(shape_v_s));
    Shape(self, other, "r_r", KXL_BUILTIN(shape_r_r));
    Shape(self, other, "r_s", KXL_BUILTIN(shape_r_s));
    Shape(self, other, "s_r", KXL_BUILTIN(shape_s_r));
    Shape(self, other, "s_s", KXL_BUILTIN(shape_s_s));
    Shape(self, other, "rr_r", KXL_BUILTIN(shape_rr_r));
    Shape(self, other, "rr_s", KXL_BUILTIN(shape_rr_s));
    Shape(self, other, "rs_r", KXL_BUILTIN(shape_rs_r));
    Shape(self, other, "rs_s", KXL_BUILTIN(shape_rs_s));
    Shape(self, other, "sr_r", KXL_BUILTIN(shape_sr_r));
    Shape(self, other, "sr_s", KXL_BUILTIN(shape_sr_s));
    Shape(self, other, "ss_r", KXL_BUILTIN(shape_ss_r));
    Shape(self, other, "ss_s", KXL_BUILTIN(shape_ss_s));
    Shape(self, other, "rrr_r", KXL_BUILTIN(shape_rrr_r));
    Shape(self, other, "rrr_s", KXL_BUILTIN(shape_rrr_s));
    Shape(self, other, "rrs_r", KXL_BUILTIN(shape_rrs_r));
    Shape(self, other, "rrs_s", KXL_BUILTIN(shape_rrs_s));
    Shape(self, other, "rsr_r", KXL_BUILTIN(shape_rsr_r));
    Shape(self, other, "rsr_s", KXL_BUILTIN(shape_rsr_s));
    Shape(self, other, "rss_r", KXL_BUILTIN(shape_rss_r));
    Shape(self, other, "rss_s", KXL_BUILTIN(shape_rss_s));
    Shape(self, other, "srr_r", KXL_BUILTIN(shape_srr_r));
    Shape(self, other, "srr_s", KXL_BUILTIN(shape_srr_s));
    Shape(self, other, "srs_r", KXL_BUILTIN(shape_srs_r));
    Shape(self, other, "srs_s", KXL_BUILTIN(shape_srs_s));
    Shape(self, other, "ssr_r", KXL_BUILTIN(shape_ssr_r));
    Shape(self, other, "ssr_s", KXL_BUILTIN(shape_ssr_s));
    Shape(self, other, "sss_r", KXL_BUILTIN(shape_sss_r));
    Shape(self, other, "sss_s", KXL_BUILTIN(shape_sss_s));
    // Up to four arguments, every mix of r and s appears with both result kinds; here that makes
    // 16 mixes and 32 calls.
    Shape(self, other, "rrrr_r", KXL_BUILTIN(shape_rrrr_r));
    Shape(self, other, "rrrr_s", KXL_BUILTIN(shape_rrrr_s));
    Shape(self, other, "rrrs_r", KXL_BUILTIN(shape_rrrs_r));
    Shape(self, other, "rrrs_s", KXL_BUILTIN(shape_rrrs_s));
    Shape(self, other, "rrsr_r", KXL_BUILTIN(shape_rrsr_r));
    Shape(self, other, "rrsr_s", KXL_BUILTIN(shape_rrsr_s));
    Shape(self, other, "rrss_r", KXL_BUILTIN(shape_rrss_r));
    Shape(self, other, "rrss_s", KXL_BUILTIN(shape_rrss_s));
    Shape(self, other, "rsrr_r", KXL_BUILTIN(shape_rsrr_r));
    Shape(self, other, "rsrr_s", KXL_BUILTIN(shape_rsrr_s));
    Shape(self, other, "rsrs_r", KXL_BUILTIN(shape_rsrs_r));
    Shape(self, other, "rsrs_s", KXL_BUILTIN(shape_rsrs_s));
    Shape(self, other, "rssr_r", KXL_BUILTIN(shape_rssr_r));
    Shape(self, other, "rssr_s", KXL_BUILTIN(shape_rssr_s));
    Shape(self, other, "rsss_r", KXL_BUILTIN(shape_rsss_r));
    Shape(self, other, "rsss_s", KXL_BUILTIN(shape_rsss_s));
    Shape(self, other, "srrr_r", KXL_BUILTIN(shape_srrr_r));
    Shape(self, other, "srrr_s", KXL_BUILTIN(shape_srrr_s));
    Shape(self, other, "srrs_r", KXL_BUILTIN(shape_srrs_r));
    Shape(self, other, "srrs_s", KXL_BUILTIN(shape_srrs_s));
    Shape(self, other, "srsr_r", KXL_BUILTIN(shape_srsr_r));
    Shape(self, other, "srsr_s", KXL_BUILTIN(shape_srsr_s));
    Shape(self, other, "srss_r", KXL_BUILTIN(shape_srss_r));
    Shape(self, other, "srss_s", KXL_BUILTIN(shape_srss_s));
    Shape(self, other, "ssrr_r", KXL_BUILTIN(shape_ssrr_r));
    Shape(self, other, "ssrr_s", KXL_BUILTIN(shape_ssrr_s));
    Shape(self, other, "ssrs_r", KXL_BUILTIN(shape_ssrs_r));
    Shape(self, other, "ssrs_s", KXL_BUILTIN(shape_ssrs_s));
    Shape(self, other, "sssr_r", KXL_BUILTIN(shape_sssr_r));
    Shape(self, other, "sssr_s", KXL_BUILTIN(shape_sssr_s));
    Shape(self, other, "ssss_r", KXL_BUILTIN(shape_ssss_r));
    Shape(self, other, "ssss_s", KXL_BUILTIN(shape_ssss_s));
    // From five arguments up to sixteen the shapes are all real, again with both result kinds.
    Shape(self, other, "rrrrr_r", KXL_BUILTIN(shape_rrrrr_r));
    Shape(self, other, "rrrrr_s", KXL_BUILTIN(shape_rrrrr_s));
    Shape(self, other, "rrrrrr_r", KXL_BUILTIN(shape_rrrrrr_r));
    Shape(self, other, "rrrrrr_s", KXL_BUILTIN(shape_rrrrrr_s));
    Shape(self, other, "rrrrrrr_r", KXL_BUILTIN(shape_rrrrrrr_r));
    Shape(self, other, "rrrrrrr_s", KXL_BUILTIN(shape_rrrrrrr_s));
    Shape(self, other, "rrrrrrrr_r", KXL_BUILTIN(shape_rrrrrrrr_r));
    Shape(self, other, "rrrrrrrr_s", KXL_BUILTIN(shape_rrrrrrrr_s));
    Shape(self, other, "rrrrrrrrr_r", KXL_BUILTIN(shape_rrrrrrrrr_r));
    Shape(self, other, "rrrrrrrrr_s", KXL_BUILTIN(shape_rrrrrrrrr_s));
    Shape(self, other, "rrrrrrrrrr_r", KXL_BUILTIN(shape_rrrrrrrrrr_r));
    Shape(self, other, "rrrrrrrrrr_s", KXL_BUILTIN(shape_rrrrrrrrrr_s));
    Shape(self, other, "rrrrrrrrrrr_r", KXL_BUILTIN(shape_rrrrrrrrrrr_r));
    Shape(self, other, "rrrrrrrrrrr_s", KXL_BUILTIN(shape_rrrrrrrrrrr_s));
    Shape(self, other, "rrrrrrrrrrrr_r", KXL_BUILTIN(shape_rrrrrrrrrrrr_r));
    Shape(self, other, "rrrrrrrrrrrr_s", KXL_BUILTIN(shape_rrrrrrrrrrrr_s));
    Shape(self, other, "rrrrrrrrrrrrr_r", KXL_BUILTIN(shape_rrrrrrrrrrrrr_r));
    Shape(self, other, "rrrrrrrrrrrrr_s", KXL_BUILTIN(shape_rrrrrrrrrrrrr_s));
    Shape(self, other, "rrrrrrrrrrrrrr_r", KXL_BUILTIN(shape_rrrrrrrrrrrrrr_r));
    Shape(self, other, "rrrrrrrrrrrrrr_s", KXL_BUILTIN(shape_rrrrrrrrrrrrrr_s));
    Shape(self, other, "rrrrrrrrrrrrrrr_r", KXL_BUILTIN(shape_rrrrrrrrrrrrrrr_r));
    Shape(self, other, "rrrrrrrrrrrrrrr_s", KXL_BUILTIN(shape_rrrrrrrrrrrrrrr_s));
    // The longest shape: its arguments run from 0.25 to 15.25.
    Shape(self, other, "rrrrrrrrrrrrrrrr_r", KXL_BUILTIN(shape_rrrrrrrrrrrrrrrr_r));
    Shape(self, other, "rrrrrrrrrrrrrrrr_s", KXL_BUILTIN(shape_rrrrrrrrrrrrrrrr_s));
    frame.Line(2);
    Trace(self, other, "null text", kxl::Call(self, other, KXL_BUILTIN(null_text)));
    // Passes 17 arguments, one more than the longest shape above. The three calls are arguments of
    // one Trace, so C++ does not fix the order in which they run, but their results are traced in
    // the order written.
    Trace(self, other, "failed definitions", kxl::Call(self, other, KXL_BUILTIN(too_many), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                                                       11, 12, 13, 14, 15, 16, 17),
          kxl::Call(self, other, KXL_BUILTIN(five_with_text), 1, 2, 3, 4, "x"),
          kxl::Call(self, other, KXL_BUILTIN(not_exported), 1));
    // A single argument is passed on purpose, to trace what a call with the wrong count gives
    // back.
    Trace(self, other, "wrong count", kxl::Call(self, other, KXL_BUILTIN(add_reals), 1));
    return result;
}

// The label "final script" is used nowhere else in this file, so seeing it in the trace shows that
// this body ran and not the extension function of the same name.
KXL_SCRIPT(ext_final) {
    Trace(self, other, "final script", kxl::Call(self, other, KXL_BUILTIN(log_text)));
    return result;
}
