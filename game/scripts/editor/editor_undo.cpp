// Undo and redo over whole-image states: two parallel lists of grids, newest first, the image being one of them.
// A snapshot taken before an action joins the history only when the action changed the image. __T_SAVED_GRID
// names the state last saved (or opened, or made new), -1 once that state has left the history: the image has
// unsaved changes exactly when it shows another state.
#include "../Scripts.h"

// A state's grid leaves the history: when it was the saved state, no state of the history is saved any more (its
// id may come back for a grid made later).
static void Forget(CInstance*, CInstance*, const kxl::Value& grid) {
    if (kxl::Eq(grid, kxl::Global(KXL_GLOBAL(__T_SAVED_GRID)))) kxl::Global(KXL_GLOBAL(__T_SAVED_GRID)) = -1;
}

// editor_redo(): one state newer; 1 when a further redo is possible.
KXL_SCRIPT(editor_redo) {
    frame.Line(1);
    if (kxl::Gt(kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_IND)), 0)) {
        frame.Line(2);
        kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_IND)) -= 1;                           // __T_IMAGE_GRID_IND -= 1;
        kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID)) =
            kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_LIST)), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_IND)));
        kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)) =
            kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA_LIST)), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_IND)));
        frame.Line(5);
        kxl::Global(KXL_GLOBAL(__T_IMAGE_SURF_UPDATE)) = 1;
        kxl::Global(KXL_GLOBAL(__T_MODIFIED)) = kxl::Ne(kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID)), kxl::Global(KXL_GLOBAL(__T_SAVED_GRID))) ? 1 : 0;
        kxl::Script(self, other, kxl_Script_editor_set_caption);
        frame.Line(8);
        return kxl::Return(result, kxl::Gt(kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_IND)), 0) ? 1 : 0);
    }
    frame.Line(10);
    return kxl::Return(result, 0);
}

// editor_undo(): one state older; 1 when a further undo is possible.
KXL_SCRIPT(editor_undo) {
    frame.Line(1);
    if (kxl::Lt(kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_IND)),
                kxl::Call(self, other, KXL_BUILTIN(ds_list_size), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_LIST))) - 1)) {
        frame.Line(2);
        kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_IND)) += 1;                           // __T_IMAGE_GRID_IND += 1;
        kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID)) =
            kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_LIST)), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_IND)));
        kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)) =
            kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA_LIST)), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_IND)));
        frame.Line(5);
        kxl::Global(KXL_GLOBAL(__T_IMAGE_SURF_UPDATE)) = 1;
        kxl::Global(KXL_GLOBAL(__T_MODIFIED)) = kxl::Ne(kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID)), kxl::Global(KXL_GLOBAL(__T_SAVED_GRID))) ? 1 : 0;
        kxl::Script(self, other, kxl_Script_editor_set_caption);
        frame.Line(8);
        return kxl::Return(result, kxl::Lt(kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_IND)),
                                           kxl::Call(self, other, KXL_BUILTIN(ds_list_size), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_LIST))) - 1) ? 1 : 0);
    }
    frame.Line(10);
    return kxl::Return(result, 0);
}

