// The socket layer at its limits, on loopback against plain sockets of the test: empty datagrams, a peer that
// stops reading, reliable packets nobody acknowledges, and a process out of descriptors.
#include "NetworkFixture.h"
#include "Support/Support_Digest.h"
#include "Base/Base_Console.h"
#include "Network/Network_Server.h"
#include "os/OS_Socket.h"
#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <chrono>
#include <thread>
#include <vector>

namespace {
// A datagram from a plain socket of the test to the port on this machine.
void SendDatagram(int port, const std::string& bytes) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(s, bytes.data(), bytes.size(), 0, (sockaddr*)&a, sizeof a);
    close(s);
}

// Asks done() every 2 ms for up to 20 s; its last answer.
template <typename F> bool WaitUntil(F done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
}

int& EmfileLines() {
    static int n = 0;
    return n;
}
bool TapConnected() { return true; }
void TapSend(const char* text) {
    if (std::strstr(text, "WSAEMFILE")) ++EmfileLines();
}
const ConsoleTap kTap{TapConnected, TapSend};

std::vector<std::string>& RelyLines() {
    static std::vector<std::string> lines;
    return lines;
}
void TapRely(const char* text) { RelyLines().push_back(text); }
const ConsoleTap kRelyTap{TapConnected, TapRely};
size_t LinesStarting(const std::string& start) {
    size_t n = 0;
    for (const std::string& line : RelyLines()) n += line.rfind(start, 0) == 0;
    return n;
}
int64_t g_relyNow = 0;
int64_t RelyClock() { return g_relyNow; }

// The lowest descriptor number not in use: a limit there leaves no descriptor to open.
int LowestFreeDescriptor() {
    int n = 0;
    while (fcntl(n, F_GETFD) != -1) ++n;
    return n;
}

// The descriptor numbers in use below 4096.
std::vector<int> OpenDescriptors() {
    std::vector<int> open;
    for (int n = 0; n < 4096; ++n)
        if (fcntl(n, F_GETFD) != -1) open.push_back(n);
    return open;
}
} // namespace

