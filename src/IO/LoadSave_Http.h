// HTTP requests on worker threads (at most 8 at once) and the HTTP builtins.
#pragma once
#include "Support/Support_Async.h"
#include <cstddef>

// Each makes a request at the head of the list and starts its worker (or leaves it waiting when 8 run); the
// result is the request's id. body may hold zero bytes; bodyLength -1 means its text length.
int LoadSave_HttpGet(const char* url, TAsyncResultCallback result, TAsyncCleanupCallback cleanup, void* userData);
int LoadSave_HttpPost(const char* url, const char* body, TAsyncResultCallback result, TAsyncCleanupCallback cleanup,
                      void* userData);
// headerText: "Name: value" lines ended by CR LF; lines that are not well formed (a line break inside a value,
// a name that is not a token) are dropped.
int LoadSave_HttpRequest(const char* url, const char* method, const char* headerText, const void* body,
                         int bodyLength, TAsyncResultCallback result, TAsyncCleanupCallback cleanup, void* userData);
// Marks finished workers' requests as finished and starts waiting requests; called by the asynchronous pass.
void LoadSave_ReapHttpThreads();
// Stops every running transfer and waits for its worker.
void LoadSave_HttpEndAll();
// Installs the two above as the asynchronous list's (Support/Support_Async.h; the runtime's start-up calls it).
void LoadSave_InstallHttpHooks();
int LoadSave_HttpRunning();

// When set, errors of finished transfers are printed ("HttpError:%s"); the HTTP builtins set it.
extern bool g_HttpReportErrors;
// A transfer that moves no byte for this many seconds ends as a failure (status -1), so a silent server cannot
// hold a worker for ever.
extern int g_HttpStallSeconds;
// The most bytes a response may bring; a larger response (or a larger Content-Length claim) is refused.
constexpr int kHttpMaxResponseBytes = 256 * 1024 * 1024;

void InitFunctions_Http();
