// HTTP requests: worker threads running libcurl transfers, their results as asynchronous events, the builtins.
#include "IO/LoadSave_Http.h"
#include "Base/Base_Common.h"
#include "Buffer/Buffer_Manager.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Support/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Support/Support_Data_Structures.h"
#include "Support/Support_File.h"
#include "os/OS_Http.h"
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Stays false until a script calls one of the HTTP builtins; until then failed transfers are
// reaped without a console line.
bool g_HttpReportErrors = false;
// Read by each worker as it starts, so a change reaches only transfers started later.
int g_HttpStallSeconds = 30;

// The reap hook also starts waiting requests, so without it a request that found no free worker
// would never run.
void LoadSave_InstallHttpHooks() {
    // The asynchronous list reaps the transfers' finished threads before each pass and stops every transfer at game
    // end.
    g_AsyncListHooks.reapTransfers = LoadSave_ReapHttpThreads;
    g_AsyncListHooks.endTransfers = LoadSave_HttpEndAll;
}

namespace {
// Limit on entries in g_workers, including finished ones not yet reaped. Further requests wait in
// the asynchronous list.
constexpr int kMaxWorkers = 8;
// Starting capacity of a response in bytes; Reserve enlarges it when more data arrives.
constexpr int kResponseBuffer = 131072;

enum HttpKind { eHttp_Get, eHttp_Post, eHttp_Request };

// One request with its own copies of method, headers and body, so the caller's memory may go as
// soon as the launching call returns. These are filled in before Launch, because the worker reads
// them without a lock.
struct HttpRequest : HTTP_REQ_CONTEXT {
    HttpRequest(const char* url, TAsyncResultCallback result, TAsyncCleanupCallback cleanup, void* user)
        : HTTP_REQ_CONTEXT(url, kResponseBuffer, result, cleanup, user, false) {}
    HttpKind kind = eHttp_Get;
    std::string method = "GET";
    std::vector<std::string> headers;
    std::vector<uint8_t> body;
    std::string error; // written by the worker, read after it ended
    // Set by LoadSave_HttpEndAll on the main thread or by OnHeaders on the worker, and read
    // through ShouldStop during the transfer. It is atomic because two threads use it.
    std::atomic<bool> stop{false};
    bool failed = false;
};

// A running thread and the request it serves. The thread keeps a pointer to this object, so it is
// held by unique_ptr: its address stays the same when the vector grows or reorders.
struct Worker {
    std::thread thread;
    HttpRequest* req;
    std::atomic<bool> done{false};
};
std::vector<std::unique_ptr<Worker>> g_workers; // main thread only

// ---- worker side ----

bool Reserve(HttpRequest* r, int64_t needed) {
    if (needed <= r->m_DataCapacity) return true;
    int64_t cap = std::max<int64_t>(r->m_DataCapacity, 1024);
    while (cap < needed) cap = cap * 3 / 2;
    cap = std::min<int64_t>(cap, (int64_t)kHttpMaxResponseBytes + 1);
    if (cap < needed) return false;
    void* p = r->m_pData;
    if (!MemoryManager::ReallocPtr(&p, (size_t)cap, __FILE__, __LINE__)) return false;
    r->m_pData = static_cast<uint8_t*>(p);
    r->m_DataCapacity = (int)cap;
    return true;
}

// Runs on the worker thread, so the map of response headers is touched only under the data
// structure lock. A negative contentLength means no length is known and leaves the field alone.
void OnHeaders(void* ctx, int status, int64_t contentLength, const Platform_Http::HeaderList& headers) {
    auto* r = static_cast<HttpRequest*>(ctx);
    r->m_HttpStatus = status;
    {
        DsMutexHold hold;
        if (CDS_Map* m = DsMap_Get(r->m_ResponseHeaders))
            for (auto& h : headers) m->AddKeyValue(h.first.c_str(), 0, h.second.c_str()); // first value kept
    }
    if (contentLength > kHttpMaxResponseBytes) {
        r->error = "response too large (Content-Length " + std::to_string(contentLength) + ")";
        // This callback returns nothing, so the flag, reported by ShouldStop, is how it asks for
        // the transfer to end.
        r->stop = true;
    } else if (contentLength >= 0) {
        // Only a claim: the response's memory grows with the bytes that really arrive.
        r->m_ContentLength = (int)contentLength;
    }
    r->m_Status = eAsync_Receiving;
}

bool OnData(void* ctx, const void* data, size_t n) {
    auto* r = static_cast<HttpRequest*>(ctx);
    int64_t have = r->m_Received;
    // The limit is tested on the bytes that arrive, because a response may announce no length or a
    // wrong one. It comes before the casts to int below, which therefore fit.
    if (have + (int64_t)n > kHttpMaxResponseBytes) {
        r->error = "response too large";
        return false;
    }
    // The extra byte keeps the capacity above the number of bytes received.
    if (!Reserve(r, have + (int64_t)n + 1)) {
        r->error = "out of memory for the response";
        return false;
    }
    std::memcpy(r->m_pData + have, data, n);
    r->m_Received = (int)(have + (int64_t)n);
    return true;
}

bool ShouldStop(void* ctx) { return static_cast<HttpRequest*>(ctx)->stop.load(); }

// An http address whose port is 443 is fetched over TLS, as an https address is.
std::string TransferUrl(const std::string& url) {
    if (url.compare(0, 7, "http://") != 0) return url;
    size_t end = url.find_first_of("/?#", 7);
    std::string authority = url.substr(7, end == std::string::npos ? std::string::npos : end - 7);
    // A user part may hold a colon of its own, as in "user:443@host", so it is cut off before the
    // port is looked for.
    size_t at = authority.rfind('@');
    std::string host = at == std::string::npos ? authority : authority.substr(at + 1);
    size_t colon = host.rfind(':');
    // In "[::1]" the last colon lies inside the brackets and is part of the address; in
    // "[::1]:443" it lies behind them and starts the port.
    if (colon == std::string::npos || (host[0] == '[' && colon < host.rfind(']'))) return url;
    return host.substr(colon + 1) == "443" ? "https://" + url.substr(7) : url;
}

// The body of a worker thread: it describes the request as a Transfer, runs it to its end and
// records the outcome. The body is passed by pointer, so the request has to stay alive until this
// thread has been joined.
void WorkerMain(Worker* w) {
    HttpRequest* r = w->req;
    Platform_Http::Transfer t;
    t.url = TransferUrl(r->m_pURL ? r->m_pURL : "");
    t.method = r->method;
    t.headers = r->headers;
    t.body = r->body.data();
    t.bodyLength = r->body.size();
    t.userAgent = "Kilnworks HTTP";
    t.context = r;
    t.onHeaders = OnHeaders;
    t.onData = OnData;
    t.shouldStop = ShouldStop;
    t.stallSeconds = g_HttpStallSeconds;
    // Set before the transfer starts, since OnHeaders later moves the status on to receiving.
    // Other methods given to LoadSave_HttpRequest, such as PUT, keep their status until the
    // headers arrive.
    if (r->kind != eHttp_Request || r->method == "GET") r->m_Status = eAsync_Sent;
    else if (r->method == "POST") r->m_Status = eAsync_SentPost;
    int status = r->m_HttpStatus;
    std::string err = Platform_Http::Perform(t, &status);
    r->m_HttpStatus = status;
    if (!err.empty() || !r->error.empty()) {
        r->failed = true;
        // A text left by a callback comes first, because it names the reason the transfer was
        // broken off.
        if (r->error.empty()) r->error = err;
    }
    // Has to be the last step: once the main thread sees it, it joins this thread and reads the
    // error and the result. The finished status is set there, not here.
    w->done = true;
}

// Returns false only when all workers are taken, which tells Launch to let the request wait. A
// thread that cannot start also gives true: the request has been removed by then, and the caller
// must not touch it again.
bool StartWorker(HttpRequest* r) {
    if ((int)g_workers.size() >= kMaxWorkers) return false;
    auto w = std::make_unique<Worker>();
    w->req = r;
    try {
        w->thread = std::thread(WorkerMain, w.get());
    } catch (...) {
        LoadSave_Console("%s: %s\n", "Create Http Thread", "the thread could not be started");
        Async_RemoveRequest(r);
        return true;
    }
    g_workers.push_back(std::move(w));
    return true;
}

int Launch(HttpRequest* r) {
    // Read first, because StartWorker may remove the request and the id is still returned
    // afterwards.
    int id = r->m_ID;
    // The HTTP library is loaded with the first request. Without it every request finishes as a failure, and the
    // console says why once.
    std::string missing = Platform_Http::Load();
    if (!missing.empty()) {
        static bool told = false;
        if (!told) LoadSave_Console("HTTP requests fail: %s\n", missing.c_str());
        told = true;
        r->failed = true;
        r->error = missing;
        r->m_Status = eAsync_Finished;
        return id;
    }
    if (!StartWorker(r))
        r->m_Status = r->kind == eHttp_Post ? eAsync_WaitPost : r->kind == eHttp_Get ? eAsync_WaitGet : eAsync_WaitRequest;
    return id;
}

// Keeps the well-formed "Name: value" lines of a header text; a Content-Length line is left to the transfer.
std::vector<std::string> HeaderLines(const char* text) {
    std::vector<std::string> out;
    if (!text) return out;
    std::string all(text);
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find("\r\n", start);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(start, end - start);
        start = end + 2;
        // Splits at the first ": ", so "A: x: y" has the value "x: y". A line without that pair,
        // such as "A:1", is dropped.
        size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon), value = line.substr(colon + 2);
        if (!Platform_Http::IsHeaderName(name) || !Platform_Http::IsHeaderValue(value)) continue;
        if (Text_EqualNoCase(name.c_str(), "Content-Length")) continue;
        out.push_back(name + ": " + value);
    }
    return out;
}

