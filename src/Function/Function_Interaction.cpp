/*
 * Implements the script builtins for splash screens, dialogs, keyboard, mouse and legacy
 * joysticks, and enters them in the function registry. Function_Interaction_Register goes through
 * tables that tie a script name to a routine. A typical routine checks its argument count,
 * converts the arguments with the QNGet helpers, calls the IO, platform or dialog layer and writes
 * its answer into result. File choices take a longer path: FileDialogRun shows the dialog, and the
 * chosen path goes on the sandbox allow list before the script receives it. Splash settings and
 * the video window state sit in globals that last from one call to the next.
 */
#include "Debug/Debug_Remote.h"
#include "Base/Base_Console.h"
#include "Function/Function_Interaction.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/VM_Error.h"
#include "Debug/InputQuery.h"
#include "Graphics/Graphics_Window.h"
#include "Run/Run_InputEvents.h"
#include "IO/Gamepad_Class.h"
#include "IO/IO_Main.h"
#include "Support/LoadSave.h"
#include "IO/IO_MainWindow.h"
#include "IO/IO_Services.h"
#include "Platform/MemoryManager.h"
#include "Run/Run_Loop.h"
#include "Run/Run_Score.h"
#include "Support/Support_Various.h"
#include "os/OS_Dialog.h"
#include "os/OS_Files.h"
#include "os/OS_Window.h"
#include <cstdio>
#include <cstring>
#include <vector>

// Gives a routine the signature the Registration tables expect (TRoutine) and brings result, self,
// other, argc and args into scope under these names, which the bodies and the macros below rely
// on.
#define FN(name) static void name(QNValue& result, CInstance* self, CInstance* other, int argc, QNValue* args)

