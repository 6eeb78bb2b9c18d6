#include "Debug/InputQuery.h"
#include "Graphics/Graphics_Window.h"
#include "IO/IO_Main.h"
#include "Support/Support_Data_Structures.h"
#include "Code/Code_Decimal.h"
#include "os/OS_Dialog.h"
#include "os/OS_Window.h"
#include <atomic>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <memory>
#include <thread>

namespace {

struct DialogRequest {
    int id = 0;
    int kind = 0; // 0 input, 1 question, 2 message, 3 login
    pdlg::Request request;
    std::thread worker;
    std::atomic<bool> finished{false};
    pdlg::Result result;
    bool shown = false;
};

std::deque<std::unique_ptr<DialogRequest>> g_queue; // oldest first; the front is on screen
int g_nextId = 0;

pdlg::Request MakeRequest(int kind, const char* caption, const char* message, const char* def) {
    pdlg::Request r;
    r.kind = kind == 0 ? pdlg::TEXT_ENTRY : kind == 1 ? pdlg::QUESTION : kind == 2 ? pdlg::MESSAGE : pdlg::LOGIN;
    r.title = caption ? caption : "";
    r.text = message ? message : "";
    r.defaultText = InputQuery_Cut(def ? def : "", INPUTQUERY_TEXT_LIMIT);
    return r;
}

void ShowFront() {
    if (g_queue.empty() || g_queue.front()->shown) return;
    DialogRequest* r = g_queue.front().get();
    r->shown = true;
    r->worker = std::thread([r] {
        r->result = pdlg::Run(r->request);
        r->finished.store(true);
    });
}

int Enqueue(int kind, pdlg::Request request) {
    GR_Window_LeaveFullscreen();
    auto r = std::make_unique<DialogRequest>();
    r->id = g_nextId++;
    r->kind = kind;
    r->request = std::move(request);
    int id = r->id;
    g_queue.push_back(std::move(r));
    ShowFront();
    return id;
}

int BuildResultMap(DialogRequest& r) {
    const pdlg::Result& a = r.result;
    double id = r.id;
    switch (r.kind) {
    case 0:
    case 1: {
        std::string text = a.ok ? (r.kind == 1 ? std::string("1") : InputQuery_Cut(a.text, INPUTQUERY_TEXT_LIMIT))
                                : std::string();
        return DsMap_CreateFromPairs(4, "id", id, (const char*)nullptr, "result", 0.0, text.c_str(), "value",
                                     InputQuery_LeadingNumber(text.c_str()), (const char*)nullptr, "status",
                                     a.ok ? 1.0 : 0.0, (const char*)nullptr);
    }
    case 2:
        return DsMap_CreateFromPairs(2, "id", id, (const char*)nullptr, "status", a.ok ? 1.0 : 0.0,
                                     (const char*)nullptr);
    default: {
        std::string user = a.ok ? a.text : std::string(), pass = a.ok ? a.text2 : std::string();
        double status = a.ok && !user.empty() ? (double)user.size() + 1 : 0.0;
        return DsMap_CreateFromPairs(4, "id", id, (const char*)nullptr, "username", 0.0, user.c_str(), "password",
                                     0.0, pass.c_str(), "status", status, (const char*)nullptr);
    }
    }
}

} // namespace

std::string InputQuery_Cut(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t n = limit;
    while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

double InputQuery_LeadingNumber(const char* text) { return Code_LeadingDecimal(text); }

bool InputQuery_Run(const char* caption, const char* message, const char* defaultText, std::string* answer) {
    GR_Window_LeaveFullscreen();
    pdlg::Result r = pdlg::Run(MakeRequest(0, caption, message, defaultText));
    if (!r.ok) return false;
    if (answer) *answer = InputQuery_Cut(r.text, INPUTQUERY_TEXT_LIMIT);
    return true;
}

bool InputQuery_Question(const char* caption, const char* message) {
    GR_Window_LeaveFullscreen();
    // Without a dialog program the question is asked in the program's own box, No being the answer when it cannot
    // be shown either.
    bool yes = pdlg::DesktopToolMissing()
                   ? pwin::MessageBox(caption, message, {"Yes", "No"}, 1, false) == 0
                   : pdlg::Run(MakeRequest(1, caption, message, nullptr)).ok;
    std::printf(yes ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
    std::fflush(stdout);
    return yes;
}

void InputQuery_Message(const char* caption, const char* message) {
    GR_Window_LeaveFullscreen();
    pdlg::Run(MakeRequest(2, caption, message, nullptr));
}

int InputQuery_GetStringAsync(const char* caption, const char* message, const char* def) {
    return Enqueue(0, MakeRequest(0, caption, message, def));
}
int InputQuery_QuestionAsync(const char* caption, const char* message) {
    return Enqueue(1, MakeRequest(1, caption, message, nullptr));
}
int InputQuery_MessageAsync(const char* caption, const char* message) {
    return Enqueue(2, MakeRequest(2, caption, message, nullptr));
}
int InputQuery_LoginAsync(const char* user, const char* password) {
    pdlg::Request r = MakeRequest(3, "Login", nullptr, user);
    r.password = InputQuery_Cut(password ? password : "", INPUTQUERY_TEXT_LIMIT);
    return Enqueue(3, r);
}

void InputQuery_ProcessAsync() {
    if (g_queue.empty()) return;
    DialogRequest* r = g_queue.front().get();
    if (!r->shown || !r->finished.load()) return;
    if (r->worker.joinable()) r->worker.join();
    int map = BuildResultMap(*r);
    g_queue.pop_front();
    IO_PostAsyncEvent(map, 63);
    ShowFront();
}

int InputQuery_PendingCount() { return (int)g_queue.size(); }

void InputQuery_Shutdown() {
    for (auto& r : g_queue) {
        if (!r->worker.joinable()) continue;
        if (r->finished.load()) r->worker.join();
        else {
            // The dialog is still open on the desktop; the request is leaked with it rather than waited for.
            r->worker.detach();
            r.release();
        }
    }
    g_queue.clear();
}
