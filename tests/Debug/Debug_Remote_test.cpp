// The debugger's requests handled in process: replies laid out as the tables give them (batches, windows over
// lists and grids, missing structures), requests that end early refused, event tags bounded; and a connection
// over loopback answered from the modal-dialog thread while the main thread is held.
#include "Debug/Debug_Remote.h"
#include "Debug/Debug_Profiler.h"
#include "../Code/VMTestSupport.h"
#include "../TestSupport/Loopback.h"
#include "Base/Base_Console.h"
#include "Buffer/Buffer_Manager.h"
#include "Code/Code_Main.h"
#include "Network/Network_Main.h"
#include "Network/Network_Socket.h"
#include "Runner/Runner_Load.h"
#include "Support/Support_Data_Structures.h"
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <regex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
std::vector<uint8_t> Request(uint32_t command, const std::vector<uint32_t>& words) {
    std::vector<uint32_t> all = {kDebugMagic, 44, (uint32_t)(16 + 4 * words.size()), command};
    all.insert(all.end(), words.begin(), words.end());
    std::vector<uint8_t> bytes(all.size() * 4);
    std::memcpy(bytes.data(), all.data(), bytes.size());
    return bytes;
}

// A request of many words: command, then the words, each entry repeated.
std::vector<uint8_t> RepeatedRequest(uint32_t command, uint32_t count, const std::vector<uint32_t>& entry) {
    std::vector<uint32_t> words = {count};
    words.reserve(1 + (size_t)count * entry.size());
    for (uint32_t k = 0; k < count; k++) words.insert(words.end(), entry.begin(), entry.end());
    return Request(command, words);
}

// What the console printed while a test ran.
struct ConsoleLines {
    static std::string& Text() {
        static std::string t;
        return t;
    }
    ConsoleLines() {
        Text().clear();
        static const ConsoleTap tap = {[] { return true; }, [](const char* t) { Text() += t; }};
        Console_SetTap(&tap);
    }
    ~ConsoleLines() { Console_SetTap(nullptr); }
    bool Has(const std::string& s) const { return Text().find(s) != std::string::npos; }
};

// The words of a reply (its byte length a multiple of 4 in the cases below).
std::vector<uint32_t> Words(const std::vector<uint8_t>& reply) {
    std::vector<uint32_t> w(reply.size() / 4);
    if (!w.empty()) std::memcpy(w.data(), reply.data(), w.size() * 4);
    return w;
}

std::vector<uint32_t> Ask(uint32_t command, const std::vector<uint32_t>& words) {
    std::vector<uint8_t> reply;
    std::vector<uint8_t> request = Request(command, words);
    EXPECT_TRUE(Debug_HandleRequest(request.data(), request.size(), &reply)) << "command " << command;
    if (!reply.empty()) EXPECT_EQ(Words(reply)[1], reply.size()) << "the length word is the reply's size";
    return Words(reply);
}

class DebuggerRequests : public ::testing::Test {
protected:
    void TearDown() override {
        Debug_Reset();
        Ds_DestroyAll();
    }
    static int List(int n) {
        int id = DsList_NewId();
        g_DsLists.slots[id] = new CDS_List();
        for (int k = 0; k < n; k++) {
            QNValue v = QNValue_MakeReal(k);
            g_DsLists.slots[id]->Add(&v);
        }
        return id;
    }
};