namespace {

// What scripts have set for splash screens. A field keeps the default given here until its setter
// runs, and a value then stays for later calls. show_image, show_video and show_text also
// overwrite fullscreen and main, and show_text the colour.
struct SplashSettings {
    std::string caption;
    bool fullscreen = false, border = true, adapt = false, top = false, main = true, cursor = true,
         interrupt = false, stopKey = false, stopMouse = false;
    int width = 0, height = 0, colour = 0;
    double scale = 1;
} g_splash;

// The text goes through "%s", so a percent sign in it is printed and not read as a format.
void Console(const char* text) { g_MainConsole.Output("%s", text); }

// Fewer arguments than a builtin reads is the runtime error "<name>() - wrong number of arguments"; it then does
// nothing.
bool Have(int argc, int n) { return QNHaveArgs(argc, n, g_pCurrentBuiltin ? g_pCurrentBuiltin->name : "builtin"); }

// Returns a value's text as an owned string. QNValue_AppendText gets the addresses of the cursor,
// the buffer and the capacity, so it can move the text to a larger block when 64 bytes are too
// few.
std::string TextForm(const QNValue* v) {
    size_t cap = 64;
    char* buf = static_cast<char*>(MEM_ALLOC(cap, true));
    if (!buf) return std::string();
    char* cur = buf;
    *cur = 0;
    // After this call buf may point to another block, so both the copy and the free below must go
    // through buf and not through a pointer saved earlier.
    QNValue_AppendText(&cur, &buf, &cap, v);
    std::string s(buf);
    MEM_FREE(buf);
    return s;
}

// Replaces in a writable, zero-terminated copy, because Support_HashToNewline works in place on a
// char buffer. The result is read back up to the first zero byte, so it may come out shorter than
// the input, and text after an embedded zero is lost.
std::string Hash(std::string s) {
    std::vector<char> b(s.begin(), s.end());
    b.push_back(0);
    Support_HashToNewline(b.data());
    return std::string(b.data());
}

const char* Caption() { return GR_Window_GetCaption(); }

// Written by Splash_SetVideoFullscreen, handed to Splash_ShowVideo and visible to other code
// through Splash_GetVideoWindow.
SplashVideoWindow g_video;

bool Splash_ShowVideo(const char*, bool, const SplashVideoWindow&) { return true; }
bool Splash_ShowImage(const char*, int) { return true; }
bool Splash_ShowText(const char*, int) { return true; }

// ---- splash family ----
FN(F_SplashSetCaption) {
    if (!Have(argc, 1)) return;
    const char* t = QNGetString(args, 0);
    // Building a std::string from a null pointer is undefined, so a null text becomes the empty
    // caption. The same guard recurs wherever QNGetString feeds a string below.
    g_splash.caption = t ? t : "";
}
// A splash setting read from the one argument.
#define SPLASH_SETTING(fn, field, get)                     \
    FN(fn) {                                               \
        if (Have(argc, 1)) g_splash.field = get(args, 0); \
    }
// The getter decides the conversion and has to suit the field's type: QNGetBool for the flags,
// QNGetInt32 for colour, QNGetReal for scale. With no argument the field stays as it was.
SPLASH_SETTING(F_SplashSetFullscreen, fullscreen, QNGetBool)
SPLASH_SETTING(F_SplashSetBorder, border, QNGetBool)
SPLASH_SETTING(F_SplashSetAdapt, adapt, QNGetBool)
SPLASH_SETTING(F_SplashSetTop, top, QNGetBool)
SPLASH_SETTING(F_SplashSetColor, colour, QNGetInt32)
SPLASH_SETTING(F_SplashSetMain, main, QNGetBool)
SPLASH_SETTING(F_SplashSetScale, scale, QNGetReal)
SPLASH_SETTING(F_SplashSetCursor, cursor, QNGetBool)
SPLASH_SETTING(F_SplashSetInterrupt, interrupt, QNGetBool)
SPLASH_SETTING(F_SplashSetStopKey, stopKey, QNGetBool)
SPLASH_SETTING(F_SplashSetStopMouse, stopMouse, QNGetBool)
FN(F_SplashSetSize) {
    // Both arguments are required before either is stored, so a call with one argument cannot
    // change the width alone.
    if (!Have(argc, 2)) return;
    g_splash.width = QNGetInt32(args, 0);
    g_splash.height = QNGetInt32(args, 1);
}

void ShowVideo(const char* file, bool loop) {
    // A false return from Splash_ShowVideo is turned into an error report, and the input is
    // cleared in either case. ShowImage and ShowText follow the same pattern.
    if (!Splash_ShowVideo(file, loop, g_video)) Error_Report("Video file not found (or name too long).", false);
    IO_Clear();
}
void ShowImage(const char* file, int delay) {
    if (!Splash_ShowImage(file, delay)) Error_Report("Image file not found.", false);
    IO_Clear();
}
void ShowText(const char* file, int delay) {
    if (!Splash_ShowText(file, delay)) Error_Report("Text file not found.", false);
    IO_Clear();
}
FN(F_SplashShowVideo) {
    if (Have(argc, 2)) ShowVideo(QNGetString(args, 0), QNGetBool(args, 1));
}
FN(F_SplashShowImage) {
    if (Have(argc, 2)) ShowImage(QNGetString(args, 0), QNGetInt32(args, 1));
}
FN(F_SplashShowText) {
    if (Have(argc, 2)) ShowText(QNGetString(args, 0), QNGetInt32(args, 1));
}
FN(F_ShowImage) {
    if (!Have(argc, 3)) return;
    // Argument 1 is fullscreen and argument 2 the delay, unlike splash_show_image, where the delay
    // is argument 1. The two settings must be stored before ShowImage runs, and they remain in
    // g_splash afterwards, so a later splash_show_image finds them changed.
    g_splash.fullscreen = QNGetBool(args, 1);
    // main is kept as the opposite of fullscreen here, while splash_set_main and
    // splash_set_fullscreen change the two independently.
    g_splash.main = !g_splash.fullscreen;
    ShowImage(QNGetString(args, 0), QNGetInt32(args, 2));
}
FN(F_ShowVideo) {
    if (!Have(argc, 3)) return;
    g_splash.fullscreen = QNGetBool(args, 1);
    g_splash.main = !g_splash.fullscreen;
    ShowVideo(QNGetString(args, 0), QNGetBool(args, 2));
}
FN(F_ShowText) {
    if (!Have(argc, 4)) return;
    g_splash.fullscreen = QNGetBool(args, 1);
    g_splash.main = !g_splash.fullscreen;
    // show_text has a colour between the fullscreen flag and the delay, which moves the delay to
    // argument 3.
    g_splash.colour = QNGetInt32(args, 2);
    ShowText(QNGetString(args, 0), QNGetInt32(args, 3));
}

// ---- messages, questions, errors, queries ----
namespace {
// While a modal dialog holds the main thread, a thread keeps a connected debugger answered.
struct DebuggerServedDuringDialog {
    // The connection is looked at once, when the guard is made. The destructor thus stops the
    // thread exactly when the constructor started it, even if a debugger connects or leaves while
    // the dialog is open.
    bool on = Debug_IsConnected();
    DebuggerServedDuringDialog() {
        if (on) Debug_StartModalThread();
    }
    ~DebuggerServedDuringDialog() {
        if (on) Debug_StopModalThread();
    }
};

// The debugger's event list notes the dialogs of games in the layer format that allow debugging.
void TagDialog(const char* text) {
    if (IsVersion2 && !g_DebuggerDisabled) Debug_AddEventTag(1, "%s", text);
}
} // namespace

FN(F_ShowMessage) {
    if (!Have(argc, 1)) return;
    TagDialog("Show modal dialog");
    // The guard must be a named local: it lasts to the end of the function and so covers the whole
    // time the dialog blocks. An unnamed temporary would end on this same line.
    DebuggerServedDuringDialog serve;
    // TermForm-style conversion lets a script pass a number as well as a string, and Hash then
    // turns the hash marks into line breaks.
    std::string text = Hash(TextForm(&args[0]));
    Platform_ShowMessage(text.c_str());
    // A key or button let go while the dialog had the focus may not have reached the game window,
    // so the input state is reset and not left showing it as held.
    IO_Clear();
}
FN(F_ShowQuestion) {
    if (!Have(argc, 1)) return;
    TagDialog("Show modal dialog");
    DebuggerServedDuringDialog serve;
    std::string text = Hash(TextForm(&args[0]));
    bool yes = InputQuery_Question(Caption(), text.c_str());
    QNValue_SetReal(&result, yes ? 1 : 0);
    IO_Clear();
}
FN(F_ShowMessageAsync) {
    if (!Have(argc, 1)) return;
    std::string text = Hash(TextForm(&args[0]));
    // The script gets the number InputQuery_MessageAsync returns. Unlike show_message, this
    // neither starts the debugger thread nor adds a dialog tag.
    QNValue_SetReal(&result, InputQuery_MessageAsync(Caption(), text.c_str()));
    IO_Clear();
}
FN(F_ShowQuestionAsync) {
    if (!Have(argc, 1)) return;
    std::string text = Hash(TextForm(&args[0]));
    QNValue_SetReal(&result, InputQuery_QuestionAsync(Caption(), text.c_str()));
    IO_Clear();
}
// The input dialog of get_string and get_integer: the message (argument 0) and the default answer (argument 1);
// false when it was cancelled.
static bool AskForText(QNValue* args, std::string* answer) {
    DebuggerServedDuringDialog serve;
    const char* msg = QNGetString(args, 0);
    // The message is passed on as a plain string, while the default answer goes through TextForm
    // first, so a script can give a number such as 10 as the default.
    std::string message = msg ? msg : "";
    std::string def = Hash(TextForm(&args[1]));
    return InputQuery_Run(Caption(), message.c_str(), def.c_str(), answer);
}
FN(F_GetString) {
    if (!Have(argc, 2)) return;
    std::string answer;
    bool ok = AskForText(args, &answer);
    // A cancelled dialog answers the empty text, so a script cannot tell it from an empty answer
    // that was confirmed.
    QNValue_SetString(&result, ok ? answer.c_str() : "");
    IO_Clear();
}
FN(F_GetInteger) {
    if (!Have(argc, 2)) return;
    std::string answer;
    // The answer is typed text, and the number at its start is the result. When the dialog is
    // cancelled, result is left as it came in and is not set to the default answer.
    if (AskForText(args, &answer)) QNValue_SetReal(&result, InputQuery_LeadingNumber(answer.c_str()));
    IO_Clear();
}
// Registered under both get_string_async and get_integer_async, so the two make the same request
// and no number is read from the answer here. A change made for one name affects the other.
FN(F_GetStringAsync) {
    if (!Have(argc, 2)) return;
    const char* msg = QNGetString(args, 0);
    std::string message = msg ? msg : "";
    std::string def = Hash(TextForm(&args[1]));
    QNValue_SetReal(&result, InputQuery_GetStringAsync(Caption(), message.c_str(), def.c_str()));
}
FN(F_GetLoginAsync) {
    if (!Have(argc, 2)) return;
    const char* u = QNGetString(args, 0);
    std::string user = u ? u : "";
    const char* p = QNGetString(args, 1);
    QNValue_SetReal(&result, InputQuery_LoginAsync(user.c_str(), p));
}
FN(F_ShowError) {
    if (!Have(argc, 2)) return;
    const char* m = QNGetString(args, 0);
    std::string message = m ? m : "";
    // The tag is added before the report, so the debugger's list has it even if Error_Report does
    // not return.
    TagDialog("Show error");
    Error_Report(message.c_str(), QNGetBool(args, 1));
}

// ---- stubs ----
FN(F_ShowInfo) {
    Console("show_info(str) not supported\n");
    IO_Clear();
}
FN(F_LoadInfo) {
    Console("load_info(str) not supported\n");
    QNValue_SetReal(&result, 0);
}
FN(F_ShowMessageExt) {
    Console("show_message_ext(str,but1,but2,but3) not impleneted\n");
    QNValue_SetReal(&result, 1);
    IO_Clear();
}
// For message settings without an answer: the console line is printed, the arguments are not
// looked at and result is left alone. Builtins that must answer something are written out in full
// instead.
#define STUB(fn, line) \
    FN(fn) { Console(line); }
STUB(F_MessageBackground, "message_background(back) not impleneted\n")
STUB(F_MessageButton, "message_button(spr) not impleneted\n")
STUB(F_MessageAlpha, "message_alpha(alpha) not impleneted\n")
STUB(F_MessageTextFont, "message_text_font(name,size,color,style) not impleneted\n")
STUB(F_MessageButtonFont, "message_button_font(name,size,color,style) not impleneted\n")
STUB(F_MessageInputFont, "message_input_font(name,size,color,style) not impleneted\n")
STUB(F_MessageMouseColor, "message_mouse_color(col) not impleneted\n")
STUB(F_MessageInputColor, "message_input_color(col) not impleneted\n")
STUB(F_MessagePosition, "message_position(x,y) not impleneted\n")
STUB(F_MessageSize, "message_size(w,h)not impleneted\n")
STUB(F_MessageCaption, "message_caption(show,str) not impleneted\n")
FN(F_ShowMenu) {
    Console("show_menu(str,default) not implemented.\n");
    QNValue_SetReal(&result, 0);
    IO_Clear();
}
FN(F_ShowMenuPos) {
    Console("show_menu_pos(X,Y,str,default) not implemented.\n");
    QNValue_SetReal(&result, 0);
    IO_Clear();
}
FN(F_GetColor) {
    Console("get_color(def) is not implemented\n");
    QNValue_SetReal(&result, 0);
    IO_Clear();
}
FN(F_GetDirectory) {
    Console("get_directory(dname) not implemented.\n");
    QNValue_SetString(&result, "");
    IO_Clear();
}
FN(F_GetDirectoryAlt) {
    Console("get_directory_alt(capt,root) not implemented.\n");
    QNValue_SetString(&result, "");
    IO_Clear();
}

// ---- file-name dialogs ----
void FileDialog(QNValue& result, int argc, QNValue* args, bool save, bool ext) {
    // The plain forms take a filter and a name; the ext forms add a folder and a title. The count
    // is checked against the form in use, because arguments 2 and 3 are read below only for ext.
    if (!Have(argc, ext ? 4 : 2)) return;
    // Copies the text at once, so the four strings are owned here and none depends on a pointer
    // from an earlier QNGetString call.
    auto str = [&](int i) {
        const char* t = QNGetString(args, i);
        return std::string(t ? t : "");
    };
    std::string filter = str(0), name = str(1), folder = ext ? str(2) : "", title = ext ? str(3) : "";
    std::string path;
    bool ok = save ? Dialog_GetSaveFileName(filter.c_str(), name.c_str(), ext ? folder.c_str() : nullptr,
                                            ext ? title.c_str() : nullptr, &path)
                   : Dialog_GetOpenFileName(filter.c_str(), name.c_str(), ext ? folder.c_str() : nullptr,
                                            ext ? title.c_str() : nullptr, &path);
    // The player's choice is what permits the path: it is added for writing after a save dialog
    // and for reading after an open dialog. This comes before the script gets the path, so the
    // entry is in place when the script goes on to use the file.
    if (ok) SandboxAllowList_Add(save ? eSandbox_Write : eSandbox_Read, path.c_str(), false);
    // A cancelled dialog answers the empty text, and nothing is added to the allow list.
    QNValue_SetString(&result, ok ? path.c_str() : "");
    IO_Clear();
}
FN(F_GetOpenFilename) { FileDialog(result, argc, args, false, false); }
FN(F_GetSaveFilename) { FileDialog(result, argc, args, true, false); }
FN(F_GetOpenFilenameExt) { FileDialog(result, argc, args, false, true); }
FN(F_GetSaveFilenameExt) { FileDialog(result, argc, args, true, true); }
// file_dialog_available(): whether get_open_filename and get_save_filename can show a window to choose a file in
// (a dialog program is installed); without one they say so in a box and answer the empty text. A program asks
// before it asks anything else that only matters once a file is chosen.
FN(F_FileDialogAvailable) { QNValue_SetReal(&result, pdlg::DesktopToolMissing() ? 0 : 1); }

// ---- keyboard, mouse, joystick ----

FN(F_KeyboardCheck) {
    if (Have(argc, 1)) QNValue_SetReal(&result, IO_KeyboardCheck(QNGetInt32(args, 0)) ? 1 : 0);
}
// Shared by the pressed and released checks. Key 1 stands for any key and key 0 for no key, so
// with no press in this state keyboard_check_pressed gives 0 for key 1 and 1 for key 0. Other
// codes are looked up one by one.
bool CheckEdge(int key, bool pressed) {
    if (key == 0 || key == 1) {
        bool any = IO_AnyKey(pressed ? 1 : 2);
        return key == 1 ? any : !any;
    }
    return pressed ? IO_KeyPressed(key) : IO_KeyReleased(key);
}
FN(F_KeyboardCheckPressed) {
    if (Have(argc, 1)) QNValue_SetReal(&result, CheckEdge(QNGetInt32(args, 0), true) ? 1 : 0);
}
FN(F_KeyboardCheckReleased) {
    if (Have(argc, 1)) QNValue_SetReal(&result, CheckEdge(QNGetInt32(args, 0), false) ? 1 : 0);
}
FN(F_KeyboardCheckDirect) {
    // Asks the platform layer itself, where the other keyboard checks go through the IO key state.
    if (Have(argc, 1)) QNValue_SetReal(&result, Platform_KeyHeldNow(QNGetInt32(args, 0)) ? 1 : 0);
}
FN(F_KeyboardGetNumlock) { QNValue_SetReal(&result, pwin::NumLockOn() ? 1 : 0); }
FN(F_KeyboardSetNumlock) {
    if (!Have(argc, 1)) return;
    bool want = QNGetBool(args, 0);
    // Num Lock is a toggle, so it can only be flipped, not set. The key is posted down and up just
    // when the wanted state differs from the current one; posting it regardless would turn the
    // lock off when it was already on as wanted.
    if (want != pwin::NumLockOn()) {
        Platform_PostKey(144, true);
        Platform_PostKey(144, false);
    }
}
FN(F_KeyboardKeyPress) {
    if (Have(argc, 1)) Platform_PostKey(QNGetInt32(args, 0), true);
}
FN(F_KeyboardKeyRelease) {
    if (Have(argc, 1)) Platform_PostKey(QNGetInt32(args, 0), false);
}
FN(F_KeyboardSetMap) {
    if (Have(argc, 2)) IO_SetKeyMap(QNGetInt32(args, 0), QNGetInt32(args, 1));
}
FN(F_KeyboardGetMap) {
    if (Have(argc, 1)) QNValue_SetReal(&result, IO_MapKey(QNGetInt32(args, 0)));
}
FN(F_KeyboardUnsetMap) { IO_ResetKeyMap(); }
FN(F_KeyboardClear) {
    if (!Have(argc, 1)) return;
    int key = QNGetInt32(args, 0);
    // Waiting messages are taken in first. Otherwise a press still in the queue would arrive after
    // the clearing and show the key as down again.
    IO_PumpMessages();
    IO_ClearKey(key);
}
// The waits end on the input they wait for, or when the program is asked to end (the pump has then taken the
// window's close or the signal).
FN(F_KeyboardWait) {
    // The last key is reset first, so a key pressed before the call does not end the wait at once.
    IO_SetLastKey(0);
    for (;;) {
        IO_PumpMessages();
        if (IO_MessageLastKey() != 0 || Platform_QuitPending() || IO_QuitRequested()) break;
        // The pause between rounds keeps the wait from using a full processor core. A key is
        // noticed on the next round, at the latest after one pause.
        IO_Sleep(50);
    }
}
FN(F_MouseCheckButton) {
    if (Have(argc, 1)) QNValue_SetReal(&result, IO_CheckMouseButton(QNGetInt32(args, 0), 0) ? 1 : 0);
}
FN(F_MouseCheckButtonPressed) {
    if (Have(argc, 1)) QNValue_SetReal(&result, IO_CheckMouseButtonPressed(QNGetInt32(args, 0), 0) ? 1 : 0);
}
FN(F_MouseCheckButtonReleased) {
    if (Have(argc, 1)) QNValue_SetReal(&result, IO_CheckMouseButtonReleased(QNGetInt32(args, 0), 0) ? 1 : 0);
}
FN(F_MouseWheelUp) { QNValue_SetReal(&result, IO_MouseWheelUp(0) ? 1 : 0); }
FN(F_MouseWheelDown) { QNValue_SetReal(&result, IO_MouseWheelDown(0) ? 1 : 0); }
FN(F_MouseClear) {
    if (!Have(argc, 1)) return;
    int code = QNGetInt32(args, 0);
    IO_PumpMessages();
    // Code -1 clears buttons 1, 2 and 3 in turn; another code is passed on as a single button.
    if (code == -1)
        for (int b = 1; b <= 3; ++b) IO_ClearMouseButton(b, 0);
    else
        IO_ClearMouseButton(code, 0);
}
FN(F_MouseWait) {
    IO_SetMouseLastButton(0, 0);
    // The last button is held in several places: the stored mouse state, the live state and the
    // message value that the loop tests. They are reset together, so an old click neither ends the
    // wait at once nor stays visible beside a cleared copy.
    g_IO.live.mouse[0].lastButton = 0;
    IO_SetMessageLastButton(0);
    for (;;) {
        IO_PumpMessages();
        if (IO_MessageLastButton() != 0 || Platform_QuitPending() || IO_QuitRequested()) break;
        IO_Sleep(50);
    }
}
// Pumping before clearing means events still waiting are dropped too. io_handle below pumps
// without clearing, so it keeps them.
FN(F_IoClear) {
    IO_PumpMessages();
    IO_Clear();
}
FN(F_IoHandle) { IO_PumpMessages(); }
bool g_dbclick = false;
// The argument is optional: with none the flag stays as it was.
FN(F_DbClickEnable) {
    // argc is tested directly and not with Have, because a call without an argument is allowed
    // here and must not raise the argument error.
    if (argc >= 1) g_dbclick = QNGetBool(args, 0);
}
// Shared by browser_input_capture and the gpio names, so that programs calling them still run. It
// reads no argument and leaves result as it came in.
FN(F_NoEffect) {}

// The legacy joysticks: the system's first and second joystick, read at the moment of the call.
FN(F_JoyExists) {
    pgp::LegacyJoystick j;
    if (Have(argc, 1)) QNValue_SetReal(&result, Joystick_Read(QNGetInt32(args, 0), &j) ? 1 : 0);
}
FN(F_JoyDirection) {
    if (Have(argc, 1)) QNValue_SetReal(&result, Joystick_Direction(QNGetInt32(args, 0)));
}
FN(F_JoyName) {
    pgp::LegacyJoystick j;
    if (!Have(argc, 1)) return;
    if (Joystick_Read(QNGetInt32(args, 0), &j)) QNValue_SetString(&result, j.name.c_str());
    else QNValue_SetString(&result, nullptr);
}
FN(F_JoyAxes) {
    pgp::LegacyJoystick j;
    // The condition is evaluated first, so axisCount is read only after Joystick_Read has
    // succeeded; a joystick that cannot be read answers 0.
    if (Have(argc, 1)) QNValue_SetReal(&result, Joystick_Read(QNGetInt32(args, 0), &j) ? j.axisCount : 0);
}
FN(F_JoyButtons) {
    pgp::LegacyJoystick j;
    if (Have(argc, 1)) QNValue_SetReal(&result, Joystick_Read(QNGetInt32(args, 0), &j) ? j.buttonCount : 0);
}
// Any capability beyond the two plain axes and the buttons (a third axis or more, a hat) answers true.
FN(F_JoyHasPov) {
    pgp::LegacyJoystick j;
    if (!Have(argc, 1)) return;
    bool caps = Joystick_Read(QNGetInt32(args, 0), &j) && (j.axisCount > 2 || j.hatCount > 0);
    QNValue_SetReal(&result, caps ? 1 : 0);
}
FN(F_JoyCheckButton) {
    pgp::LegacyJoystick j;
    if (!Have(argc, 2)) return;
    int button = QNGetInt32(args, 1);
    // Buttons count from 1 while the bits count from 0: button 3 tests bit 2, the mask value 4.
    // The range check comes first, which keeps the shift between 0 and 31 and spares the read for
    // a number outside 1 to 32.
    bool down = button >= 1 && button <= 32 && Joystick_Read(QNGetInt32(args, 0), &j) &&
                (j.buttons >> (button - 1)) & 1;
    QNValue_SetReal(&result, down ? 1 : 0);
}
// One axis as -1 to 1: the position 0 to 65535 over 32767, less 1.
void JoyAxis(QNValue& result, int argc, QNValue* args, int axis) {
    pgp::LegacyJoystick j;
    if (!Have(argc, 1)) return;
    // A joystick that cannot be read answers 0, the same as a centred axis; joystick_exists tells
    // the two apart.
    if (!Joystick_Read(QNGetInt32(args, 0), &j)) {
        QNValue_SetReal(&result, 0);
        return;
    }
    // Position 0 gives -1 and 32767 gives 0. The sum is done in float and widened afterwards, so
    // doing it in double would slightly change the values scripts see.
    QNValue_SetReal(&result, (double)((float)j.axis[axis] / 32767.0f - 1.0f));
}
FN(F_JoyXpos) { JoyAxis(result, argc, args, 0); }
FN(F_JoyYpos) { JoyAxis(result, argc, args, 1); }
FN(F_JoyZpos) { JoyAxis(result, argc, args, 2); }
FN(F_JoyRpos) { JoyAxis(result, argc, args, 3); }
FN(F_JoyUpos) { JoyAxis(result, argc, args, 4); }
FN(F_JoyVpos) { JoyAxis(result, argc, args, 5); }
FN(F_JoyPov) {
    pgp::LegacyJoystick j;
    if (!Have(argc, 1)) return;
    if (!Joystick_Read(QNGetInt32(args, 0), &j)) {
        QNValue_SetReal(&result, -1);
        return;
    }
    // The hat position is in hundredths of a degree: 9000 gives 90. Anything above 360 means no
    // direction and answers -1, as 65535 does with 655.35; exactly 360 is passed through.
    double degrees = j.pov / 100.0;
    QNValue_SetReal(&result, degrees > 360 ? -1 : degrees);
}

} // namespace

