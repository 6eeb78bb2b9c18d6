/*
 * Implements one network socket on top of the psock calls: opening, binding and connecting it, the
 * client side of the greeting exchange, and the reading and writing of messages. SendFramed puts a
 * 12-byte header before a payload; ReadFramed cuts the incoming stream back into messages and
 * gives each to a server's OnMessage or, without a server, to PostData, which posts a script
 * event. With g_nonBlockingConnect set, connecting only starts the work and Poll has to be called
 * repeatedly to finish it. A half-read message is kept in receive, received and expected between
 * calls. Events can close or doom the socket in mid-read, so the readers check for that before
 * going on.
 */
#include "Network/Network_Socket.h"
#include "Base/Base_Console.h"
#include "Buffer/Buffer_Manager.h"
#include "Network/Network_Main.h"
#include "Network/Network_Rely.h"
#include "Network/Network_Server.h"
#include "Platform/MemoryManager.h"
#include "Support/Support_Various.h"
#include "os/OS_Socket.h"
#include <algorithm>
#include <cctype>
#include <cstring>

namespace Network {
// Milliseconds. The blocking connect waits this long, and Poll and HandshakeStep multiply it by
// 1000 to compare with microsecond times, so 50000 is 50 seconds.
int g_connectTimeoutMs = 50000;
// When true, Connect and ConnectWithHandshake return 0 before any connection exists, and the real
// outcome comes from Poll through Network_PostConnectResultEvent.
bool g_nonBlockingConnect = false;
bool g_debugDump = false;
// One value shared by all sockets: constructing a qnSocket clears it. A blocking connect that runs
// out of time stores -1 here instead of a platform code.
int g_lastError = 0;

// The sockets need no start-up on this platform; the call stays as the one place every entry point passes.
void StartSockets() {}

// Microseconds, so limits given in milliseconds are scaled by 1000 before they are compared with
// differences of this.
int64_t Now() { return Timer_GetMicroseconds(); }

void LogLastError() {
    static const struct {
        int code;
        const char* text;
    } kTexts[] = {
        {10004, "Error (WSAEINTR): interrupted system call\n"},
        {10009, "Error (WSAEBADF): bad file number\n"},
        {10013, "Error (WSAEACCES): permission denied\n"},
        {10014, "Error (WSAEFAULT): bad address\n"},
        {10022, "Error (WSAEINVAL): invalid argument\n"},
        {10024, "Error (WSAEMFILE): too many open files\n"},
        {10035, "Error (WSAEWOULDBLOCK): operation would block\n"},
        {10036, "Error (WSAEINPROGRESS): operation now in progress\n"},
        {10037, "Error (WSAEALREADY): operation already in progress\n"},
        {10038, "Error (WSAENOTSOCK): socket operation on non-socket\n"},
        {10039, "Error (WSAEDESTADDRREQ): destination address required\n"},
        {10040, "Error (WSAEDESTADDRREQ): message too long\n"},
        {10041, "Error (WSAEPROTOTYPE): protocol wrong type for socket\n"},
        {10042, "Error (WSAEPROTOTYPE): bad protocol option / protocol not available\n"},
        {10043, "Error (WSAEPROTONOSUPPORT): protocol not suppported\n"},
        {10045, "Error (WSAEOPNOTSUPP): operation not supported on socket\n"},
        {10060, "Error (WSAETIMEDOUT): Connection timed out.\n"},
        {10061, "Error (WSAECONNREFUSED): Connection refused.\n"},
        {10108, "Error (WSASERVICE_NOT_FOUND): (Winsock2)\n"},
    };
    // A code that is not in the table prints nothing.
    int code = psock::LastError();
    for (const auto& t : kTexts)
        if (t.code == code) g_MainConsole.Output("%s", t.text);
}

// Prints 16 bytes a row: offset, hex values, then the characters, with a dot for whatever is not a
// letter or digit. A length of zero prints the tag alone.
void HexDump(const char* tag, const uint8_t* data, int length) {
    g_MainConsole.Output("%s", tag);
    for (int row = 0; row < length; row += 16) {
        // A full row needs 12 characters of offset, 48 of hex, a tab and 32 of text, 93 in all, so
        // 160 leaves room to spare.
        char line[160];
        int n = std::snprintf(line, sizeof line, "%08x :: ", row);
        int end = std::min(length, row + 16);
        for (int i = row; i < end; ++i) n += std::snprintf(line + n, sizeof line - n, " %02x", data[i]);
        n += std::snprintf(line + n, sizeof line - n, "\t");
        for (int i = row; i < end; ++i)
            n += std::snprintf(line + n, sizeof line - n, " %c", std::isalnum(data[i]) ? data[i] : '.');
        g_MainConsole.Output("%s\n", line);
    }
}

// Gives an empty string when the name cannot be resolved, with the reason left in g_lastError.
std::string ResolveToText(const char* host) {
    uint32_t address;
    if (!psock::Resolve(host, &address)) {
        g_lastError = psock::LastError();
        return "";
    }
    return psock::DottedText(address);
}

// Returns 0 when the whole block went out, -1 when the host did not resolve, -2 when the send
// failed and -3 when only part was sent. The host is resolved again on every call.
int SendToHost(int handle, const char* host, int port, const void* data, int length) {
    uint32_t address;
    if (!psock::Resolve(host, &address)) {
        g_lastError = psock::LastError();
        return -1;
    }
    int sent = psock::SendTo(handle, address, port, data, length);
    if (sent < 0) return -2;
    return sent < length ? -3 : 0;
}
} // namespace Network