// ---- results (main thread) ----

int ResultStatus(HTTP_REQ_CONTEXT* req) {
    auto* r = static_cast<HttpRequest*>(req);
    return (r->m_Received > 0 && !r->failed) ? 0 : -1;
}

int TextResult(HTTP_REQ_CONTEXT* r, void*, int* mapId) {
    int n = r->m_Received;
    // The data has no closing zero, so the length is bounded by the bytes received. Text ends at
    // the first zero byte inside them.
    std::string text = r->m_pData ? std::string(reinterpret_cast<char*>(r->m_pData), strnlen((char*)r->m_pData, (size_t)n))
                                  : std::string();
    *mapId = DsMap_CreateFromPairs(6, "id", (double)r->m_ID, nullptr, "url", 0.0, r->m_pURL ? r->m_pURL : "",
                                   "result", 0.0, text.c_str(), "http_status", (double)r->m_HttpStatus, nullptr,
                                   "response_headers", (double)r->m_ResponseHeaders, nullptr, "status",
                                   (double)ResultStatus(r), nullptr);
    return eAsyncEvent_Http;
}

// Puts the response into the buffer whose id travels in user, from its current position on, and
// reports the position reached as "result". Both size entries give the bytes that arrived, not the
// length the server announced. After a failed transfer the buffer is left alone.
int BufferResult(HTTP_REQ_CONTEXT* r, void* user, int* mapId) {
    int received = r->m_Received;
    double result = 0;
    // Looked up only now, because the script may have deleted the buffer while the request ran;
    // "result" is then 0.
    if (IBuffer* b = BufferTable_Get((int)(intptr_t)user)) {
        if (!static_cast<HttpRequest*>(r)->failed) {
            int end = Buffer_CopyMemoryToBuffer(b, r->m_pData, received, 0, received, b->m_Position, true, false,
                                                false);
            if (end < 0) b->Seek(eBuffer_SeekStart, 0);
            else b->m_Position = end;
        }
        result = b->m_Position;
    }
    *mapId = DsMap_CreateFromPairs(8, "id", (double)r->m_ID, nullptr, "url", 0.0, r->m_pURL ? r->m_pURL : "",
                                   "result", result, nullptr, "http_status", (double)r->m_HttpStatus, nullptr,
                                   "response_headers", (double)r->m_ResponseHeaders, nullptr, "contentLength",
                                   (double)received, nullptr, "sizeDownloaded", (double)received, nullptr, "status",
                                   (double)ResultStatus(r), nullptr);
    return eAsyncEvent_Http;
}