// Whatever a game opened, once it has destroyed it again the process holds exactly the descriptors it held before
// (a descriptor kept past its server would sit above numbers freed later, where a process out of descriptors cannot
// use it).
TEST_F(NetworkTest, DestroyedServersAndSocketsLeaveNoDescriptorOpen) {
    struct Case {
        const char* name;
        int kind; // -1: a plain socket; else the server kind
        bool raw, client;
    };
    const Case cases[] = {{"a socket", -1, false, false},         {"a datagram server", 1, true, false},
                          {"a stream server", 0, false, false},   {"a raw stream server", 0, true, false},
                          {"a stream server with a client", 0, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> before = OpenDescriptors();
        int port = 0;
        int id = c.kind < 0 ? FreeUdpSocket(&port) : FreeServer(c.kind, 4, c.raw, &port);
        ASSERT_GE(id, 0);
        if (c.client) {
            int client = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons((uint16_t)port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(connect(client, (sockaddr*)&a, sizeof a), 0);
            ASSERT_TRUE(StepUntil([] { return !OfType(1).empty(); }, 20)) << "the server takes the client";
            close(client);
            Call("network_destroy", {OfType(1).front().socket}); // the client's socket, as the game was given it
        }
        Call("network_destroy", {id});
        Network_Update();
        EXPECT_EQ(OpenDescriptors(), before);
        Events().clear();
    }
}

// Broadcasts go out through one datagram socket of their own, made at the first and kept for the next; destroying
// the game's socket closes it too.
TEST_F(NetworkTest, BroadcastsShareOneSocketMadeAtTheFirst) {
    const std::vector<int> before = OpenDescriptors();
    int port = 0;
    int s = FreeUdpSocket(&port);
    ASSERT_GE(s, 0);
    qnSocket* socket = Network_Sender(s);
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(socket->broadcastHandle, -1);
    int b = TextBuffer("hello all");
    Call("network_send_broadcast", {s, port, b, 9});
    const int first = socket->broadcastHandle;
    ASSERT_GE(first, 0);
    const size_t open = OpenDescriptors().size();
    Call("network_send_broadcast", {s, port, b, 9});
    Call("network_send_broadcast", {s, port + 1, b, 5});
    EXPECT_EQ(socket->broadcastHandle, first);
    EXPECT_EQ(OpenDescriptors().size(), open);
    BufferTable_Delete(b);
    Call("network_destroy", {s});
    Network_Update();
    EXPECT_EQ(OpenDescriptors(), before);
}

// A handshake server of one client: a client that leaves before its words is never reported; while one is
// connected the next is refused with the refusal text, and once it has left the next is greeted.
TEST_F(NetworkTest, AServerOfOneTakesTheNextClientOnceTheFirstLeaves) {
    int port = 0;
    int server = FreeServer(0, 1, false, &port);
    ASSERT_GE(server, 0);
    auto connectTo = [&] {
        int c = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(c, (sockaddr*)&a, sizeof a), 0);
        return c;
    };
    // What the server sends, as far as `want` bytes or its close, the game stepping meanwhile.
    auto receive = [&](int c, size_t want) {
        std::string got;
        StepUntil([&] {
            char b[64];
            ssize_t n = recv(c, b, sizeof b, MSG_DONTWAIT);
            if (n > 0) got.append(b, (size_t)n);
            return got.size() >= want || n == 0;
        }, 10);
        return got;
    };
    const std::string greeting(kGreeting, kGreetingBytes);
    qnServer* s = g_NetworkSockets[server].server;

    int leaver = connectTo();
    EXPECT_EQ(receive(leaver, greeting.size()), greeting);
    close(leaver);
    ASSERT_TRUE(StepUntil([&] { return s->clientCount == 0; }, 10));

    int first = connectTo();
    EXPECT_EQ(receive(first, greeting.size()), greeting);
    uint8_t words[16];
    for (int i = 0; i < 4; ++i) Network_PutWord(words + 4 * i, kClientWords[i]);
    ASSERT_EQ(send(first, words, sizeof words, 0), (ssize_t)sizeof words);
    EXPECT_EQ(receive(first, 12).size(), 12u);
    ASSERT_TRUE(StepUntil([&] { return OfType(1).size() == 1; }, 10));

    int second = connectTo();
    EXPECT_EQ(receive(second, 7), "KX:BYE");
    close(second);
    close(first);
    ASSERT_TRUE(StepUntil([&] { return OfType(2).size() == 1; }, 10));
    int third = connectTo();
    EXPECT_EQ(receive(third, greeting.size()), greeting);
    close(third);
    StepUntil([&] { return s->clientCount == 0; }, 10);
    EXPECT_EQ(OfType(1).size(), 1u);
    EXPECT_EQ(OfType(2).size(), 1u) << "only the client that logged in is reported leaving";
}

// A connect nobody answers: the listener's queue is full, so the connection's first packet is dropped and the
// non-blocking connect stays pending. It fails once, at the connect time limit, with one connect-result event.
TEST_F(NetworkTest, ANonBlockingConnectNobodyAnswersFailsOnceAtTheTimeLimit) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(listener, (sockaddr*)&a, sizeof a), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    getsockname(listener, (sockaddr*)&a, &len);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(f, (sockaddr*)&a, sizeof a);
        fillers.push_back(f);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the queue takes what it takes
    Call("network_set_config", {0, 500});
    Call("network_set_config", {1, 1});
    int s = (int)Call("network_create_socket", {0}).Num();
    ASSERT_GE(s, 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Call("network_connect_raw", {s, "127.0.0.1", (int)ntohs(a.sin_port)}).Num(), 0);
    ASSERT_TRUE(StepUntil([&] { return !OfType(4).empty(); }, 10));
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 0.45) << "not before the time limit";
    StepUntil([] { return false; }, 0.7);
    ASSERT_EQ(OfType(4).size(), 1u);
    EXPECT_EQ(OfType(4)[0].socket, s);
    EXPECT_EQ(OfType(4)[0].succeeded, 0);
    for (int f : fillers) close(f);
    close(listener);
}

