// The timeline builtins: existence and names, adding and deleting timelines, and their moments.
#include "Function/Function_Timeline.h"
#include "Base/Base_Console.h"
#include "Code/Code_Constant.h"
#include "Function/Function_Builtin.h"
#include "Timeline/Timeline_Main.h"

using namespace builtin;

namespace {
// Exposes timelines to scripts by id, passing the work on to the timeline table and the CTimeLine
// objects. Builtins that need the object fetch it through this helper and test for null, so an
// unknown id changes nothing or gives -1. Registration also connects timeline names to the
// constant lookup.
CTimeLine* TimelineArg(QNValue* args) { return TimeLine_Get(I(args, 0)); }

BUILTIN(timeline_exists) {
    ARGS(1);
    Real(result, TimeLine_Exists(I(args, 0)) ? 1 : 0);
}
BUILTIN(timeline_get_name) {
    ARGS(1);
    Text(result, TimeLine_GetName(I(args, 0)));
}
BUILTIN(timeline_add) { Real(result, TimeLine_Add()); }
BUILTIN(timeline_delete) {
    ARGS(1);
    // The existence test comes first, so an unknown id is reported and TimeLine_Delete is not
    // called for it.
    if (!Present(TimeLine_Exists(I(args, 0)), "Trying to delete non-existing timeline.", result, 0)) return;
    Real(result, TimeLine_Delete(I(args, 0)) ? 1 : 0);
}
BUILTIN(timeline_moment_clear) {
    ARGS(2);
    if (CTimeLine* t = TimelineArg(args)) t->ClearMoment(I(args, 1));
}
BUILTIN(timeline_clear) {
    ARGS(1);
    if (CTimeLine* t = TimelineArg(args)) t->Clear();
}
BUILTIN(timeline_size) {
    ARGS(1);
    CTimeLine* t = TimelineArg(args);
    // A missing timeline gives -1, which keeps it apart from an existing one with 0 moments.
    Real(result, t ? t->GetMomentCount() : -1);
}
BUILTIN(timeline_max_moment) {
    ARGS(1);
    CTimeLine* t = TimelineArg(args);
    // Takes the time of the last moment in the list, so it is the largest only while the moments
    // are kept in time order.
    Real(result, t ? t->GetMomentTime(t->GetMomentCount() - 1) : -1);
}
// Prints a notice and touches no timeline; timeline_moment_add_script is the one that adds a
// moment.
BUILTIN(timeline_moment_add) { g_MainConsole.Output("timeline_moment_add :: deprecated function\n"); }
// A moment that already exists keeps the code it has.
BUILTIN(timeline_moment_add_script) {
    ARGS(3);
    if (CTimeLine* t = TimelineArg(args)) t->InsertMomentScript(I(args, 1), I(args, 2));
}
} // namespace

void Function_Timeline_Register() {
    // Lets the constant code turn a timeline's name into its id through TimeLine_Find.
    Code_Constant_SetResourceLookup(CONSTANT_RESOURCE_TIMELINE, [](const char* n) { return (int)TimeLine_Find(n); });
#define REG(name, n, flag) Code_Function_Register(#name, F_##name, n, flag)
    REG(timeline_exists, 1, 0);
    REG(timeline_get_name, 1, 0);
    // A second script name for the same function.
    Code_Function_Register("timeline_name", F_timeline_get_name, 1, 0);
    REG(timeline_add, 0, 1);
    REG(timeline_delete, 1, 1);
    REG(timeline_moment_clear, 2, 1);
    REG(timeline_clear, 1, 1);
    REG(timeline_size, 1, 1);
    REG(timeline_max_moment, 1, 1);
    REG(timeline_moment_add, 3, 1);
    REG(timeline_moment_add_script, 3, 1);
#undef REG
}
