// The remote debugger's runner side: a debugger server on 127.0.0.1 (opened only by the "-debugger PORT"
// switch, never in the editor), the request packets a debugger tool sends after the connection handshake, and
// the replies the runner writes: game structure, instances, globals, data structures, buffers and images, the
// execution state, pause, step and resume, breakpoints in bytecode and watches. Everything read from the wire is
// checked against the request's length; a request that does not fit drops the connection. References the tool
// receives (arrays) are handles into a table of values the debugger holds, never addresses; code positions are
// code-index handles resolved against loaded code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class qnSocket;
class IBuffer;

constexpr uint32_t kDebugMagic = 0xBE11C0DE;
// The most one reply may hold: a request whose answer would pass it is refused and its connection dropped.
constexpr size_t kMaxDebugReplyBytes = 64u << 20;
// A connection that has not done the handshake within this time is dropped (it would hold the one place).
constexpr int kDebugHandshakeSeconds = 5;

// Opens the debugger server on 127.0.0.1:port; false (with a console line) when it cannot listen.
bool Debug_OpenServer(int port);
void Debug_CloseServer();
bool Debug_ServerOpen();
// Announces the game every half second while the server waits: the text as a framed datagram from a socket of the
// network table to host:port. Nothing in the program sets one up; a debugger's connection ends it and destroys
// the socket.
void Debug_SetAnnouncement(int32_t socket, const char* host, int32_t port, const char* text);
bool Debug_Announcing();
// What the debugger asks of the frame and of the program: the timing-wait switch it turns off and on, the start
// of a game held for it, the run's flag and the program's quit flag (the pause loop ends when the run stops or the
// program quits), the window messages pumped while paused, and whether the game is held for it (the overlay's
// timing bar hides meanwhile). The run (Run/Run_Loop.cpp) and the program (Runner/Runner_Main.cpp) install their
// parts at start-up (Run_InstallDebugHooks, Runner_InstallProgramHooks).
struct DebugRunHooks {
    bool* timingWait = nullptr;
    void (*startHeldGame)() = nullptr;
    const uint8_t* running = nullptr;
    const uint8_t* waitingForDebugger = nullptr;
    const bool* quit = nullptr;
    void (*processMessages)() = nullptr;
    const bool* debuggerDisabled = nullptr; // the game data forbids debugging: no event tags are added
};
extern DebugRunHooks g_DebugRunHooks;
// The per-frame service: serves the connection, and holds the game while the debugger has it paused.
void Debug_Tick();
bool Debug_IsConnected();
bool Debug_IsPaused();
// The runtime error the game is stopped at (sent with the next paused state).
void Debug_SendText(const char* text);
// The game's start is held until a debugger has connected and sent its breakpoints ("-debuggerwait"): a game with
// the object runtime in the scripts' preparation (Debug_HoldGameStart, installed while the server listens), before
// its scripts define their functions; any other in the run's first frames, before its first room.
void Debug_SetWaitForDebugger(bool wait);
bool Debug_WaitingForDebugger();
// Before the scripts define their functions (true): serves the connection until the debugger releases the held
// game, or the program quits, or the server closes; breakpoints in the scripts stop until it is called with false.
void Debug_HoldGameStart(bool before);
// Instance picking while paused: a press of the left button on the game picks the first instance under it (-1
// none); the tool asks for the id.
void Debug_PickInstance();
int32_t Debug_PickedInstance();
// Holds the game while paused (the pause loop); true when a step was asked for.
bool Debug_WaitWhilePaused();
void Debug_AddEventTag(int id, const char* format, ...) __attribute__((format(printf, 2, 3)));
int Debug_EventTagCount();
// Keeps the connection answered from a thread while the main thread waits in a modal dialog.
void Debug_StartModalThread();
void Debug_StopModalThread();
// Console capture sent with the frame status.
void Debug_AppendLog(const char* text);

// A checked reader over one request: every read past the end fails the request (and reads 0).
class DebugRequest {
public:
    DebugRequest(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    int32_t S32() { return (int32_t)U32(); }
    uint64_t U64();
    double F64();
    // A count of entries of at least `each` bytes: fails when they cannot fit in what is left.
    uint32_t Count(size_t each);
    // A u32 byte count and that many bytes including a terminating zero (missing zero: the request fails).
    std::string Text();
    const uint8_t* Bytes(size_t n);
    size_t Left() const { return size_ - pos_; }
    bool ok() const { return ok_; }

private:
    bool Take(size_t n);
    const uint8_t* data_;
    size_t size_, pos_ = 0;
    bool ok_ = true;
};

// A reply under construction (little-endian words). It never holds more than its limit: a write that would pass
// it is dropped and marks the reply overflowed (the writers then stop, and the reply is refused whole).
class DebugReply {
public:
    explicit DebugReply(size_t limit = kMaxDebugReplyBytes) : limit(limit) {}
    void U8(uint8_t v) { Put(&v, 1); }
    void U16(uint16_t v) { Put(&v, 2); }
    void U32(uint32_t v) { Put(&v, 4); }
    void S32(int32_t v) { Put(&v, 4); }
    void F32(float v) { Put(&v, 4); }
    void F64(double v) { Put(&v, 8); }
    void U64(uint64_t v) { Put(&v, 8); }
    void Text(const char* text);
    void Put(const void* p, size_t n);
    size_t Size() const { return bytes.size(); }
    // A counted section: a placeholder now, the count written into it later.
    size_t Mark() {
        U32(0);
        return bytes.size() - 4;
    }
    void Patch(size_t at, uint32_t v);
    // Whether n more bytes fit; false marks the reply overflowed.
    bool Fits(size_t n);
    bool Overflowed() const { return overflow; }
    std::vector<uint8_t> bytes;

private:
    size_t limit;
    bool overflow = false;
};

// The memory figure of the frame status and the execution state: the bytes in use on the heap, less what the
// debugger itself holds (the server's datagram buffer, the reply being built and the console capture).
uint32_t Debug_MemoryFigure(const DebugReply& reply);

// One request handled as the connection would (tests): the reply bytes, or false when the request was refused
// (the connection would be dropped). An empty reply means the command answers nothing.
bool Debug_HandleRequest(const uint8_t* data, size_t size, std::vector<uint8_t>* reply);
// The handle the value records give an array, object or pointer (0 when the table is full), and the value it
// names (null for a handle the debugger never gave out). Handles last until the game resumes, the execution state
// is asked for again, or the debugger leaves.
uint64_t Debug_ValueHandle(const struct QNValue* value);
const struct QNValue* Debug_ValueFromHandle(uint64_t handle);
// Code positions as the tool sees them: code index + 1 in the high word, the byte offset in the low one.
inline uint64_t Debug_CodeAddress(int32_t codeIndex, uint32_t offset) {
    return ((uint64_t)(uint32_t)(codeIndex + 1) << 32) | offset;
}
// Resets the debugger's state (tests and shut-down).
void Debug_Reset();
