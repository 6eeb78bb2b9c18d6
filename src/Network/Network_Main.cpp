/*
 * Keeps a fixed table of sockets and servers behind integer ids, steps them once per update and
 * reports what happens to them as events. Creating takes the lowest free entry; destroying frees
 * the entry at once, while the object may live on until its busy count drops, since an event can
 * destroy the very socket being read. Network_Update polls and reads sockets, serves servers and
 * then runs the reliable layer. The posting functions fill one shared map, which Deliver makes the
 * loaded map while the runner executes.
 */
#include "Network/Network_Main.h"
#include "Base/Base_AsyncEvent.h"
#include "Buffer/Buffer_Manager.h"
#include "Code/VM_Error.h"
#include "Support/Support_Async.h"
#include "Network/Network_Rely.h"
#include "Network/Network_Server.h"
#include "Network/Network_Socket.h"
#include "Support/Support_Data_Structures.h"
#include <cstdio>

NetworkSocketSlot g_NetworkSockets[kNetworkSlots];

namespace {
int g_eventMap = -1;
void (*g_previousAfterDestroyAll)() = nullptr;
// Keeps Network_Reset from hooking twice: a second time would save AfterDestroyAll as its own
// predecessor, and the call would recurse without end.
bool g_hooked = false;

void RunNetworkingEvent() { g_AsyncEventHooks.performAll(eAsyncEvent_Networking); }
TNetworkEventRunner g_runner = RunNetworkingEvent;

// Forgets the cached id, because the same number may later belong to somebody else's map, which
// PrepareEventMap would then clear. The hook installed earlier still gets its call.
void AfterDestroyAll() {
    g_eventMap = -1;
    if (g_previousAfterDestroyAll) g_previousAfterDestroyAll();
}

bool ValidId(int id) { return id >= 0 && id < kNetworkSlots && g_NetworkSockets[id].inUse; }

// One map serves event after event, so its contents last only until the next event is prepared. If
// it has been destroyed in between, DsMap_Get finds nothing and a new one is made.
int PrepareEventMap() {
    if (g_eventMap < 0 || !DsMap_Get(g_eventMap)) {
        g_eventMap = DsMap_CreateFromPairs(0);
    } else {
        DsMutexHold hold;
        DsMap_Get(g_eventMap)->Clear();
    }
    return g_eventMap;
}

// The loaded map is saved around the run because a handler can cause another event; the inner call
// then puts the outer event's map id back.
void Deliver(int map) {
    int previous = *g_AsyncEventHooks.loadMap;
    *g_AsyncEventHooks.loadMap = map;
    g_runner();
    *g_AsyncEventHooks.loadMap = previous >= 0 ? previous : -1;
}

// The peer text and port of the socket in an entry, or of its server's listening socket.
const qnSocket* PeerOf(int id) {
    if (id < 0 || id >= kNetworkSlots) return nullptr;
    const NetworkSocketSlot& e = g_NetworkSockets[id];
    if (e.socket) return e.socket;
    if (e.server) return e.server->listening;
    return nullptr;
}
} // namespace

TNetworkEventRunner Network_SetEventRunner(TNetworkEventRunner runner) {
    TNetworkEventRunner old = g_runner;
    g_runner = runner ? runner : RunNetworkingEvent;
    return old;
}

namespace {
// One past the highest entry handed out since the table was last emptied: the per-step update walks no further
// (a program without sockets walks nothing).
int g_slotsEnd = 0;
} // namespace

int NetworkSocketSlot_Alloc() {
    for (int i = 0; i < kNetworkSlots; ++i) {
        NetworkSocketSlot& e = g_NetworkSockets[i];
        if (e.inUse) continue;
        // Read before the entry is cleared, which sets the count to 0. Since 0 also means "not in
        // use" in Network_Generation, a wrap from 4294967295 goes on to 1.
        const uint32_t generation = e.generation + 1;
        e = NetworkSocketSlot{};
        e.inUse = true;
        e.generation = generation ? generation : 1;
        if (i >= g_slotsEnd) g_slotsEnd = i + 1;
        return i;
    }
    return -1;
}

int NetworkSocketSlot_FreeBySocket(qnSocket* socket) {
    for (int i = 0; i < kNetworkSlots; ++i) {
        NetworkSocketSlot& e = g_NetworkSockets[i];
        if (!e.inUse || e.socket != socket) continue;
        Rely_ForgetSocket(i);
        e.inUse = e.accepted = false;
        if (e.socket) Network_Dispose(e.socket);
        if (e.server) Network_Dispose(e.server);
        e.socket = nullptr;
        e.server = nullptr;
        return i;
    }
    return -1;
}