// editor_undo_end(changed): keeps the pending snapshot behind the state shown when the action changed the image,
// drops the states redo could have returned to and trims the history to __T_MAX_UNDO; else forgets the snapshot.
// An end without its start has no snapshot: nothing joins the history and nothing is destroyed; a change still
// marks the image modified, and the saved state, changed in place, no longer stands in the history.
KXL_SCRIPT(editor_undo_end) {
    kxl::Value changed = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(ds_exists), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_TEMP)), 5))) { // ds_type_grid
        if (kxl::Truth(changed)) {
            if (kxl::Eq(kxl::Global(KXL_GLOBAL(__T_SAVED_GRID)), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID))))
                kxl::Global(KXL_GLOBAL(__T_SAVED_GRID)) = -1;
            kxl::Global(KXL_GLOBAL(__T_MODIFIED)) = 1;
            kxl::Script(self, other, kxl_Script_editor_set_caption);
        }
        kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_TEMP)) = -1;
        kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA_TEMP)) = -1;
        return result;
    }
    if (kxl::Truth(changed)) {
        frame.Line(2);
        kxl::Global(KXL_GLOBAL(__T_MODIFIED)) = 1;
        kxl::Script(self, other, kxl_Script_editor_set_caption);
        // The action changed the saved state's grid in place: the snapshot now holds the saved state.
        if (kxl::Eq(kxl::Global(KXL_GLOBAL(__T_SAVED_GRID)), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID))))
            kxl::Global(KXL_GLOBAL(__T_SAVED_GRID)) = kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_TEMP));
        frame.Line(4);
        kxl::Call(self, other, KXL_BUILTIN(ds_list_insert), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_LIST)),
                  kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_IND)) + 1, kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_TEMP)));
        kxl::Call(self, other, KXL_BUILTIN(ds_list_insert), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA_LIST)),
                  kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_IND)) + 1, kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA_TEMP)));
        frame.Line(6);
        while (kxl::Gt(kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_IND)), 0)) {
            frame.Line(7);
            Forget(self, other, kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_LIST)), 0));
            kxl::Call(self, other, KXL_BUILTIN(ds_grid_destroy),
                      kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_LIST)), 0));
            kxl::Call(self, other, KXL_BUILTIN(ds_grid_destroy),
                      kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA_LIST)), 0));
            kxl::Call(self, other, KXL_BUILTIN(ds_list_delete), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_LIST)), 0);
            kxl::Call(self, other, KXL_BUILTIN(ds_list_delete), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA_LIST)), 0);
            kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_IND)) -= 1;
        }
        frame.Line(13);
        if (kxl::Gt(kxl::Call(self, other, KXL_BUILTIN(ds_list_size), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_LIST))),
                    kxl::Global(KXL_GLOBAL(__T_MAX_UNDO)))) {
            frame.Line(14);
            kxl::Value second = kxl::Global(KXL_GLOBAL(__T_MAX_UNDO)) - 1;          // the second-oldest state
            Forget(self, other, kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_LIST)), second));
            kxl::Call(self, other, KXL_BUILTIN(ds_grid_destroy),
                      kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_LIST)), second));
            kxl::Call(self, other, KXL_BUILTIN(ds_grid_destroy),
                      kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA_LIST)), second));
            kxl::Call(self, other, KXL_BUILTIN(ds_list_delete), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_LIST)), second);
            kxl::Call(self, other, KXL_BUILTIN(ds_list_delete), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA_LIST)), second);
        }
    } else {
        frame.Line(20);
        kxl::Call(self, other, KXL_BUILTIN(ds_grid_destroy), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_TEMP)));
        kxl::Call(self, other, KXL_BUILTIN(ds_grid_destroy), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA_TEMP)));
    }
    frame.Line(23);
    kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_TEMP)) = -1;
    kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA_TEMP)) = -1;
    return result;
}

// editor_undo_start(): copies of the state shown, taken before an action that may change it. A snapshot still
// pending belongs to an action that never ended: it is destroyed first, so its grids are not lost.
KXL_SCRIPT(editor_undo_start) {
    frame.Line(1);
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(ds_exists), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_TEMP)), 5))) // ds_type_grid
        kxl::Call(self, other, KXL_BUILTIN(ds_grid_destroy), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_TEMP)));
    frame.Line(2);
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(ds_exists), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA_TEMP)), 5)))
        kxl::Call(self, other, KXL_BUILTIN(ds_grid_destroy), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA_TEMP)));
    frame.Line(3);
    kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_TEMP)) =
        kxl::Call(self, other, KXL_BUILTIN(ds_grid_create), kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH)), kxl::Global(KXL_GLOBAL(__T_IMAGE_HEIGHT)));
    kxl::Call(self, other, KXL_BUILTIN(ds_grid_copy), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_TEMP)), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID)));
    frame.Line(5);
    kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA_TEMP)) =
        kxl::Call(self, other, KXL_BUILTIN(ds_grid_create), kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH)), kxl::Global(KXL_GLOBAL(__T_IMAGE_HEIGHT)));
    kxl::Call(self, other, KXL_BUILTIN(ds_grid_copy), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA_TEMP)), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)));
    return result;
}