TEST_F(NetworkTest, EmptyDatagramsNeitherStopASocketNorAServer) {
    int port = 0;
    int socket = FreeUdpSocket(&port);
    ASSERT_GE(socket, 0);
    int serverPort = 0;
    int server = FreeServer(1, 4, true, &serverPort);
    ASSERT_GE(server, 0);
    for (int p : {port, serverPort}) {
        SendDatagram(p, "");
        SendDatagram(p, "one");
        SendDatagram(p, "");
        SendDatagram(p, "");
        SendDatagram(p, "two");
    }
    const std::vector<std::string> expected = {"", "one", "", "", "two"};
    ASSERT_TRUE(StepUntil([&] { return DataOf(socket).size() >= 5 && DataOf(server).size() >= 5; }, 10))
        << DataOf(socket).size() << " and " << DataOf(server).size() << " datagrams arrived";
    EXPECT_EQ(DataOf(socket), expected);
    EXPECT_EQ(DataOf(server), expected);
    // Reception goes on afterwards.
    SendDatagram(port, "three");
    SendDatagram(serverPort, "three");
    ASSERT_TRUE(StepUntil([&] { return DataOf(socket).size() == 6 && DataOf(server).size() == 6; }, 10));
    EXPECT_EQ(DataOf(socket).back(), "three");
}

TEST_F(NetworkTest, ASendToAPeerThatStopsReadingEndsAtTheTimeLimit) {
    // A listener that accepts and never reads.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(listener, (sockaddr*)&a, sizeof a), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    getsockname(listener, (sockaddr*)&a, &len);
    int port = ntohs(a.sin_port);
    int s = (int)Call("network_create_socket", {0}).Num();
    ASSERT_GE(s, 0);
    EXPECT_EQ(Call("network_connect_raw", {s, "127.0.0.1", port}).Num(), 0);
    int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    // Megabytes until the peer's window and our buffer are full: a send must then end within its time limit.
    int buffer = (int)Call("buffer_create", {1 << 20, 0, 1}).Num();
    std::atomic<bool> done{false};
    std::atomic<int> lastResult{0};
    std::thread sender([&] {
        for (int i = 0; i < 256; ++i) {
            int r = (int)Call("network_send_raw", {s, buffer, 1 << 20}).Num();
            lastResult = r;
            if (r != (1 << 20)) break;
        }
        done = true;
    });
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    bool finished = done;
    close(peer); // unblocks a send that never ends
    sender.join();
    close(listener);
    EXPECT_TRUE(finished) << "network_send_raw was still blocked after 20 s";
    EXPECT_NE(lastResult.load(), 1 << 20);
}

// The reliable layer against a plain datagram socket of the test standing for the other end: 100 bytes go out as
// a numbered, checked datagram of 112; a packet arriving twice is delivered once and the second is reported; one
// with a wrong check is reported and dropped; what arrived is acknowledged after a second, and that acknowledgement
// waits, like the data, until the other end acknowledges it in turn.
TEST_F(NetworkTest, ReliableDatagramsAreCheckedNumberedAndAcknowledgedBothWays) {
    int port = 0;
    int s = FreeUdpSocket(&port);
    ASSERT_GE(s, 0);
    Call("network_set_config", {2, s});
    int peerPort = 0;
    int peer = LoopbackDatagramSocket(&peerPort);
    ASSERT_GE(peer, 0);
    g_relyNow = 1000000000;
    TRelyClock previous = Rely_SetClock(RelyClock);
    RelyLines().clear();
    Console_SetTap(&kRelyTap);
    auto fromPeer = [&](const std::string& bytes) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons((uint16_t)port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(peer, bytes.data(), bytes.size(), 0, (sockaddr*)&to, sizeof to);
    };
    auto atPeer = [&] {
        std::vector<uint8_t> out(4096);
        ssize_t n = -1;
        StepUntil([&] { return (n = recv(peer, out.data(), out.size(), MSG_DONTWAIT)) >= 0; }, 10);
        out.resize(n > 0 ? (size_t)n : 0);
        return out;
    };
    auto packet = [](uint8_t type, uint32_t number, const std::string& body) {
        std::string p(kRelyHeaderBytes, '\0');
        p[4] = (char)type;
        std::memcpy(&p[8], &number, 4);
        p += body;
        uint32_t crc = CRC32_Buffer(reinterpret_cast<const uint8_t*>(p.data()) + 4, p.size() - 4);
        std::memcpy(&p[0], &crc, 4);
        return p;
    };
    auto words = [](std::initializer_list<uint32_t> list) {
        std::string out;
        for (uint32_t w : list) out.append(reinterpret_cast<const char*>(&w), 4);
        return out;
    };

    int b = TextBuffer(std::string(100, 'r'));
    EXPECT_EQ(Call("network_send_udp", {s, "127.0.0.1", peerPort, b, 100}).Num(), 100);
    std::vector<uint8_t> data = atPeer();
    ASSERT_EQ(data.size(), 112u);
    EXPECT_EQ(data[4], 1);
    EXPECT_EQ(Network_Word(data.data()), CRC32_Buffer(data.data() + 4, data.size() - 4));
    EXPECT_EQ(std::string(data.begin() + 12, data.end()), std::string(100, 'r'));
    const uint32_t dataNumber = Network_Word(data.data() + 8);
    EXPECT_EQ(Rely_PendingCount(), 1);

    const std::string hello = packet(1, 77, "hello");
    fromPeer(hello);
    fromPeer(hello);
    std::string bad = packet(1, 78, "spoilt");
    bad[13] ^= 1;
    fromPeer(bad);
    const std::string from = "127.0.0.1:" + std::to_string(peerPort);
    StepUntil([&] { return LinesStarting("RELY: crc") > 0; }, 10);
    StepUntil([] { return false; }, 0.2);
    EXPECT_EQ(DataOf(s), std::vector<std::string>{"hello"});
    EXPECT_EQ(LinesStarting("Already received packet 77 from " + from + "\n"), 1u);
    EXPECT_EQ(LinesStarting("RELY: crc on incoming packet from " + from + " does not match, discarding!\n"), 1u);

    // A second on, what arrived is acknowledged, and the acknowledgement waits for its own.
    g_relyNow += 1500000;
    Network_Update();
    std::vector<uint8_t> ack = atPeer();
    ASSERT_EQ(ack.size(), 16u);
    EXPECT_EQ(ack[4], 2);
    EXPECT_EQ(Network_Word(ack.data() + 12), 77u);
    const uint32_t ackNumber = Network_Word(ack.data() + 8);
    EXPECT_EQ(Rely_PendingCount(), 2);
    fromPeer(packet(2, 500, words({dataNumber, ackNumber})));
    EXPECT_TRUE(StepUntil([] { return Rely_PendingCount() == 0; }, 10));

    Console_SetTap(nullptr);
    Rely_SetClock(previous);
    close(peer);
}

