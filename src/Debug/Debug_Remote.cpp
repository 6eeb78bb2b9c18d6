// The remote debugger: the server and its connection, request dispatch, pause, step and resume, breakpoints,
// watches, event tags, console capture and the modal-dialog thread.
#include "Debug/Debug_Remote.h"
#include "Base/Base_Console.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Bytecode.h"
#include "Code/VM_Error.h"
#include "Debug/Debug_Profiler.h"
#include "Network/Network_Main.h"
#include "Network/Network_Server.h"
#include "Network/Network_Socket.h"
#include "Graphics/Graphics_Window.h"
#include "IO/IO_Main.h"
#include "Object/Object_Main.h"
#include "Room/Room_Class.h"
#include "Base/Base_DataFile.h"
#include "Code/Code_Script.h"
#include "Support/Support_Various.h"
#include "Variable/Variable_BuiltIn.h"
#include "os/OS_System.h"
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

// The writers of the replies (Debug_Writers.cpp, Debug_GameData.cpp).
void DebugWrite_Command(int command, DebugReply& w, DebugRequest& r);
void DebugWrite_GameStructure(DebugReply& w);
void DebugWrite_ReleaseHandles();
void DebugWrite_Sample(float fpsReal);
void DebugWrite_FreeScratch();
bool DebugWrite_Evaluate(DebugRequest& r, QNValue* out);

DebugRunHooks g_DebugRunHooks;