TEST_F(DebuggerRequests, RepliesFollowTheTables) {
    // A batch of none: the head and a zero count only.
    EXPECT_EQ(Ask(19, {0}), (std::vector<uint32_t>{kDebugMagic, 16, 19, 0}));
    // Unknown commands answer nothing.
    EXPECT_TRUE(Ask(5, {}).empty());
    EXPECT_TRUE(Ask(22, {1, 2, 3}).empty());
    // A list of 120 from 100: total 120, 20 entries; from -1: none (more than 50).
    int list = List(120);
    std::vector<uint32_t> w = Ask(13, {2, 0, (uint32_t)list, 100, 0, (uint32_t)list, (uint32_t)-1});
    ASSERT_GE(w.size(), 9u);
    EXPECT_EQ(std::vector<uint32_t>(w.begin() + 3, w.begin() + 9), (std::vector<uint32_t>{2, 0, (uint32_t)list, 100, 120, 20}));
    // 20 value records of 12 bytes (kind word and a double); the first is 100.
    double first;
    std::memcpy(&first, &w[10], 8);
    EXPECT_EQ(first, 100.0);
    size_t second = 9 + 20 * 3;
    EXPECT_EQ(std::vector<uint32_t>(w.begin() + second, w.end()), (std::vector<uint32_t>{0, (uint32_t)list, 0, 120, 0}));
    // Grids: 30 x 20 from -1 gives no column (more than 400 cells); 10 x 10 gives 10 columns of 10 cells.
    int big = DsGrid_Create(30, 20), small = DsGrid_Create(10, 10);
    w = Ask(13, {1, 5, (uint32_t)big, (uint32_t)-1});
    EXPECT_EQ(std::vector<uint32_t>(w.begin() + 4, w.end()), (std::vector<uint32_t>{5, (uint32_t)big, 0, 30, 20, 0}));
    w = Ask(13, {1, 5, (uint32_t)small, (uint32_t)-1});
    EXPECT_EQ(w[9], 10u);
    EXPECT_EQ(w.size(), 10u + 100 * 3);
    // A freed or never made structure.
    ASSERT_TRUE(DsList_DestroyId(list));
    w = Ask(13, {1, 0, (uint32_t)list, 0});
    EXPECT_EQ(w.back(), 0xFFFFFFFFu);
    // Instance -5 and an unknown id: u32 0 after the id.
    EXPECT_EQ(Ask(7, {2, (uint32_t)-5, 12345}), (std::vector<uint32_t>{kDebugMagic, 32, 7, 2, (uint32_t)-5, 0, 12345, 0}));
    // The game structure of a game without time lines ends with their section's tag and a count of 0.
    w = Ask(2, {});
    ASSERT_GE(w.size(), 5u);
    EXPECT_EQ(std::vector<uint32_t>(w.begin(), w.begin() + 3), (std::vector<uint32_t>{kDebugMagic, (uint32_t)w.size() * 4, 2}));
    EXPECT_EQ(std::vector<uint32_t>(w.end() - 2, w.end()), (std::vector<uint32_t>{0x544D4C4E, 0}));
}

// Arrays by their handles: ten rows at most from the first asked, none from -1 when there are more than ten; a
// batch carries its replies in order, each after its command; a frame status's flags switch the profiler and the
// frame wait.
TEST_F(DebuggerRequests, ArrayWindowsBatchesAndFrameStatusFlags) {
    QNValue array = QNValue_MakeUndefined();
    for (int row = 0; row < 12; row++) {
        QNValue v = QNValue_MakeReal(row);
        QNValue_SetWithIndex(&array, &v, row * ARRAY_ROW_STRIDE);
    }
    uint64_t handle = Debug_ValueHandle(&array);
    ASSERT_NE(handle, 0u);
    const uint32_t lo = (uint32_t)handle, hi = (uint32_t)(handle >> 32);
    std::vector<uint32_t> w = Ask(12, {2, lo, hi, 5, lo, hi, (uint32_t)-1});
    ASSERT_GE(w.size(), 9u);
    EXPECT_EQ(std::vector<uint32_t>(w.begin() + 3, w.begin() + 9), (std::vector<uint32_t>{2, lo, hi, 12, 5, 7}));
    // Seven rows of one value record (a kind word and a double) each: rows 5 to 11.
    size_t at = 9;
    for (int row = 5; row < 12; row++, at += 4) {
        ASSERT_LT(at + 3, w.size());
        EXPECT_EQ(w[at], 1u) << "row " << row;
        double value;
        std::memcpy(&value, &w[at + 2], 8);
        EXPECT_EQ(value, row);
    }
    EXPECT_EQ(std::vector<uint32_t>(w.begin() + (long)at, w.end()), (std::vector<uint32_t>{lo, hi, 12, 0, 0}));
    QNValue_Free(&array);

    EXPECT_EQ(Ask(19, {2, 7, 1, 12345, 15}),
              (std::vector<uint32_t>{kDebugMagic, 40, 19, 2, 7, 1, 12345, 0, 15, 0xFFFFFFFFu}));

    ASSERT_NE(g_DebugRunHooks.timingWait, nullptr);
    const bool waited = *g_DebugRunHooks.timingWait;
    Profiler_Init(nullptr, 0, false);
    Ask(1, {0, 3});
    EXPECT_FALSE(*g_DebugRunHooks.timingWait);
    Profiler_FrameStart();
    EXPECT_TRUE(ProfilerActive);
    Profiler_FrameEnd();
    Ask(1, {0, 0});
    EXPECT_TRUE(*g_DebugRunHooks.timingWait);
    Profiler_FrameStart();
    EXPECT_FALSE(ProfilerActive);
    Profiler_FrameEnd();
    Profiler_Free();
    *g_DebugRunHooks.timingWait = waited;
}

