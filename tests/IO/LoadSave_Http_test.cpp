/*
 * Runs the script-level HTTP functions against a small server in the same process and checks the
 * events they deliver. A test starts a request through Call and gets an id back; PumpUntil then
 * runs Async_ProcessList on the test's own thread until the awaited condition holds. During such a
 * pass the event runner, Capture, copies the current load map into g_events, and Final finds the
 * event that ends a given request there. The server's release and hanging let a test keep answers
 * open and learn that requests have arrived. Requests have to end before the server is destroyed,
 * because its destructor joins the connection threads.
 */
#include "IO/LoadSave_Http.h"
#include "Buffer/Buffer_Manager.h"
#include "Support/Support_Data_Structures.h"
#include "../TestSupport/Loopback.h"
#include "../TestSupport/BuiltinCall.h"
#include "../TestSupport/FileSandboxFixture.h"
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <dlfcn.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
// A small HTTP/1.1 server on 127.0.0.1 answering a fixed set of paths, one thread per connection.
class TestServer {
public:
    // Ends the accept loop and cuts /slow short.
    std::atomic<bool> stopping{false};
    // The paths /silent, /claim and /hang poll this and hold their connection until it is true. It
    // is not set back, so a request arriving later passes straight through.
    std::atomic<bool> release{false};
    // Counts arrivals at /claim and /hang and is not lowered again, so tests can compare it with
    // an exact number. /silent does not count.
    std::atomic<int> hanging{0};
    // The entry is added before the reply is sent, so it is there once the client has its answer.
    std::vector<std::string> proxied; // request targets in absolute form (this server acting as the proxy)
    int port = 0;

    TestServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        port = BindLoopback(fd_);
        listen(fd_, 64);
        // Started last: the thread needs a listening socket, and port is already set for Url by
        // then.
        accept_ = std::thread([this] { AcceptLoop(); });
    }
    // The flags come first so that held connections leave their loops, and shutdown wakes a thread
    // blocked in accept, which close alone does not do on Linux. The accept thread is joined
    // before conns_ is walked, so nothing can be added meanwhile. A connection still waiting in
    // recv ends only when its client hangs up.
    ~TestServer() {
        stopping = true;
        release = true;
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        accept_.join();
        std::lock_guard<std::mutex> g(m_);
        // Joining under the lock cannot deadlock, as the connection threads do not take m_.
        for (auto& t : conns_) t.join();
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

private:
    int fd_;
    std::thread accept_;
    std::mutex m_;
    std::vector<std::thread> conns_;

    void AcceptLoop() {
        while (!stopping) {
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) break;
            std::lock_guard<std::mutex> g(m_);
            // The new thread owns the socket and closes it however Serve returns. Finished threads
            // stay in conns_ until the destructor joins them.
            conns_.emplace_back([this, c] { Serve(c); close(c); });
        }
    }

    // Loops because send may take only part of the data. MSG_NOSIGNAL turns a client that has hung
    // up into an error return; otherwise SIGPIPE would end the whole test program. The rest of the
    // data is then dropped.
    static void Send(int c, const std::string& s) {
        size_t off = 0;
        while (off < s.size()) {
            ssize_t n = send(c, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return;
            off += (size_t)n;
        }
    }

    // The length is the string's size, so zero bytes in the body count. Text in extra must be
    // whole header lines, each with its own line break, since it is pasted in before the
    // Connection line.
    static std::string Reply(const std::string& body, const std::string& extra = "") {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra +
               "Connection: close\r\n\r\n" + body;
    }

    // Reads one request, head first and then as much body as it announces, and answers by path. A
    // path that matches nothing gets no answer; the caller just closes the connection.
    void Serve(int c) {
        std::string req;
        char buf[4096];
        size_t headEnd;
        while ((headEnd = req.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) return;
            req.append(buf, (size_t)n);
        }
        // The 2 keeps the line break of the last header. /echo adds one more, which restores the
        // blank line before the body.
        std::string head = req.substr(0, headEnd + 2);
        size_t cl = 0;
        size_t p = head.find("Content-Length: ");
        // The number starts 16 characters in, after the name, colon and space; stoul stops at the
        // line break. Without the header cl stays 0 and no body is awaited.
        if (p != std::string::npos) cl = std::stoul(head.substr(p + 16));
        // The read that brought the blank line may have brought some of the body too, so only the
        // remainder is received below.
        std::string body = req.substr(headEnd + 4);
        while (body.size() < cl) {
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            body.append(buf, (size_t)n);
        }
        std::string method = head.substr(0, head.find(' '));
        // For "GET /hello HTTP/1.1" the method is 3 long and the next space is at 10, so 10 - 3 -
        // 1 = 6 characters from position 4 give "/hello".
        std::string path = head.substr(method.size() + 1, head.find(' ', method.size() + 1) - method.size() - 1);
        // A request sent to a proxy names the whole address.
        if (path.rfind("http://", 0) == 0) {
            proxied.push_back(path);
            path = path.substr(std::min(path.find('/', 7), path.size()));
        }
        // X-Test goes out twice to show which value the header map keeps. /zero passes an explicit
        // length because the literal would otherwise stop at its zero byte. /huge announces far
        // more than the three bytes it sends before the connection closes.
        if (path == "/hello") Send(c, Reply("hello", "X-Test: a\r\nX-Test: b\r\n"));
        else if (path == "/echo") Send(c, Reply(head + "\r\n" + body));
        else if (path == "/redirect") Send(c, "HTTP/1.1 302 Found\r\nLocation: /hello\r\nContent-Length: 0\r\n\r\n");
        else if (path == "/zero") Send(c, Reply(std::string("ab\0cd", 5)));
        else if (path == "/empty") Send(c, Reply(""));
        else if (path == "/missing") Send(c, "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nConnection: close\r\n\r\nnope");
        else if (path == "/huge") Send(c, "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\nabc");
        else if (path == "/slow") {
            // The announced 40000 bytes go out as 8 pieces of 5000 with pauses of 60 ms, so the
            // transfer spans many passes of the pump.
            Send(c, "HTTP/1.1 200 OK\r\nContent-Length: 40000\r\nConnection: close\r\n\r\n");
            for (int i = 0; i < 8 && !stopping; ++i) {
                Send(c, std::string(5000, 'x'));
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
            }
        } else if (path == "/silent") {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else if (path == "/claim") {
            // Raised before the two bytes are sent, so the count shows that the request arrived,
            // not that the client has received anything.
            ++hanging;
            Send(c, "HTTP/1.1 200 OK\r\nContent-Length: 200000000\r\n\r\nab");
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else if (path == "/hang") {
            // Two bytes now and eight after the release make up the announced 10, so the complete
            // body is "abzzzzzzzz".
            ++hanging;
            Send(c, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab");
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            Send(c, std::string(8, 'z'));
        }
    }
};

// A copy of one event's load map, split by kind of value: a key is found in text if its value is a
// string and otherwise in num.
struct Event {
    int subtype;
    std::map<std::string, std::string> text;
    std::map<std::string, double> num;
    std::map<std::string, std::string> headers;
};
std::deque<Event> g_events; // a deque: events already seen stay where they are

// Leaves the outputs as they are when the id names no map, and skips keys that are not strings.
// With num null, values that are not strings are dropped.
void ReadMap(int id, std::map<std::string, std::string>& text, std::map<std::string, double>* num) {
    CDS_Map* m = DsMap_Get(id);
    if (!m) return;
    for (DsMapNode* n = m->FindFirst(); n; n = m->NextInOrder(n)) {
        const char* k = QNValue_GetCString(&n->key);
        if (!k) continue;
        if (const char* v = QNValue_GetCString(&n->value)) text[k] = v;
        else if (num) (*num)[k] = ValueToReal(&n->value);
    }
}

// The event runner. It has to copy during the call, because the load map is current only while its
// event is delivered. The entry response_headers holds the id of a second map, which is copied in
// the same way.
void Capture(int subtype) {
    Event e;
    e.subtype = subtype;
    ReadMap(Async_GetLoadMap(), e.text, &e.num);
    if (e.num.count("response_headers")) ReadMap((int)e.num["response_headers"], e.headers, nullptr);
    g_events.push_back(e);
}

// Finished-event of the request with the given id, or null.
const Event* Final(int id) {
    // Status 1 marks a progress event, which is passed over; an event with no status counts as
    // final. The pointer holds until g_events is cleared.
    for (auto& e : g_events)
        if (e.num.count("id") && e.num.at("id") == id && !(e.num.count("status") && e.num.at("status") == 1))
            return &e;
    return nullptr;
}

// Events are delivered only inside the Async_ProcessList call here, so a test that merely slept
// would see none. The condition is checked after each pass, and false means the time ran out.
bool PumpUntil(const std::function<bool()>& done, int ms = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        Async_ProcessList();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}
} // namespace

class Http : public FileSandboxTest {
protected:
    std::unique_ptr<TestServer> server;
    void SetUp() override {
        FileSandboxTest::SetUp();
        // SetUp runs for each test, but the script functions need registering only once per
        // process.
        static bool registered = false;
        if (!registered) {
            InitFunctions_Http();
            InitFunctions_Buffer();
        }
        registered = true;
        ErrorLog::Install();
        g_events.clear();
        Async_SetEventRunner(Capture);
        server = std::make_unique<TestServer>();
    }
    // Requests are ended first, so that their connections close and the server's destructor can
    // join its threads. The runner is taken away after that.
    void TearDown() override {
        Async_EndAll();
        server.reset();
        Async_SetEventRunner(nullptr);
        BufferTable_DeleteAll();
        Error_SetReportHook(nullptr);
        VM_SetErrorReporter(nullptr);
        FileSandboxTest::TearDown();
    }
    // Returns null after a timeout, with the failure already recorded. EXPECT does not leave the
    // test, so a caller needs its own check before reading through the pointer.
    const Event* Wait(int id) {
        EXPECT_TRUE(PumpUntil([&] { return Final(id) != nullptr; })) << "no event for request " << id;
        return Final(id);
    }
};

TEST_F(Http, GetDeliversTheResultMap) {
    std::string url = server->Url("/hello");
    int id = (int)Call("http_get", {url}).Num();
    ASSERT_GE(id, 0);
    const Event* e = Wait(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->subtype, 62);
    EXPECT_EQ(e->text.at("result"), "hello");
    EXPECT_EQ(e->text.at("url"), url);
    EXPECT_EQ(e->num.at("http_status"), 200);
    EXPECT_EQ(e->num.at("status"), 0);
    EXPECT_EQ(e->headers.at("X-Test"), "a"); // the first of two values
    EXPECT_EQ(e->headers.at("Content-Length"), "5");
    // Outside delivery there is no current load map, and the finished request has left the list.
    EXPECT_EQ(Async_GetLoadMap(), -1);
    EXPECT_EQ(Async_Count(), 0);
}

// The HTTP library and the two dozen libraries it needs are not loaded when the program starts, only by its first
// request, which then works as ever.
TEST_F(Http, TheHttpLibraryIsLoadedByTheFirstRequestNotAtStart) {
    // RTLD_NOLOAD makes dlopen report a library that is already loaded without loading it, so the
    // check does not cause what it looks for.
    auto loaded = [] { return dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD) != nullptr; };
    // A fresh process of this program, which has made no request. It ends with _Exit: its fixture's server thread
    // is still running, and the static destructors std::exit would run under it can wait on it for good.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 if the library is absent. This process cannot answer that itself, as
    // an earlier test may already have made a request.
    EXPECT_EXIT(std::_Exit(loaded() ? 1 : 0), ::testing::ExitedWithCode(0), "");
    int id = (int)Call("http_get", {server->Url("/hello")}).Num();
    const Event* e = Wait(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->text.at("result"), "hello");
    EXPECT_EQ(e->num.at("status"), 0);
    EXPECT_TRUE(loaded());
}

TEST_F(Http, PostAndRequestsSendTheirBodiesAndHeaders) {
    int post = (int)Call("http_post_string", {server->Url("/echo"), "a=1&b=2"}).Num();
    // Each entry is a key, a number and a string, and the string is the value when it is given.
    // Only X-One can be sent as it stands: X-Evil has a line break in its value and Bad Name a
    // space in its name.
    int hdr = DsMap_CreateFromPairs(3, "X-One", 0.0, "1", "X-Evil", 0.0, "v\r\nX-Injected: yes", "Bad Name", 0.0, "x");
    int put = (int)Call("http_request", {server->Url("/echo"), "PUT", hdr, "payload"}).Num();
    int bad = (int)Call("http_request", {server->Url("/echo"), "GET /x HTTP/1.1\r\n", hdr, ""}).Num();
    const Event* p = Wait(post);
    const Event* q = Wait(put);
    const Event* b = Wait(bad);
    ASSERT_TRUE(p && q && b);
    // The echoed text is the request as the server received it. Searching backwards from position
    // 0 matches only at the very start, which pins the request line.
    const std::string& echo = p->text.at("result");
    EXPECT_EQ(echo.rfind("POST /echo HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(echo.find("User-Agent: Kilnworks HTTP\r\n"), std::string::npos);
    EXPECT_NE(echo.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
    EXPECT_NE(echo.find("\r\n\r\na=1&b=2"), std::string::npos);
    const std::string& put_echo = q->text.at("result");
    EXPECT_EQ(put_echo.rfind("PUT /echo", 0), 0u);
    EXPECT_NE(put_echo.find("X-One: 1\r\n"), std::string::npos);
    EXPECT_EQ(put_echo.find("X-Injected"), std::string::npos);
    // The header with the line break is left out whole, not cut short at the break.
    EXPECT_EQ(put_echo.find("X-Evil"), std::string::npos);
    EXPECT_EQ(put_echo.find("Bad Name"), std::string::npos);
    EXPECT_NE(put_echo.find("\r\n\r\npayload"), std::string::npos);
    EXPECT_EQ(b->num.at("status"), -1); // a method with a line break is never sent
    DsMap_DestroyId(hdr);
}

TEST_F(Http, RedirectsZeroBytesAndReceivingBuffers) {
    int redirect = (int)Call("http_get", {server->Url("/redirect")}).Num();
    int text = (int)Call("http_get", {server->Url("/zero")}).Num();
    // One byte to begin with, so the five-byte answer has to make the buffer grow.
    int buf = (int)Call("buffer_create", {1, eBuffer_Grow, 1}).Num();
    int empty = DsMap_CreateFromPairs(0);
    int into = (int)Call("http_request", {server->Url("/zero"), "GET", empty, buf}).Num();
    int buf2 = (int)Call("buffer_create", {4, eBuffer_Grow, 1}).Num();
    int none = (int)Call("http_request", {server->Url("/empty"), "GET", empty, buf2}).Num();
    Call("buffer_seek", {buf2, eBuffer_SeekStart, 3}); // moved while the answer is awaited
    const Event* r = Wait(redirect);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->text.at("result"), "hello");
    EXPECT_EQ(r->num.at("http_status"), 200);
    EXPECT_EQ(Wait(text)->text.at("result"), "ab"); // text ends at the zero byte
    const Event* b = Wait(into);
    ASSERT_NE(b, nullptr);
    // With a receiving buffer, result is the number of bytes stored instead of the text, and the
    // zero byte counts.
    EXPECT_EQ(b->num.at("result"), 5);
    EXPECT_EQ(b->num.at("contentLength"), 5);
    EXPECT_EQ(b->num.at("sizeDownloaded"), 5);
    IBuffer* ib = BufferTable_Get(buf);
    EXPECT_EQ(std::string((char*)ib->m_pData, 5), std::string("ab\0cd", 5));
    EXPECT_EQ(ib->m_Position, 5);
    const Event* n = Wait(none);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->num.at("result"), 0);
    // An answer without a body is reported with status -1 even though the server replied 200.
    EXPECT_EQ(n->num.at("status"), -1);
    EXPECT_EQ(BufferTable_Get(buf2)->m_Position, 0); // an empty answer puts the receiving buffer back at its start
    DsMap_DestroyId(empty);
}

TEST_F(Http, ProgressEventsWhileReceiving) {
    int id = (int)Call("http_get", {server->Url("/slow")}).Num();
    const Event* done = Wait(id);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->text.at("result").size(), 40000u);
    int progress = 0;
    // Progress events come before the final one, so after the wait they are all in g_events.
    for (auto& e : g_events) {
        if (e.num.count("status") && e.num.at("status") == 1 && e.num.at("id") == id) {
            ++progress;
            EXPECT_EQ(e.num.at("contentLength"), 40000);
            EXPECT_LE(e.num.at("sizeDownloaded"), 40000);
            EXPECT_EQ(e.subtype, 62);
        }
    }
    EXPECT_GT(progress, 0);
}

TEST_F(Http, FailuresAreReportedAsFailures) {
    int huge = (int)Call("http_get", {server->Url("/huge")}).Num();
    int missing = (int)Call("http_get", {server->Url("/missing")}).Num();
    int refused = (int)Call("http_get", {"http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/"}).Num();
    EXPECT_EQ(Call("http_get", {"ftp://127.0.0.1/x"}).Num(), -1);
    EXPECT_EQ(Call("http_get", {"HTTP://127.0.0.1/x"}).Num(), -1);
    const Event* h = Wait(huge);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->num.at("status"), -1);
    const Event* r = Wait(refused);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->num.at("status"), -1);
    // No answer ever came, yet http_status reads 200; only status tells that the connection
    // failed.
    EXPECT_EQ(r->num.at("http_status"), 200);
    const Event* m = Wait(missing);
    ASSERT_NE(m, nullptr);
    // A 404 is still an answer: its code and its body both reach the event.
    EXPECT_EQ(m->num.at("http_status"), 404);
    EXPECT_EQ(m->text.at("result"), "nope");
    EXPECT_TRUE(HasLine("HttpError:"));
}

