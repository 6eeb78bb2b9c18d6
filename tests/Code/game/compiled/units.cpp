// The compiled twin of the bytecode test game: the same scripts and events, line for line, in the layer compiled
// scripts are written in.
#include "Code/Code_Compiled.h"
#include "Code/Code_Link.h"

// Values below 2 return themselves and end the recursion, so 10 gives 55 and 6 gives 8.
KXL_SCRIPT(scr_fib) {
    kxl::Value n = kxl::Arg(argc, args, 0);
    if (kxl::Lt(n, 2)) return kxl::Return(result, n);
    kxl::Value a = kxl::Script(self, other, kxl_Script_scr_fib, n - 1);
    kxl::Value b = kxl::Script(self, other, kxl_Script_scr_fib, n - 2);
    return kxl::Return(result, a + b);
}

KXL_SCRIPT(scr_greet) {
    return kxl::Return(result, kxl::Value("hello ") + kxl::Arg(argc, args, 0));
}

KXL_EVENT(obj_item, Create, 0) {
    // An x of 25 gives 2.5; obj_main sums val, so this must run first.
    kxl::Var(self, KXL_INSTANCE(val)) = kxl::Builtin(self, KXL_BUILTIN_VAR(x)) / 10.0;
}

KXL_EVENT(obj_main, Create, 0) {
    kxl::Call(self, other, KXL_BUILTIN(show_debug_message), kxl::Script(self, other, kxl_Script_scr_fib, 10));
    kxl::Value s("");
    kxl::Value i(0);
    // The test follows the body: five passes, i from 0 to 4, leave ten characters in s.
    do {
        s = s + kxl::Value("ab");
        i = i + 1;
    } while (kxl::Lt(i, 5));
    kxl::Call(self, other, KXL_BUILTIN(show_debug_message), s);
    kxl::Global(KXL_GLOBAL(total)) = kxl::Value(0.0);
    // Inside the block self is the visited instance, so each adds its own val; with none visited
    // total stays 0.
    KXL_WITH(1) {
        kxl::Global(KXL_GLOBAL(total)) = kxl::Value(kxl::Global(KXL_GLOBAL(total))) + kxl::Value(kxl::Var(self, KXL_INSTANCE(val)));
    }
    kxl::Call(self, other, KXL_BUILTIN(show_debug_message), kxl::Value(kxl::Global(KXL_GLOBAL(total))));
    kxl::Call(self, other, KXL_BUILTIN(show_debug_message), kxl::Script(self, other, kxl_Script_scr_greet, "vm"));
    // s still holds text, so it becomes a number before the sum; 1 to 100 inclusive gives 5050.
    s = kxl::Value(0);
    i = kxl::Value(1);
    do {
        s = s + i;
        i = i + 1;
    } while (kxl::Le(i, 100));
    kxl::Call(self, other, KXL_BUILTIN(show_debug_message), s);
    // Two C++ ints divide here, so 3 is passed, not 3.5.
    kxl::Call(self, other, KXL_BUILTIN(show_debug_message), kxl::Value(7 / 2));
    kxl::Call(self, other, KXL_BUILTIN(show_debug_message), kxl::Script(self, other, KXL_SCRIPT_INDEX(scr_fib), 6));
    kxl::Call(self, other, KXL_BUILTIN(game_end));
}