namespace {

// True when the n bytes (fewer than 12) are the start of a frame header or of a debugger packet header.
bool StartsHeader(const uint8_t* bytes, int n) {
    uint8_t frame[8], debug[8];
    Network_PutWord(frame, kFrameMagic);
    Network_PutWord(frame + 4, 12);
    Network_PutWord(debug, kDebugPacketMagic);
    Network_PutWord(debug + 4, kDebugPacketHeaderSize);
    // Only the first two words are compared. With 5 bytes in hand that is the magic and one byte
    // of the size; with 8 to 11 bytes the third word's part is ignored, as any length may stand
    // there.
    int known = std::min(n, 8);
    return std::memcmp(bytes, frame, (size_t)known) == 0 || std::memcmp(bytes, debug, (size_t)known) == 0;
}

// Grows a block to at least `want` bytes; false (block unchanged) beyond the cap.
bool GrowBlock(uint8_t*& block, int32_t& capacity, int64_t want) {
    if (want <= capacity) return true;
    // The 16 bytes above the message cap leave room for the 12-byte header that SendFramed puts
    // before a payload of full size.
    if (want > kMaxMessageBytes + 16) return false;
    auto* p = static_cast<uint8_t*>(MEM_REALLOC(block, (size_t)want));
    if (!p) return false;
    // Block and capacity change together and only after the allocation succeeded, so a failed call
    // leaves them describing the same memory.
    block = p;
    capacity = (int32_t)want;
    return true;
}
} // namespace

qnSocket::qnSocket(int kind) : kind(kind) { Network::g_lastError = 0; }

// Takes over an existing handle, which the destructor will close. Without allocate there is no
// receive buffer, and ReadFramed returns false until something has grown one.
qnSocket::qnSocket(int handle, int kind, bool allocate) : handle(handle), kind(kind) {
    Network::g_lastError = 0;
    if (allocate) GrowReceive(4096);
}

qnSocket::~qnSocket() { Release(); }

// Growing can move the block, so a pointer into receive has to be taken again afterwards. Blocks
// never shrink before Release.
bool qnSocket::GrowReceive(int64_t capacity) { return GrowBlock(receive, receiveCapacity, capacity); }
bool qnSocket::EnsureSend(int64_t length) { return GrowBlock(send, sendCapacity, length); }

void qnSocket::SetPeer(const std::string& text) {
    // Fifteen characters hold the longest dotted address, 255.255.255.255. strncpy adds no
    // terminator at that length, so the zeros written first provide it.
    std::memset(peer, 0, sizeof peer);
    std::strncpy(peer, text.c_str(), 15);
}