// A server that accepts and then says nothing ends the transfer after the stall time with status -1, so eight
// silent servers cannot hold every worker; a claimed length reserves nothing before the bytes arrive.
TEST_F(Http, SilentServersEndAsFailuresAndClaimsReserveNothing) {
    int saved = g_HttpStallSeconds;
    // Shortened so that the silent servers time out quickly; the old value is put back at the end.
    g_HttpStallSeconds = 1;
    // Asked for first so that it gets a worker. With eight silent requests behind it there are
    // nine in all, one more than can run at once.
    int claim = (int)Call("http_get", {server->Url("/claim")}).Num();
    std::vector<int> silent;
    for (int i = 0; i < 8; ++i) silent.push_back((int)Call("http_get", {server->Url("/silent")}).Num());
    ASSERT_TRUE(PumpUntil([&] { return server->hanging == 1; }));
    // The arrival count does not show that the client has read the two bytes, so the request's own
    // counter is awaited. The lock is released before each further pass of the pump.
    ASSERT_TRUE(PumpUntil([&] {
        DsMutexHold hold;
        for (HTTP_REQ_CONTEXT* r = Async_Head(); r; r = r->m_pNext)
            if (r->m_ID == claim) return r->m_Received == 2;
        return false;
    }));
    {
        // The server claimed 200000000 bytes and sent two; a capacity below 1048576 shows that the
        // claim was not used as the size to reserve.
        DsMutexHold hold;
        for (HTTP_REQ_CONTEXT* r = Async_Head(); r; r = r->m_pNext)
            if (r->m_ID == claim) EXPECT_LT(r->m_DataCapacity, 1 << 20);
    }
    for (int id : silent) {
        const Event* e = Wait(id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->num.at("status"), -1);
    }
    const Event* c = Wait(claim);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->num.at("status"), -1);
    g_HttpStallSeconds = saved;
}

