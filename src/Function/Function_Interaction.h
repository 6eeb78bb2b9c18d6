// The interaction builtins: splash settings and shows, messages, questions, errors and queries, the file-name
// dialogs, the keyboard, mouse and joystick builtins, and the legacy builtins kept as named stubs.
#pragma once
#include <string>

// Registers the family (and the highscore builtins, and the gesture builtins with layer-format data).
void Function_Interaction_Register();

// File-name dialogs: the chosen path (UTF-8), or false when cancelled. folder and title may be null.
bool Dialog_GetOpenFileName(const char* filter, const char* fileName, const char* folder, const char* title,
                            std::string* path);
bool Dialog_GetSaveFileName(const char* filter, const char* fileName, const char* folder, const char* title,
                            std::string* path);
// The save dialog's default extension: the text after the first '.' that follows the first '|', up to the
// next ';', '|' or blank ("" when there is none).
std::string Dialog_DefaultExtension(const char* filter);
// A value's display text with '#' as a line break and "\#" as '#'.
std::string Interaction_TextWithHash(const struct QNValue* v);

// The splash video's window: the full-screen flag that action_show_video gives and its negation, the windowed flag.
// The video player reads them when it opens a video (this platform's player shows nothing).
struct SplashVideoWindow {
    bool fullscreen = false, windowed = true;
};
void Splash_SetVideoFullscreen(bool fullscreen);
const SplashVideoWindow& Splash_GetVideoWindow();
