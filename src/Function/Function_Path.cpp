// The path builtins: existence, names and properties of paths, making, copying and deleting them, their points
// and transformations, and drawing a path.
#include "Function/Function_Path.h"
#include "Code/Code_Constant.h"
#include "Function/Function_Builtin.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Path/Path_Main.h"

using namespace builtin;

namespace {
// Reads only argument 0. Null means the index names no path, and the builtins that use this test
// for it before touching the path.
CPath* PathArg(QNValue* args) { return Path_Get(I(args, 0)); }

BUILTIN(path_exists) {
    ARGS(1);
    Real(result, Path_Exists(I(args, 0)) ? 1 : 0);
}
BUILTIN(path_get_name) {
    ARGS(1);
    Text(result, Path_GetName(I(args, 0)));
}
// The readers of one path: the default when the index names none.
template <class F> void Read(QNValue& result, QNValue* args, double fallback, F f) {
    // The path is looked up before f runs, so the reader's further arguments are read only when
    // the path exists. f is called at once, which is why the lambdas may capture args by
    // reference.
    CPath* p = PathArg(args);
    Real(result, p ? f(p) : fallback);
}
BUILTIN(path_get_length) {
    ARGS(1);
    Read(result, args, -1, [](CPath* p) { return (double)p->GetLength(); });
}
BUILTIN(path_get_time) {
    ARGS(2);
    // The path's time is scaled by the second argument: a time of 20 and a factor of 0.5 give 10.
    Read(result, args, -1, [&](CPath* p) { return (double)p->GetTime() * QNGetReal(args, 1); });
}
BUILTIN(path_get_kind) {
    ARGS(1);
    Read(result, args, -1, [](CPath* p) { return (double)p->GetKind(); });
}
BUILTIN(path_get_closed) {
    ARGS(1);
    // The default is 0 and not -1, so a missing path reads as not closed.
    Read(result, args, 0, [](CPath* p) { return p->GetClosed() ? 1.0 : 0.0; });
}
BUILTIN(path_get_precision) {
    ARGS(1);
    Read(result, args, -1, [](CPath* p) { return (double)p->GetPrecision(); });
}
BUILTIN(path_get_number) {
    ARGS(1);
    Read(result, args, -1, [](CPath* p) { return (double)p->GetCount(); });
}
BUILTIN(path_get_point_x) {
    ARGS(2);
    // The point index goes to GetPoint as the script gave it; nothing here checks its range. The
    // same holds for the y and speed readers.
    Read(result, args, -1, [&](CPath* p) { return (double)p->GetPoint(I(args, 1)).x; });
}
BUILTIN(path_get_point_y) {
    ARGS(2);
    Read(result, args, -1, [&](CPath* p) { return (double)p->GetPoint(I(args, 1)).y; });
}
BUILTIN(path_get_point_speed) {
    ARGS(2);
    Read(result, args, -1, [&](CPath* p) { return (double)p->GetPoint(I(args, 1)).speed; });
}
BUILTIN(path_get_x) {
    ARGS(2);
    // The position is a real and not a point index, so it is read in full precision and not cut to
    // an integer.
    Read(result, args, -1, [&](CPath* p) { return (double)p->GetX(QNGetReal(args, 1)); });
}
BUILTIN(path_get_y) {
    ARGS(2);
    Read(result, args, -1, [&](CPath* p) { return (double)p->GetY(QNGetReal(args, 1)); });
}
BUILTIN(path_get_speed) {
    ARGS(2);
    Read(result, args, -1, [&](CPath* p) { return (double)p->GetSpeed(QNGetReal(args, 1)); });
}
BUILTIN(path_set_kind) {
    ARGS(2);
    // A missing path is skipped without an error, as in the other setters, the point edits and the
    // transformations below.
    if (CPath* p = PathArg(args)) p->SetKind(I(args, 1));
}
BUILTIN(path_set_closed) {
    ARGS(2);
    if (CPath* p = PathArg(args)) p->SetClosed(B(args, 1));
}
BUILTIN(path_set_precision) {
    ARGS(2);
    if (CPath* p = PathArg(args)) p->SetPrecision(I(args, 1));
}
BUILTIN(path_add) { Real(result, Path_Add()); }
BUILTIN(path_duplicate) {
    ARGS(1);
    // Existence is settled before the copy is tried, and a failed test ends the builtin here.
    // path_delete follows the same pattern.
    if (!Present(Path_Exists(I(args, 0)), "Trying to duplicate non-existing path.", result, 0)) return;
    Real(result, Path_Duplicate(I(args, 0)));
}
BUILTIN(path_assign) {
    ARGS(2);
    int32_t target = I(args, 0), source = I(args, 1);
    // Assigning a path to itself reports its own error.
    if (!Path_Assign(target, source) && target != source) Error_Report("Error assigning a path.", false);
}
BUILTIN(path_append) {
    ARGS(2);
    CPath* target = PathArg(args);
    CPath* source = Path_Get(I(args, 1));
    // The target is tested first, so when both paths are missing only this error is reported.
    if (!target) return Error_Report("Appending to non-existing path.", false);
    if (!source) return Error_Report("Appending a non-existing path.", false);
    target->Append(*source);
}
BUILTIN(path_delete) {
    ARGS(1);
    if (!Present(Path_Exists(I(args, 0)), "Trying to delete non-existing path.", result, 0)) return;
    Real(result, Path_Delete(I(args, 0)) ? 1 : 0);
}
BUILTIN(path_add_point) {
    ARGS(4);
    // The result is set here only when the path exists.
    if (CPath* p = PathArg(args)) Real(result, p->AddPoint(F(args, 1), F(args, 2), F(args, 3)));
}
BUILTIN(path_insert_point) {
    ARGS(5);
    // Argument 1 is the place in the path and the next three are the point's own values;
    // path_change_point takes the same layout.
    if (CPath* p = PathArg(args)) p->InsertPoint(I(args, 1), F(args, 2), F(args, 3), F(args, 4));
}
BUILTIN(path_change_point) {
    ARGS(5);
    if (CPath* p = PathArg(args)) p->ChangePoint(I(args, 1), F(args, 2), F(args, 3), F(args, 4));
}
BUILTIN(path_delete_point) {
    ARGS(2);
    if (CPath* p = PathArg(args)) p->DeletePoint(I(args, 1));
}
BUILTIN(path_clear_points) {
    ARGS(1);
    if (CPath* p = PathArg(args)) p->Clear();
}
BUILTIN(path_reverse) {
    ARGS(1);
    if (CPath* p = PathArg(args)) p->Reverse();
}
BUILTIN(path_mirror) {
    ARGS(1);
    if (CPath* p = PathArg(args)) p->Mirror();
}
BUILTIN(path_flip) {
    ARGS(1);
    if (CPath* p = PathArg(args)) p->Flip();
}
BUILTIN(path_rotate) {
    ARGS(2);
    if (CPath* p = PathArg(args)) p->Rotate(F(args, 1));
}
BUILTIN(path_rescale) {
    ARGS(3);
    if (CPath* p = PathArg(args)) p->Rescale(F(args, 1), F(args, 2));
}
BUILTIN(path_shift) {
    ARGS(3);
    if (CPath* p = PathArg(args)) p->Shift(F(args, 1), F(args, 2));
}
BUILTIN(draw_path) {
    ARGS(4);
    CPath* p = PathArg(args);
    if (!p) return Error_Report("Trying to drawn non-existing path.", false);
    bool absolute = B(args, 3);
    // With absolute set, the offset is 0, 0 and arguments 1 and 2 are not read at all; otherwise
    // they are handed on as the place to draw at.
    auto vertices = absolute ? p->DrawVertices(0, 0, true) : p->DrawVertices(F(args, 1), F(args, 2), false);
    // Leaves before the primitive is begun, so no begin is left without its end.
    if (vertices.empty()) return;
    constexpr int kLineStrip = 3;
    GR_Draw_PrimitiveBegin(kLineStrip, -1);
    // The current colour and alpha are read once, so the whole line is drawn with the same values.
    int colour = (int)GR_Draw_GetColour();
    float alpha = GR_Draw_GetAlpha();
    for (auto& v : vertices) GR_Draw_VertexColour(v.first, v.second, colour, alpha);
    GR_Draw_PrimitiveEnd();
}
} // namespace