// May be called repeatedly: -1 marks the socket as closed, and the other methods test for a
// negative handle.
void qnSocket::CloseHandle() {
    if (handle >= 0) {
        psock::Shutdown(handle);
        psock::Close(handle);
    }
    handle = -1;
}

// Keeps a handle that already exists and only applies the options to it. Returns 0 or a negative
// result; failing to become non-blocking is logged but does not fail the call.
int qnSocket::Open() {
    if (handle < 0) {
        if (kind == eSocket_Tcp) handle = psock::CreateStream();
        else if (kind == eSocket_Udp) handle = psock::CreateDatagram();
        else return -1;
        if (handle < 0) {
            g_MainConsole.Output("Error: Can't create socket\n");
            return -1;
        }
    }
    if (kind == eSocket_Tcp) {
        int r = psock::SetNoDelay(handle, true);
        if (r < 0) {
            g_MainConsole.Output("Error (0x%8x): Could not set socket option\n", psock::LastError());
            return r;
        }
        // Linger switched on with zero seconds makes a close drop unsent data and reset the
        // connection at once. Here only debugger sockets get it; SetHardClose asks for it on
        // others.
        r = psock::SetLinger(handle, debugger, 0);
        if (r < 0) {
            g_MainConsole.Output("Error (0x%08x): Could not set socket option\n", psock::LastError());
            return r;
        }
    }
    if (psock::SetNonBlocking(handle, true) < 0) g_MainConsole.Output("Error: Can't put socket into ASYNC mode\n");
    return SetTimeouts(readTimeout, writeTimeout);
}

// Makes a handle without setting the options Open sets. Every kind but eSocket_Udp gets a stream
// here, where Open refuses kinds it does not know.
int qnSocket::MakeHandle() {
    if (handle < 0) handle = kind == eSocket_Udp ? psock::CreateDatagram() : psock::CreateStream();
    return handle;
}

int qnSocket::Bind(int bindPort) {
    // The debugger's server takes connections from this machine only.
    auto bind = debugger ? psock::BindLoopback : psock::BindAny;
    int r = bind(handle, bindPort);
    if (r >= 0) return r;
    g_MainConsole.Output("Error (0x%8x): Can't bind port\n", psock::LastError());
    g_MainConsole.Output("Setting SO_REUSEADDR and retrying...");
    // Address reuse is asked for only after a plain bind has failed, as it may while old
    // connections on the port wind down. The second bind's result is what the caller gets.
    psock::SetReuseAddress(handle);
    r = bind(handle, bindPort);
    if (r < 0) g_MainConsole.Output("Error (0x%8x): Can't bind port even with SO_REUSEADDR\n", psock::LastError());
    return r;
}

int qnSocket::Listen(int backlog) {
    int r = psock::Listen(handle, backlog);
    if (r < 0) g_MainConsole.Output("Error: Can't listen to socket\n");
    return r;
}

int qnSocket::SetTimeouts(int readMs, int writeMs) {
    // Stored even when there is no handle yet, so that Open or a blocking Connect can apply them
    // later.
    readTimeout = readMs;
    writeTimeout = writeMs;
    if (handle < 0) return 0;
    int r = psock::SetReceiveTimeout(handle, readMs);
    if (r < 0) return r;
    return psock::SetSendTimeout(handle, writeMs);
}

int qnSocket::SetHardClose() {
    int r = psock::SetLinger(handle, true, 0);
    if (r < 0) {
        g_MainConsole.Output("Error (0x%08x): Could not set socket option\n", psock::LastError());
        return r;
    }
    return 0;
}