// A reliable socket sending to a socket that never reads: nothing is ever acknowledged, and what waits for an
// acknowledgement is bounded. Then one acknowledgement listing thousands of numbers takes exactly the waiting
// packets it names.
TEST_F(NetworkTest, ReliablePacketsNobodyAcknowledgesAreBoundedAndAnAcknowledgementTakesThoseItNames) {
    int port = 0;
    int s = FreeUdpSocket(&port);
    ASSERT_GE(s, 0);
    Call("network_set_config", {2, s});
    int deafPort = 0;
    int deaf = LoopbackDatagramSocket(&deafPort);
    ASSERT_GE(deaf, 0);
    int buffer = TextBuffer("payload");
    int refused = 0;
    for (int i = 0; i < 3000; ++i)
        if (Call("network_send_udp", {s, "127.0.0.1", deafPort, buffer, 7}).Num() < 0) ++refused;
    EXPECT_EQ(Rely_PendingCount(), 1024); // numbered 1 to 1024
    EXPECT_GE(refused, 3000 - 1024);

    // The even numbers up to 1024 among 16,000 numbers no packet has (and the odd ones never).
    std::vector<uint32_t> acked;
    for (uint32_t n = 2; n <= 1024; n += 2) acked.push_back(n);
    for (uint32_t n = 0; acked.size() < 16000; ++n) acked.push_back(1000000 + 2 * n);
    std::vector<uint8_t> packet(kRelyHeaderBytes + acked.size() * 4);
    packet[4] = 2;                          // an acknowledgement
    const uint32_t sequence = 4000000000u;  // its own number, not met before
    std::memcpy(&packet[8], &sequence, 4);
    std::memcpy(&packet[kRelyHeaderBytes], acked.data(), acked.size() * 4);
    uint32_t crc = CRC32_Buffer(packet.data() + 4, packet.size() - 4);
    std::memcpy(&packet[0], &crc, 4);
    EXPECT_EQ(Rely_Filter(s, packet.data(), (int)packet.size(), "127.0.0.1", 9), nullptr);
    EXPECT_EQ(Rely_PendingCount(), 512);
    // The same acknowledgement again is a duplicate: nothing more is taken.
    EXPECT_EQ(Rely_Filter(s, packet.data(), (int)packet.size(), "127.0.0.1", 9), nullptr);
    EXPECT_EQ(Rely_PendingCount(), 512);
    close(deaf);
}

