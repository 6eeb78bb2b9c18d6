// Opening and saving images. A PNG or JPEG file becomes the colour and alpha grids through a sprite whose pixels
// are read into the grids; saving writes the grids' cells into a surface written as a PNG.
// Every file the editor writes goes first into the save area under a temporary name of its own and is then moved
// to where the user chose it, so a failed write never leaves half a file in place and is reported.
#include "../Scripts.h"
#include "editor_files.h"

// The folder the save area maps bare file names into.
static kxl::Value SaveArea(CInstance* self, CInstance* other) {
    return kxl::Call(self, other, KXL_BUILTIN(environment_get_variable), "LOCALAPPDATA") + "/" +
           kxl::Builtin(self, KXL_BUILTIN_VAR(game_project_name));
}

// A name in the save area that no other file of this run uses: "tessara-KIND-SECONDS-TIMER.EXT", SECONDS the time
// it was made (whole seconds of the date clock), which tells the next start whether an editor may still own it.
static kxl::Value TemporaryName(CInstance* self, CInstance* other, const char* kind, const kxl::Value& ext) {
    kxl::Value made = kxl::Call(self, other, KXL_BUILTIN(floor), kxl::Call(self, other, KXL_BUILTIN(date_current_datetime)) * 86400);
    return kxl::Value("tessara-") + kind + "-" + kxl::Call(self, other, KXL_BUILTIN(string_format), made, 1, 0) + "-" +
           kxl::Call(self, other, KXL_BUILTIN(string), kxl::Call(self, other, KXL_BUILTIN(get_timer))) + ext;
}

// A file that could not be saved, with the reason, in a message box.
static void SaveFailed(CInstance* self, CInstance* other, const kxl::Value& path, const kxl::Value& reason) {
    kxl::Call(self, other, KXL_BUILTIN(show_message), kxl::Value("Could not save '") + path + "'.\n" + reason);
}

// Why the file system refused a write, in a person's words: from the file extension's account of its last call
// (its system's reason), and for a folder that does not exist, from the folder itself.
static kxl::Value WriteRefused(CInstance* self, CInstance* other, const kxl::Value& path) {
    kxl::Value why = kxl::Call(self, other, KXL_BUILTIN(tf_get_error));
    kxl::Value folder = kxl::Call(self, other, KXL_BUILTIN(filename_dir), path);
    if (kxl::Ne(folder, "") && !kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(tf_directory_exists), folder)))
        return kxl::Value("The folder '") + folder + "' does not exist.";
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(tf_directory_exists), path))) return kxl::Value("A folder has that name.");
    auto says = [&](const char* text) { return kxl::Gt(kxl::Call(self, other, KXL_BUILTIN(string_pos), text, why), 0); };
    if (says("No space left") || says("quota"))
        return kxl::Value("The disk is full.");
    if (says("Permission denied") || says("not permitted"))
        return kxl::Value("You do not have permission to write there.");
    if (says("Read-only"))
        return kxl::Value("The disk can only be read.");
    // The system's own words, without the name of the call ("file_move: "); none when it gave none.
    kxl::Value words = kxl::Call(self, other, KXL_BUILTIN(string_delete), why, 1, kxl::Call(self, other, KXL_BUILTIN(string_pos), ": ", why) + 1);
    if (kxl::Eq(words, "") || kxl::Eq(words, "failed")) return kxl::Value("The file could not be written.");
    return kxl::Value("The file could not be written (") + words + ").";
}

KXL_SCRIPT(editor_file_open) {
    const char* filter = "All Image Types (.png, .jpg, .jpeg)|*.png;*.jpg;*.jpeg|PNG (.png)|*.png|JPEG (.jpg, .jpeg)|*.jpg;*.jpeg";
    frame.Line(1);
    // With no window to choose a file in, the person is told so first (the open dialog's own box says what to
    // install) and asked nothing about unsaved changes that could not be replaced anyway: the image stays.
    if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(file_dialog_available)))) {
        kxl::Call(self, other, KXL_BUILTIN(get_open_filename), filter, "");
        return result;
    }
    if (!EditorMayReplaceImage(self, other)) return result;
    kxl::Value path = kxl::Call(self, other, KXL_BUILTIN(get_open_filename), filter, "");
    frame.Line(2);
    kxl::Script(self, other, kxl_Script_editor_load, path, 1);
    return result;
}

