#include "Code/Code_Function.h"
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