// ---- file dialogs ----

std::string Dialog_DefaultExtension(const char* filter) {
    // Takes the extension from a filter of the form description|patterns. The dot is sought after
    // the first bar, so dots in the description do not count. "Text files|*.txt;*.log" gives
    // "txt", as the copy stops at the semicolon. A null filter, or one without a bar or a dot
    // after it, gives the empty string.
    if (!filter) return std::string();
    const char* bar = std::strchr(filter, '|');
    if (!bar) return std::string();
    const char* dot = std::strchr(bar + 1, '.');
    if (!dot) return std::string();
    std::string ext;
    for (const char* p = dot + 1; *p && *p != ';' && *p != '|' && *p != ' '; ++p) ext += *p;
    // A pattern such as *.* names no extension, and without this test a saved file would get the
    // ending ".*".
    if (ext == "*") return std::string();
    return ext;
}

// Runs both the open and the save dialog. It returns true with *path set; when no dialog program
// is installed, the dialog is cancelled or replacing a file is refused, it returns false and
// leaves *path untouched.
static bool FileDialogRun(bool save, const char* filter, const char* fileName, const char* folder,
                          const char* title, std::string* path) {
    // Done before the check for a dialog program, so that the message box below does not have to
    // compete with a fullscreen window either. Nothing in this function goes back to fullscreen.
    GR_Window_LeaveFullscreen();
    if (pdlg::DesktopToolMissing()) {
        // A person at the desktop never sees the console: the box says what to install.
        Platform_ShowMessage("No window to choose a file can be shown: neither zenity nor kdialog is installed.\n"
                             "Install one of them (for example with 'sudo apt install zenity') to open and save files.");
        return false;
    }
    pdlg::Request r;
    r.kind = save ? pdlg::SAVE_FILE : pdlg::OPEN_FILE;
    r.filters = pdlg::ParseFilter(filter ? filter : "");
    std::string name = fileName ? fileName : "";
    // The suggested name is cut to its first 259 bytes, so a longer one loses its end, extension
    // included.
    r.initialName = name.substr(0, 259);
    r.initialFolder = folder ? folder : "";
    r.title = title ? title : "";
    pdlg::Result res = pdlg::Run(r);
    // The focus is handed back before the answer is examined, so the cancelled path gets it too.
    pwin::GiveFocusBack();
    // An accepted dialog with no text counts as cancelled, so callers can rely on a non-empty path
    // after true.
    if (!res.ok || res.text.empty()) return false;
    std::string chosen = res.text;
    if (save) {
        std::string ext = Dialog_DefaultExtension(filter);
        size_t slash = chosen.rfind('/');
        // Only the part after the last slash is checked for a dot. With extension "txt",
        // "/home/my.dir/save" becomes "/home/my.dir/save.txt", while "save.v1" already has a dot
        // and stays as it is.
        std::string base = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
        if (!ext.empty() && base.find('.') == std::string::npos) {
            chosen += "." + ext;
            // The dialog asked about the name without its extension: the full name gets its own question.
            if (Platform_Files::Exists(chosen.c_str())) {
                pdlg::Request q;
                q.kind = pdlg::QUESTION;
                q.title = r.title;
                q.text = "'" + chosen + "' already exists. Do you want to replace it?";
                bool replace = pdlg::Run(q).ok;
                pwin::GiveFocusBack();
                // Refusing counts as cancelling the save: the file dialog is not shown again, and
                // the script receives the empty text.
                if (!replace) return false;
            }
        }
    }
    *path = chosen;
    return true;
}

