// The external_* builtins scripts define, call and free library functions with, once the extension layer has
// installed its library hooks.
#include "../TestSupport/BuiltinCall.h"
#include "Buffer/Buffer_Manager.h"
#include "Extension/Extension_Main.h"
#include "Function/Function_Math.h"
#include "Function/Function_Misc.h"
#include "Runner/Runner_Load.h"
#include "Support/Support_Library.h"
#include <gtest/gtest.h>
#include <cstdio>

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

// A buffer reaches a library through the handle buffer_get_address gives: the library reads the buffer's data as it
// is at the call, also after a resize moved it. Nothing else a script holds or makes, a number or text spelling
// the buffer's address, a small number, another kind's handle, the handle of a deleted buffer, reaches it as an
// address: it gets a null pointer.
TEST(ExternalBuiltins, APointerArgumentIsABufferHandleOrNull) {
    InitFunctions_Misc();
    InitFunctions_Math();
    InitFunctions_Buffer();
    Extension_Install();
    ErrorLog::Install();
    g_Load.gameDir.clear();
    Result text = Call("external_define", {"ShapesTest.dll", "shape_s_s", 0, 1, 1, 1});
    ASSERT_GE(text.Num(), 0);
    auto received = [&](const Result& pointer) {
        return Call("external_call", {text.Num(), Arg::Value(pointer.v)}).Text();
    };
    int buffer = (int)Call("buffer_create", {16, eBuffer_Grow, 1}).Num();
    Call("buffer_write", {buffer, eBuffer_String, "held"});
    Result address = Call("buffer_get_address", {buffer});
    ASSERT_EQ(address.Kind(), (uint32_t)VALUE_PTR);
    EXPECT_EQ(received(address), "s<held>");
    EXPECT_EQ(Call("buffer_get_address", {buffer}).v.v64, address.v.v64) << "one handle a buffer";
    const void* before = BufferTable_Get(buffer)->m_pData;
    Call("buffer_resize", {buffer, 1 << 20});
    ASSERT_NE(BufferTable_Get(buffer)->m_pData, before) << "the resize moved the data";
    EXPECT_EQ(received(address), "s<held>");

    char hex[32];
    std::snprintf(hex, sizeof hex, "%llx", (unsigned long long)(uintptr_t)BufferTable_Get(buffer)->m_pData);
    struct Case {
        const char* what;
        Result pointer;
    } cases[] = {
        {"the address as text", Call("ptr", {hex})},
        {"the address as a number", Call("ptr", {(double)(uintptr_t)BufferTable_Get(buffer)->m_pData})},
        {"a texture-page handle", Call("ptr", {"54000000"})},
        {"a small number", Call("ptr", {5})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.pointer.Kind(), (uint32_t)VALUE_PTR);
        EXPECT_EQ(received(c.pointer), "s<null>");
    }
    Call("buffer_delete", {buffer});
    int other = (int)Call("buffer_create", {16, eBuffer_Grow, 1}).Num();
    EXPECT_EQ(other, buffer) << "the id is given out again";
    Call("buffer_write", {other, eBuffer_String, "new"});
    EXPECT_EQ(received(address), "s<null>") << "a deleted buffer's handle names nothing, not the id's next buffer";
    EXPECT_NE(Call("buffer_get_address", {other}).v.v64, address.v.v64);
    Call("buffer_delete", {other});
    Code_Function_Free();
}