namespace {
struct Tag {
    int id;
    std::string text;
};

// A datagram sent every half second to tell debugger tools where the game is. The program never sets one up (the
// server is reached by its port, on this machine only); Debug_SetAnnouncement is how one would be.
struct Announcement {
    bool on = false;
    int32_t socket = -1; // the network table's socket that sends it
    std::string host, text;
    int32_t port = 0;
    int64_t last = 0;
};

struct DebuggerState {
    std::unique_ptr<qnServer> server;
    bool connected = false;
    bool paused = false;
    bool quitRequested = false;
    bool stepRequested = false; // a step command arrived (mode in stepMode)
    int32_t stepMode = 0;
    bool stepPending = false;   // a step is under way: it stops in code, or with the frame at the latest
    int32_t picked = -1;        // the instance clicked in the paused game
    bool mouseWasDown = false;
    bool waitForDebugger = false;
    bool preparing = false; // the scripts of a game held for the debugger are defining their functions
    bool breakpointsReceived = false;
    int64_t lastTick = 0;
    // The console capture: appended by whichever thread prints, read and emptied by the replies.
    std::mutex logLock;
    std::string log;
    // What the connection's socket has not taken yet of the replies sent so far, in order; it goes out on later
    // serves, before anything new.
    std::vector<uint8_t> outbox;
    size_t outboxSent = 0;
    std::string pending;
    bool hasPending = false;
    std::vector<Tag> tags;
    bool tagWarned = false;
    qnSocket* client = nullptr;
    // Breakpoint conditions: copies of the condition bytes, kept while their breakpoint stands.
    std::vector<std::vector<uint8_t>> conditions;
    std::recursive_mutex serving; // the main thread and the modal thread never serve at once
    Announcement announce;
} D;

struct ModalThread {
    std::thread thread;
    std::mutex lock;
    bool stop = false;
};
std::unique_ptr<ModalThread> g_modal;

// The engine's own tags are added only for a game in the layer format whose data allows debugging.
bool EventTagsWanted() {
    return IsVersion2 && !(g_DebugRunHooks.debuggerDisabled && *g_DebugRunHooks.debuggerDisabled);
}

void ClearOutbox() {
    std::vector<uint8_t>().swap(D.outbox);
    D.outboxSent = 0;
}

// Sends what the socket takes now of the held replies.
void FlushOutbox() {
    if (!D.client || D.client->handle < 0) {
        if (!D.outbox.empty()) ClearOutbox();
        return;
    }
    while (D.outboxSent < D.outbox.size()) {
        size_t left = std::min<size_t>(D.outbox.size() - D.outboxSent, 1u << 30);
        int n = D.client->Write(D.outbox.data() + D.outboxSent, (int)left);
        if (n <= 0) return; // full for now (or gone: the reader notices)
        D.outboxSent += (size_t)n;
    }
    ClearOutbox();
}

// Queues a reply behind any still held and sends what the socket takes; false when the tool has left more
// unread than two whole replies could hold (its connection is then dropped).
bool SendReply(qnSocket* client, const DebugReply& w) {
    if (!client || w.bytes.empty()) return true;
    if (D.outbox.size() - D.outboxSent + w.bytes.size() > 2 * kMaxDebugReplyBytes) {
        g_MainConsole.Output("Debugger replies of %zu bytes are not read by the tool\n",
                             D.outbox.size() - D.outboxSent + w.bytes.size());
        return false;
    }
    size_t sent = 0;
    if (D.outbox.empty()) {
        while (sent < w.bytes.size()) {
            int n = client->Write(w.bytes.data() + sent, (int)std::min<size_t>(w.bytes.size() - sent, 1u << 30));
            if (n <= 0) break;
            sent += (size_t)n;
        }
    }
    if (sent < w.bytes.size()) D.outbox.insert(D.outbox.end(), w.bytes.begin() + (ptrdiff_t)sent, w.bytes.end());
    return true;
}

void OnConnected(bool connected) {
    D.connected = connected;
    g_VMDebugLoop.connected = connected;
    g_VMDebugLoop.pauseRequested = false;
    if (connected) {
        g_MainConsole.Output("Debugger connected\n");
        return;
    }
    g_MainConsole.Output("Debugger disconnected\n");
    D.client = nullptr;
    ClearOutbox();
    D.stepPending = D.stepRequested = false;
    D.breakpointsReceived = false;
    VM_CancelStep();
    *g_DebugRunHooks.timingWait = true;
    Profiler_SetEnabled(false);
    DebugWrite_ReleaseHandles();
}

void SetPaused(bool paused) {
    Profiler_SetPaused(paused);
    D.paused = paused;
    if (paused) return;
    DebugWrite_ReleaseHandles();
    // The user is back at the game. The window belongs to the main thread: a resume served by the modal-dialog
    // thread leaves it where it is (the dialog is in front meanwhile).
    if (Support_IsMainThread()) GR_Window_BringToFront();
}

void ClearBreakpoints() {
    Breakpoint_UnpatchAll();
    Breakpoint_ClearAll();
    D.conditions.clear();
}

// The code object whose index the tool was given (the game structure and the frames name code by its index).
CCode* CodeByIndex(int32_t index) {
    for (CCode* c = Code_ListHead(); c; c = c->m_pNext)
        if (c->m_Index == index) return c;
    return nullptr;
}

// Breakpoints (command 9): u32 count, then per entry u64 code position, u32 set flag, and in the layer format
// u32 n and n condition bytes.
bool SetBreakpoints(DebugRequest& r) {
    uint32_t n = r.Count(12);
    if (!r.ok()) return false;
    Breakpoint_UnpatchAll();
    for (uint32_t i = 0; i < n; i++) {
        uint64_t at = r.U64();
        bool set = r.U32() != 0;
        std::vector<uint8_t> condition;
        if (IsVersion2) {
            uint32_t size = r.Count(1);
            const uint8_t* bytes = r.Bytes(size);
            if (bytes) condition.assign(bytes, bytes + size);
        }
        if (!r.ok()) break;
        // The position names loaded code: a code object of the table and an offset inside its bytecode.
        int32_t index = (int32_t)(at >> 32) - 1;
        uint32_t offset = (uint32_t)at;
        CCode* code = index >= 0 ? CodeByIndex(index) : nullptr;
        // Code that has not run yet (a game held for the debugger) gets its checked buffer now.
        if (code && !code->m_pVM) VM_CodeBuffer(code);
        if (!code || !code->m_pVM || !code->m_pVM->Ready() || !code->m_pVM->m_pCode) {
            g_MainConsole.Output("Debugger breakpoint refused: no loaded code at %d:%u\n", index, offset);
            continue;
        }
        uint8_t* address = code->m_pVM->m_pCode + offset;
        if (!code->m_pVM->IsInstructionStart((int32_t)offset)) {
            g_MainConsole.Output("Debugger breakpoint refused: no instruction at %d:%u\n", index, offset);
            continue;
        }
        if (set) {
            if (Breakpoint_Find(address)) continue; // the first condition stays
            D.conditions.push_back(std::move(condition));
            const std::vector<uint8_t>& c = D.conditions.back();
            Breakpoint_Set(address, (int32_t)c.size(), c.empty() ? nullptr : c.data());
        } else {
            Breakpoint_Remove(address);
        }
    }
    Breakpoint_PatchAll();
    return r.ok();
}

// One complete request from the connection.
bool HandleCommand(int32_t command, DebugRequest& r, DebugReply& w);

bool Handle(qnSocket*, const uint8_t* data, size_t size, DebugReply& w) {
    if (size > (size_t)kMaxDebugRequestBytes) {
        g_MainConsole.Output("Debugger request of %zu bytes refused (at most %lld)\n", size,
                             (long long)kMaxDebugRequestBytes);
        return false;
    }
    DebugRequest r(data, size);
    uint32_t magic = r.U32(), headerSize = r.U32(), length = r.U32();
    int32_t command = r.S32();
    if (!r.ok() || magic != kDebugMagic || headerSize != 44 || length != size) return false;
    if (!HandleCommand(command, r, w)) return false;
    if (w.Overflowed()) {
        g_MainConsole.Output("Debugger reply to command %d would pass %zu MiB: refused\n", command,
                             kMaxDebugReplyBytes >> 20);
        return false;
    }
    return true;
}

bool HandleCommand(int32_t command, DebugRequest& r, DebugReply& w) {
    switch (command) {
    case 1: case 7: case 8: case 10: case 11: case 12: case 13: case 16: case 17: case 18: case 19: {
        w.U32(kDebugMagic);
        w.U32(0);
        w.U32((uint32_t)command);
        if (command == 19) {
            uint32_t count = r.Count(4);
            w.U32(count);
            for (uint32_t i = 0; i < count && r.ok() && !w.Overflowed(); i++) {
                int32_t sub = r.S32();
                if (!r.ok()) break;
                w.U32((uint32_t)sub);
                DebugWrite_Command(sub, w, r);
            }
        } else {
            DebugWrite_Command(command, w, r);
        }
        if (!r.ok()) return false;
        w.Patch(4, (uint32_t)w.Size());
        return true;
    }
    case 2:
        DebugWrite_GameStructure(w);
        g_MainConsole.Output("Debug_SendGameStructure: packet size %d\n", (int)w.Size());
        return true;
    case 3:
        Profiler_SetPaused(true);
        D.paused = true;
        // Code that is running when the request is served stops at its next instruction.
        g_VMDebugLoop.pauseRequested = true;
        return true;
    case 4:
        SetPaused(false);
        return true;
    case 6: {
        uint32_t mode = r.U32();
        if (!r.ok()) return false;
        if (mode > 2) {
            g_MainConsole.Output("Debugger step mode %u taken as a step into\n", mode);
            mode = 0;
        }
        D.stepMode = (int32_t)mode;
        D.stepRequested = true;
        D.paused = false;
        return true;
    }
    case 9:
        D.breakpointsReceived = true;
        return SetBreakpoints(r);
    case 14:
        Run_RoomChangeRequest = -200;
        if (EventTagsWanted()) Debug_AddEventTag(2, "Game restarted");
        return true;
    case 15:
        w.U32(kDebugMagic);
        w.U32(16);
        w.U32(15);
        w.S32(D.picked);
        return true;
    case 20:
        D.quitRequested = true;
        g_MainConsole.Output("Got Debugger quit command\n");
        return true;
    case 21:
        // The debug-information block: the game's debug side file as it was read at load, or a zero word.
        w.U32(kDebugMagic);
        w.U32(0);
        if (g_Load.debugData.empty()) w.U32(0);
        else w.Put(g_Load.debugData.data(), g_Load.debugData.size());
        w.Patch(4, (uint32_t)w.Size());
        g_MainConsole.Output("Debug_SendQNDebug: packet size %d\n", (int)w.Size());
        return true;
    default:
        g_MainConsole.Output("ProcessDebugPacket called with unknown command %d\n", command);
        return true;
    }
}

void DropClient(qnSocket* client) {
    g_MainConsole.Output("Debugger request refused: connection dropped\n");
    if (D.server) D.server->RemoveClient(client);
    client->Close();
    client->dropped = true;
    ClearBreakpoints();
    SetPaused(false);
    OnConnected(false);
}

void ProcessPacket(qnSocket* client, IBuffer*, const uint8_t* data, int length) {
    std::lock_guard<std::recursive_mutex> hold(D.serving);
    D.client = client;
    DebugReply w;
    if (length < 0 || !Handle(client, data, (size_t)length, w) || !SendReply(client, w)) {
        DropClient(client);
        return;
    }
}

void SetConnectedHook(bool connected) { OnConnected(connected); }
void SetPausedHook(bool paused) { SetPaused(paused); }
// A debugger has connected: the announcement has done its work.
void DestroyPingSocket() {
    if (D.announce.socket >= 0) {
        g_MainConsole.Output("DebuggerDestroyIPSocket %d\n", D.announce.socket);
        Network_Destroy(D.announce.socket);
        D.announce.socket = -1;
    }
    D.announce.on = false;
}

void Announce() {
    Announcement& a = D.announce;
    int64_t now = Timer_GetMicroseconds();
    if (now - a.last <= 500000) return;
    a.last = now;
    g_MainConsole.Output("PingIP %s Port:%d\n", a.host.c_str(), a.port);
    if (a.socket < 0 || a.socket > 1023) return;
    if (qnSocket* s = Network_Sender(a.socket)) {
        int sent = s->SendTo(a.host.c_str(), a.port, a.text.data(), (int)a.text.size(), true);
        g_MainConsole.Output("---sent= %d\n", sent);
    }
}

const DebugServerHooks kHooks = {ProcessPacket, SetConnectedHook, SetPausedHook, ClearBreakpoints, DestroyPingSocket};

// Closes a connection of the server that is not the tool's (no script knows it).
void DiscardConnection(qnSocket* s) {
    if (D.server) D.server->RemoveClient(s);
    s->Close();
    if (s->busy <= 0) delete s;
    else s->doomed = true;
}

// A connection holds the server's one place from its acceptance on: one that has not done the handshake in time
// is dropped, so that a tool can connect.
void DropSilentConnections() {
    qnSocketList* live = D.server ? D.server->live : nullptr;
    if (!live) return;
    int64_t now = Network::Now();
    for (int i = 0; i < qnSocketList::kCapacity; i++) {
        qnSocket* s = live->sockets[i];
        if (!s || s == D.server->listening || s->state != eState_Greeted) continue;
        if (s->handshakeTime == 0) {
            s->handshakeTime = now;
        } else if (now - s->handshakeTime > (int64_t)kDebugHandshakeSeconds * 1000000) {
            g_MainConsole.Output("Debugger connection from %s dropped: no handshake within %d seconds\n", s->peer,
                                 kDebugHandshakeSeconds);
            DiscardConnection(s);
        }
    }
}

// One visit of the connection: held replies, then requests, then the handshake time limit.
void ServeConnection() {
    if (!D.server) return;
    FlushOutbox();
    D.server->Process();
    if (!D.server) return;
    FlushOutbox();
    DropSilentConnections();
}

void Serve() {
    std::lock_guard<std::recursive_mutex> hold(D.serving);
    if (!D.server) return;
    Breakpoint_UnpatchAll();
    ServeConnection();
    Breakpoint_PatchAll();
}

// Breakpoint conditions run as watches do; a condition that cannot run stops the game.
double EvaluateCondition(const uint8_t* condition, int32_t size);

// A step starts from the frame the game is held in (none: between frames).
void BeginStep(const VMFrame* f) {
    VM_BeginStep(D.stepMode, f);
    D.stepPending = true;
}

// The service from inside running code: the connection is answered (a pause it asks for stops the code).
void ServeFromCode() {
    if (!D.server) return;
    D.lastTick = Timer_GetMicroseconds();
    Serve();
}

// A breakpoint, a pause or the end of a step holds the game here.
void BreakWait(VMFrame* f) {
    if (!D.server || !D.connected) return;
    Profiler_SetPaused(true);
    D.paused = true;
    if (!D.stepPending && EventTagsWanted()) Debug_AddEventTag(1, "Breakpoint");
    D.stepPending = false;
    if (Debug_WaitWhilePaused()) BeginStep(f);
}
} // namespace