// Buffer pages: size, kind, alignment, position, then the page asked for (or the last one when it lies past the
// end) of at most 1,024 bytes; an empty buffer answers an empty page, a missing one the word 0xFFFFFFFF.
TEST_F(DebuggerRequests, BufferPagesAnswerThePageAskedOrTheLast) {
    int data = BufferTable_Create(2500, 1, 4), empty = BufferTable_Create(0, 1, 1);
    ASSERT_GE(data, 0);
    ASSERT_GE(empty, 0);
    for (int k = 0; k < 2500; k++) BufferTable_Get(data)->m_pData[k] = (uint8_t)(k % 251);
    BufferTable_Get(data)->m_Position = 10;
    const struct {
        int id;
        uint32_t page;
        std::vector<uint32_t> head; // id, size, kind, alignment, position, offset, length
    } cases[] = {
        {data, 0, {(uint32_t)data, 2500, 1, 4, 10, 0, 1024}},
        {data, 2, {(uint32_t)data, 2500, 1, 4, 10, 2048, 452}},
        {data, 7, {(uint32_t)data, 2500, 1, 4, 10, 2048, 452}},
        {empty, 0, {(uint32_t)empty, 0, 1, 1, 0, 0, 0}},
        {empty, 3, {(uint32_t)empty, 0, 1, 1, 0, 0, 0}},
        {9999, 0, {9999, 0xFFFFFFFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("buffer " + std::to_string(c.id) + " page " + std::to_string(c.page));
        std::vector<uint8_t> reply;
        std::vector<uint8_t> request = Request(16, {1, (uint32_t)c.id, c.page});
        ASSERT_TRUE(Debug_HandleRequest(request.data(), request.size(), &reply));
        ASSERT_GE(reply.size(), 16 + c.head.size() * 4);
        std::vector<uint32_t> w = Words(reply);
        EXPECT_EQ(w[3], 1u);
        EXPECT_EQ(std::vector<uint32_t>(w.begin() + 4, w.begin() + 4 + (long)c.head.size()), c.head);
        uint32_t length = c.head.size() == 7 ? c.head[6] : 0;
        EXPECT_EQ(reply.size(), 16 + c.head.size() * 4 + length) << "the page's bytes follow, nothing else";
        if (length) EXPECT_EQ(reply[16 + 28], (uint8_t)(c.head[5] % 251)) << "the page starts at its offset";
    }
    BufferTable_Delete(data);
    BufferTable_Delete(empty);
}

TEST_F(DebuggerRequests, RequestsThatDoNotFitAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"header only", Request(1, {})},
        {"count beyond the request", Request(7, {1000})},
        {"count near 2^32", Request(13, {0xFFFFFFFF, 0, 0, 0})},
        {"a batch whose command runs out", Request(19, {2, 7, 1})},
        {"a text longer than the request", Request(17, {0, 0, 0, 0, 1, 100, 0x41414141})},
        {"a text without its zero", Request(17, {0, 0, 0, 0, 1, 4, 0x41414141})},
        {"a watch cut in its code", Request(10, {1, 7, 2, 0x0077, 20, 1})},
        {"a breakpoint cut in its position", Request(9, {1, 5})},
        {"wrong magic", {0x11, 0x22, 0x33, 0x44, 44, 0, 0, 0, 16, 0, 0, 0, 1, 0, 0, 0}},
        {"shorter than a header", {0xDE, 0xC0, 0x11, 0xBE, 44, 0, 0, 0, 12, 0, 0, 0}},
    };
    for (Case& c : cases) {
        std::vector<uint8_t> reply;
        EXPECT_FALSE(Debug_HandleRequest(c.bytes.data(), c.bytes.size(), &reply)) << c.what;
        EXPECT_TRUE(reply.empty()) << c.what;
    }
    // A length word that is not the packet's length.
    std::vector<uint8_t> r = Request(15, {});
    r[8] = 200;
    EXPECT_FALSE(Debug_HandleRequest(r.data(), r.size(), nullptr));
}

// Requests are small and replies bounded: a request above 1 MiB is refused, and so is one whose reply would pass
// the reply limit (here buffer pages: 8 request bytes ask for over a thousand reply bytes each), with a console
// line, while one whose reply fits is answered.
TEST_F(DebuggerRequests, RequestsAndRepliesAreBounded) {
    int buffer = BufferTable_Create(2500, 1, 1);
    ASSERT_GE(buffer, 0);
    ConsoleLines console;
    std::vector<uint8_t> reply;
    std::vector<uint8_t> pages = RepeatedRequest(16, 100000, {(uint32_t)buffer, 0});
    ASSERT_LT(pages.size(), 1u << 20);
    EXPECT_FALSE(Debug_HandleRequest(pages.data(), pages.size(), &reply)) << "about 100 MB of pages";
    EXPECT_TRUE(reply.empty());
    EXPECT_TRUE(console.Has("Debugger reply to command 16 would pass 64 MiB: refused")) << ConsoleLines::Text();
    // The same in a batch.
    std::vector<uint32_t> batch = {1, 16, 100000};
    for (int k = 0; k < 100000; k++) batch.insert(batch.end(), {(uint32_t)buffer, 0});
    std::vector<uint8_t> batched = Request(19, batch);
    EXPECT_FALSE(Debug_HandleRequest(batched.data(), batched.size(), &reply));
    // A thousand pages fit.
    pages = RepeatedRequest(16, 1000, {(uint32_t)buffer, 2});
    ASSERT_TRUE(Debug_HandleRequest(pages.data(), pages.size(), &reply));
    EXPECT_EQ(reply.size(), 16u + 1000 * (4 + 24 + 452));
    // A request above 1 MiB, however well formed.
    std::vector<uint8_t> big = RepeatedRequest(7, 300000, {12345});
    ASSERT_GT(big.size(), 1u << 20);
    EXPECT_FALSE(Debug_HandleRequest(big.data(), big.size(), &reply));
    EXPECT_TRUE(console.Has("Debugger request of " + std::to_string(big.size()) + " bytes refused"));
    BufferTable_Delete(buffer);
}