// Returns 0 or a negative result. In non-blocking mode 0 means only that the attempt has started;
// in blocking mode it means the connection stands.
int qnSocket::Connect(const char* host, int toPort) {
    uint32_t address;
    if (!psock::Resolve(host, &address)) {
        Network::g_lastError = psock::LastError();
        return -1;
    }
    SetPeer(psock::DottedText(address));
    port = toPort;
    if (handle < 0) handle = psock::CreateStream();
    if (handle < 0) {
        g_MainConsole.Output("Error: Can't create socket\n");
        return -1;
    }
    psock::SetNoDelay(handle, true);
    // Non-blocking even for a blocking connect, so that the wait below is bounded by
    // g_connectTimeoutMs and not by the system's own limit.
    int r = psock::SetNonBlocking(handle, true);
    if (r < 0) g_MainConsole.Output("ioctlsocket failed with error: %ld\n", (long)r);
    r = psock::Connect(handle, address, toPort);
    // Would-block is the normal answer of a non-blocking connect under way; any other error ends
    // the attempt here.
    if (r < 0 && psock::LastError() != psock::kWouldBlock) {
        g_MainConsole.Output("Error (0x%8x): Could not set socket option\n", psock::LastError());
        CloseHandle();
        return r;
    }
    Network::g_lastError = 0;
    if (Network::g_nonBlockingConnect) {
        connectPending = true;
        connectStart = Network::Now();
        return 0;
    }
    // Blocking: wait for the connect to finish. A connect that ended in an error is a failure, not a success.
    int ready = psock::WaitWritable(handle, Network::g_connectTimeoutMs);
    if (ready == 1) {
        // A socket also turns writable when its connect has failed, so only the pending error
        // tells success from failure.
        int pending = psock::PendingError(handle);
        if (pending == 0) {
            // Blocking from now on, so the socket's time limits hold: a peer that stops reading cannot hold a
            // send (or a read) for longer than they allow.
            psock::SetNonBlocking(handle, false);
            SetTimeouts(readTimeout, writeTimeout);
            return 0;
        }
        Network::g_lastError = pending;
        g_MainConsole.Output("Error (0x%8x): Could not connect\n", pending);
        CloseHandle();
        return -1;
    }
    g_MainConsole.Output("Socket timeout connecting\n");
    CloseHandle();
    Network::g_lastError = -1;
    return -1;
}

// The server sends its greeting, the client answers with its words, and the server replies with
// three words of its own. In blocking mode each of the two reads may take 5 seconds on top of the
// connect, and servers and their events run meanwhile.
int qnSocket::ConnectWithHandshake(const char* host, int toPort) {
    int r = Connect(host, toPort);
    if (r != 0) return r;
    if (Network::g_nonBlockingConnect) {
        handshakeWanted = true; // the handshake runs from Poll once the connection is made
        return 0;
    }
    auto fail = [&] {
        CloseHandle();
        return -1;
    };
    // TCP keeps no send's bounds: the greeting and the words may come in pieces, and are waited for whole.
    if (ReadWhole(5000, kGreetingBytes) != kGreetingBytes) return fail();
    if (std::strncmp((const char*)receive, kGreeting, kGreetingBytes) != 0) return fail();
    if (Write(kClientWords, sizeof kClientWords) != (int)sizeof kClientWords) return fail();
    if (ReadWhole(5000, 12) < 12) return fail();
    if (Network_Word(receive) != kServerWords[0] || Network_Word(receive + 4) != kServerWords[1] || Network_Word(receive + 8) != kServerWords[2])
        return fail();
    g_MainConsole.Output("Socket Connected.\n");
    return 0;
}

// Moves a non-blocking connect forward without waiting, and posts one result event when it ends.
// With a handshake wanted, success is reported only after the server's words have been checked,
// not when the connection is made.
void qnSocket::Poll() {
    if (connectPending) {
        int64_t now = Network::Now();
        int writable = psock::WaitWritable(handle, 0);
        if (writable == 1) {
            int pending = psock::PendingError(handle);
            connectPending = false;
            connectStart = 0;
            if (pending == 0) {
                if (handshakeWanted) {
                    // The block below sees handshakeRunning in this same call, so the first step
                    // runs at once.
                    handshakeStep = 0;
                    handshakeRunning = true;
                } else {
                    Network_PostConnectResultEvent(id, true);
                }
            } else {
                // A connect that ended in an error fails at once rather than waiting out the time limit.
                CloseHandle();
                Network_PostConnectResultEvent(id, false);
                return;
            }
        } else if (now - connectStart > (int64_t)Network::g_connectTimeoutMs * 1000) {
            connectPending = false;
            connectStart = 0;
            CloseHandle();
            Network_PostConnectResultEvent(id, false);
            return;
        }
    }
    if (handshakeRunning) {
        int step = HandshakeStep();
        if (step == 2) {
            handshakeRunning = false;
            Network_PostConnectResultEvent(id, true);
        } else if (step == 0) {
            connectPending = false;
            connectStart = 0;
            CloseHandle();
            handshakeRunning = false;
            Network_PostConnectResultEvent(id, false);
        }
    }
}