// Writes the response to the path held in user. Here the status tells whether the file was
// written, not whether bytes arrived as in ResultStatus; "result" names the path in either case.
int FileResult(HTTP_REQ_CONTEXT* r, void* user, int* mapId) {
    const char* name = static_cast<const char*>(user);
    bool written = !static_cast<HttpRequest*>(r)->failed && name && *name &&
                   LoadSave_WriteSaveFile(name, r->m_pData, (size_t)r->m_Received);
    *mapId = DsMap_CreateFromPairs(6, "id", (double)r->m_ID, nullptr, "url", 0.0, r->m_pURL ? r->m_pURL : "",
                                   "result", 0.0, name ? name : "", "http_status", (double)r->m_HttpStatus, nullptr,
                                   "response_headers", (double)r->m_ResponseHeaders, nullptr, "status",
                                   written ? 0.0 : -1.0, nullptr);
    return eAsyncEvent_Http;
}

// Cleanup for requests whose user data is an allocated string, such as the path from
// http_get_file. BufferResult's user data is a number in a pointer and must not come here.
void FreeUserData(HTTP_REQ_CONTEXT* r) {
    MEM_FREE(r->m_pUserData);
    r->m_pUserData = nullptr;
}

bool IsHttpUrl(const char* url) {
    return url && (std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0);
}