// ---- over loopback ----

// Reads n bytes, serving the debugger on this thread meanwhile when asked to.
bool ReadExactly(int s, void* out, size_t n, bool serve, int seconds = 10) {
    size_t got = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (got < n && std::chrono::steady_clock::now() < end) {
        if (serve) Debug_Tick();
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 5) <= 0) continue;
        ssize_t r = recv(s, (char*)out + got, n - got, 0);
        if (r <= 0) return false;
        got += (size_t)r;
    }
    return got == n;
}

class DebuggerConnection : public ::testing::Test {
protected:
    void TearDown() override {
        if (client >= 0) close(client);
        Debug_Reset();
    }
    void Connect() {
        int port = FreeLoopbackPort();
        ASSERT_TRUE(Debug_OpenServer(port));
        Handshake(port);
    }
    void Handshake(int port) {
        client = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(client, (sockaddr*)&a, sizeof a), 0);
        char greeting[18];
        ASSERT_TRUE(ReadExactly(client, greeting, 18, true));
        ASSERT_STREQ(greeting, "KX:Hearth-Connect");
        const uint32_t words[4] = {0xCAFEBABE, 0xDEADB00B, 16, 0};
        ASSERT_EQ(send(client, words, 16, 0), 16);
        uint32_t back[3];
        ASSERT_TRUE(ReadExactly(client, back, 12, true));
        EXPECT_EQ(back[0], 0xDEAFBEADu);
        EXPECT_TRUE(Debug_IsConnected());
    }
    int client = -1;
};

TEST_F(DebuggerConnection, TheModalThreadAnswersWhileTheMainThreadIsHeld) {
    Connect();
    g_VMDebugLoop.pauseRequested = true; // a pause left from before the dialog does not stop the code after it
    Debug_StartModalThread();
    EXPECT_FALSE(g_VMDebugLoop.pauseRequested);
    Debug_StartModalThread(); // one thread only
    std::vector<uint8_t> r = Request(1, {77, 0});
    ASSERT_EQ(send(client, r.data(), r.size(), 0), (ssize_t)r.size());
    uint32_t head[5];
    // This thread only reads (as if a dialog held it): the reply comes from the modal thread.
    ASSERT_TRUE(ReadExactly(client, head, sizeof head, false));
    EXPECT_EQ(head[0], kDebugMagic);
    EXPECT_EQ(head[2], 1u);
    EXPECT_EQ(head[4], 77u) << "the echo word";
    std::vector<uint8_t> rest(head[1] - sizeof head);
    ASSERT_TRUE(ReadExactly(client, rest.data(), rest.size(), false)) << "the rest of the frame status";
    Debug_StopModalThread();
    Debug_StopModalThread(); // stopping without a thread only resumes the profiler
    // A request that does not fit drops the connection; the game side stays up.
    std::vector<uint8_t> bad = Request(7, {5000});
    ASSERT_EQ(send(client, bad.data(), bad.size(), 0), (ssize_t)bad.size());
    char byte;
    EXPECT_FALSE(ReadExactly(client, &byte, 1, true, 5)) << "the connection is closed";
    EXPECT_FALSE(Debug_IsConnected());
    EXPECT_TRUE(Debug_ServerOpen());
}

TEST_F(DebuggerConnection, EventTagsAreBoundedAndCut) {
    Connect();
    std::string longText(600, 'x');
    Debug_AddEventTag(1, "%s", longText.c_str());
    for (int k = 1; k < 4096; k++) Debug_AddEventTag(2, "tag %d", k);
    EXPECT_EQ(Debug_EventTagCount(), 4096);
    {
        ConsoleLines console;
        Debug_AddEventTag(2, "dropped");
        Debug_AddEventTag(2, "dropped too");
        const std::string warning =
            "Tag name array exceeds max length of 4096 per frame (reduce calls to debug_event)\n";
        EXPECT_EQ(ConsoleLines::Text(), warning) << "one warning for the two dropped";
    }
    EXPECT_EQ(Debug_EventTagCount(), 4096);
    std::vector<uint8_t> reply;
    std::vector<uint8_t> r = Request(1, {1, 0});
    bool wasLayerFormat = IsVersion2;
    IsVersion2 = true; // the frame status carries tags in the layer format
    ASSERT_TRUE(Debug_HandleRequest(r.data(), r.size(), &reply));
    IsVersion2 = wasLayerFormat;
    EXPECT_EQ(Debug_EventTagCount(), 0) << "the frame status takes them";
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        if (at + 4 <= reply.size()) std::memcpy(&v, reply.data() + at, 4);
        return v;
    };
    size_t at = 20;
    at += 4 + 4 * (size_t)u32(at); // the speed samples
    at += 4 + 4 + 8;               // fps, memory figure, zero
    ASSERT_LT(at + 8, reply.size());
    uint16_t tags, id;
    std::memcpy(&tags, reply.data() + at, 2);
    std::memcpy(&id, reply.data() + at + 2, 2);
    EXPECT_EQ(tags, 4096);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(u32(at + 4), 512u) << "511 characters and the zero";
    EXPECT_EQ(std::string((const char*)reply.data() + at + 8), std::string(511, 'x'));
}