TEST_F(Http, AtMostEightWorkersAndTheNinthWaits) {
    std::vector<int> ids;
    for (int i = 0; i < 9; ++i) ids.push_back((int)Call("http_get", {server->Url("/hang")}).Num());
    // Read before any pass of the pump, so the workers were started by the calls themselves.
    EXPECT_EQ(LoadSave_HttpRunning(), 8);
    int ninthStatus = 0;
    {
        DsMutexHold hold;
        for (HTTP_REQ_CONTEXT* r = Async_Head(); r; r = r->m_pNext)
            if (r->m_ID == ids[8]) ninthStatus = r->m_Status;
    }
    EXPECT_EQ(ninthStatus, eAsync_WaitGet);
    ASSERT_TRUE(PumpUntil([&] { return server->hanging == 8; }));
    // Frees the eight held answers. The ninth request starts after that, finds release already
    // true and is answered without a wait.
    server->release = true;
    for (int id : ids) {
        const Event* e = Wait(id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->text.at("result"), "abzzzzzzzz");
    }
}

TEST_F(Http, GameEndStopsRunningRequestsWithoutEvents) {
    for (int i = 0; i < 3; ++i) Call("http_get", {server->Url("/hang")});
    int post = DsMap_CreateFromPairs(1, "k", 1.0, nullptr);
    Async_PostEvent(post, 75);
    ASSERT_TRUE(PumpUntil([&] { return server->hanging == 3; }));
    // The wait above also ran passes that can deliver the posted event, so the record is emptied
    // to leave only what follows the end.
    g_events.clear();
    auto start = std::chrono::steady_clock::now();
    Async_EndAll();
    // The server is still holding all three connections, so this passes only if the transfers are
    // broken off and not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(Async_Count(), 0);
    EXPECT_EQ(LoadSave_HttpRunning(), 0);
    Async_ProcessList();
    EXPECT_TRUE(g_events.empty());
}

