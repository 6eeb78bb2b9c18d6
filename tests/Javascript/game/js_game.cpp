// The object-runtime test game, written the way the translator writes compiled scripts that use objects.
#include "Code/Code_Compiled.h"
#include "Code/Code_Link.h"
#include "Javascript/Javascript_Compiled.h"

template <typename... A>
static void Trace(CInstance* self, CInstance* other, const A&... args) {
    kxl::Call(self, other, KXL_BUILTIN(trace), args...);
}

// js_objects(): literals, property reads and writes, a method call, typeof, for-in and delete.
KXL_SCRIPT(js_objects) {
    frame.Line(1);
    kxl::Value p = kxl::NewObject("x", 1, "y", 2);                    // var p = {x: 1, y: 2};
    kxl::Put(p, "x", kxl::Get(p, "y") + 10);                         // p.x = p.y + 10;
    kxl::Put(p, "move", kxl::FunctionOf(KXL_SCRIPT_INDEX(point_move)));              // p.move = point_move;
    frame.Line(4);
    kxl::Value moved = kxl::CallMethod(p, "move", 5);                // var moved = p.move(5);
    Trace(self, other, "point", kxl::Get(p, "x"), kxl::Get(p, "y"), moved);
    Trace(self, other, "types", kxl::TypeOf(p), kxl::TypeOf(kxl::Get(p, "move")), kxl::TypeOf(kxl::Get(p, "none")));
    kxl::ForIn(p, [&](kxl::Value key) {                              // for (var key in p)
        Trace(self, other, "key", key);                              //     trace("key", key);
    });
    kxl::Delete(p, "y");                                             // delete p.y;
    Trace(self, other, "after delete", kxl::TypeOf(kxl::Get(p, "y")));
    kxl::Value list = kxl::NewArray(10, "b", p);                     // var list = [10, "b", p];
    Trace(self, other, "list", kxl::Get(list, "0"), kxl::Get(list, "1"), kxl::StrictEquals(kxl::Get(list, "2"), p));
    return result;
}

// point_move(dx): a method; this.x += dx, and the new x is returned.
KXL_SCRIPT(point_move) {
    kxl::Value me = kxl::This(self);
    kxl::Put(me, "x", kxl::Get(me, "x") + kxl::Arg(argc, args, 0)); // this.x += argument0;
    return kxl::Return(result, kxl::Get(me, "x"));                   // return this.x;
}

// make_point(x, y): a constructor.
KXL_SCRIPT(make_point) {
    kxl::Value me = kxl::This(self);
    kxl::Put(me, "x", kxl::Arg(argc, args, 0));                      // this.x = argument0;
    kxl::Put(me, "y", kxl::Arg(argc, args, 1));                      // this.y = argument1;
    return result;
}

// js_constructor(): new and instanceof with a script function.
KXL_SCRIPT(js_constructor) {
    kxl::Value Point = kxl::FunctionOf(KXL_SCRIPT_INDEX(make_point));                // var Point = make_point;
    kxl::Value q = kxl::New(Point, 3, 4);                            // var q = new Point(3, 4);
    kxl::Value other_fn = kxl::FunctionOf(KXL_SCRIPT_INDEX(point_move));
    Trace(self, other, "constructed", kxl::Get(q, "x"), kxl::Get(q, "y"), kxl::InstanceOf(q, Point),
          kxl::InstanceOf(q, other_fn), kxl::InstanceOf(5, Point));
    return result;
}

// thrower(): new on a number throws a TypeError.
KXL_SCRIPT(thrower) {
    Trace(self, other, "thrower starts");
    kxl::New(5);                                                     // new 5;
    Trace(self, other, "never reached");
    return result;
}

// middle(): calls thrower through a function object and has a finally block of its own.
KXL_SCRIPT(middle) {
    kxl::TryFinally([&] {                                            // try {
        kxl::CallFunction(kxl::FunctionOf(KXL_SCRIPT_INDEX(thrower)), kxl::This(self)); //     thrower();
        Trace(self, other, "middle never continues");
    }, [&] {                                                         // } finally {
        Trace(self, other, "middle finally");                        //     trace("middle finally");
    });                                                              // }
    Trace(self, other, "middle never ends");
    return result;
}

// js_exceptions(): exceptions unwinding through nested calls to catch and finally blocks.
KXL_SCRIPT(js_exceptions) {
    kxl::Try([&] {                                                   // try {
        kxl::Script(self, other, kxl_Script_middle);                 //     middle();
    }, [&](kxl::Value e) {                                           // } catch (e) {
        Trace(self, other, "caught", kxl::Get(e, "name"), kxl::Get(e, "message"));
    });                                                              // }
    kxl::TryCatchFinally([&] {                                       // try {
        kxl::Throw(42);                                              //     throw 42;
    }, [&](kxl::Value e) {                                           // } catch (e) {
        Trace(self, other, "caught value", e);                       //     trace("caught value", e);
        kxl::Throw("again");                                         //     throw "again";
    }, [&] {                                                         // } finally {
        Trace(self, other, "finally after catch");                   //     trace(...);
    });                                                              // }
    Trace(self, other, "after rethrow");
    return result;
}