// Whether the image may be replaced or the editor closed. With unsaved changes the person is asked first whether
// to save them (then only a save that went through lets the action go on) and, if not, whether to throw them away;
// any other answer keeps the image as it is.
bool EditorMayReplaceImage(CInstance* self, CInstance* other) {
    if (!kxl::Truth(kxl::Global(KXL_GLOBAL(__T_MODIFIED)))) return true;
    kxl::Value name = "Untitled";
    if (kxl::Ne(kxl::Global(KXL_GLOBAL(__T_FILENAME)), ""))
        name = kxl::Call(self, other, KXL_BUILTIN(filename_name), kxl::Global(KXL_GLOBAL(__T_FILENAME)));
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(show_question), kxl::Value("Save the changes to '") + name + "' first?"))) {
        kxl::Script(self, other, kxl_Script_editor_file_save);
        return !kxl::Truth(kxl::Global(KXL_GLOBAL(__T_MODIFIED)));
    }
    return kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(show_question), kxl::Value("Discard the changes to '") + name + "'?"));
}

// A file that did not open, with the reason, in a message box. The image named on the command line is opened
// while the editor starts (open_message_waits set), before its window has been drawn: its report waits for the
// step after the first frame, so that the box does not stand over an empty window.
static void OpenFailed(CInstance* self, CInstance* other, const kxl::Value& path, const kxl::Value& reason) {
    kxl::Value text = kxl::Value("Could not open '") + path + "'.\n" + reason;
    if (kxl::Truth(kxl::Var(self, KXL_INSTANCE(open_message_waits)))) kxl::Var(self, KXL_INSTANCE(open_message)) = text;
    else kxl::Call(self, other, KXL_BUILTIN(show_message), text);
}