// One step per call, without waiting: 0 means failed with the handle closed, 1 not finished, 2
// done. The steps run 0, 1, 3: start the clock, check the greeting and send the client's words,
// check the server's words.
int qnSocket::HandshakeStep() {
    int64_t now = Network::Now();
    bool expired = now - handshakeTime > (int64_t)Network::g_connectTimeoutMs * 1000;
    auto fail = [&] {
        CloseHandle();
        return 0;
    };
    switch (handshakeStep) {
    case 0:
        handshakeTime = now;
        g_MainConsole.Output("handshake start %lld\n", (long long)now);
        handshakeStep = 1;
        return 1;
    case 1: {
        int n = BytesAvailable();
        g_MainConsole.Output("handshake wait1 peek %d\n", n);
        if (expired && n == 0) {
            g_MainConsole.Output("handshake wait1 time_expired %lld %lld\n", (long long)handshakeTime, (long long)now);
            return fail();
        }
        if (!expired && n < kGreetingBytes) {
            g_MainConsole.Output("handshake wait1 %d < %d\n", n, kGreetingBytes);
            return 1;
        }
        // Reached with a whole greeting, with more bytes than that, or with a partial one after
        // the time ran out. Only the exact count goes on.
        if (n != kGreetingBytes) return fail();
        char text[kGreetingBytes];
        int got = Read(text, kGreetingBytes, 0);
        g_MainConsole.Output("handshake wait1 read %d\n", got);
        if (got < kGreetingBytes || std::strncmp(text, kGreeting, kGreetingBytes) != 0) return fail();
        Write(kClientWords, sizeof kClientWords);
        // The clock starts again, so the server's reply has the full time limit to itself.
        handshakeTime = Network::Now();
        handshakeStep = 3;
        return 1;
    }
    case 3: {
        int n = BytesAvailable();
        g_MainConsole.Output("handshake wait2 peek %d\n", n);
        // The server's words are its first 12 bytes; what it sends behind them (a message its connect event sent)
        // stays waiting for the framed reader. Words still short when the time is up fail the connect.
        if (n < 12) return expired ? fail() : 1;
        uint8_t words[12];
        if (Read(words, 12, 0) < 12) return fail();
        if (Network_Word(words) == kServerWords[0] && Network_Word(words + 4) == kServerWords[1] && Network_Word(words + 8) == kServerWords[2]) {
            g_MainConsole.Output("Socket Connected.\n");
            return 2;
        }
        return fail();
    }
    default:
        return 1;
    }
}

int qnSocket::Write(const void* data, int length) {
    if (handle < 0) return -1;
    return psock::Send(handle, data, length, flags);
}

// The socket's own flags are added to those of the call. A closed socket gives -1, which the
// readers treat like no data.
int qnSocket::Read(void* buffer, int size, int readFlags) {
    if (handle < 0) return -1;
    return psock::Receive(handle, buffer, size, readFlags | flags);
}

int qnSocket::BytesAvailable() { return handle < 0 ? 0 : psock::BytesAvailable(handle); }

// Returns the remote port and stores the address and port, or returns -1 and leaves both as they
// were.
int qnSocket::PeerName() {
    std::string text;
    int p = 0;
    if (psock::PeerName(handle, &text, &p) < 0) return -1;
    SetPeer(text);
    otherPort = p;
    return p;
}