bool Dialog_GetOpenFileName(const char* filter, const char* fileName, const char* folder, const char* title,
                            std::string* path) {
    return FileDialogRun(false, filter, fileName, folder, title, path);
}
bool Dialog_GetSaveFileName(const char* filter, const char* fileName, const char* folder, const char* title,
                            std::string* path) {
    return FileDialogRun(true, filter, fileName, folder, title, path);
}

// Gives code outside this anonymous namespace the same text conversion the message dialogs use.
std::string Interaction_TextWithHash(const QNValue* v) { return Hash(TextForm(v)); }

namespace {
// One registration: name, routine, argument count and the flag of the registry (0 unless given).
struct Registration {
    const char* name;
    TRoutine f;
    int argc;
    // The default lets a table leave the flag out, as the rows of kRest do. Brace initialisation
    // of a struct with such a default needs C++14 or later.
    int flag = 0;
};
// The array size is deduced, so a row can be added without updating a count. The tables are locals
// of the caller, but their names are string literals, which stay valid after the caller returns.
template <size_t N> void RegisterAll(const Registration (&entries)[N]) {
    for (const Registration& e : entries) Code_Function_Register(e.name, e.f, e.argc, e.flag);
}
} // namespace

// Keeps the two flags opposite; setting either one elsewhere would break that pairing.
void Splash_SetVideoFullscreen(bool fullscreen) {
    g_video.fullscreen = fullscreen;
    g_video.windowed = !fullscreen;
}
// Returns a reference to the live state, so a caller that keeps it also sees later changes.
const SplashVideoWindow& Splash_GetVideoWindow() { return g_video; }