// ---- requests and replies ----------------------------------------------------------------------------------------

bool DebugRequest::Take(size_t n) {
    if (!ok_ || n > size_ - pos_) {
        ok_ = false;
        return false;
    }
    return true;
}
uint8_t DebugRequest::U8() {
    if (!Take(1)) return 0;
    return data_[pos_++];
}
uint16_t DebugRequest::U16() {
    if (!Take(2)) return 0;
    uint16_t v;
    std::memcpy(&v, data_ + pos_, 2);
    pos_ += 2;
    return v;
}
uint32_t DebugRequest::U32() {
    if (!Take(4)) return 0;
    uint32_t v;
    std::memcpy(&v, data_ + pos_, 4);
    pos_ += 4;
    return v;
}
uint64_t DebugRequest::U64() {
    if (!Take(8)) return 0;
    uint64_t v;
    std::memcpy(&v, data_ + pos_, 8);
    pos_ += 8;
    return v;
}
double DebugRequest::F64() {
    uint64_t bits = U64();
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}
uint32_t DebugRequest::Count(size_t each) {
    uint32_t n = U32();
    if (ok_ && each > 0 && (uint64_t)n * each > Left()) ok_ = false;
    return ok_ ? n : 0;
}
const uint8_t* DebugRequest::Bytes(size_t n) {
    if (!Take(n)) return nullptr;
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
}
std::string DebugRequest::Text() {
    uint32_t n = Count(1);
    const uint8_t* p = n ? Bytes(n) : nullptr;
    if (!p || p[n - 1] != 0) {
        ok_ = false;
        return std::string();
    }
    return std::string((const char*)p, n - 1);
}

