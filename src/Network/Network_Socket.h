// The engine's one socket object: every script socket, every server's listening socket and every client a server
// accepts. It holds the handle and its options, connects (blocking or stepwise, with or without the handshake),
// sends framed and raw data, cuts a byte stream back into messages and hands what arrived to the scripts.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

class IBuffer;
class qnServer;

enum NetworkSocketKind : int32_t {
    eSocket_Tcp = 0,
    eSocket_Udp = 1,
    eSocket_Bluetooth = 2,
    eSocket_StreamUnbound = 3,
    eSocket_StreamAsDatagrams = 4,
};

// The 12-byte header in front of every framed message (little-endian words).
struct qnPacketHeader {
    uint32_t magic;  // kFrameMagic
    uint32_t size;   // 12
    uint32_t length; // payload bytes
};
constexpr uint32_t kFrameMagic = 0xDEADC0DE;
constexpr uint32_t kDebugPacketMagic = 0xBE11C0DE;
constexpr uint32_t kDebugPacketHeaderSize = 44;
// No message from a peer may claim more than this (the connection is dropped instead).
constexpr int64_t kMaxMessageBytes = 64ll << 20;
// A debugger tool's requests are small: one that claims more than this drops its connection.
constexpr int64_t kMaxDebugRequestBytes = 1ll << 20;

// Little-endian words of the wire formats, read and written at any alignment.
inline uint32_t Network_Word(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}
inline void Network_PutWord(uint8_t* p, uint32_t w) { std::memcpy(p, &w, 4); }

// The handshake between a client and a server that is not raw.
constexpr char kGreeting[] = "KX:Hearth-Connect"; // sent with its zero byte: 18 bytes
constexpr int kGreetingBytes = 18;
constexpr uint32_t kClientWords[4] = {0xCAFEBABE, 0xDEADB00B, 16, 0};
constexpr uint32_t kServerWords[3] = {0xDEAFBEAD, 0xF00DBEEB, 12};
constexpr char kRefusal[] = "KX:BYE"; // sent without a terminator: 6 bytes

// Datagrams read in one visit of a socket at most (the rest wait for the next step), and the receive block every
// datagram fits in whole.
constexpr int kDatagramsPerVisit = 4096;
constexpr int kDatagramBlock = 65536;

// Reads the datagrams waiting on the handle, empty ones included, until none is left (or kDatagramsPerVisit were
// read), each into `block` (kDatagramBlock bytes) and handed to `take` with its length and sender; `take` returns
// false to stop (its socket went away).
int Network_ReceiveDatagrams(int handle, uint8_t* block, void* context,
                             bool (*take)(void* context, int length, const std::string& sender, int senderPort));

enum SocketState : int32_t { eState_New = 0, eState_Greeted = 1, eState_Connected = 2, eState_Closed = 3 };

class qnSocket {
public:
    explicit qnSocket(int kind);
    // An accepted connection; allocate gives it a 4,096-byte receive buffer.
    qnSocket(int handle, int kind, bool allocate);
    ~qnSocket();
    qnSocket(const qnSocket&) = delete;
    qnSocket& operator=(const qnSocket&) = delete;

    // The handle of a listening socket, with its options; -1 when it cannot be made.
    int Open();
    // The handle of a script socket (datagram for kind 1, stream otherwise), no options.
    int MakeHandle();
    int Bind(int port);
    int Listen(int backlog);
    int SetTimeouts(int readMs, int writeMs);
    int SetHardClose();
    // 0 connected or pending, -1 when the host cannot be resolved or the connect fails or times out.
    int Connect(const char* host, int port);
    int ConnectWithHandshake(const char* host, int port);
    // One step of a pending connect or of the stepwise handshake.
    void Poll();
    // 0 failed (handle closed), 1 in progress, 2 connected.
    int HandshakeStep();

    int Write(const void* data, int length);
    int Read(void* buffer, int size, int flags);
    int BytesAvailable();
    int PeerName();
    int SendFramed(const void* data, int length);
    int SendTo(const char* host, int port, const void* data, int length, bool framed);
    int Broadcast(int port, const void* data, int length);

    // The stream receiver: complete messages go to the handler's OnMessage, or to the scripts. True when it read
    // anything; false for a socket that could be read means the peer has gone.
    bool ReadFramed(qnServer* handler);
    void ReadDatagrams();
    int ReadTimed(int milliseconds, int wanted, int at = 0);
    int ReadAvailable(int wanted, int at = 0);
    // Exactly `wanted` bytes to the start of the receive buffer, however the peer's sends were cut on the way,
    // within the time given in all; fewer when the time ran out or the connection ended.
    int ReadWhole(int milliseconds, int wanted);
    // Hands received bytes (the receive buffer when data is null) to the scripts as a data event.
    void PostData(int length, const uint8_t* data = nullptr);

    int Close();
    void Release();
    bool HasReceiveBuffer() const { return receive != nullptr; }
    // Grows the receive buffer to at least capacity bytes (never beyond the message cap); false when it cannot.
    bool GrowReceive(int64_t capacity);

    int32_t handle = -1;
    int32_t broadcastHandle = -1;
    int32_t kind = 0;
    int32_t state = eState_New;
    bool debugger = false;
    bool connectPending = false;
    bool handshakeWanted = false;
    bool handshakeRunning = false;
    bool reliable = false;
    int32_t handshakeStep = 0;
    int64_t handshakeTime = 0;
    int64_t connectStart = 0;
    IBuffer* packetBuffer = nullptr; // debugger sockets and datagram listening sockets
    uint8_t* receive = nullptr;
    int32_t receiveCapacity = 0;
    uint8_t* send = nullptr;
    int32_t sendCapacity = 0;
    uint8_t* eventCopy = nullptr;
    int32_t eventCopyCapacity = 0;
    int32_t id = 0;
    char peer[64] = {};
    int32_t port = 0;
    int32_t otherPort = 0;
    int32_t readTimeout = 120;
    int32_t writeTimeout = 120;
    int32_t expected = 0; // 0 none yet, -1 raw, above 0 the whole message with its header
    int32_t received = 0;
    int32_t flags = 0;
    // While a step reads this socket, scripts run by its events may destroy it: it is then closed and marked,
    // and deleted when the reader is done with it (Network_Dispose, Network_EndBusy).
    int32_t busy = 0;
    bool doomed = false;
    // A client whose login failed: its server frees it once its message has been handled.
    bool dropped = false;

private:
    // The most one message from the peer may hold: a debugger tool's requests are held to far less.
    int64_t MessageCap() const { return debugger ? kMaxDebugRequestBytes : kMaxMessageBytes; }
    bool EnsureSend(int64_t length);
    void CloseHandle();
    void SetPeer(const std::string& text);
};

// The layer's settings and services.
namespace Network {
void StartSockets();
// Connect timeout in milliseconds (default 50,000) and the non-blocking connect switch (default off).
extern int g_connectTimeoutMs;
extern bool g_nonBlockingConnect;
extern bool g_debugDump; // "-networkdebug": every send and receive is dumped to the console
extern int g_lastError;
void LogLastError();
void HexDump(const char* tag, const uint8_t* data, int length);
// The dotted address of a host; the empty text when it cannot be resolved.
std::string ResolveToText(const char* host);
// 0 sent, -2 the send failed, -3 fewer bytes went out, -1 the host cannot be resolved.
int SendToHost(int handle, const char* host, int port, const void* data, int length);
int64_t Now();
} // namespace Network
