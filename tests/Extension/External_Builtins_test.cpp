// The external_* builtins scripts define, call and free library functions with, once the extension layer has
// installed its library hooks.
#include "../TestSupport/BuiltinCall.h"
#include "Extension/Extension_Main.h"
#include "Function/Function_Misc.h"
#include "Runner/Runner_Load.h"
#include "Support/Support_Library.h"
#include <gtest/gtest.h>

TEST(ExternalBuiltins, DefineCallAndFreeThroughTheLibraryLayer) {
    InitFunctions_Misc();
    Extension_Install();
    ErrorLog::Install();
    g_Load.gameDir.clear();
    // external_define(library, name, call type, result kind, count, kinds...): 1 is a string, 0 a real.
    Result id = Call("external_define", {"ShapesTest.dll", "shape_rs_s", 0, 1, 2, 0, 1});
    ASSERT_GE(id.Num(), 0);
    EXPECT_EQ(Call("external_call", {id.Num(), 1.5, "é"}).Text(), "r<1.5>s<é>");
    Result two = Call("external_define2", {"ShapesTest.dll", "shape_rr_r", 0, 0, 0});
    EXPECT_EQ(Call("external_call2", {two.Num(), 1.0, 2.0}).Num(), 200);
    Result eight = Call("external_define8", {"ShapesTest.dll", "shape_rrrrrrrr_r", 0});
    EXPECT_EQ(Call("external_call8", {eight.Num(), 1, 2, 3, 4, 5, 6, 7, 8}).Num(), 800);
    // A library outside the program's and the game file's folders is never loaded.
    // Only the name counts: the copy beside the program is used whatever folder the script names.
    Result named = Call("external_define", {"/tmp/ShapesTest.so", "shape_v_r", 0, 0, 0});
    ASSERT_GE(named.Num(), 0);
    EXPECT_STREQ(DLL_FunctionPath((int)named.Num()), DLL_FunctionPath((int)id.Num()));
    EXPECT_EQ(Call("external_define", {"NotBesideTheProgram.dll", "shape_v_r", 0, 0, 0}).Num(), -1);
    EXPECT_TRUE(ErrorLog::Has("Error defining an external function."));
    Call("external_free", {"ShapesTest.dll"});
    Result after = Call("external_call", {id.Num(), 1.5, "x"});
    EXPECT_EQ(after.Kind(), (uint32_t)VALUE_REAL);
    EXPECT_EQ(after.Num(), 0);
    Code_Function_Free();
}