void DebugReply::Text(const char* text) {
    if (!text) text = "<null>";
    size_t n = std::strlen(text);
    U32((uint32_t)n + 1);
    Put(text, n + 1);
}
bool DebugReply::Fits(size_t n) {
    if (!overflow && n <= limit - std::min(limit, bytes.size())) return true;
    overflow = true;
    return false;
}
void DebugReply::Put(const void* p, size_t n) {
    if (!Fits(n)) return;
    // Grown by doubling up to the limit, never past it.
    if (bytes.size() + n > bytes.capacity())
        bytes.reserve(std::min(limit, std::max(bytes.capacity() * 2, bytes.size() + n)));
    const uint8_t* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
}
void DebugReply::Patch(size_t at, uint32_t v) {
    if (at + 4 <= bytes.size()) std::memcpy(bytes.data() + at, &v, 4);
}

bool Debug_HandleRequest(const uint8_t* data, size_t size, std::vector<uint8_t>* reply) {
    std::lock_guard<std::recursive_mutex> hold(D.serving);
    DebugReply w;
    bool ok = Handle(nullptr, data, size, w);
    if (reply) *reply = ok ? w.bytes : std::vector<uint8_t>();
    return ok;
}

// ---- the server and the frame ------------------------------------------------------------------------------------

bool Debug_OpenServer(int port) {
    if (D.server) return true;
    Network_SetDebugServerHooks(&kHooks);
    auto server = std::make_unique<qnServer>(false);
    if (server->Open(eSocket_Tcp, port, 1, true) < 0) {
        g_MainConsole.Output("Debugger: cannot listen on 127.0.0.1:%d\n", port);
        return false;
    }
    g_MainConsole.Output("Debugger listening on 127.0.0.1:%d\n", port);
    D.server = std::move(server);
    Breakpoint_SetServices(EvaluateCondition, BreakWait);
    g_VMDebugLoop.service = ServeFromCode;
    Script_SetDebuggerHold(Debug_HoldGameStart);
    // The console's lines reach the tool with the next frame status while it is connected.
    static const ConsoleTap tap = {Debug_IsConnected, Debug_AppendLog};
    Console_SetTap(&tap);
    return true;
}