// The header is the magic, its own size of 12, and the payload length. Five bytes of data make a
// 17-byte block with 5 in the third word, and the result counts the header too. A negative length
// is sent as an empty payload.
int qnSocket::SendFramed(const void* data, int length) {
    if (length < 0) length = 0;
    if (Network::g_debugDump) Network::HexDump("WRI : ", (const uint8_t*)data, length);
    if (!EnsureSend((int64_t)length + 12)) return -1;
    Network_PutWord(send, kFrameMagic);
    Network_PutWord(send + 4, 12);
    Network_PutWord(send + 8, (uint32_t)length);
    if (length) std::memcpy(send + 12, data, (size_t)length);
    // Header and payload go out in a single write from one block, so nothing else sent on the
    // socket can come between them.
    return Write(send, length + 12);
}

int qnSocket::SendTo(const char* host, int toPort, const void* data, int length, bool framed) {
    if (length < 0) length = 0;
    int total = length + (framed ? 12 : 0);
    // The block is built in the send buffer even without a header, so both forms take the same
    // path below.
    if (!EnsureSend(total)) return -1;
    uint8_t* p = send;
    if (framed) {
        Network_PutWord(p, kFrameMagic);
        Network_PutWord(p + 4, 12);
        Network_PutWord(p + 8, (uint32_t)length);
        p += 12;
    }
    if (length) std::memcpy(p, data, (size_t)length);
    if (Network::g_debugDump) Network::HexDump("WRI : ", send, total);
    int r = Network::SendToHost(handle, host, toPort, send, total);
    // Success gives the size with any header included; the negative codes of SendToHost pass
    // through unchanged.
    return r < 0 ? r : total;
}

int qnSocket::Broadcast(int toPort, const void* data, int length) {
    // Broadcasting uses a datagram handle of its own, since the socket itself may be a stream. It
    // is made on first use and kept until Release; closing the main handle leaves it open.
    if (broadcastHandle < 0) {
        broadcastHandle = psock::CreateDatagram();
        if (broadcastHandle < 0) return -1;
        psock::SetBroadcast(broadcastHandle);
    }
    int sent = psock::SendTo(broadcastHandle, 0xFFFFFFFFu, toPort, data, length);
    if (sent < 0) return -2;
    return sent < length ? -3 : 0;
}

// The value of expected is the state: 0 while a header is being gathered, above 0 the full message
// length with its header, -1 for a raw message without one. Returns whether any bytes were read,
// except that a refused size or a failed growth gives false.
bool qnSocket::ReadFramed(qnServer* handler) {
    if (!receive || handle < 0) return false;
    bool readAny = false;
    auto deliver = [&](int length) {
        if (handler) handler->OnMessage(this, receive, length);
        else PostData(length);
    };
    for (;;) {
        if (expected == 0) {
            if (BytesAvailable() <= 0) break;
            // Takes no more than the header still lacks, so a message's length is known before any
            // of its body is read.
            int got = Read(receive + received, 12 - received, 0);
            if (got <= 0) break;
            readAny = true;
            received += got;
            if (received < 12) {
                // TCP may cut a frame's header: bytes that begin a known header wait for the rest of it; any
                // other short start is a raw message.
                if (StartsHeader(receive, received)) continue;
                expected = -1;
            } else {
                received = 12;
                uint32_t magic = Network_Word(receive), size = Network_Word(receive + 4), third = Network_Word(receive + 8);
                int64_t whole = -1;
                // A frame's third word counts the payload alone, a debugger packet's the whole
                // packet: 100 means 112 bytes in the first case and 100 in the second. The sum is
                // made in 64 bits, as 0xFFFFFFFF plus 12 would wrap to 11 in 32 and pass the cap
                // check.
                if (magic == kFrameMagic && size == 12) whole = (int64_t)third + 12;
                else if (magic == kDebugPacketMagic && size == kDebugPacketHeaderSize) whole = third;
                if (whole > MessageCap() || (magic == kDebugPacketMagic && size == kDebugPacketHeaderSize && whole < 12)) {
                    // A peer announcing more than any message may hold (or less than its own header) is dropped.
                    g_MainConsole.Output("Network: message of %lld bytes refused, connection dropped\n", (long long)whole);
                    CloseHandle();
                    expected = received = 0;
                    return false;
                }
                expected = (int32_t)whole;
            }
        }
        if (expected > 0 && received >= receiveCapacity && received < expected) {
            // The buffer grows with what arrives, never with what the header claims: a peer announcing a large
            // message and sending nothing costs no memory.
            if (!GrowReceive(std::min<int64_t>(expected, (int64_t)receiveCapacity * 2))) {
                CloseHandle();
                expected = received = 0;
                return false;
            }
        }
        // Never reads past the end of the current message, so the next header stays in the socket.
        // With a 4096-byte buffer, 12 bytes received and 10000 expected, the room is 4084, then
        // 4096 after doubling, then 1808.
        int room = (expected > 0 ? std::min(expected, receiveCapacity) : receiveCapacity) - received;
        // A frame with an empty payload is complete with its header, so it is delivered without
        // waiting for more bytes.
        if (!(expected > 0 && received >= expected)) {
            if (BytesAvailable() <= 0) break;
            int got = Read(receive + received, room, 0);
            if (got <= 0) break;
            received += got;
            readAny = true;
        }
        if (expected > 0 && received >= expected) {
            int length = received;
            // Cleared before delivery, so that reading starts at a new header whether delivery
            // leads back into this socket or ends the loop.
            expected = received = 0;
            deliver(length);
            if (doomed || dropped || handle < 0) return readAny; // dropped or destroyed by what the message did
        }
        if (expected < 0 && received >= receiveCapacity) {
            // A raw message that fills the buffer doubles it; at the cap what has arrived goes on as one message.
            if ((int64_t)receiveCapacity * 2 > MessageCap() || !GrowReceive((int64_t)receiveCapacity * 2)) {
                int length = received;
                expected = received = 0;
                deliver(length);
                if (doomed || dropped || handle < 0) return readAny;
            }
        }
    }
    // A raw message has no length, so it ends where the waiting bytes do. An unfinished frame is
    // left in the buffer for the next call.
    if (expected < 0 && received > 0) {
        int length = received;
        expected = received = 0;
        deliver(length);
    }
    return readAny;
}