// A reliable socket destroyed with a packet nobody acknowledged and a peer's packet not yet acknowledged: the next
// socket made takes its id and connects over TCP. The layer's later re-sends and acknowledgements (driven by its
// clock, past both intervals) never reach that socket's stream: the first bytes its peer reads are its own.
// Switching the layer off likewise drops what waits.
TEST_F(NetworkTest, ADestroyedReliableSocketsPacketsNeverGoThroughTheNextSocketWithItsId) {
    static int64_t now = 0;
    now = 1000000;
    Rely_SetClock([] { return now; });
    int deafPort = 0;
    int deaf = LoopbackDatagramSocket(&deafPort);
    ASSERT_GE(deaf, 0);
    int buffer = TextBuffer("payload");

    // Switched off: its waiting packet goes.
    int port = 0;
    int s = FreeUdpSocket(&port);
    ASSERT_GE(s, 0);
    Call("network_set_config", {2, s});
    EXPECT_EQ(Call("network_send_udp", {s, "127.0.0.1", deafPort, buffer, 7}).Num(), 7);
    EXPECT_EQ(Rely_PendingCount(), 1);
    Call("network_set_config", {3, s});
    EXPECT_EQ(Rely_PendingCount(), 0);

    // Destroyed with a waiting packet and a peer owed an acknowledgement.
    Call("network_set_config", {2, s});
    EXPECT_EQ(Call("network_send_udp", {s, "127.0.0.1", deafPort, buffer, 7}).Num(), 7);
    std::string incoming(kRelyHeaderBytes, '\0');
    incoming[4] = 1; // reliable data
    const uint32_t sequence = 77;
    std::memcpy(&incoming[8], &sequence, 4);
    incoming += "hello";
    uint32_t crc = CRC32_Buffer((const uint8_t*)incoming.data() + 4, incoming.size() - 4);
    std::memcpy(&incoming[0], &crc, 4);
    SendDatagram(port, incoming);
    ASSERT_TRUE(StepUntil([&] { return !DataOf(s).empty(); }, 20));
    EXPECT_EQ(DataOf(s), (std::vector<std::string>{"hello"}));
    Call("network_destroy", {s});
    EXPECT_EQ(Rely_PendingCount(), 0);

    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in l{};
    l.sin_family = AF_INET;
    l.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof l;
    ASSERT_EQ(bind(listener, (sockaddr*)&l, sizeof l), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    getsockname(listener, (sockaddr*)&l, &len);
    int t = (int)Call("network_create_socket", {0}).Num();
    ASSERT_EQ(t, s) << "the next socket takes the freed id";
    ASSERT_EQ(Call("network_connect_raw", {t, "127.0.0.1", ntohs(l.sin_port)}).Num(), 0);
    int accepted = accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    for (int i = 0; i < 12; ++i) { // past the acknowledgement and re-send intervals, several times over
        now += 3500000;
        Network_Update();
    }
    int mine = TextBuffer("mine");
    EXPECT_EQ(Call("network_send_raw", {t, mine, 4}).Num(), 4);
    std::string got;
    char chunk[256];
    ASSERT_TRUE(WaitUntil([&] {
        ssize_t n = recv(accepted, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) got.append(chunk, (size_t)n);
        return got.size() >= 4;
    }));
    EXPECT_EQ(got, "mine") << "the TCP stream carries only what its own socket sent";
    Rely_SetClock(nullptr);
    close(accepted);
    close(listener);
    close(deaf);
}

TEST_F(NetworkTest, OutOfDescriptorsAServerRefusesWaitingClientsAndBacksOff) {
    int port = 0;
    int server = FreeServer(0, 100, true, &port);
    ASSERT_GE(server, 0);
    rlimit old{};
    getrlimit(RLIMIT_NOFILE, &old);
    // Clients in a child process: five connect, each must be told at once (refused or closed), not left waiting.
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    pid_t child = fork();
    if (child == 0) {
        close(pipefd[0]);
        int told = 0;
        for (int i = 0; i < 5; ++i) {
            int c = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons((uint16_t)port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(c, (sockaddr*)&a, sizeof a) != 0) continue;
            timeval tv{10, 0};
            setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            char b[16];
            ssize_t n = recv(c, b, sizeof b, 0);
            if (n >= 0) ++told; // the refusal's bytes, or the end of the connection
            close(c);
        }
        char r = (char)told;
        if (write(pipefd[1], &r, 1) != 1) _exit(2);
        _exit(0);
    }
    close(pipefd[1]);
    // No descriptor left to open (the server's spare one aside).
    rlimit low = old;
    low.rlim_cur = (rlim_t)LowestFreeDescriptor();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    EmfileLines() = 0;
    Console_SetTap(&kTap);
    int status = 0;
    bool childDone = StepUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 30);
    // Two more seconds of steps: the server backs off rather than failing 60 times a second.
    StepUntil([] { return false; }, 2);
    setrlimit(RLIMIT_NOFILE, &old);
    Console_SetTap(nullptr);
    char told = 0;
    if (read(pipefd[0], &told, 1) != 1) told = -1;
    close(pipefd[0]);
    if (!childDone) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    EXPECT_TRUE(childDone) << "the waiting clients were never refused";
    EXPECT_EQ(told, 5);
    EXPECT_LE(EmfileLines(), 4) << "the failing accept is logged at most about once a second";
    EXPECT_TRUE(OfType(1).empty()) << "no client was taken";
}