// Registers in table order, with the high-score builtins between the first two tables, so a new
// row moves everything after it back by one place. The argument count in a row is separate from
// the one given to Have in its routine; changing one means changing the other.
void Function_Interaction_Register() {
    const Registration kFirst[] = {
        {"splash_set_caption", F_SplashSetCaption, 1, 1}, {"splash_set_fullscreen", F_SplashSetFullscreen, 1, 1},
        {"splash_set_border", F_SplashSetBorder, 1, 1},   {"splash_set_size", F_SplashSetSize, 2, 1},
        {"splash_set_adapt", F_SplashSetAdapt, 1, 1},     {"splash_set_top", F_SplashSetTop, 1, 1},
        {"splash_set_color", F_SplashSetColor, 1, 1},     {"splash_set_main", F_SplashSetMain, 1, 1},
        {"splash_set_scale", F_SplashSetScale, 1, 1},     {"splash_set_cursor", F_SplashSetCursor, 1, 1},
        {"splash_set_interrupt", F_SplashSetInterrupt, 1, 1},
        {"splash_set_stop_key", F_SplashSetStopKey, 1, 1}, {"splash_set_stop_mouse", F_SplashSetStopMouse, 1, 1},
        {"splash_show_video", F_SplashShowVideo, 2, 1},   {"splash_show_image", F_SplashShowImage, 2, 1},
        {"splash_show_text", F_SplashShowText, 2, 1},     {"show_image", F_ShowImage, 3, 1},
        {"show_video", F_ShowVideo, 3, 1},                {"show_text", F_ShowText, 4, 1},
        {"show_message", F_ShowMessage, 1, 0},            {"show_question", F_ShowQuestion, 1, 0},
        {"show_message_async", F_ShowMessageAsync, 1, 0}, {"show_question_async", F_ShowQuestionAsync, 1, 0},
        {"show_error", F_ShowError, 2, 0},                {"show_info", F_ShowInfo, 0, 0},
        {"load_info", F_LoadInfo, 1, 0},
    };
    RegisterAll(kFirst);
    Highscore_RegisterBuiltins();
    const Registration kRest[] = {
        {"show_message_ext", F_ShowMessageExt, 4},       {"message_background", F_MessageBackground, 1},
        {"message_button", F_MessageButton, 1},          {"message_alpha", F_MessageAlpha, 1},
        {"message_text_font", F_MessageTextFont, 4},     {"message_button_font", F_MessageButtonFont, 4},
        {"message_input_font", F_MessageInputFont, 4},   {"message_mouse_color", F_MessageMouseColor, 1},
        {"message_input_color", F_MessageInputColor, 1}, {"message_position", F_MessagePosition, 2},
        {"message_size", F_MessageSize, 2},              {"message_caption", F_MessageCaption, 2},
        {"show_menu", F_ShowMenu, 2},                    {"show_menu_pos", F_ShowMenuPos, 4},
        {"get_integer", F_GetInteger, 2},                {"get_integer_async", F_GetStringAsync, 2},
        {"get_string", F_GetString, 2},                  {"get_string_async", F_GetStringAsync, 2},
        {"get_login_async", F_GetLoginAsync, 2},         {"get_color", F_GetColor, 1},
        {"get_open_filename", F_GetOpenFilename, 2},     {"get_save_filename", F_GetSaveFilename, 2},
        {"get_open_filename_ext", F_GetOpenFilenameExt, 4}, {"get_save_filename_ext", F_GetSaveFilenameExt, 4},
        {"file_dialog_available", F_FileDialogAvailable, 0},
        {"get_directory", F_GetDirectory, 1},            {"get_directory_alt", F_GetDirectoryAlt, 2},
        {"keyboard_get_numlock", F_KeyboardGetNumlock, 0}, {"keyboard_set_numlock", F_KeyboardSetNumlock, 1},
        {"keyboard_key_press", F_KeyboardKeyPress, 1},   {"keyboard_key_release", F_KeyboardKeyRelease, 1},
        {"keyboard_set_map", F_KeyboardSetMap, 2},       {"keyboard_get_map", F_KeyboardGetMap, 1},
        {"keyboard_unset_map", F_KeyboardUnsetMap, 0},   {"keyboard_check", F_KeyboardCheck, 1},
        {"keyboard_check_pressed", F_KeyboardCheckPressed, 1},
        {"keyboard_check_released", F_KeyboardCheckReleased, 1},
        {"keyboard_check_direct", F_KeyboardCheckDirect, 1}, {"mouse_check_button", F_MouseCheckButton, 1},
        {"mouse_check_button_pressed", F_MouseCheckButtonPressed, 1},
        {"mouse_check_button_released", F_MouseCheckButtonReleased, 1},
        {"mouse_wheel_up", F_MouseWheelUp, 0},           {"mouse_wheel_down", F_MouseWheelDown, 0},
    };
    RegisterAll(kRest);
    // The joystick builtins are registered only for programs that are not in the layer format, and
    // the gesture builtins at the end only for those that are, so this function gives a program
    // one set or the other.
    if (!g_WindowFacts.layerFormat) {
        const Registration kJoy[] = {
            {"joystick_exists", F_JoyExists, 1},   {"joystick_direction", F_JoyDirection, 1},
            {"joystick_name", F_JoyName, 1},       {"joystick_axes", F_JoyAxes, 1},
            {"joystick_buttons", F_JoyButtons, 1}, {"joystick_has_pov", F_JoyHasPov, 1},
            {"joystick_check_button", F_JoyCheckButton, 2}, {"joystick_xpos", F_JoyXpos, 1},
            {"joystick_ypos", F_JoyYpos, 1},       {"joystick_zpos", F_JoyZpos, 1},
            {"joystick_rpos", F_JoyRpos, 1},       {"joystick_upos", F_JoyUpos, 1},
            {"joystick_vpos", F_JoyVpos, 1},       {"joystick_pov", F_JoyPov, 1},
        };
        RegisterAll(kJoy);
    }
    const Registration kLast[] = {
        {"keyboard_clear", F_KeyboardClear, 1}, {"mouse_clear", F_MouseClear, 1},
        {"io_clear", F_IoClear, 0},             {"io_handle", F_IoHandle, 0},
        {"device_mouse_dbclick_enable", F_DbClickEnable, 0}, {"keyboard_wait", F_KeyboardWait, 0},
        {"mouse_wait", F_MouseWait, 0},         {"browser_input_capture", F_NoEffect, 1},
        {"gpio_set", F_NoEffect, 2},            {"gpio_clear", F_NoEffect, 1},
        {"gpio_get", F_NoEffect, 1},            {"gpio_set_mode", F_NoEffect, 2},
        {"F_GPIO_Set_Function", F_NoEffect, 2},
    };
    RegisterAll(kLast);
    if (g_WindowFacts.layerFormat) Gesture_RegisterBuiltins();
}