// The frame status's memory figure is the heap in use less the debugger's own buffers: it follows what the game
// allocates.
TEST_F(DebuggerConnection, MemoryFigureFollowsTheHeap) {
    Connect();
    bool wasLayerFormat = IsVersion2;
    IsVersion2 = false; // paused, echo, average speed, then the figure
    auto figure = [] {
        std::vector<uint8_t> reply, r = Request(1, {1, 0});
        EXPECT_TRUE(Debug_HandleRequest(r.data(), r.size(), &reply));
        uint32_t v = 0;
        if (reply.size() >= 28) std::memcpy(&v, reply.data() + 24, 4);
        return v;
    };
    uint32_t before = figure();
    EXPECT_GT(before, 0u);
    std::vector<char> block(8u << 20, 1);
    uint32_t after = figure();
    EXPECT_GE(after, before + (7u << 20)) << "8 MB more in use";
    block = std::vector<char>();
    EXPECT_LT(figure(), after - (7u << 20)) << "and less once freed";
    IsVersion2 = wasLayerFormat;
}

// An announcement goes out as a framed datagram at most every half second while the server waits; a debugger's
// connection ends it and destroys its socket.
TEST_F(DebuggerConnection, AnnouncementUntilADebuggerConnects) {
    int listener = socket(AF_INET, SOCK_DGRAM, 0);
    const int listening = BindLoopback(listener);
    ASSERT_GT(listening, 0);
    auto received = [&](int ms) {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return std::string();
        char bytes[512];
        ssize_t n = recv(listener, bytes, sizeof bytes, 0);
        return n > 0 ? std::string(bytes, (size_t)n) : std::string();
    };
    int port = FreeLoopbackPort();
    ASSERT_TRUE(Debug_OpenServer(port));
    int sender = Network_CreateSocket(eSocket_Udp, false, 0);
    ASSERT_GE(sender, 0);
    Debug_SetAnnouncement(sender, "127.0.0.1", listening, "tessara-debug");
    Debug_Tick();
    std::string datagram = received(2000);
    EXPECT_NE(datagram.find("tessara-debug"), std::string::npos) << "the text, framed";
    Debug_Tick();
    EXPECT_EQ(received(100), "") << "not again within half a second";
    Handshake(port);
    EXPECT_FALSE(Debug_Announcing());
    EXPECT_EQ(Network_Sender(sender), nullptr) << "the socket is destroyed";
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    Debug_Tick();
    EXPECT_EQ(received(100), "");
    close(listener);
}

// A reply larger than the socket takes at once (the debug-information block of 6 MB) arrives whole, and the next
// reply follows it in order: what the socket did not take is sent on later serves.
TEST_F(DebuggerConnection, LargeRepliesArriveWholeAndInOrder) {
    std::vector<uint8_t> saved = std::move(g_Load.debugData);
    g_Load.debugData.resize(6u << 20);
    for (size_t k = 0; k < g_Load.debugData.size(); k++) g_Load.debugData[k] = (uint8_t)(k * 7 + (k >> 16));
    Connect();
    std::vector<uint8_t> info = Request(21, {}), status = Request(1, {99, 0});
    ASSERT_EQ(send(client, info.data(), info.size(), 0), (ssize_t)info.size());
    ASSERT_EQ(send(client, status.data(), status.size(), 0), (ssize_t)status.size());
    uint32_t head[2];
    ASSERT_TRUE(ReadExactly(client, head, sizeof head, true));
    EXPECT_EQ(head[0], kDebugMagic);
    ASSERT_EQ(head[1], 8u + g_Load.debugData.size()) << "the magic, the length and the block";
    std::vector<uint8_t> block(head[1] - 8);
    ASSERT_TRUE(ReadExactly(client, block.data(), block.size(), true, 30)) << "the whole block";
    EXPECT_TRUE(block == g_Load.debugData);
    uint32_t next[5];
    ASSERT_TRUE(ReadExactly(client, next, sizeof next, true));
    EXPECT_EQ(next[0], kDebugMagic);
    EXPECT_EQ(next[2], 1u);
    EXPECT_EQ(next[4], 99u) << "the frame status follows in step";
    // Without a debug file the block is one zero word.
    g_Load.debugData.clear();
    std::vector<uint8_t> reply;
    ASSERT_TRUE(Debug_HandleRequest(info.data(), info.size(), &reply));
    EXPECT_EQ(Words(reply), (std::vector<uint32_t>{kDebugMagic, 12, 0}));
    g_Load.debugData = std::move(saved);
}