// ---- builtins ----

// The builtins' first argument when it is an http or https address; otherwise false with -1 as the result.
bool HttpUrlArg(QNValue& r, QNValue* args, std::string& url) {
    g_HttpReportErrors = true;
    const char* given = QNGetString(args, 0);
    if (!IsHttpUrl(given)) {
        QNValue_SetReal(&r, -1);
        return false;
    }
    url = given;
    return true;
}

void F_http_get(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    std::string u;
    if (HttpUrlArg(r, args, u)) QNValue_SetReal(&r, LoadSave_HttpGet(u.c_str(), TextResult, nullptr, nullptr));
}

void F_http_post_string(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    std::string u;
    if (!HttpUrlArg(r, args, u)) return;
    const char* body = QNGetString(args, 1);
    QNValue_SetReal(&r, LoadSave_HttpPost(u.c_str(), body ? body : "", TextResult, nullptr, nullptr));
}

void F_http_get_file(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    std::string u;
    if (!HttpUrlArg(r, args, u)) return;
    const char* file = QNGetString(args, 1);
    char mapped[1024];
    LoadSave_MapSavePath(mapped, sizeof mapped, file);
    if (mapped[0]) File_CreatePathForFile(mapped);
    // The request outlives this call, so it gets its own copy of the path, freed by FreeUserData.
    // With an empty path the request still runs, but FileResult writes nothing and reports -1.
    QNValue_SetReal(&r, LoadSave_HttpGet(u.c_str(), FileResult, FreeUserData, QNStrDup(mapped)));
}

// The fourth argument decides where data flows. A string is sent as the body; a buffer whose
// position is above 0 is sent too; otherwise nothing is sent and the response goes into the buffer
// with that id.
void F_http_request(QNValue& r, CInstance*, CInstance*, int, QNValue* args) {
    std::string u;
    if (!HttpUrlArg(r, args, u)) return;
    const char* m = QNGetString(args, 1);
    std::string method = m ? m : "GET";
    int mapId = QNGetInt32(args, 2);
    std::string headerText;
    int contentLength = -1;
    {
        // The lock covers the whole walk, since workers also change maps. Headers are gathered as
        // text so that it is released before the request starts.
        DsMutexHold hold;
        if (CDS_Map* map = DsMap_Get(mapId)) {
            for (DsMapNode* n = map->FindFirst(); n; n = map->NextInOrder(n)) {
                const char* k = QNValue_GetCString(&n->key);
                const char* v = QNValue_GetCString(&n->value);
                if (!k || !v) continue;
                // A value carrying a line break could add headers of its own: such entries are not sent.
                if (!Platform_Http::IsHeaderName(k) || !Platform_Http::IsHeaderValue(v)) continue;
                headerText += std::string(k) + ": " + v + "\r\n";
                // Only measures a buffer body below; HeaderLines drops the line itself.
                if (std::strcmp(k, "Content-Length") == 0) contentLength = std::atoi(v);
            }
        }
    }
    QNValue* body = &args[3];
    if ((body->kind & KIND_MASK) == VALUE_STRING) {
        const char* t = QNValue_GetCString(body);
        QNValue_SetReal(&r, LoadSave_HttpRequest(u.c_str(), method.c_str(), headerText.c_str(), t ? t : "", -1,
                                                 TextResult, nullptr, nullptr));
        return;
    }
    int bufferId = QNGetInt32(args, 3);
    IBuffer* b = BufferTable_Get(bufferId);
    if (b && b->m_Position > 0) {
        // The body starts at the buffer's first byte, not at its position. A Content-Length of
        // 1000 on a 256-byte buffer sends 256; without one the body ends at the first zero byte or
        // the buffer's end.
        int len = contentLength >= 0 ? std::min(contentLength, b->m_Size)
                                     : (int)strnlen(reinterpret_cast<char*>(b->m_pData), (size_t)b->m_Size);
        QNValue_SetReal(&r, LoadSave_HttpRequest(u.c_str(), method.c_str(), headerText.c_str(), b->m_pData, len,
                                                 TextResult, nullptr, nullptr));
        return;
    }
    // The id is passed instead of the pointer, which could be stale when the response comes.
    QNValue_SetReal(&r, LoadSave_HttpRequest(u.c_str(), method.c_str(), headerText.c_str(), nullptr, 0, BufferResult,
                                             nullptr, (void*)(intptr_t)bufferId));
}
} // namespace