void Function_Path_Register() {
    // Lets a path's name be resolved to its index through Path_Find. The lambda captures nothing,
    // so it holds no state that could go stale.
    Code_Constant_SetResourceLookup(CONSTANT_RESOURCE_PATH, [](const char* n) { return (int)Path_Find(n); });
// The flag is 1 for the builtins that create, change or delete paths and 0 for the readers and
// draw_path.
#define REG(name, n, flag) Code_Function_Register(#name, F_##name, n, flag)
    REG(path_exists, 1, 0);
    REG(path_get_name, 1, 0);
    // Registered by hand because REG derives the function from the script name, and this second
    // name shares the routine of path_get_name.
    Code_Function_Register("path_name", F_path_get_name, 1, 0);
    REG(path_get_length, 1, 0);
    REG(path_get_time, 2, 0);
    REG(path_get_kind, 1, 0);
    REG(path_get_closed, 1, 0);
    REG(path_get_precision, 1, 0);
    REG(path_get_number, 1, 0);
    REG(path_get_point_x, 2, 0);
    REG(path_get_point_y, 2, 0);
    REG(path_get_point_speed, 2, 0);
    REG(path_get_x, 2, 0);
    REG(path_get_y, 2, 0);
    REG(path_get_speed, 2, 0);
    REG(path_set_kind, 2, 1);
    REG(path_set_closed, 2, 1);
    REG(path_set_precision, 2, 1);
    REG(path_add, 0, 1);
    REG(path_duplicate, 1, 1);
    REG(path_assign, 2, 1);
    REG(path_append, 2, 1);
    REG(path_delete, 1, 1);
    REG(path_add_point, 4, 1);
    REG(path_insert_point, 5, 1);
    REG(path_change_point, 5, 1);
    REG(path_delete_point, 2, 1);
    REG(path_clear_points, 1, 1);
    REG(path_reverse, 1, 1);
    REG(path_mirror, 1, 1);
    REG(path_flip, 1, 1);
    REG(path_rotate, 2, 1);
    REG(path_rescale, 3, 1);
    REG(path_shift, 3, 1);
    REG(draw_path, 4, 0);
#undef REG
}