TEST_F(Http, PostedEventsKeepTheirOrderAndFilesAreWritten) {
    int file = (int)Call("http_get_file", {server->Url("/hello"), "dl/h.txt"}).Num();
    const Event* f = Wait(file);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->num.at("status"), 0);
    EXPECT_EQ(f->text.at("result"), saveRoot + "dl/h.txt");
    EXPECT_EQ(ReadFile(saveRoot + "dl/h.txt"), "hello");

    // Frees the event f points to, so f must not be read from here on.
    g_events.clear();
    int a = DsMap_CreateFromPairs(1, "n", 1.0, nullptr);
    int b = DsMap_CreateFromPairs(1, "n", 2.0, nullptr);
    // The second event has the lower subtype, so the checks below tell order of posting from order
    // by number.
    Async_PostEvent(a, 75);
    Async_PostEvent(b, 69);
    Async_ProcessList();
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].num.at("n"), 1);
    EXPECT_EQ(g_events[0].subtype, 75);
    EXPECT_EQ(g_events[1].subtype, 69);
    EXPECT_EQ(DsMap_Get(a), nullptr); // destroyed after its event
}

// Events made while a pass delivers (an event's code that saves again, or posts another event) wait for the next
// pass: a handler that always asks again cannot hold one pass, and so the frame, for ever.
TEST_F(Http, EventsMadeDuringAPassWaitForTheNextPass) {
    // Static because the runner is a plain function, and a lambda with captures could not be
    // passed as one.
    static int s_buffer = -1, s_left = 0;
    s_buffer = (int)Call("buffer_create", {4, eBuffer_Fixed, 1}).Num();
    // If new events were delivered in the same pass, this bound would end the chain after 50, and
    // the size check would fail instead of the test hanging.
    s_left = 50;
    Async_SetEventRunner([](int subtype) {
        Capture(subtype);
        if (--s_left <= 0) return;
        if (subtype == 72) Call("buffer_save_async", {s_buffer, "again.sav", 0, 4});
        else Async_PostEvent(DsMap_CreateFromPairs(1, "n", 1.0, nullptr), 75);
    });
    Call("buffer_save_async", {s_buffer, "first.sav", 0, 4});
    Async_PostEvent(DsMap_CreateFromPairs(1, "n", 1.0, nullptr), 75);
    Async_ProcessList();
    ASSERT_EQ(g_events.size(), 2u); // the two made before the pass
    Async_ProcessList();
    EXPECT_EQ(g_events.size(), 4u); // the two their handlers made
    // The sum asks for one event of each kind without fixing which comes first.
    EXPECT_EQ(g_events[2].subtype + g_events[3].subtype, 72 + 75);
    EXPECT_TRUE(FileExists(saveRoot + "default/again.sav"));
    // Stops the handlers from making more, so the last pass uses up the two events still waiting.
    s_left = 0;
    Async_ProcessList();
}