void Debug_CloseServer() {
    Debug_StopModalThread();
    if (D.server) {
        // The connection the debugger holds is its own to close and free (no script knows it).
        if (qnSocketList* live = D.server->live)
            for (int i = 0; i < qnSocketList::kCapacity; i++) {
                qnSocket* s = live->sockets[i];
                if (!s || s == D.server->listening) continue;
                live->Remove(s);
                s->Close();
                if (s->busy <= 0) delete s;
                else s->doomed = true;
            }
        D.server->Close();
        D.server.reset();
    }
    Breakpoint_SetServices(nullptr, nullptr);
    Script_SetDebuggerHold(nullptr);
    g_VMDebugLoop = VMDebugLoop();
    Network_SetDebugServerHooks(nullptr);
    Console_SetTap(nullptr);
    ClearBreakpoints();
    DebugWrite_ReleaseHandles();
    D.connected = D.paused = D.quitRequested = D.stepRequested = D.stepPending = false;
    D.waitForDebugger = D.breakpointsReceived = D.preparing = false;
    D.picked = -1;
    D.client = nullptr;
    ClearOutbox();
    VM_CancelStep();
}

bool Debug_ServerOpen() { return D.server != nullptr; }

void Debug_SetAnnouncement(int32_t socket, const char* host, int32_t port, const char* text) {
    D.announce.on = true;
    D.announce.socket = socket;
    D.announce.host = host ? host : "";
    D.announce.port = port;
    D.announce.text = text ? text : "";
    D.announce.last = 0;
}
bool Debug_Announcing() { return D.announce.on; }

