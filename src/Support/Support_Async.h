// The asynchronous request list: work that finishes after the builtin that started it (HTTP transfers, dialogs,
// grouped buffer saves and loads, posted events). Once per frame the asynchronous pass delivers every finished
// request as an "other" event whose subtype says what finished, with a result map in async_load.
#pragma once
#include <atomic>
#include <cstdint>

struct HTTP_REQ_CONTEXT;
// Gives the result map's id and returns the event subtype.
typedef int (*TAsyncResultCallback)(HTTP_REQ_CONTEXT* req, void* userData, int* mapId);
typedef void (*TAsyncCleanupCallback)(HTTP_REQ_CONTEXT* req);
typedef void (*TAsyncStepCallback)(HTTP_REQ_CONTEXT* req);

enum AsyncStatus {
    eAsync_Made = 1,
    eAsync_Receiving = 3,
    eAsync_Sent = 5,
    eAsync_SentPost = 6,
    eAsync_Finished = 7,
    eAsync_WaitPost = 8,
    eAsync_WaitGet = 9,
    eAsync_WaitRequest = 10,
};

// Event subtypes of the asynchronous events.
enum AsyncSubtype {
    eAsyncEvent_Image = 60,
    eAsyncEvent_Http = 62,
    eAsyncEvent_Dialog = 63,
    eAsyncEvent_Cloud = 67,
    eAsyncEvent_Networking = 68,
    eAsyncEvent_Steam = 69,
    eAsyncEvent_SaveLoad = 72,
    eAsyncEvent_AudioQueue = 74,
    eAsyncEvent_System = 75,
};

struct HTTP_REQ_CONTEXT {
    // Joins the list (at the tail with append set and a non-empty list, else at the head) with the next id.
    HTTP_REQ_CONTEXT(const char* url, int bufferLength, TAsyncResultCallback result, TAsyncCleanupCallback cleanup,
                     void* userData, bool append);
    virtual ~HTTP_REQ_CONTEXT();
    HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
    HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

    HTTP_REQ_CONTEXT* m_pNext = nullptr;
    bool m_Active = true;
    std::atomic<int> m_Status{eAsync_Made};
    TAsyncResultCallback m_pResult;
    TAsyncCleanupCallback m_pCleanup;
    TAsyncStepCallback m_pStep = nullptr;
    void* m_pUserData;
    char* m_pURL = nullptr;
    int m_ID;
    std::atomic<int> m_HttpStatus{200};
    int m_ResponseHeaders = -1; // ds_map id, destroyed with the request
    uint8_t* m_pData = nullptr;
    int m_DataCapacity = 0;
    std::atomic<int> m_Received{0};
    std::atomic<int> m_ContentLength{-1};
};

// Queues an already finished event: delivered at the next pass, after everything queued before it. The map is
// destroyed after delivery; with a buffer id of 0 or more that buffer is deleted too.
void Async_PostEvent(int mapId, int subtype);
void Async_PostEventWithBuffer(int mapId, int bufferId, int subtype);
// Unlinks and destroys a request.
void Async_RemoveRequest(HTTP_REQ_CONTEXT* req);
// The asynchronous pass, once per frame on the main thread.
void Async_ProcessList();
// Game end: running transfers are stopped, every request is destroyed undelivered.
void Async_EndAll();
// The map of the asynchronous event being run (the value of async_load), -1 outside one.
int Async_GetLoadMap();
// The id the next request will receive.
int Async_NextId();
// Takes the next id for a request that is not in the list (the counter advances by one).
int Async_TakeId();
int Async_Count();
// The first request of the list; walk it only while holding DsMutex.
HTTP_REQ_CONTEXT* Async_Head();

// What the list asks of the facilities above it: the buffer of a posted event deleted after its delivery (the buffer
// table, Buffer/Buffer_Manager.cpp), the finished transfer threads reaped before each pass and every transfer
// stopped at game end (HTTP, IO/LoadSave_Http.cpp). Each installs its part at start-up.
struct AsyncListHooks {
    void (*deleteBuffer)(int bufferId) = nullptr;
    void (*reapTransfers)() = nullptr;
    void (*endTransfers)() = nullptr;
};
extern AsyncListHooks g_AsyncListHooks;

// Runs the "other" event of the subtype for every instance that has it; installed by the event layer (the
// default runs the subtypes 60 to 64, 67 and 69 to 75 through the instance list).
typedef void (*TAsyncEventRunner)(int subtype);
TAsyncEventRunner Async_SetEventRunner(TAsyncEventRunner runner);
void Event_PerformAsync(int subtype);
