// The objects test game, written the way the translator writes compiled scripts: each function keeps its
// stack-trace frame, calls builtins by index and reaches variables by slot and resources by name.
#include "Code/Code_Compiled.h"

// trace(...) is a builtin of the test: it records its arguments. (Helpers that name references stay at global
// scope: the references are global records of the link unit.)
template <typename... A>
static void Trace(CInstance* self, CInstance* other, const A&... args) {
    kxl::Call(self, other, KXL_BUILTIN(trace), args...);
}
static kxl::Value Id(CInstance* self) { return kxl::Builtin(self, KXL_BUILTIN_VAR(id)); }

// obj_parent: create event (inherited by obj_child)
KXL_EVENT(obj_parent, Create, 0) {
    frame.Line(1);
    Trace(self, other, "create", Id(self), kxl::Builtin(self, KXL_BUILTIN_VAR(event_object)));
    frame.Line(2);
    kxl::Var(self, KXL_INSTANCE(hp)) = 10;                 // hp = 10;
    kxl::Var(self, KXL_INSTANCE(tag)) = Id(self);          // tag = id;
}

KXL_EVENT(obj_other, Create, 0) {
    frame.Line(1);
    Trace(self, other, "create", Id(self), kxl::Builtin(self, KXL_BUILTIN_VAR(event_object)));
    kxl::Var(self, KXL_INSTANCE(hp)) = 20;
    kxl::Var(self, KXL_INSTANCE(tag)) = Id(self);
}

// The creation code of the last instance of rm_test.
KXL_EVENT(rm_test_code, Other, 0) {
    Trace(self, other, "creation code", Id(self));
}

// obj_killer: destroys every obj_victim in its step; the victims stay in the room until the phase ends.
KXL_EVENT(obj_killer, Step, 0) {
    frame.Line(1);
    KXL_WITH(KXL_OBJECT(obj_victim)) {                     // with (obj_victim) instance_destroy();
        kxl::Call(self, other, KXL_BUILTIN(instance_destroy));
    }
    frame.Line(2);
    int visited = 0;
    KXL_WITH(KXL_OBJECT(obj_victim)) { ++visited; }        // with (obj_victim) ++visited;
    Trace(self, other, "after destroy", kxl::Builtin(self, KXL_BUILTIN_VAR(instance_count)), visited);
}

KXL_EVENT(obj_victim, Destroy, 0) {
    Trace(self, other, "destroyed", Id(self));
}

KXL_EVENT(obj_recurse, Create, 0) {
    kxl::Global(KXL_GLOBAL(depth_reached)) = 0;            // global.depth_reached = 0;
}

// obj_recurse: user event 0 performs itself (event_user(0)) until the engine stops it.
KXL_EVENT(obj_recurse, Other, 10) {
    kxl::Global(KXL_GLOBAL(depth_reached)) += 1;           // global.depth_reached += 1;
    kxl::Call(self, other, KXL_BUILTIN(event_user), 0);   // event_user(0);
}

// with_orders(id): the instances each kind of target visits, in order.
KXL_SCRIPT(with_orders) {
    kxl::Value byId = kxl::Arg(argc, args, 0);
    const int32_t targets[] = {-1, -2, -3, KXL_OBJECT(obj_parent), (int32_t)byId.Real(), 424242};
    for (int32_t target : targets) {
        frame.Line(3);
        Trace(self, other, "with", target);
        KXL_WITH(target) { Trace(self, other, Id(self), Id(other)); }
    }
    return result;
}