// Replies are held for a tool that reads slowly, but not without bound: one that leaves more than two whole replies
// worth unread is dropped with a console line.
TEST_F(DebuggerConnection, AToolThatReadsNothingIsDropped) {
    std::vector<uint8_t> saved = std::move(g_Load.debugData);
    g_Load.debugData.assign(50u << 20, 0x5A);
    Connect();
    ConsoleLines console;
    std::vector<uint8_t> info = Request(21, {});
    for (int k = 0; k < 3; k++) ASSERT_EQ(send(client, info.data(), info.size(), 0), (ssize_t)info.size());
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Debug_IsConnected() && std::chrono::steady_clock::now() < end) Debug_Tick();
    EXPECT_FALSE(Debug_IsConnected());
    EXPECT_TRUE(console.Has("are not read by the tool")) << ConsoleLines::Text();
    g_Load.debugData = std::move(saved);
}

// A request that claims more than 1 MiB drops the connection at its header (nothing more is read or held).
TEST_F(DebuggerConnection, AnOversizedRequestDropsTheConnectionAtOnce) {
    Connect();
    const uint32_t header[4] = {kDebugMagic, 44, 2u << 20, 1};
    ASSERT_EQ(send(client, header, sizeof header, 0), (ssize_t)sizeof header);
    char byte;
    EXPECT_FALSE(ReadExactly(client, &byte, 1, true, 5)) << "closed without waiting for 2 MiB";
    EXPECT_FALSE(Debug_IsConnected());
}

// A connection that never does the handshake loses the debugger's one place after the time limit; a tool can
// then connect.
TEST_F(DebuggerConnection, ASilentConnectionLosesItsPlace) {
    int port = FreeLoopbackPort();
    ASSERT_TRUE(Debug_OpenServer(port));
    ConsoleLines console;
    int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(silent, (sockaddr*)&a, sizeof a), 0);
    char greeting[18];
    ASSERT_TRUE(ReadExactly(silent, greeting, 18, true));
    auto start = std::chrono::steady_clock::now();
    char byte;
    EXPECT_FALSE(ReadExactly(silent, &byte, 1, true, kDebugHandshakeSeconds + 5)) << "closed by the runner";
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, kDebugHandshakeSeconds - 0.5);
    EXPECT_TRUE(console.Has("no handshake within 5 seconds")) << ConsoleLines::Text();
    close(silent);
    Handshake(port);
}

// Lines printed from other threads reach the console capture whole while the frame status empties it.
TEST_F(DebuggerConnection, ConsoleLinesFromOtherThreadsAreCapturedWhole) {
    Connect();
    constexpr int kThreads = 4, kLines = 1500;
    std::atomic<int> done{0};
    std::vector<std::thread> printers;
    for (int t = 0; t < kThreads; t++)
        printers.emplace_back([t, &done] {
            for (int k = 0; k < kLines; k++) g_MainConsole.Output("printer %d line %d\n", t, k);
            done++;
        });
    std::string captured;
    auto take = [&] {
        std::vector<uint8_t> reply, r = Request(1, {7, 0});
        ASSERT_TRUE(Debug_HandleRequest(r.data(), r.size(), &reply));
        // paused, echo, speed, memory figure and the zero word, then the capture as a text.
        size_t at = 12 + 4 + 4 + 4 + 4 + 8;
        ASSERT_GE(reply.size(), at + 4);
        uint32_t n;
        std::memcpy(&n, reply.data() + at, 4);
        ASSERT_GE(n, 1u);
        ASSERT_LE(at + 4 + n, reply.size());
        captured.append((const char*)reply.data() + at + 4, n - 1);
    };
    bool wasLayer = IsVersion2;
    IsVersion2 = false;
    while (done < kThreads) take();
    for (std::thread& t : printers) t.join();
    take();
    IsVersion2 = wasLayer;
    std::istringstream lines(captured);
    std::string line;
    int whole = 0;
    static const std::regex shape("printer [0-3] line [0-9]+");
    while (std::getline(lines, line)) {
        if (line.rfind("printer", 0) != 0) continue; // other lines of the runtime
        EXPECT_TRUE(std::regex_match(line, shape)) << line;
        whole++;
    }
    EXPECT_GT(whole, 0);
    EXPECT_LE(whole, kThreads * kLines);
}

} // namespace