// editor_load(path, dialog): the image at path replaces the document. A path the open dialog gave is read where it
// is; one from the command line is copied into the save area first. A file that cannot be found, read or decoded,
// or is larger than 1024 x 1024, leaves the document as it was and is reported with the reason.
KXL_SCRIPT(editor_load) {
    kxl::Value path = kxl::Arg(argc, args, 0);
    kxl::Value dialog = kxl::Arg(argc, args, 1);
    frame.Line(1);
    if (kxl::Eq(path, "")) return result;

    frame.Line(3);
    kxl::Value sprite;
    if (kxl::Truth(dialog)) {
        sprite = kxl::Call(self, other, KXL_BUILTIN(sprite_add), path, 0, 0, 0, 0, 0);
    } else {
        frame.Line(6);
        kxl::Value folder = SaveArea(self, other);
        if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(tf_directory_exists), folder))) kxl::Call(self, other, KXL_BUILTIN(tf_directory_create), folder);
        kxl::Value copy = TemporaryName(self, other, "open", kxl::Call(self, other, KXL_BUILTIN(filename_ext), path));
        if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(tf_file_copy), path, folder + "/" + copy))) {
            kxl::Call(self, other, KXL_BUILTIN(file_delete), copy);
            OpenFailed(self, other, path,
                       kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(tf_file_exists), path)) ? "The file could not be read." : "The file does not exist.");
            return result;
        }
        frame.Line(10);
        sprite = kxl::Call(self, other, KXL_BUILTIN(sprite_add), copy, 0, 0, 0, 0, 0);
        kxl::Call(self, other, KXL_BUILTIN(file_delete), copy);
    }
    frame.Line(13);
    if (kxl::Lt(sprite, 0)) {
        if (kxl::Truth(dialog) && !kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(file_exists), path)))
            OpenFailed(self, other, path, "The file does not exist.");
        else
            OpenFailed(self, other, path, "It could not be read as a PNG or JPEG image: it is not one, or it is damaged.");
        return result;
    }
    kxl::Value w = kxl::Call(self, other, KXL_BUILTIN(sprite_get_width), sprite);
    kxl::Value h = kxl::Call(self, other, KXL_BUILTIN(sprite_get_height), sprite);
    kxl::Value size = kxl::Call(self, other, KXL_BUILTIN(string), w) + " x " + kxl::Call(self, other, KXL_BUILTIN(string), h);
    if (kxl::Gt(w, 1024) || kxl::Gt(h, 1024)) {
        kxl::Call(self, other, KXL_BUILTIN(sprite_delete), sprite);
        OpenFailed(self, other, path, kxl::Value("The image is ") + size + " pixels; the editor opens images of up to 1024 x 1024 pixels.");
        return result;
    }
    // Each pixel's colour and alpha / 255 into the new grids' cells, straight from the sprite's pixels (what
    // drawing it into a surface that takes its pixels unchanged would hold), the whole image at once. The document
    // is replaced only once they hold the image.
    frame.Line(24);
    kxl::Value grid = kxl::Call(self, other, KXL_BUILTIN(ds_grid_create), w, h);
    kxl::Value gridAlpha = kxl::Call(self, other, KXL_BUILTIN(ds_grid_create), w, h);
    bool filled = kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(ds_grid_from_sprite), grid, gridAlpha, sprite, 0));
    kxl::Call(self, other, KXL_BUILTIN(sprite_delete), sprite);
    if (!filled) {
        kxl::Call(self, other, KXL_BUILTIN(ds_grid_destroy), grid);
        kxl::Call(self, other, KXL_BUILTIN(ds_grid_destroy), gridAlpha);
        OpenFailed(self, other, path, kxl::Value("There is not enough memory for an image of ") + size + " pixels.");
        return result;
    }

    frame.Line(36);
    kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH)) = w;
    kxl::Global(KXL_GLOBAL(__T_IMAGE_HEIGHT)) = h;
    kxl::Script(self, other, kxl_Script_VyrUI_label_set_text, kxl::Var(self, KXL_INSTANCE(label_image_size)),
                kxl::Call(self, other, KXL_BUILTIN(string), w) + "x" + kxl::Call(self, other, KXL_BUILTIN(string), h));
    frame.Line(39);
    kxl::Value list = kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_LIST)), alphas = kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA_LIST));
    for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), list)); i += 1)
        kxl::Call(self, other, KXL_BUILTIN(ds_grid_destroy), kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), list, i));
    for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_list_size), alphas)); i += 1)
        kxl::Call(self, other, KXL_BUILTIN(ds_grid_destroy), kxl::Call(self, other, KXL_BUILTIN(ds_list_find_value), alphas, i));
    kxl::Call(self, other, KXL_BUILTIN(ds_list_clear), list);
    kxl::Call(self, other, KXL_BUILTIN(ds_list_clear), alphas);
    kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_IND)) = 0;
    frame.Line(46);
    kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID)) = grid;
    kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)) = gridAlpha;
    kxl::Call(self, other, KXL_BUILTIN(ds_list_add), list, grid);
    kxl::Call(self, other, KXL_BUILTIN(ds_list_add), alphas, gridAlpha);
    frame.Line(52);
    kxl::Global(KXL_GLOBAL(__T_IMAGE_X)) =
        kxl::Global(KXL_GLOBAL(__T_WORKSPACE_X)) + kxl::Div(kxl::Global(KXL_GLOBAL(__T_WORKSPACE_WIDTH)), 2) -
        kxl::Div(w * kxl::Global(KXL_GLOBAL(__T_IMAGE_X_REPEAT)) * kxl::Global(KXL_GLOBAL(__T_IMAGE_ZOOM)), 2);
    kxl::Global(KXL_GLOBAL(__T_IMAGE_Y)) =
        kxl::Global(KXL_GLOBAL(__T_WORKSPACE_Y)) + kxl::Div(kxl::Global(KXL_GLOBAL(__T_WORKSPACE_HEIGHT)), 2) -
        kxl::Div(h * kxl::Global(KXL_GLOBAL(__T_IMAGE_Y_REPEAT)) * kxl::Global(KXL_GLOBAL(__T_IMAGE_ZOOM)), 2);
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(surface_exists), kxl::Global(KXL_GLOBAL(__T_IMAGE_SURF)))))
        kxl::Call(self, other, KXL_BUILTIN(surface_free), kxl::Global(KXL_GLOBAL(__T_IMAGE_SURF)));
    frame.Line(68);
    kxl::Global(KXL_GLOBAL(__T_FILENAME)) = path;
    kxl::Global(KXL_GLOBAL(__T_MODIFIED)) = 0;
    kxl::Global(KXL_GLOBAL(__T_SAVED_GRID)) = kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID));
    kxl::Script(self, other, kxl_Script_editor_set_caption);
    return result;
}

// The image drawn into a new surface of its size, each pixel exactly the colour and alpha of its cells (as a point
// drawn with that colour and alpha, replacing the pixel, leaves it); -1 when no surface could be made.
static kxl::Value Render(CInstance* self, CInstance* other) {
    kxl::Value w = kxl::Global(KXL_GLOBAL(__T_IMAGE_WIDTH)), h = kxl::Global(KXL_GLOBAL(__T_IMAGE_HEIGHT));
    kxl::Value surface = kxl::Call(self, other, KXL_BUILTIN(surface_create), w, h);
    if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(surface_exists), surface))) return kxl::Value(-1);
    kxl::Call(self, other, KXL_BUILTIN(ds_grid_to_surface), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID)), kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID_ALPHA)), surface);
    return surface;
}