int Network_ReceiveDatagrams(int handle, uint8_t* block, void* context,
                             bool (*take)(void* context, int length, const std::string& sender, int senderPort)) {
    // Read until the socket would block: how many bytes wait says nothing of an empty datagram at the head, which
    // would otherwise hold back everything behind it.
    int count = 0;
    std::string sender;
    while (count < kDatagramsPerVisit) {
        int senderPort = 0;
        int got = psock::ReceiveWaitingFrom(handle, block, kDatagramBlock, &sender, &senderPort);
        if (got < 0) break; // none left (or an error the next visit meets again)
        // Counted before take runs, so the datagram at which it stops is included. A size of 0 is
        // an empty datagram and is passed on like the others.
        ++count;
        if (!take(context, got, sender, senderPort)) break;
    }
    return count;
}

void qnSocket::ReadDatagrams() {
    if (handle < 0 || !GrowReceive(kDatagramBlock)) return;
    Network_ReceiveDatagrams(handle, receive, this, [](void* context, int got, const std::string& sender, int senderPort) {
        auto* self = static_cast<qnSocket*>(context);
        // Peer and port are set for each datagram before it is posted, so they name its sender and
        // not an earlier one.
        self->SetPeer(sender);
        self->port = senderPort;
        if (self->reliable) {
            const uint8_t* payload = Rely_Filter(self->id, self->receive, got, self->peer, senderPort);
            // The payload lies inside the receive buffer, so its length is what remains from there
            // to the end: 40 bytes received with the payload starting at 12 leave 28. A null
            // payload posts nothing.
            if (payload) self->PostData((int)(self->receive + got - payload), payload);
        } else {
            self->PostData(got);
        }
        return !(self->doomed || self->handle < 0 || !self->receive);
    });
}