int LoadSave_HttpGet(const char* url, TAsyncResultCallback result, TAsyncCleanupCallback cleanup, void* userData) {
    auto* r = new HttpRequest(url, result, cleanup, userData);
    r->kind = eHttp_Get;
    return Launch(r);
}

int LoadSave_HttpPost(const char* url, const char* body, TAsyncResultCallback result, TAsyncCleanupCallback cleanup,
                      void* userData) {
    auto* r = new HttpRequest(url, result, cleanup, userData);
    r->kind = eHttp_Post;
    r->method = "POST";
    // The body is sent as it was given: it is labelled as form data, but nothing is encoded here.
    r->headers.push_back("Content-Type: application/x-www-form-urlencoded");
    if (body) r->body.assign(body, body + std::strlen(body));
    return Launch(r);
}

int LoadSave_HttpRequest(const char* url, const char* method, const char* headerText, const void* body,
                         int bodyLength, TAsyncResultCallback result, TAsyncCleanupCallback cleanup, void* userData) {
    auto* r = new HttpRequest(url, result, cleanup, userData);
    r->kind = eHttp_Request;
    r->method = method ? method : "GET";
    r->headers = HeaderLines(headerText);
    if (body) {
        // A negative length means the body is zero-terminated text; otherwise exactly bodyLength
        // bytes are copied, zeros included.
        size_t n = bodyLength < 0 ? std::strlen(static_cast<const char*>(body)) : (size_t)bodyLength;
        const auto* p = static_cast<const uint8_t*>(body);
        r->body.assign(p, p + n);
    }
    if (!Platform_Http::IsMethod(r->method)) {
        // Not a method a request line may carry: the request finishes at once as a failure.
        r->failed = true;
        r->error = "invalid method";
        r->m_Status = eAsync_Finished;
        return r->m_ID;
    }
    return Launch(r);
}

// Main thread step that collects finished workers and then fills the free places from the waiting
// requests. Collecting comes first because each joined worker makes room for a new one.
void LoadSave_ReapHttpThreads() {
    for (size_t i = 0; i < g_workers.size();) {
        Worker* w = g_workers[i].get();
        if (!w->done) {
            ++i;
            continue;
        }
        // Joining before the status changes ensures that no worker still writes to a request when
        // its result is turned into an event.
        w->thread.join();
        HttpRequest* r = w->req;
        if (!r->error.empty() && g_HttpReportErrors) LoadSave_Console("HttpError:%s\n", r->error.c_str());
        r->m_Status = eAsync_Finished;
        // The last worker moves into this place, so i stays put and that worker is looked at next.
        g_workers[i] = std::move(g_workers.back());
        g_workers.pop_back();
    }
    // Waiting requests start oldest first (the list is newest first).
    while ((int)g_workers.size() < kMaxWorkers) {
        HttpRequest* pick = nullptr;
        {
            DsMutexHold hold;
            for (HTTP_REQ_CONTEXT* q = Async_Head(); q; q = q->m_pNext) {
                int s = q->m_Status;
                if (q->m_Active && (s == eAsync_WaitPost || s == eAsync_WaitGet || s == eAsync_WaitRequest))
                    pick = static_cast<HttpRequest*>(q);
            }
        }
        if (!pick) break;
        // Takes the request out of the waiting state so the next round cannot pick it again. This
        // precedes StartWorker because the new thread sets the status itself.
        pick->m_Status = eAsync_Made;
        StartWorker(pick);
    }
}

void LoadSave_HttpEndAll() {
    // All transfers are told to stop before the first join, so they wind down together and not one
    // after the other. The joins must finish before the workers are freed, because the threads
    // still use them.
    for (auto& w : g_workers) w->req->stop = true;
    for (auto& w : g_workers) w->thread.join();
    g_workers.clear();
}

// Counts workers not yet reaped, even finished ones, but not requests waiting for a place.
int LoadSave_HttpRunning() { return (int)g_workers.size(); }

void InitFunctions_Http() {
// Builds the script name and the function from one word: REG(http_get, 1) registers "http_get"
// with F_http_get and one argument.
#define REG(name, n) Code_Function_Register(#name, F_##name, n, 1)
    REG(http_get, 1);
    REG(http_post_string, 2);
    REG(http_get_file, 2);
    REG(http_request, 4);
#undef REG
}
