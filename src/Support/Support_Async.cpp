/*
 * Keeps a linked list of asynchronous requests and turns their progress into script events.
 * Async_ProcessList walks the list, steps the active requests and, for one that is receiving or
 * finished, publishes a result map through async_load while the event runner executes. Finished
 * requests are then unlinked, cleaned up and deleted. Posted events take the same path as requests
 * that are finished from birth. The list is guarded by DsMutexHold, which has to nest on one
 * thread because posting holds it while the constructor takes it again.
 */
#include "Support/Support_Async.h"
#include "Base/Base_AsyncEvent.h"
#include "Platform/MemoryManager.h"
#include "Support/Support_Data_Structures.h"
#include <cstring>

// Each hook is optional and tested for null before it is called.
AsyncListHooks g_AsyncListHooks;

namespace {
HTTP_REQ_CONTEXT* g_head = nullptr;
int g_nextId = 0;
// Async_ProcessList compares this after running event code to learn whether its list pointers are
// still valid.
unsigned g_generation = 0; // changes when the whole list is emptied

void DefaultRunner(int subtype) {
    // Of the subtypes from 60 to 75, 65, 66 and 68 run nothing.
    bool runs = (subtype >= 60 && subtype <= 64) || subtype == 67 || (subtype >= 69 && subtype <= 75);
    if (runs) g_AsyncEventHooks.performAll(subtype);
}
TAsyncEventRunner g_runner = DefaultRunner;

struct AsyncEventData {
    int mapId;
    int subtype;
    int bufferId;
};

int PostedResult(HTTP_REQ_CONTEXT*, void* user, int* mapId) {
    auto* d = static_cast<AsyncEventData*>(user);
    *mapId = d->mapId;
    return d->subtype;
}

// When Async_EndAll drops an event before delivery, this is what releases its map and buffer.
// Clearing the pointer makes a second call harmless.
void PostedCleanup(HTTP_REQ_CONTEXT* req) {
    auto* d = static_cast<AsyncEventData*>(req->m_pUserData);
    if (!d) return;
    DsMap_DestroyId(d->mapId);
    if (d->bufferId >= 0 && g_AsyncListHooks.deleteBuffer) g_AsyncListHooks.deleteBuffer(d->bufferId);
    delete d;
    req->m_pUserData = nullptr;
}

void Unlink(HTTP_REQ_CONTEXT* req) {
    for (HTTP_REQ_CONTEXT** p = &g_head; *p; p = &(*p)->m_pNext) {
        if (*p == req) {
            *p = req->m_pNext;
            req->m_pNext = nullptr;
            return;
        }
    }
}

// The event code reads the map through the builtin variable async_load.
void Deliver(int subtype, int mapId) {
    *g_AsyncEventHooks.loadMap = mapId;
    // A result below 60 runs no event, but its map is still destroyed.
    if (subtype >= 60) g_runner(subtype);
    if (mapId >= 0) DsMap_DestroyId(mapId);
    *g_AsyncEventHooks.loadMap = -1;
}
} // namespace

// The object links itself into the list and is later deleted from there, so it must be created
// with new.
HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* url, int bufferLength, TAsyncResultCallback result,
                                   TAsyncCleanupCallback cleanup, void* userData, bool append)
    : m_pResult(result), m_pCleanup(cleanup), m_pUserData(userData) {
    DsMutexHold hold;
    if (bufferLength > 0) {
        m_pData = static_cast<uint8_t*>(MEM_ALLOC((size_t)bufferLength, false));
        if (m_pData) {
            std::memset(m_pData, 0xFF, (size_t)bufferLength);
            m_DataCapacity = bufferLength;
        }
    }
    if (url) {
        size_t n = std::strlen(url) + 1;
        m_pURL = static_cast<char*>(MEM_ALLOC(n, false));
        std::memcpy(m_pURL, url, n);
    }
    m_ID = g_nextId++;
    m_ResponseHeaders = DsMap_CreateFromPairs(0);
    // Appending keeps posted events in the order they were posted; otherwise the request goes to
    // the front.
    if (append && g_head) {
        HTTP_REQ_CONTEXT* t = g_head;
        while (t->m_pNext) t = t->m_pNext;
        t->m_pNext = this;
    } else {
        m_pNext = g_head;
        g_head = this;
    }
}

// Does not unlink, so the request has to be off the list before it is deleted.
HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT() {
    MEM_FREE(m_pData);
    MEM_FREE(m_pURL);
    DsMutexHold hold;
    if (m_ResponseHeaders >= 0) DsMap_DestroyId(m_ResponseHeaders);
    m_ResponseHeaders = -1;
}