uint32_t Debug_MemoryFigure(const DebugReply& reply) {
    constexpr int64_t kConsoleCapture = 32768; // what the capture may hold; it exists with the server
    int64_t used = (int64_t)Platform_System::HeapBytesInUse() - (int64_t)reply.bytes.capacity();
    if (D.server) used -= D.server->datagramCapacity + kConsoleCapture;
    return (uint32_t)std::clamp<int64_t>(used, 0, UINT32_MAX);
}
bool Debug_IsConnected() { return D.server && D.connected; }
bool Debug_IsPaused() { return D.paused; }

void Debug_Reset() {
    Debug_CloseServer();
    {
        std::lock_guard<std::mutex> hold(D.logLock);
        D.log.clear();
    }
    D.pending.clear();
    D.hasPending = false;
    D.tags.clear();
    D.tagWarned = false;
    D.announce = Announcement();
    DebugWrite_FreeScratch();
}

void Debug_Tick() {
    if (!D.server) return;
    D.lastTick = Timer_GetMicroseconds();
    VM_DebugServed();
    // A step that found no instruction to stop at stops with the frame.
    if (D.stepPending) {
        D.stepPending = false;
        VM_CancelStep();
        if (D.connected) {
            Profiler_SetPaused(true);
            D.paused = true;
        }
    }
    Serve();
    // The game held at its start goes on once a debugger has connected and sent its breakpoints.
    if (D.waitForDebugger && D.connected && D.breakpointsReceived && !D.paused) {
        D.waitForDebugger = false;
        g_MainConsole.Output("Debugger ready: starting the game\n");
        g_DebugRunHooks.startHeldGame();
    }
    if (D.announce.on) Announce();
    if (D.paused && D.connected) {
        Debug_PickInstance();
        if (Debug_WaitWhilePaused()) BeginStep(nullptr);
    }
    if (D.stepRequested) {
        D.stepRequested = false;
        BeginStep(nullptr);
    }
    if (!D.paused) DebugWrite_Sample(g_RunVars.fpsReal);
    if (!D.connected && D.quitRequested) {
        g_MainConsole.Output("Killing debug server\n");
        D.quitRequested = false;
        bool held = D.waitForDebugger;
        Debug_CloseServer();
        // No debugger can come any more: a game still held for one starts.
        if (held) g_DebugRunHooks.startHeldGame();
    }
}

