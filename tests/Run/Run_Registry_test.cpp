#include "Code/Code_Function.h"
#include "Base/Base_DataFile.h"
#include "Runner/Runner_Main.h"
#include <gtest/gtest.h>
#include <set>
#include <string>

// Every family registered together: each builtin name is entered once.
TEST(BuiltinRegistry, EveryFamilyTogetherEntersEachNameOnce) {
    Code_Function_Free();
    Builtins_RegisterAll();
    std::set<std::string> names;
    for (int i = 0; i < Code_Function_Count(); ++i)
        EXPECT_TRUE(names.insert(Code_Function_Entry(i)->name).second) << Code_Function_Entry(i)->name;
    for (const char* name : {"url_open", "md5_file", "os_get_info", "display_set_gui_size", "xboxone_suspend",
                             "win8_search_enable", "push_local_notification", "device_mouse_x"}) {
        int id;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
    }
    Code_Function_Free();
}

// A game whose header asks for the store, or that a game change started with a game to return to, gets no
// external_* builtins; every other builtin is there either way.
TEST(BuiltinRegistry, ExtensionCallsAreLeftOutOfARestrictedGame) {
    const bool saved = g_Load.steamSupport;
    for (bool restricted : {false, true, false}) {
        Code_Function_Free();
        g_Load.steamSupport = restricted;
        Builtins_RegisterAll();
        int id;
        for (const char* name : {"external_define", "external_define4", "external_call", "external_call8", "external_free"})
            EXPECT_EQ(Code_Function_Find(name, &id), !restricted) << name << (restricted ? " (restricted)" : "");
        for (const char* name : {"show_debug_message", "event_user", "variable_global_get", "date_current_datetime"})
            EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
    }
    g_Load.steamSupport = saved;
    Code_Function_Free();
}

// Argument counts the registry gives the call path, for builtins whose count was once entered wrong.
TEST(BuiltinRegistry, ArgumentCountsOfTheFamilies) {
    Code_Function_Free();
    Builtins_RegisterAll();
    struct Case {
        const char* name;
        int32_t argc;
    } cases[] = {
        {"vertex_format_begin", 0},
        {"mp_grid_to_ds_grid", 2},
    };
    for (const Case& c : cases) {
        int id = -1;
        ASSERT_TRUE(Code_Function_Find(c.name, &id)) << c.name;
        EXPECT_EQ(Code_Function_Entry(id)->argc, c.argc) << c.name;
    }
    Code_Function_Free();
}