// The image written as a PNG into the save area under a temporary name, then moved to path: the empty text, or
// why either step failed (the temporary file is then removed).
static kxl::Value WriteImage(CInstance* self, CInstance* other, const kxl::Value& path) {
    kxl::Value surface = Render(self, other);
    if (kxl::Lt(surface, 0)) return kxl::Value("There is not enough memory to make the image's picture.");
    kxl::Value temp = TemporaryName(self, other, "save", ".png");
    kxl::Call(self, other, KXL_BUILTIN(surface_save), surface, temp);
    kxl::Call(self, other, KXL_BUILTIN(surface_free), surface);
    if (!kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(file_exists), temp))) {
        // The save area itself took nothing: most likely its disk is full.
        kxl::Value area = SaveArea(self, other);
        return kxl::Value("The image could not be written into the folder '") + area + "' it is first written to: its disk may be full.";
    }
    if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(tf_file_move), SaveArea(self, other) + "/" + temp, path))) return kxl::Value("");
    kxl::Value why = WriteRefused(self, other, path);
    kxl::Call(self, other, KXL_BUILTIN(file_delete), temp);
    return why;
}

// Whether the name ends in ".png", in any letter case: the editor writes PNG data only.
static bool PngName(CInstance* self, CInstance* other, const kxl::Value& path) {
    return kxl::Eq(kxl::Call(self, other, KXL_BUILTIN(string_lower), kxl::Call(self, other, KXL_BUILTIN(filename_ext), path)), ".png");
}

// Save As offers the document's own name ("Untitled.png" for a new one); a document opened from another format is
// offered under its name with ".png". A name given with another extension gets ".png" in its place, and an
// existing file of that name is replaced only when the person agrees: a file is never overwritten with data of
// another format.
KXL_SCRIPT(editor_file_save_as) {
    frame.Line(1);
    kxl::Value offered = "Untitled.png";
    kxl::Value name = kxl::Global(KXL_GLOBAL(__T_FILENAME));
    if (kxl::Ne(name, "")) offered = PngName(self, other, name) ? name : kxl::Call(self, other, KXL_BUILTIN(filename_change_ext), name, ".png");
    kxl::Value path = kxl::Call(self, other, KXL_BUILTIN(get_save_filename), "PNG (.png)|*.png", offered);
    frame.Line(2);
    if (kxl::Eq(path, "")) return result;
    if (!PngName(self, other, path)) {
        path = kxl::Call(self, other, KXL_BUILTIN(filename_change_ext), path, ".png");
        if (kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(tf_file_exists), path)) &&
            !kxl::Truth(kxl::Call(self, other, KXL_BUILTIN(show_question), kxl::Value("'") + path + "' already exists. Do you want to replace it?")))
            return result;
    }
    frame.Line(4);
    kxl::Value failed = WriteImage(self, other, path);
    if (kxl::Ne(failed, "")) {
        SaveFailed(self, other, path, failed);
        return result;
    }
    kxl::Global(KXL_GLOBAL(__T_FILENAME)) = path;
    kxl::Global(KXL_GLOBAL(__T_MODIFIED)) = 0;
    kxl::Global(KXL_GLOBAL(__T_SAVED_GRID)) = kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID));
    kxl::Script(self, other, kxl_Script_editor_set_caption);
    return result;
}

// A document that has no name yet, or was opened from a file of another format, is saved through Save As.
KXL_SCRIPT(editor_file_save) {
    frame.Line(1);
    if (kxl::Eq(kxl::Global(KXL_GLOBAL(__T_FILENAME)), "") || !PngName(self, other, kxl::Global(KXL_GLOBAL(__T_FILENAME)))) {
        kxl::Script(self, other, kxl_Script_editor_file_save_as);
        return result;
    }
    frame.Line(5);
    if (!kxl::Truth(kxl::Global(KXL_GLOBAL(__T_MODIFIED)))) return result;
    frame.Line(7);
    kxl::Value failed = WriteImage(self, other, kxl::Global(KXL_GLOBAL(__T_FILENAME)));
    if (kxl::Ne(failed, "")) {
        SaveFailed(self, other, kxl::Global(KXL_GLOBAL(__T_FILENAME)), failed);
        return result;
    }
    kxl::Global(KXL_GLOBAL(__T_MODIFIED)) = 0;
    kxl::Global(KXL_GLOBAL(__T_SAVED_GRID)) = kxl::Global(KXL_GLOBAL(__T_IMAGE_GRID));
    kxl::Script(self, other, kxl_Script_editor_set_caption);
    return result;
}

// The editor ends once any unsaved changes are saved or given up.
KXL_SCRIPT(editor_file_exit) {
    frame.Line(1);
    if (!EditorMayReplaceImage(self, other)) return result;
    kxl::Call(self, other, KXL_BUILTIN(game_end));
    return result;
}