void Debug_HoldGameStart(bool before) {
    // A breakpoint in the scripts stops them although the run has not started.
    D.preparing = before;
    if (!before || !D.server || !D.waitForDebugger) return;
    g_ErrorConsole.Output("...Waiting for debugger to connect...\n");
    // The window stays answered meanwhile; closing it, a termination signal or the server's end stops the wait.
    while (D.server && D.waitForDebugger) {
        if (g_DebugRunHooks.processMessages) g_DebugRunHooks.processMessages();
        if (g_DebugRunHooks.quit && *g_DebugRunHooks.quit) return;
        Debug_Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool Debug_WaitWhilePaused() {
    if (!D.server) return false;
    D.paused = true;
    D.stepRequested = false;
    g_VMDebugLoop.pauseRequested = false;
    while (D.server && D.connected) {
        Debug_PickInstance();
        D.lastTick = Timer_GetMicroseconds();
        VM_DebugServed();
        g_DebugRunHooks.processMessages();
        Serve();
        if (D.stepRequested) {
            D.stepRequested = false;
            return true;
        }
        if (!D.paused || *g_DebugRunHooks.quit || (!*g_DebugRunHooks.running && !D.preparing)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    D.paused = false;
    return false;
}

void Debug_SetWaitForDebugger(bool wait) { D.waitForDebugger = wait; }
bool Debug_WaitingForDebugger() { return D.waitForDebugger; }

void Debug_PickInstance() {
    // The left button's touch record as the window's messages write it: whether it is down now and where it was
    // pressed (the game's own input is not read while it is held, and a release there may wait for a step).
    bool down = (g_TouchWritten[0].flags & 0x80000000u) != 0;
    if (down == D.mouseWasDown) return;
    D.mouseWasDown = down;
    if (!down) return;
    D.picked = -1;
    int x = 0, y = 0;
    GR_Window_WindowToRoom(g_TouchWritten[0].x, g_TouchWritten[0].y, &x, &y);
    if (!Run_CurrentRoom) return;
    for (CInstance* i = Run_CurrentRoom->activeList.head; i; i = i->next) {
        if (i->deactivated || i->markedForDeletion) continue;
        if (i->CollisionPoint((float)x, (float)y, true)) {
            D.picked = i->id;
            return;
        }
    }
}

int32_t Debug_PickedInstance() { return D.picked; }
int32_t DebugWrite_PickedInstance() { return D.picked; }

void Debug_SendText(const char* text) {
    D.pending = text ? text : "";
    D.hasPending = true;
}

// ---- watches and conditions --------------------------------------------------------------------------------------

namespace {
double EvaluateCondition(const uint8_t* condition, int32_t size) {
    DebugRequest r(condition, (size_t)size);
    QNValue result = QNValue_MakeUnset();
    bool ran = DebugWrite_Evaluate(r, &result);
    // A condition that cannot run, or whose run failed ("Unable to evaluate"), stops the game; a number of any
    // width or a bool is its value, and undefined is 0.
    double v = 1.0;
    if (ran) {
        switch (result.kind & 0x00FFFFFF) {
        case VALUE_REAL: case VALUE_BOOL: v = result.val; break;
        case VALUE_INT32: v = result.v32; break;
        case VALUE_INT64: v = (double)result.v64; break;
        case VALUE_UNDEFINED: v = 0; break;
        default: break;
        }
    }
    QNValue_Free(&result);
    return v;
}
} // namespace

// ---- console capture, pending message, event tags ---------------------------------------------------------------

void Debug_AppendLog(const char* text) {
    if (!text) return;
    size_t n = std::strlen(text);
    std::lock_guard<std::mutex> hold(D.logLock);
    if (D.log.size() + n > 32766) return;
    D.log += text;
}

void DebugWrite_Log(DebugReply& w) {
    std::lock_guard<std::mutex> hold(D.logLock);
    w.Text(D.log.c_str());
    D.log.clear();
}

void DebugWrite_PendingMessage(DebugReply& w) {
    w.Text(D.hasPending ? D.pending.c_str() : "");
    D.pending.clear();
    D.hasPending = false;
}

void DebugWrite_Tags(DebugReply& w) {
    w.U16((uint16_t)D.tags.size());
    for (const Tag& t : D.tags) {
        w.U16((uint16_t)t.id);
        w.Text(t.text.c_str());
    }
    D.tags.clear();
    D.tagWarned = false;
}

bool DebugWrite_Paused() { return D.paused; }

void Debug_AddEventTag(int id, const char* format, ...) {
    if (!D.server) return; // collected only for a debugger that may ask for them
    if (D.tags.size() >= 4096) {
        if (!D.tagWarned)
            g_MainConsole.Output("Tag name array exceeds max length of %i per frame (reduce calls to debug_event)\n", 4096);
        D.tagWarned = true;
        return;
    }
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    text[511] = 0;
    D.tags.push_back({id, text});
}

int Debug_EventTagCount() { return (int)D.tags.size(); }

// ---- the modal-dialog thread --------------------------------------------------------------------------------------

void Debug_StartModalThread() {
    Profiler_SetPaused(true);
    if (g_modal || !D.server) return;
    // A pause asked for before the dialog is not carried into the code that runs after it.
    g_VMDebugLoop.pauseRequested = false;
    g_modal = std::make_unique<ModalThread>();
    ModalThread* m = g_modal.get();
    m->thread = std::thread([m] {
        for (;;) {
            {
                std::lock_guard<std::recursive_mutex> hold(D.serving);
                ServeConnection();
            }
            {
                std::lock_guard<std::mutex> l(m->lock);
                if (m->stop) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    });
}

void Debug_StopModalThread() {
    Profiler_SetPaused(false);
    if (!g_modal) return;
    {
        std::lock_guard<std::mutex> l(g_modal->lock);
        g_modal->stop = true;
    }
    if (g_modal->thread.joinable()) g_modal->thread.join();
    g_modal.reset();
}
