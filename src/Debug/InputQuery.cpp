#include "Debug/InputQuery.h"
#include "Base/Base_Console.h"
#include "Graphics/Graphics_Window.h"
#include "Support/Support_Data_Structures.h"
#include "Code/Code_Decimal.h"
#include "Support/Support_Async.h"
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

// What the dialog's thread hands back: the answer, and that there is one. Shared, so that a request destroyed
// while its dialog is still open on the desktop (game end) leaves the thread nothing dangling to write to.
struct DialogAnswer {
    std::atomic<bool> done{false};
    pdlg::Result result;
};

// An asynchronous dialog: a request of the asynchronous request list (its id from the list's counter, delivered by
// the asynchronous pass once the answer is set) and an entry of the dialog queue, which shows one dialog at a time.
struct DIALOG_REQ_CONTEXT : HTTP_REQ_CONTEXT {
    DIALOG_REQ_CONTEXT(int k, pdlg::Request r);
    ~DIALOG_REQ_CONTEXT() override;
    int kind; // 0 input, 1 question, 2 message, 3 login
    pdlg::Request request;
    std::shared_ptr<DialogAnswer> answer;
    bool shown = false;
    std::string text, text2; // the answer: entered text or user name, and the password
};

std::deque<DIALOG_REQ_CONTEXT*> g_queue; // oldest first; the front is on screen

pdlg::Request MakeRequest(int kind, const char* caption, const char* message, const char* def) {
    pdlg::Request r;
    r.kind = kind == 0 ? pdlg::TEXT_ENTRY : kind == 1 ? pdlg::QUESTION : kind == 2 ? pdlg::MESSAGE : pdlg::LOGIN;
    r.title = caption ? caption : "";
    r.text = message ? message : "";
    r.defaultText = InputQuery_Cut(def ? def : "", INPUTQUERY_TEXT_LIMIT);
    return r;
}

// A dialog that no dialog program could show counts as cancelled, and the console says so.
const pdlg::Result& Told(const pdlg::Result& r) {
    if (r.noTool) g_MainConsole.Output("%s", pdlg::kNoDialogToolLine);
    return r;
}

void ShowNext() {
    if (g_queue.empty() || g_queue.front()->shown) return;
    DIALOG_REQ_CONTEXT* r = g_queue.front();
    r->shown = true;
    r->answer = std::make_shared<DialogAnswer>();
    std::thread([answer = r->answer, request = r->request] {
        answer->result = pdlg::Run(request);
        answer->done.store(true);
    }).detach();
}

void RemoveFromQueue(DIALOG_REQ_CONTEXT* r) {
    for (auto it = g_queue.begin(); it != g_queue.end(); ++it)
        if (*it == r) {
            g_queue.erase(it);
            return;
        }
}

// Each asynchronous pass: once the dialog on screen has closed, its answer is set and the request is finished, so
// the same pass delivers it.
void DialogStep(HTTP_REQ_CONTEXT* req) {
    auto* r = static_cast<DIALOG_REQ_CONTEXT*>(req);
    if (!r->shown || !r->answer->done.load()) return;
    const pdlg::Result& a = Told(r->answer->result);
    r->m_pStep = nullptr;
    switch (r->kind) {
    case 0:
        r->text = a.ok ? InputQuery_Cut(a.text, INPUTQUERY_TEXT_LIMIT) : std::string();
        r->m_HttpStatus = a.ok ? 1 : 0;
        break;
    case 1:
        r->text = a.ok ? "1" : "";
        r->m_HttpStatus = a.ok ? 1 : 0;
        g_MainConsole.Output(a.ok ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
        break;
    case 2:
        r->text = a.ok ? "OK" : "";
        r->m_HttpStatus = a.ok ? 1 : 0;
        break;
    default:
        r->text = a.ok ? InputQuery_Cut(a.text, INPUTQUERY_TEXT_LIMIT) : std::string();
        r->text2 = a.ok ? InputQuery_Cut(a.text2, INPUTQUERY_TEXT_LIMIT) : std::string();
        r->m_HttpStatus = r->text.empty() ? 0 : (int)r->text.size() + 1;
        break;
    }
    r->m_Status = eAsync_Finished;
}

// Builds the result map of a finished dialog, takes the request out of the dialog queue and opens the next dialog.
int DialogResult(HTTP_REQ_CONTEXT* req, void*, int* mapId) {
    auto* r = static_cast<DIALOG_REQ_CONTEXT*>(req);
    double id = r->m_ID, status = r->m_HttpStatus;
    switch (r->kind) {
    case 0:
    case 1:
        *mapId = DsMap_CreateFromPairs(4, "id", id, (const char*)nullptr, "result", 0.0, r->text.c_str(), "value",
                                       InputQuery_LeadingNumber(r->text.c_str()), (const char*)nullptr, "status",
                                       status, (const char*)nullptr);
        break;
    case 2:
        *mapId = DsMap_CreateFromPairs(2, "id", id, (const char*)nullptr, "status", status, (const char*)nullptr);
        break;
    default:
        *mapId = DsMap_CreateFromPairs(4, "id", id, (const char*)nullptr, "username", 0.0, r->text.c_str(),
                                       "password", 0.0, r->text2.c_str(), "status", status, (const char*)nullptr);
        break;
    }
    RemoveFromQueue(r);
    ShowNext();
    return eAsyncEvent_Dialog;
}

DIALOG_REQ_CONTEXT::DIALOG_REQ_CONTEXT(int k, pdlg::Request r)
    : HTTP_REQ_CONTEXT(nullptr, 0, DialogResult, nullptr, nullptr, false), kind(k), request(std::move(r)) {
    m_pStep = DialogStep;
}

// A request destroyed undelivered (game end) leaves the queue; its dialog, if open, is left to close on its own.
DIALOG_REQ_CONTEXT::~DIALOG_REQ_CONTEXT() { RemoveFromQueue(this); }

int Enqueue(int kind, pdlg::Request request) {
    GR_Window_LeaveFullscreen();
    auto* r = new DIALOG_REQ_CONTEXT(kind, std::move(request));
    g_queue.push_back(r);
    ShowNext();
    return r->m_ID;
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
    pdlg::Result r = Told(pdlg::Run(MakeRequest(0, caption, message, defaultText)));
    pwin::GiveFocusBack();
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
    pwin::GiveFocusBack(); // (a second box right after the first would otherwise leave the keyboard nowhere)
    g_MainConsole.Output(yes ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
    return yes;
}

void InputQuery_Message(const char* caption, const char* message) {
    GR_Window_LeaveFullscreen();
    Told(pdlg::Run(MakeRequest(2, caption, message, nullptr)));
    pwin::GiveFocusBack();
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

int InputQuery_PendingCount() { return (int)g_queue.size(); }

void InputQuery_Shutdown() {
    while (!g_queue.empty()) Async_RemoveRequest(g_queue.front());
}