// js_unhandled(): an exception that no try statement takes ends the game with its runtime error.
KXL_SCRIPT(js_unhandled) {
    kxl::Throw("lost");                                              // throw "lost";
    Trace(self, other, "after unhandled");
    return result;
}

// js_cycle(): two objects that refer to each other, both with a dispose method; only the second is kept.
KXL_SCRIPT(js_cycle) {
    kxl::Value dispose = kxl::FunctionOf(KXL_SCRIPT_INDEX(on_dispose));
    kxl::Value a = kxl::NewObject("name", "a", "dispose", dispose);  // var a = {name: "a", dispose: on_dispose};
    kxl::Value b = kxl::NewObject("name", "b", "dispose", dispose);
    kxl::Put(a, "peer", b);                                          // a.peer = b;
    kxl::Put(b, "peer", a);                                          // b.peer = a;
    kxl::Value kept = kxl::NewObject("name", "kept", "dispose", dispose);
    kxl::Global(KXL_GLOBAL(kept_object)) = kept;                     // global.kept_object = kept;
    return result;
}

// on_dispose(): called by the collector as an object is reclaimed.
KXL_SCRIPT(on_dispose) {
    Trace(self, other, "disposed", kxl::Get(kxl::This(self), "name"));
    return result;
}

// js_instance(): an instance's builtin variables are accessor properties.
KXL_SCRIPT(js_instance) {
    kxl::Value me = kxl::This(self);
    kxl::Put(me, "x", kxl::Get(me, "x") + 100);                      // self.x += 100 (through its setter)
    Trace(self, other, "instance", kxl::Get(me, "x"), kxl::Get(me, "y"), kxl::Builtin(self, KXL_BUILTIN_VAR(x)));
    return result;
}

// js_library(): the standard objects from compiled code: methods of a primitive text and of numbers, a global
// RegExp replace with a text and with a replacement script, JSON both ways, a parse error caught, a Date.
KXL_SCRIPT(js_library) {
    kxl::Value global = kxl::CallBuiltinDirect(JS_GlobalScope, self, other);
    kxl::Value text = "Hello, World";                                // var text = "Hello, World";
    Trace(self, other, "text", kxl::CallMethod(text, "charAt", 7), kxl::CallMethod(text, "indexOf", "o"),
          kxl::Get(text, "length"), kxl::CallMethod(text, "toUpperCase"));
    kxl::Value re = kxl::New(kxl::Get(global, "RegExp"), "o(.)", "g"); // var re = /o(.)/g;
    Trace(self, other, "replace", kxl::CallMethod(text, "replace", re, "[$1]"),
          kxl::CallMethod(text, "replace", re, kxl::FunctionOf(KXL_SCRIPT_INDEX(shout))));
    Trace(self, other, "match", kxl::CallMethod(kxl::CallMethod(text, "match", re), "join", "|"));
    Trace(self, other, "number", kxl::CallMethod(kxl::Value(3.14159), "toFixed", 2), kxl::CallMethod(kxl::Value(255), "toString", 16));
    kxl::Value JSON = kxl::Get(global, "JSON");
    kxl::Value parsed = kxl::CallMethod(JSON, "parse", "{\"a\": [1, 2], \"b\": \"x\"}");
    Trace(self, other, "json", kxl::Get(kxl::Get(parsed, "a"), "1"), kxl::CallMethod(JSON, "stringify", parsed));
    kxl::Try([&] {                                                   // try {
        kxl::CallMethod(JSON, "parse", "[1,]x");                     //     JSON.parse("[1,]x");
        Trace(self, other, "never reached");
    }, [&](kxl::Value e) {                                           // } catch (e) {
        Trace(self, other, "caught", kxl::Get(e, "name"), kxl::Get(e, "message"));
    });                                                              // }
    kxl::Value d = kxl::New(kxl::Get(global, "Date"), 2000, 1, 29);  // var d = new Date(2000, 1, 29);
    Trace(self, other, "date", kxl::CallMethod(d, "toISOString"));
    return result;
}

// shout(match, group, position, subject): the replacement script; the group in capitals.
KXL_SCRIPT(shout) {
    return kxl::Return(result, kxl::CallMethod(kxl::Arg(argc, args, 1), "toUpperCase"));
}

// add_args(a, b): a + b + 100 x the number of arguments it was given.
KXL_SCRIPT(add_args) {
    return kxl::Return(result, kxl::Arg(argc, args, 0) + kxl::Arg(argc, args, 1) + 100 * argc);
}

// js_execute(): script_execute with a function of the runtime calls that function; with a script index, the script.
KXL_SCRIPT(js_execute) {
    kxl::Value sum = kxl::FunctionOf(KXL_SCRIPT_INDEX(add_args));    // var sum = add_args;
    Trace(self, other, "execute", kxl::Call(self, other, KXL_BUILTIN(script_execute), sum, 2, 3),
          kxl::Call(self, other, KXL_BUILTIN(script_execute), KXL_SCRIPT_INDEX(add_args), 4, 5));
    return result;
}