// A frame's header may announce up to the largest message; the buffer that takes it grows only with the bytes that
// arrive (a peer announcing large messages and sending nothing costs no memory), and a large frame sent in pieces
// still arrives whole.
TEST_F(NetworkTest, AnAnnouncedLengthCostsMemoryOnlyAsItsBytesArrive) {
    int port = 0;
    ASSERT_GE(FreeServer(0, 4, false, &port), 0);
    auto connectClient = [&] {
        int c = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(c, (sockaddr*)&a, sizeof a), 0);
        // The handshake: the server's greeting, the client's words, and the server's answer.
        char greeting[18];
        EXPECT_TRUE(StepUntil([&] { return recv(c, greeting, sizeof greeting, MSG_PEEK | MSG_DONTWAIT) == 18; }, 20));
        EXPECT_EQ(recv(c, greeting, sizeof greeting, 0), 18);
        send(c, kClientWords, sizeof kClientWords, MSG_NOSIGNAL);
        size_t known = OfType(1).size();
        EXPECT_TRUE(StepUntil([&] { return OfType(1).size() == known + 1; }, 20)) << "the server takes the client";
        char answer[12];
        EXPECT_EQ(recv(c, answer, sizeof answer, MSG_WAITALL), 12);
        return c;
    };
    auto frame = [](uint32_t announced, const std::string& body) {
        std::string s;
        for (uint32_t w : {kFrameMagic, 12u, announced}) s.append(reinterpret_cast<const char*>(&w), 4);
        return s + body;
    };

    int greedy = connectClient();
    int greedySocket = OfType(1).back().socket;
    std::string start = frame((uint32_t)kMaxMessageBytes - 12, std::string(100, 'x'));
    ASSERT_EQ(send(greedy, start.data(), start.size(), MSG_NOSIGNAL), (ssize_t)start.size());
    qnSocket* held = g_NetworkSockets[greedySocket].socket;
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(StepUntil([&] { return held->received >= (int)start.size(); }, 20));
    EXPECT_LT(held->receiveCapacity, 1 << 20) << "the buffer follows what arrived, not the announcement";

    int sender = connectClient();
    int senderSocket = OfType(1).back().socket;
    std::string body(300000, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = (char)(i * 7 + i / 251);
    std::string whole = frame((uint32_t)body.size(), body);
    for (size_t at = 0; at < whole.size(); at += 7001) {
        size_t n = std::min<size_t>(7001, whole.size() - at);
        ASSERT_EQ(send(sender, whole.data() + at, n, MSG_NOSIGNAL), (ssize_t)n);
        Network_Update();
    }
    ASSERT_TRUE(StepUntil([&] { return !DataOf(senderSocket).empty(); }, 20));
    ASSERT_EQ(DataOf(senderSocket).size(), 1u);
    EXPECT_TRUE(DataOf(senderSocket)[0] == body) << "the message arrives whole and in order";
    close(greedy);
    close(sender);
}