// variables(): globals, self, other, object, instance id and all.
KXL_SCRIPT(variables) {
    frame.Line(1);
    kxl::Global(KXL_GLOBAL(total)) = 5;                                    // global.total = 5;
    kxl::Var(self, KXL_INSTANCE(hp)) += kxl::Global(KXL_GLOBAL(total));    // hp += global.total;
    kxl::Set(self, other, -2, KXL_INSTANCE(hp), 99);                       // other.hp = 99;
    kxl::Set(self, other, KXL_OBJECT(obj_other), KXL_INSTANCE(tag), "other"); // obj_other.tag = "other";
    kxl::Set(self, other, -3, KXL_INSTANCE(mark), 1);                      // all.mark = 1;
    kxl::Value firstChild = kxl::Arg(argc, args, 0);
    kxl::Set(self, other, (int32_t)firstChild.Real(), KXL_INSTANCE(mark), 2); // (id).mark = 2;
    frame.Line(7);
    kxl::SetBuiltin(self, KXL_BUILTIN_VAR(x), kxl::Builtin(self, KXL_BUILTIN_VAR(x)) + 5); // x += 5;
    kxl::SetBuiltin(self, KXL_BUILTIN_VAR(depth), -20);                    // depth = -20;
    Trace(self, other, "self", kxl::Var(self, KXL_INSTANCE(hp)), kxl::Builtin(self, KXL_BUILTIN_VAR(x)),
          kxl::Builtin(self, KXL_BUILTIN_VAR(depth)));
    Trace(self, other, "other", kxl::Get(self, other, -2, KXL_INSTANCE(hp)));
    Trace(self, other, "obj_other", kxl::Get(self, other, KXL_OBJECT(obj_other), KXL_INSTANCE(tag)));
    Trace(self, other, "first child", kxl::Get(self, other, KXL_OBJECT(obj_child), KXL_INSTANCE(mark)));
    kxl::Set(self, other, -5, KXL_GLOBAL(total), kxl::Get(self, other, -5, KXL_GLOBAL(total)) * 2); // global.total *= 2
    Trace(self, other, "global", kxl::Global(KXL_GLOBAL(total)), kxl::Get(self, other, -1, KXL_INSTANCE(tag)));
    return kxl::Return(result, kxl::Global(KXL_GLOBAL(total)));
}

// operators(): results of the value operators and their type errors.
KXL_SCRIPT(operators) {
    frame.Line(1);
    Trace(self, other, "div", kxl::Div(7, 2), kxl::Div(-7, 2), "mod", kxl::Mod(-1, 16), "round", kxl::Round(2.5));
    frame.Line(2);
    Trace(self, other, "concat", kxl::Value("ab") + kxl::Value("cd"));
    Trace(self, other, "truth", kxl::Truth(0.7) ? 1 : 0, kxl::AndOperand(0.7) ? 1 : 0,
          kxl::Eq(kxl::Value(0.1 + 0.2), kxl::Value(0.3)) ? 1 : 0);
    frame.Line(4);
    kxl::Value bad = kxl::Value("text") - kxl::Value(1);    // "text" - 1: a type error
    Trace(self, other, "after error", bad);
    frame.Line(5);
    kxl::Value text = kxl::Value("text") + 1;               // "text" + 1: a string and a plain number
    kxl::Value times = kxl::Value() * 2;                    // undefined * 2: a type error
    kxl::Value kept = kxl::Value() + 2;                     // undefined + 2: left as it was
    kxl::Value joined = kxl::Value("a") + kxl::Value(1);    // a string and a number cell: nothing appended
    Trace(self, other, "plain", text, times, kept, joined, kxl::Value(7) / 2.0, 1 - kxl::Value(0.25),
          3 * kxl::Value("2"));
    return result;
}

// operators_mixed(): the operators on variables, values and plain numbers in every mix, and resources by name.
KXL_SCRIPT(operators_mixed) {
    frame.Line(1);
    kxl::Ref n = kxl::Global(KXL_GLOBAL(total));
    n = 10;                                                  // global.total = 10;
    n -= 3;                                                  // global.total -= 3;
    n += kxl::Value(0.5);                                    // global.total += 0.5;
    n *= 2;                                                  // global.total *= 2;
    n /= kxl::Value(4);                                      // global.total /= 4;
    kxl::Value v = -n;                                       // v = -global.total;
    Trace(self, other, "mixed", n, v, 2.5 + v, n - v, 1 - n, n * n, 3 / kxl::Value(4));
    frame.Line(2);
    Trace(self, other, "div mod", kxl::Div(n, 2), kxl::Mod(kxl::Value(-7), 3), kxl::Div(-7, kxl::Value(2)),
          kxl::Mod(n, kxl::Value(2)));
    frame.Line(3);
    Trace(self, other, "bits", kxl::Value(12) & 10, 12 | kxl::Value(3), kxl::Value(6) ^ kxl::Value(3), ~kxl::Value(0),
          kxl::Value(1) << 4, kxl::Value(-16) >> 2, n & 3);
    frame.Line(4);
    Trace(self, other, "not", kxl::Not(n) ? 1 : 0, kxl::Not(kxl::Value(0.5)) ? 1 : 0, -kxl::Value("a"));
    kxl::Value text = "ab";
    text += "c";
    Trace(self, other, "texts", text + "d", "<" + text, text + 1);
    frame.Line(5);
    Trace(self, other, "resources", KXL_OBJECT(obj_victim), KXL_ROOM(rm_test), KXL_SCRIPT_INDEX(sum));
    return result;
}