void Network_Dispose(qnSocket* socket) {
    if (!socket) return;
    if (socket->busy > 0) {
        // Traffic ends now, but the object stays valid for the reader further up the call stack;
        // Network_EndBusy deletes it.
        socket->Close();
        socket->doomed = true;
        return;
    }
    delete socket;
}

void Network_Dispose(qnServer* server) {
    if (!server) return;
    if (server->busy > 0) {
        server->doomed = true;
        return;
    }
    delete server;
}

// Pairs with each ++busy on a socket. With nested readers the count goes from 2 to 1 and the
// socket stays; after the last one it may be gone, so callers do not touch it again.
void Network_EndBusy(qnSocket* socket) {
    if (--socket->busy <= 0) {
        socket->busy = 0;
        if (socket->doomed) delete socket;
    }
}

void Network_Reset() {
    Network_DestroyAll();
    for (NetworkSocketSlot& e : g_NetworkSockets) {
        const uint32_t generation = e.generation;
        e = NetworkSocketSlot{};
        e.generation = generation; // ids made after the reset still differ from those made before
    }
    g_slotsEnd = 0;
    Rely_Reset();
    Network::g_connectTimeoutMs = 50000;
    Network::g_nonBlockingConnect = false;
    if (!g_hooked) {
        g_previousAfterDestroyAll = g_pfnDsAfterDestroyAll;
        g_pfnDsAfterDestroyAll = AfterDestroyAll;
        g_hooked = true;
    }
}

void Network_Destroy(int id) {
    if (!ValidId(id)) return;
    // What the reliable layer keeps for the socket goes with it, never to a later socket given its id.
    Rely_ForgetSocket(id);
    NetworkSocketSlot& e = g_NetworkSockets[id];
    e.inUse = e.accepted = false;
    if (qnServer* server = e.server) {
        // The clients outlive their server. RemoveClient is true just for sockets in this server's
        // list, and clearing accepted hands their reading over to Network_Update.
        for (NetworkSocketSlot& other : g_NetworkSockets) {
            if (other.accepted && other.socket && server->RemoveClient(other.socket)) other.accepted = false;
        }
        Network_Dispose(server);
    }
    if (qnSocket* socket = e.socket) {
        // Server lists hold plain pointers, so the socket has to leave them before it can be
        // deleted. For a server that does not have it, RemoveClient changes nothing.
        for (NetworkSocketSlot& other : g_NetworkSockets)
            if (other.inUse && other.server) other.server->RemoveClient(socket);
        socket->Close();
        socket->state = eState_Closed;
        Network_Dispose(socket);
    }
    e.socket = nullptr;
    e.server = nullptr;
}

void Network_DestroyAll() {
    for (int id = 0; id < kNetworkSlots; ++id) Network_Destroy(id);
}

namespace {
// The count keeps the server alive while its events run. Visits can nest, through
// Network_ProcessServers called inside an event, so deletion waits for the outermost one.
void Serve(qnServer* server) {
    ++server->busy;
    server->Process();
    if (--server->busy == 0 && server->doomed) delete server;
}
} // namespace

void Network_ProcessServers() {
    for (int id = 0; id < kNetworkSlots; ++id) {
        NetworkSocketSlot& e = g_NetworkSockets[id];
        if (e.inUse && e.server) Serve(e.server);
    }
}

void Network_Update() {
    // The bound is read again on each pass, so a socket created by an event in this loop is
    // visited in the same step if its id is higher.
    for (int id = 0; id < g_slotsEnd; ++id) {
        NetworkSocketSlot& e = g_NetworkSockets[id];
        if (!e.inUse) continue;
        if (qnSocket* s = e.socket) {
            ++s->busy;
            s->Poll();
            // Tested after Poll, which may have changed the socket. An accepted client is left to
            // its server, and a socket still connecting or shaking hands is not read yet.
            if (!s->doomed && !e.server && s->HasReceiveBuffer() && !e.accepted && !s->connectPending && !s->handshakeRunning) {
                if (s->kind == eSocket_Tcp || s->kind == eSocket_StreamUnbound) s->ReadFramed(nullptr);
                else if (s->kind == eSocket_Udp || s->kind == eSocket_StreamAsDatagrams) s->ReadDatagrams();
            }
            Network_EndBusy(s);
        } else if (e.server) {
            Serve(e.server);
        }
    }
    // Comes after the reading, so a packet whose acknowledgement arrived in this step is not sent
    // again.
    Rely_Update();
}

uint32_t Network_Generation(int id) { return ValidId(id) ? g_NetworkSockets[id].generation : 0; }

qnSocket* Network_Sender(int id) {
    if (!ValidId(id)) return nullptr;
    NetworkSocketSlot& e = g_NetworkSockets[id];
    if (e.socket) return e.socket;
    return e.server ? e.server->listening : nullptr;
}