// Requests go through the proxy the environment names, as the system's own settings direct other programs.
TEST_F(Http, RequestsUseTheProxyTheEnvironmentNames) {
    struct Saved {
        const char* name;
        std::string value;
        bool had;
    } saved[] = {{"http_proxy", "", false}, {"no_proxy", "", false}, {"NO_PROXY", "", false}};
    for (auto& v : saved)
        if (const char* x = std::getenv(v.name)) v.value = x, v.had = true;
    setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(server->port)).c_str(), 1);
    // Either variable could exempt the host from the proxy and make the result depend on the
    // machine.
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    // Names under .invalid are reserved and do not resolve, so an answer can only have come
    // through the proxy.
    int id = (int)Call("http_get", {"http://tessara-proxied.invalid/hello"}).Num();
    const Event* e = Wait(id);
    // Put back before the assertions, because a failing ASSERT leaves the test at once and later
    // tests would inherit the proxy.
    for (auto& v : saved) {
        if (v.had) setenv(v.name, v.value.c_str(), 1);
        else unsetenv(v.name);
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->text.at("result"), "hello");
    ASSERT_EQ(server->proxied.size(), 1u);
    EXPECT_EQ(server->proxied[0], "http://tessara-proxied.invalid/hello");
}

// An http address on port 443 is fetched over TLS: the server there sees a TLS handshake, not a request line.
TEST_F(Http, AnHttpAddressOnPort443SpeaksTls) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(443);
    // Ports below 1024 often need special rights, and another program may hold this one, so a
    // failed bind skips the test.
    if (bind(fd, (sockaddr*)&a, sizeof a) != 0 || listen(fd, 4) != 0) {
        close(fd);
        GTEST_SKIP() << "port 443 of the loopback address cannot be had here";
    }
    std::atomic<int> first{-1};
    // Takes one connection, keeps its first byte and hangs up. The handshake therefore cannot
    // finish, which is why the request ends with status -1.
    std::thread peer([&] {
        int c = accept(fd, nullptr, nullptr);
        if (c < 0) return;
        unsigned char b = 0;
        if (recv(c, &b, 1, 0) == 1) first = b;
        close(c);
    });
    int id = (int)Call("http_get", {"http://127.0.0.1:443/x"}).Num();
    const Event* e = Wait(id);
    // Wakes the peer if no connection came. The join has to precede the assertions: leaving the
    // test with an unjoined thread would terminate the program, and first is final only after it.
    shutdown(fd, SHUT_RDWR);
    close(fd);
    peer.join();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->num.at("status"), -1);
    EXPECT_EQ(first.load(), 0x16); // a TLS handshake record
}