// ---- a pause while a script runs ----

namespace {
int g_pauseClient = -1;
int g_pumpsHeld = 0;
bool g_heldInScript = false;

// A game held by the debugger's pause loop: not quitting, running, and a window pump that has the tool resume the
// game the first time the game is held (counting the pumps and noting whether a script was running under them).
// The run hooks and the interpreter's limits are restored afterwards.
struct HeldGame {
    DebugRunHooks hooks = g_DebugRunHooks;
    VMLimits limits = VM_CurrentLimits();
    explicit HeldGame(int client) {
        VM_Init();
        VM_SetLimits(VMLimits{});
        static bool quit = false;
        static uint8_t running = 1;
        g_DebugRunHooks.quit = &quit;
        g_DebugRunHooks.running = &running;
        g_pauseClient = client;
        g_pumpsHeld = 0;
        g_heldInScript = false;
        g_DebugRunHooks.processMessages = [] {
            if (g_pumpsHeld++ > 0) return;
            g_heldInScript = g_pCurrentVMFrame != nullptr;
            std::vector<uint8_t> resume = Request(4, {});
            EXPECT_EQ(send(g_pauseClient, resume.data(), resume.size(), 0), (ssize_t)resume.size());
        };
    }
    ~HeldGame() {
        g_DebugRunHooks = hooks;
        VM_SetLimits(limits);
    }
};
} // namespace

// A pause the tool asks for while a long script runs is served from inside the script (once half a second has
// passed since the last service); the script stops at its next instruction and is held there, the window's messages
// pumped, until the tool resumes it; then it runs on to its end.
TEST_F(DebuggerConnection, APauseStopsALongScriptWhileItRuns) {
    Connect();
    HeldGame held(client); // held by the pause, the script still running under it, until the tool resumes it
    std::vector<uint8_t> pause = Request(3, {});
    ASSERT_EQ(send(client, pause.data(), pause.size(), 0), (ssize_t)pause.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(600)); // the script's first poll then serves the tool

    // local0 counts to 100000 (nine instructions a turn).
    Prog p;
    p.Int(0).W(Op(OP_CONV, I, V)).PopLocal(0);
    const int32_t top = p.Pos();
    p.PushLocal(0).W(Op(OP_PUSHI, I, 0, 1)).W(Op(OP_ADD, I, V)).PopLocal(0);
    p.PushLocal(0).Int(100000).W(Op(OP_SET, I, V, 1 << 8)).W(Br(OP_BT, (top - p.Pos()) / 4));
    p.PushLocal(0).Ret();
    std::vector<uint8_t> code = p.bytes;
    VMBuffer b(code.data(), (int32_t)code.size(), 1, 0);
    ASSERT_TRUE(b.Predecode()) << b.Error();
    QNValue r = QNValue_MakeUndefined();
    VM_RunBuffer(&b, "long", nullptr, nullptr, &r, 0, nullptr, 1);
    EXPECT_EQ(r.val, 100000.0) << "the script runs to its end after the resume";
    EXPECT_GE(g_pumpsHeld, 1) << "the pause held the script";
    EXPECT_TRUE(g_heldInScript);
    EXPECT_FALSE(Debug_IsPaused());
}

namespace {
// An expression as the tool sends it (a breakpoint condition, a watch): its name, its bytecode, empty lists of
// variable and function fix-ups, the local names it runs with, and no local markers.
std::vector<uint8_t> ExpressionBytes(const Prog& code, const std::vector<std::string>& localNames = {}) {
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v) { out.insert(out.end(), (uint8_t*)&v, (uint8_t*)&v + 4); };
    auto text = [&](const std::string& t) {
        u32((uint32_t)t.size() + 1);
        out.insert(out.end(), t.begin(), t.end());
        out.push_back(0);
    };
    text("expression");
    u32((uint32_t)code.bytes.size());
    out.insert(out.end(), code.bytes.begin(), code.bytes.end());
    u32(0);
    u32(0);
    u32((uint32_t)localNames.size());
    for (const std::string& n : localNames) text(n);
    u32(0);
    return out;
}
} // namespace

