/*
 * Shows a dialog by starting a desktop program and turning its exit status and printed text into a
 * Result. Run hands the request to the installed back end, or to g_desktop when there is none. The
 * desktop one looks up a tool, has BuildCommand put the request into that tool's own options, and
 * waits in RunProgram until the program ends. The tool is looked up afresh for each dialog; only
 * the back end pointer is kept between calls.
 */
#include "os/OS_Dialog.h"
#include "os/OS_System.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pdlg {

namespace {
// Null means the desktop back end. The pointer is borrowed: nothing here deletes it, so an
// installed back end must outlive its use.
Backend* g_backend = nullptr;

// The regular-file test keeps out folders, whose search permission would also pass access with
// X_OK.
bool Executable(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Both tools want blanks between patterns: "*.png;*.jpg" becomes "*.png *.jpg".
std::string Spaced(const std::string& patterns) {
    std::string out;
    for (char c : patterns) out += c == ';' ? ' ' : c;
    return out;
}

class DesktopBackend : public Backend {
public:
    Result Run(const Request& r) override {
        Result res;
        std::string tool = FindDialogTool();
        if (tool.empty()) {
            res.noTool = true; // the caller says so on the runner's console
            return res;
        }
        std::string out;
        // kdialog has no single box for a name and a password, so a login is two boxes in a row;
        // the copied request keeps the title and the default name for the first.
        if (r.kind == LOGIN && tool == "kdialog") {
            Request user = r;
            user.kind = TEXT_ENTRY;
            user.text = "Username";
            int st = RunProgram(BuildCommand(tool, user), &out);
            if (st != 0) return res;
            res.text = StripNewline(out);
            std::vector<std::string> pw = {tool, "--title", r.title.empty() ? "Login" : r.title, "--password",
                                           "Password"};
            st = RunProgram(pw, &out);
            // res already holds the user name here, so a fresh Result goes back: a login cancelled
            // at the password returns neither half.
            if (st != 0) return Result{};
            res.text2 = StripNewline(out);
            res.ok = true;
            return res;
        }
        int status = RunProgram(BuildCommand(tool, r), &out);
        // The tools exit with 0 for OK or Yes and with another status for Cancel or No. The -1 of
        // a tool that could not be run counts as cancelled too.
        res.ok = status == 0;
        if (!res.ok) return res;
        out = StripNewline(out);
        if (r.kind == LOGIN) {
            // zenity prints both answers as "name|password". The split is at the first bar, so
            // "ann|a|b" gives the name "ann" and the password "a|b".
            size_t bar = out.find('|');
            res.text = out.substr(0, bar);
            res.text2 = bar == std::string::npos ? std::string() : out.substr(bar + 1);
        } else {
            res.text = out;
        }
        return res;
    }

private:
    // Only the line end the tool adds is dropped; blanks stay, since a path or a password may end
    // in one.
    static std::string StripNewline(std::string s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    }
};
DesktopBackend g_desktop;
} // namespace

// Handing the returned pointer back later restores the earlier state, null included.
Backend* SetBackend(Backend* backend) {
    Backend* old = g_backend;
    g_backend = backend;
    return old;
}

bool DesktopToolMissing() { return !g_backend && FindDialogTool().empty(); }

Result Run(const Request& request) {
    // Lives until the dialog has returned, so the whole wait for the user falls within it.
    Platform_System::WaitingOnUser waiting;
    return (g_backend ? g_backend : &g_desktop)->Run(request);
}

std::string FindDialogTool() {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    // The tool is the outer loop, so zenity in the last PATH folder still wins over kdialog in the
    // first.
    for (const char* tool : {"zenity", "kdialog"}) {
        size_t start = 0;
        while (start <= p.size()) {
            size_t end = p.find(':', start);
            std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!dir.empty() && Executable(dir + "/" + tool)) return tool;
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    return std::string();
}

// "Text|*.txt|All|*.*" gives ("Text", "*.txt") and ("All", "*.*"). A last description with no bar
// after it has no patterns and is dropped.
std::vector<std::pair<std::string, std::string>> ParseFilter(const std::string& filter) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t pos = 0;
    while (pos < filter.size()) {
        size_t bar = filter.find('|', pos);
        if (bar == std::string::npos) break;
        std::string desc = filter.substr(pos, bar - pos);
        size_t next = filter.find('|', bar + 1);
        std::string pat = filter.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
        out.emplace_back(desc, pat);
        if (next == std::string::npos) break;
        pos = next + 1;
    }
    return out;
}

std::vector<std::string> BuildCommand(const std::string& tool, const Request& r) {
    std::vector<std::string> a = {tool};
    std::string start = r.initialFolder;
    // "/tmp" and "a.txt" give "/tmp/a.txt"; a folder alone gives "/tmp/", which names no file.
    if (!start.empty() && start.back() != '/') start += '/';
    start += r.initialName;
    if (tool == "kdialog") {
        if (!r.title.empty()) {
            a.push_back("--title");
            a.push_back(r.title);
        }
        switch (r.kind) {
        case OPEN_FILE:
        case SAVE_FILE: {
            a.push_back(r.kind == OPEN_FILE ? "--getopenfilename" : "--getsavefilename");
            // kdialog tells its arguments apart by position and the filter comes after the start
            // path, so an empty path needs "." in its place.
            a.push_back(start.empty() ? "." : start);
            std::string f;
            for (auto& [desc, pat] : r.filters) {
                if (!f.empty()) f += "\n";
                // kdialog takes all filters in one argument, a line for each with the patterns
                // first, as in "*.png *.jpg|Images"; zenity below takes an option for each,
                // description first.
                f += Spaced(pat) + "|" + desc;
            }
            if (!f.empty()) a.push_back(f);
            break;
        }
        case TEXT_ENTRY:
            a.push_back("--inputbox");
            a.push_back(r.text);
            a.push_back(r.defaultText);
            break;
        case QUESTION:
            a.push_back("--yesno");
            a.push_back(r.text);
            break;
        case MESSAGE:
            a.push_back("--msgbox");
            a.push_back(r.text);
            break;
        case LOGIN:
            a.push_back("--inputbox");
            a.push_back("Username");
            a.push_back(r.defaultText);
            break;
        }
        return a;
    }
    switch (r.kind) {
    case OPEN_FILE:
    case SAVE_FILE:
        a.push_back("--file-selection");
        if (r.kind == SAVE_FILE) {
            a.push_back("--save");
            a.push_back("--confirm-overwrite");
        }
        if (!start.empty()) a.push_back("--filename=" + start);
        for (auto& [desc, pat] : r.filters) a.push_back("--file-filter=" + Trim(desc) + " | " + Spaced(pat));
        break;
    case TEXT_ENTRY:
        a.push_back("--entry");
        a.push_back("--text=" + r.text);
        a.push_back("--entry-text=" + r.defaultText);
        break;
    case QUESTION:
        a.push_back("--question");
        a.push_back("--text=" + r.text);
        break;
    case MESSAGE:
        a.push_back("--info");
        a.push_back("--text=" + r.text);
        break;
    case LOGIN:
        a.push_back("--password");
        a.push_back("--username");
        break;
    }
    if (!r.title.empty()) a.push_back("--title=" + r.title);
    return a;
}

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
    if (output) output->clear();
    if (argv.empty()) return -1;
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The program's standard output becomes the pipe's write end; both original descriptors are
    // then closed in the child, which needs only the copy.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> args;
    for (const std::string& s : argv) args.push_back(const_cast<char*>(s.c_str()));
    // The vector must end in null. Its pointers borrow argv's strings, which outlive the spawn
    // call.
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go before reading: while it is open, the read below
    // would never see the end of the output.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    char buf[4096];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) {
            // Past 1 MiB the output is still read but no longer kept, so a talkative program does
            // not block on a full pipe and never exit.
            if (output && output->size() < (1u << 20)) output->append(buf, (size_t)n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A program ended by a signal has no exit status and gives -1, like one that did not start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace pdlg