int Network_CreateServer(int kind, int port, int maximum, bool raw) {
    Network::StartSockets();
    if (maximum >= 1015) {
        char text[128];
        std::snprintf(text, sizeof text, "Maximum number of clients for server must be less than %d on this platform", 1014);
        Error_Report(text, false);
        return -1;
    }
    if (maximum < 1) {
        Error_Report("Maximum number of clients for server cannot be less than 1", false);
        return -1;
    }
    // The report does not end the call: Open turns away a kind it does not list, and the entry is
    // then given back.
    if (kind == eSocket_Bluetooth) Error_Report("Error: Bluetooth not yet implemented", false);
    int id = NetworkSocketSlot_Alloc();
    if (id < 0) {
        Error_Report("Cannot allocate anymore sockets", false);
        return -1;
    }
    NetworkSocketSlot& e = g_NetworkSockets[id];
    e.server = new qnServer(raw);
    if (e.server->Open(kind, port, maximum, false) < 0) {
        delete e.server;
        e = NetworkSocketSlot{};
        return -1;
    }
    e.server->SetId(id);
    return id;
}

int Network_CreateSocket(int kind, bool ext, int port) {
    Network::StartSockets();
    if (kind == eSocket_Bluetooth) Error_Report("Error: Bluetooth not yet implemented", false);
    int id = NetworkSocketSlot_Alloc();
    if (id < 0) {
        Error_Report("Cannot allocate any more sockets", false);
        return -1;
    }
    auto* s = new qnSocket(kind);
    s->id = id;
    s->GrowReceive(65536);
    // Stored before Bind, so that after a failure Network_Destroy finds the socket through the
    // table.
    g_NetworkSockets[id].socket = s;
    if (ext || kind == eSocket_Udp || kind == eSocket_StreamAsDatagrams) s->MakeHandle();
    if (ext && kind != eSocket_StreamUnbound && s->Bind(port) < 0) {
        Network_Destroy(id);
        return -1;
    }
    return id;
}

int Network_SendUdp(int id, const char* host, int port, int buffer, int size, bool framed) {
    if (!ValidId(id)) return -1;
    IBuffer* b = BufferTable_Get(buffer);
    if (!b) return -1;
    NetworkSocketSlot& e = g_NetworkSockets[id];
    // The reliable layer wraps the data and comes back here through Rely_SendRaw with framed
    // false, so the two do not call each other endlessly.
    if (framed && e.socket && e.socket->reliable) return Rely_SendReliable(id, host, port, buffer, size);
    qnSocket* sender = Network_Sender(id);
    if (!sender) return -1;
    // Never more than the buffer holds.
    if (size > b->m_Size) size = b->m_Size;
    if (size < 0) size = 0;
    return sender->SendTo(host, port, b->m_pData, size, framed);
}

void Network_PostConnectEvent(int serverId, int socketId, int port, int otherPort, const char* ip, bool connected) {
    int map = PrepareEventMap();
    DsMap_AddRealLocked(map, "type", connected ? 1 : 2);
    DsMap_AddRealLocked(map, "id", serverId);
    DsMap_AddRealLocked(map, "socket", socketId);
    DsMap_AddRealLocked(map, "port", port);
    DsMap_AddRealLocked(map, "other_port", otherPort);
    DsMap_AddStringLocked(map, "ip", ip ? ip : "");
    Deliver(map);
}

void Network_PostConnectResultEvent(int socketId, bool succeeded) {
    const qnSocket* s = PeerOf(socketId);
    int map = PrepareEventMap();
    DsMap_AddRealLocked(map, "type", 4);
    DsMap_AddRealLocked(map, "socket", socketId);
    DsMap_AddRealLocked(map, "id", socketId);
    DsMap_AddRealLocked(map, "succeeded", succeeded ? 1 : 0);
    DsMap_AddStringLocked(map, "ip", s ? s->peer : "");
    DsMap_AddRealLocked(map, "port", s ? s->port : 0);
    Deliver(map);
}

void Network_PostDataEvent(int socketId, int bufferId, int size) {
    // For a datagram server the id leads to its listening socket, whose peer and port
    // ProcessDatagrams has just set to the sender.
    const qnSocket* s = PeerOf(socketId);
    int map = PrepareEventMap();
    DsMap_AddRealLocked(map, "type", 3);
    DsMap_AddRealLocked(map, "id", socketId);
    DsMap_AddRealLocked(map, "buffer", bufferId);
    DsMap_AddRealLocked(map, "size", size);
    DsMap_AddStringLocked(map, "ip", s ? s->peer : "");
    DsMap_AddRealLocked(map, "port", s ? s->port : 0);
    Deliver(map);
}