// In the layer format a breakpoint with a condition stops only when the condition's value is above 0.5, whatever
// kind of number it is; undefined does not stop; a condition whose run fails stops.
TEST_F(DebuggerConnection, ABreakpointConditionStopsWhenItsValueIsAboveOneHalf) {
    Connect();
    HeldGame held(client); // held at the breakpoint until the tool resumes it
    struct Restore {
        bool layerFormat = IsVersion2;
        ~Restore() {
            Breakpoint_ClearAll();
            IsVersion2 = layerFormat;
        }
    } restore;
    IsVersion2 = true;

    Prog target;
    target.Dbl(1).Dbl(2).W(Op(OP_ADD, D, D)).W(Op(OP_CONV, D, V)).Ret();
    VMBuffer b(target.bytes.data(), (int32_t)target.bytes.size(), 0, 0);
    ASSERT_TRUE(b.Predecode()) << b.Error();

    struct Case {
        const char* what;
        Prog code;
        bool stops;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, bool stops, auto write) {
        Prog p;
        write(p);
        cases.push_back({what, p, stops});
    };
    add("real 0.5", false, [](Prog& p) { p.Dbl(0.5).W(Op(OP_CONV, D, V)).Ret(); });
    add("real 0.51", true, [](Prog& p) { p.Dbl(0.51).W(Op(OP_CONV, D, V)).Ret(); });
    add("integer 0", false, [](Prog& p) { p.Int(0).W(Op(OP_CONV, I, V)).Ret(); });
    add("integer 1", true, [](Prog& p) { p.Int(1).W(Op(OP_CONV, I, V)).Ret(); });
    add("int64 0", false, [](Prog& p) { p.Long(0).W(Op(OP_CONV, L, V)).Ret(); });
    add("int64 2", true, [](Prog& p) { p.Long(2).W(Op(OP_CONV, L, V)).Ret(); });
    add("bool false", false, [](Prog& p) { p.Bool(0).W(Op(OP_CONV, BO, V)).Ret(); });
    add("bool true", true, [](Prog& p) { p.Bool(1).W(Op(OP_CONV, BO, V)).Ret(); });
    add("a local never set", true, [](Prog& p) { p.PushLocal(3).Ret(); });
    for (const Case& c : cases) {
        std::vector<uint8_t> condition = ExpressionBytes(c.code);
        Breakpoint_ClearAll();
        ASSERT_TRUE(Breakpoint_Set(b.m_pCode + 24, (int32_t)condition.size(), condition.data())) << c.what;
        Breakpoint_PatchAll();
        g_pumpsHeld = 0;
        QNValue r = QNValue_MakeUndefined();
        VM_RunBuffer(&b, "test", nullptr, nullptr, &r, 0, nullptr, 0);
        Breakpoint_UnpatchAll();
        EXPECT_EQ(g_pumpsHeld > 0, c.stops) << c.what;
        EXPECT_EQ(r.val, 3.0) << c.what << ": the add ran once";
        EXPECT_FALSE(Debug_IsPaused()) << c.what;
    }
}

// A watch asked for while the game is held in code reads the locals of that code.
TEST_F(DebuggerRequests, AWatchReadsTheLocalsOfTheCodeTheGameIsHeldIn) {
    struct Restore {
        VMLimits limits = VM_CurrentLimits();
        ~Restore() {
            Breakpoint_ClearAll();
            Breakpoint_SetServices(nullptr, nullptr);
            VM_SetLimits(limits);
        }
    } restore;
    VM_Init();
    VM_SetLimits(VMLimits{});
    // local0 = 5, then (held here) return local0.
    Prog p;
    p.Dbl(5).W(Op(OP_CONV, D, V)).PopLocal(0);
    const int32_t held = p.Pos();
    p.PushLocal(0).Ret();
    VMBuffer b(p.bytes.data(), (int32_t)p.bytes.size(), 1, 0);
    ASSERT_TRUE(b.Predecode()) << b.Error();
    ASSERT_TRUE(Breakpoint_Set(b.m_pCode + held, 0, nullptr));
    static std::vector<uint32_t> answer;
    answer.clear();
    Breakpoint_SetServices(nullptr, [](VMFrame*) {
        // Watch 3: local0, with the local names of the code it is held in.
        Prog watch;
        watch.PushLocal(0).Ret();
        std::vector<uint8_t> body = ExpressionBytes(watch, {"x"});
        std::vector<uint32_t> head = {kDebugMagic, 44, (uint32_t)(16 + 8 + body.size()), 10, 1, 3};
        std::vector<uint8_t> request((uint8_t*)head.data(), (uint8_t*)(head.data() + head.size()));
        request.insert(request.end(), body.begin(), body.end());
        std::vector<uint8_t> reply;
        EXPECT_TRUE(Debug_HandleRequest(request.data(), request.size(), &reply));
        answer = Words(reply);
    });
    Breakpoint_PatchAll();
    QNValue r = QNValue_MakeUndefined();
    VM_RunBuffer(&b, "held", nullptr, nullptr, &r, 0, nullptr, 1);
    Breakpoint_UnpatchAll();
    EXPECT_EQ(r.val, 5.0);
    // The head, one watch: its id, the value's kind and the number.
    ASSERT_EQ(answer.size(), 8u);
    EXPECT_EQ(answer[3], 1u);
    EXPECT_EQ(answer[4], 3u);
    EXPECT_EQ(answer[5], (uint32_t)VALUE_REAL) << "a string here is \"Unable to evaluate\"";
    double value = 0;
    std::memcpy(&value, &answer[6], 8);
    EXPECT_EQ(value, 5.0);
}
