// Dialogs of the desktop: choosing a file to open or save, entering a line of text, a yes/no question, a
// message, a user name and password. They run through zenity, else kdialog, started with an argument vector
// (never through a shell). With neither installed a dialog counts as cancelled and a console line says so.
// Tests install a scripted back end.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace pdlg {

enum Kind { OPEN_FILE, SAVE_FILE, TEXT_ENTRY, QUESTION, MESSAGE, LOGIN };

struct Request {
    Kind kind = MESSAGE;
    std::string title;
    std::string text;        // prompt or message
    std::string defaultText; // entry default, or the default user name for a login
    std::string password;    // default password of a login
    // File dialogs: (description, patterns separated by ';') pairs, the initial name and folder.
    std::vector<std::pair<std::string, std::string>> filters;
    std::string initialName;
    std::string initialFolder;
};

struct Result {
    bool ok = false;     // OK, Yes, or a file chosen
    std::string text;    // entered text, chosen path, or user name
    std::string text2;   // password
    bool noTool = false; // no dialog program (zenity or kdialog) could show it: it counts as cancelled
};
// The console line of a dialog that counted as cancelled for want of a dialog program.
constexpr const char* kNoDialogToolLine = "No dialog program found (zenity or kdialog): the dialog counts as cancelled\n";

class Backend {
public:
    virtual ~Backend() = default;
    virtual Result Run(const Request& request) = 0;
};
// Installs a back end (tests); null restores the desktop one. Returns the previous one.
Backend* SetBackend(Backend* backend);
// Runs a dialog and waits for it (any thread).
Result Run(const Request& request);

// The argument vector the desktop back end starts for a request with the named tool ("zenity" or "kdialog").
std::vector<std::string> BuildCommand(const std::string& tool, const Request& request);
// Parses a filter of alternating descriptions and patterns separated by '|'.
std::vector<std::pair<std::string, std::string>> ParseFilter(const std::string& filter);
// Runs a program with an argument vector and collects its standard output; the exit status, -1 when it could
// not be started.
int RunProgram(const std::vector<std::string>& argv, std::string* output);
// The first of zenity and kdialog found on the PATH, or "".
std::string FindDialogTool();
// The desktop's dialogs are in use (no back end installed) and neither zenity nor kdialog is on the PATH: no
// dialog of this kind can be shown, and the caller may say so in a box the program draws itself.
bool DesktopToolMissing();

} // namespace pdlg