void Async_PostEvent(int mapId, int subtype) { Async_PostEventWithBuffer(mapId, -1, subtype); }

void Async_PostEventWithBuffer(int mapId, int bufferId, int subtype) {
    DsMutexHold hold;
    auto* req = new HTTP_REQ_CONTEXT(nullptr, 0, PostedResult, PostedCleanup,
                                     new AsyncEventData{mapId, subtype, bufferId}, true);
    // Set while the lock is still held, so a pass on another thread cannot meet the request half
    // prepared.
    req->m_Status = eAsync_Finished;
}

// Does not call m_pCleanup, so the request's user data is left untouched.
void Async_RemoveRequest(HTTP_REQ_CONTEXT* req) {
    if (!req) return;
    DsMutexHold hold;
    Unlink(req);
    delete req;
}

void Async_ProcessList() {
    if (g_AsyncListHooks.reapTransfers) g_AsyncListHooks.reapTransfers();
    DsMutexHold hold;
    unsigned generation = g_generation;
    // Requests made while this pass runs (an event's code that saves, posts or asks again) wait for the next pass:
    // a handler that always makes another request cannot keep one pass going for ever.
    const int firstNew = g_nextId;
    HTTP_REQ_CONTEXT* r = g_head;
    while (r) {
        HTTP_REQ_CONTEXT* next = r->m_pNext;
        // If g_nextId is 7 when the pass starts, a request made by a handler gets 7 or more and is
        // skipped.
        if (r->m_Active && r->m_ID < firstNew) {
            // Stepping before the status is read lets a request that finishes in this step be
            // delivered in the same pass.
            if (r->m_pStep) r->m_pStep(r);
            int status = r->m_Status;
            if (status == eAsync_Receiving && r->m_pResult) {
                int map = DsMap_CreateFromPairs(5, "id", (double)r->m_ID, nullptr, "status", 1.0, nullptr, "url",
                                                0.0, r->m_pURL ? r->m_pURL : "", "contentLength",
                                                (double)r->m_ContentLength, nullptr, "sizeDownloaded",
                                                (double)r->m_Received, nullptr);
                Deliver(eAsyncEvent_Http, map);
                // The event may have called Async_EndAll, which frees r as well, so r must not be
                // touched after that.
                if (generation != g_generation) return;
                // Read again because the event may have removed or added a neighbour.
                next = r->m_pNext;
            } else if (status == eAsync_Finished) {
                // Off the list before its event runs, so Async_EndAll called from the handler
                // cannot delete it a second time.
                Unlink(r);
                int map = -1, subtype = 0;
                if (r->m_pResult) subtype = r->m_pResult(r, r->m_pUserData, &map);
                Deliver(subtype, map);
                if (r->m_pCleanup) r->m_pCleanup(r);
                delete r;
                if (generation != g_generation) return;
                r = g_head; // the requests before it are examined again
                continue;
            }
        }
        r = next;
    }
}

void Async_EndAll() {
    if (g_AsyncListHooks.endTransfers) g_AsyncListHooks.endTransfers();
    DsMutexHold hold;
    while (HTTP_REQ_CONTEXT* r = g_head) {
        // The head moves on before the cleanup runs, so the callback sees a list without this
        // request.
        g_head = r->m_pNext;
        if (r->m_pCleanup) r->m_pCleanup(r);
        delete r;
    }
    ++g_generation;
}

// Takes no lock; a caller that walks the list must hold it.
HTTP_REQ_CONTEXT* Async_Head() { return g_head; }

int Async_GetLoadMap() { return *g_AsyncEventHooks.loadMap; }
int Async_NextId() { return g_nextId; }
// Draws from the same counter as the requests, so the ids do not collide.
int Async_TakeId() { return g_nextId++; }

int Async_Count() {
    DsMutexHold hold;
    int n = 0;
    for (HTTP_REQ_CONTEXT* r = g_head; r; r = r->m_pNext) ++n;
    return n;
}

// Null restores DefaultRunner; the returned runner lets the caller undo the change.
TAsyncEventRunner Async_SetEventRunner(TAsyncEventRunner runner) {
    TAsyncEventRunner old = g_runner;
    g_runner = runner ? runner : DefaultRunner;
    return old;
}

// Runs at once, without queueing and without setting async_load.
void Event_PerformAsync(int subtype) { g_runner(subtype); }