// Reads to the receive buffer from `at` on (the start, but for the rest of a read that came in pieces).
int qnSocket::ReadAvailable(int wanted, int at) {
    if (!receive || at < 0 || at > receiveCapacity) return 0;
    int total = 0;
    while (BytesAvailable() > 0) {
        int waiting = BytesAvailable();
        int room = receiveCapacity - at - total;
        // Grows by what does not fit plus 16384 spare bytes: 10000 waiting on an empty 4096-byte
        // buffer ask for 26384. If that is refused, what was already read is still returned.
        if (waiting > room && !GrowReceive((int64_t)receiveCapacity + (waiting - room) + 16384)) break;
        room = receiveCapacity - at - total;
        int got = Read(receive + at + total, std::min(wanted, room), 0);
        if (got <= 0) break;
        total += got;
        if (got == wanted) break;
    }
    return total;
}

// The time limit covers all the pieces together, and each is stored behind the last: if 5 of 12
// bytes came first, the next read asks for 7 at offset 5. The result falls short of wanted when
// time runs out or the socket closes.
int qnSocket::ReadWhole(int milliseconds, int wanted) {
    int64_t start = Network::Now();
    int total = 0;
    while (total < wanted) {
        int64_t left = (int64_t)milliseconds - (Network::Now() - start) / 1000;
        if (left < 0) break;
        int got = ReadTimed((int)left, wanted - total, total);
        if (got <= 0) break;
        total += got;
    }
    return total;
}

int qnSocket::ReadTimed(int milliseconds, int wanted, int at) {
    if (!receive) GrowReceive(4096);
    int64_t start = Network::Now();
    for (;;) {
        int got = ReadAvailable(wanted, at);
        if (got > 0) return got;
        // Servers keep running during the wait, so a client connecting to a server in this same
        // program can get its answer; otherwise the two would wait for each other.
        Network_ProcessServers();
        if (doomed || handle < 0) return 0; // destroyed or closed by an event the servers ran
        if (Network::Now() - start > (int64_t)milliseconds * 1000) return 0;
        // Sleeps for at most about a millisecond, which keeps the loop from spinning while the
        // servers still get frequent turns.
        psock::WaitReadable(handle, 1);
    }
}

void qnSocket::PostData(int length, const uint8_t* data) {
    if (!data) data = receive;
    if (length < 0 || !data) return;
    if (Network::g_debugDump) Network::HexDump("RCV : ", data, length);
    // At least one byte is asked for, so an empty message still has a block behind it and goes on
    // as an event of size 0.
    if (!GrowBlock(eventCopy, eventCopyCapacity, std::max(length, 1))) return;
    std::memcpy(eventCopy, data, (size_t)length);
    const uint8_t* payload = eventCopy;
    int size = length;
    if (length >= 12 && Network_Word(eventCopy) == kFrameMagic && Network_Word(eventCopy + 4) == 12) {
        // The header's length is believed only as far as bytes arrived.
        payload = eventCopy + 12;
        // If 30 bytes arrived and the header claims 100, the size is 18.
        size = (int)std::min<int64_t>(Network_Word(eventCopy + 8), length - 12);
    }
    int buffer = BufferTable_Create(size, 0, 1);
    if (buffer < 0) return;
    if (IBuffer* b = BufferTable_Get(buffer); b && size) std::memcpy(b->m_pData, payload, (size_t)size);
    Network_PostDataEvent(id, buffer, size);
    // The script buffer lasts only as long as the post call, and its index is a local, so this
    // holds even if the event closed the socket.
    BufferTable_Delete(buffer);
}

// Like CloseHandle, but reports the result of closing, or -1 when nothing was open. The buffers
// are kept.
int qnSocket::Close() {
    if (handle < 0) return -1;
    psock::Shutdown(handle);
    int r = psock::Close(handle);
    handle = -1;
    return r;
}

void qnSocket::Release() {
    MEM_FREE(receive);
    MEM_FREE(send);
    MEM_FREE(eventCopy);
    receive = send = eventCopy = nullptr;
    // The capacities must go to zero with the pointers: GrowBlock trusts them, and a stale one
    // would make it report success with no block behind it.
    receiveCapacity = sendCapacity = eventCopyCapacity = 0;
    delete packetBuffer;
    packetBuffer = nullptr;
    CloseHandle();
    if (broadcastHandle >= 0) {
        psock::Shutdown(broadcastHandle);
        psock::Close(broadcastHandle);
    }
    broadcastHandle = -1;
}