// sum(a, b): argument0 + argument1, after recording the stack-trace frames.
KXL_SCRIPT(sum) {
    frame.Line(1);
    kxl::Call(self, other, KXL_BUILTIN(stack));                                    // stack();
    frame.Line(2);
    return kxl::Return(result, kxl::Arg(argc, args, 0) + kxl::Arg(argc, args, 1)); // return argument0 + argument1;
}

// calls(script): a script called directly and by its index.
KXL_SCRIPT(calls) {
    frame.Line(4);
    kxl::Value direct = kxl::Script(self, other, kxl_Script_sum, 2, 3);           // sum(2, 3)
    frame.Line(5);
    int32_t index = kxl::TargetOf(kxl::Arg(argc, args, 0));
    kxl::Value byIndex = kxl::Script(self, other, index, "a", "b");               // script_execute(argument0, "a", "b")
    frame.Line(6);
    Trace(self, other, "calls", direct, byIndex);
    return result;
}

// builtins(): builtin variables through their getters and setters, with the setters' conversions.
KXL_SCRIPT(builtins) {
    frame.Line(1);
    kxl::SetBuiltin(self, KXL_BUILTIN_VAR(solid), -0.6);                // solid = -0.6;
    kxl::SetBuiltin(self, KXL_BUILTIN_VAR(alarm), 5, 12);               // alarm[12] = 5;
    kxl::SetBuiltin(self, KXL_BUILTIN_VAR(image_single), 3);            // image_single = 3;
    kxl::SetBuiltin(self, KXL_BUILTIN_VAR(hspeed), 3);                  // hspeed = 3;
    kxl::SetBuiltin(self, KXL_BUILTIN_VAR(vspeed), -4);                 // vspeed = -4;
    kxl::SetBuiltin(self, KXL_BUILTIN_VAR(id), 5);                      // id = 5; (read-only)
    Trace(self, other, "instance", kxl::Builtin(self, KXL_BUILTIN_VAR(solid)),
          kxl::Builtin(self, KXL_BUILTIN_VAR(alarm), 0), kxl::Builtin(self, KXL_BUILTIN_VAR(image_index)),
          kxl::Builtin(self, KXL_BUILTIN_VAR(image_speed)), kxl::Builtin(self, KXL_BUILTIN_VAR(speed)),
          kxl::Builtin(self, KXL_BUILTIN_VAR(direction)), Id(self));
    frame.Line(9);
    kxl::SetBuiltin(self, KXL_BUILTIN_VAR(score), 2.5);                 // score = 2.5;
    kxl::SetBuiltin(self, KXL_BUILTIN_VAR(room_speed), 0.6);            // room_speed = 0.6;
    kxl::SetBuiltin(self, KXL_BUILTIN_VAR(keyboard_key), 300);          // keyboard_key = 300;
    Trace(self, other, "global", kxl::Builtin(self, KXL_BUILTIN_VAR(score)),
          kxl::Builtin(self, KXL_BUILTIN_VAR(room_speed)), kxl::Builtin(self, KXL_BUILTIN_VAR(keyboard_key)),
          kxl::Builtin(self, KXL_BUILTIN_VAR(room_width)), kxl::Builtin(self, KXL_BUILTIN_VAR(instance_count)));
    return result;
}
