// Sprites and backgrounds fetched by URL: the index comes back at once, the image arrives with the image-load
// event (its map names the URL, the index and the HTTP status), and failures leave the resource empty.
#include "Sprite_Fixture.h"
#include "Graphics_API/Graphics_Services.h"
#include "../TestSupport/BuiltinCall.h"
#include "../TestSupport/Loopback.h"
#include "Function/Function_Resources.h"
#include "Support/Support_Async.h"
#include "Support/Support_Data_Structures.h"
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Answers each connection on 127.0.0.1 with the canned reply of its path, one connection at a time.
class ImageServer {
public:
    // Fill this before Start(): the server thread looks paths up here without a lock.
    std::map<std::string, std::string> replies;
    int port = 0;
    // The socket already listens when the constructor ends, so Url() can use the port at once, and
    // a connection made before Start() waits in the backlog.
    ImageServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        port = BindLoopback(fd_);
        listen(fd_, 16);
    }
    void Start() {
        thread_ = std::thread([this] {
            for (;;) {
                int c = accept(fd_, nullptr, nullptr);
                if (c < 0) return;
                std::string req;
                char buf[2048];
                // A request may arrive in pieces, so reading goes on to the blank line that ends
                // the headers, or stops when the peer closes or recv fails.
                while (req.find("\r\n\r\n") == std::string::npos) {
                    ssize_t n = recv(c, buf, sizeof buf, 0);
                    if (n <= 0) break;
                    req.append(buf, (size_t)n);
                }
                // For "GET /strip.png HTTP/1.1" a is 4 and the next space is at 14, which gives
                // the 10 characters "/strip.png". Without a space, npos + 1 wraps to 0 and the
                // whole text becomes the path, which falls through to the 500 reply.
                size_t a = req.find(' ') + 1;
                std::string path = req.substr(a, req.find(' ', a) - a);
                auto it = replies.find(path);
                std::string out = it != replies.end() ? it->second : "HTTP/1.1 500 No\r\nContent-Length: 0\r\n\r\n";
                send(c, out.data(), out.size(), MSG_NOSIGNAL);
                close(c);
            }
        });
    }
    ~ImageServer() {
        // On Linux the shutdown makes a blocked accept() return an error, which ends the loop;
        // close() alone may leave it waiting. The join comes last because destroying a joinable
        // std::thread terminates the program; joinable() is false if Start() never ran.
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        if (thread_.joinable()) thread_.join();
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    static std::string Ok(const std::string& body) {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }

private:
    int fd_ = -1;
    std::thread thread_;
};

struct ImageEvent {
    int subtype = 0;
    std::string filename;
    // The -2 defaults show a key absent from the map: the tests expect a status of 0 and an id of
    // at least 0.
    double id = -2, httpStatus = 0, status = -2;
};
std::vector<ImageEvent> g_events;

// Image-load events only (a transfer may also report its progress).
void Capture(int subtype) {
    if (subtype != 60) return;
    ImageEvent e;
    e.subtype = subtype;
    // Without a map the event is still recorded with its defaults, so the waiting test goes on and
    // fails on the values.
    if (CDS_Map* m = DsMap_Get(Async_GetLoadMap()))
        for (DsMapNode* n = m->FindFirst(); n; n = m->NextInOrder(n)) {
            // A null key text becomes "", which matches no branch; building a std::string from
            // null would be undefined.
            std::string k = QNValue_GetCString(&n->key) ? QNValue_GetCString(&n->key) : "";
            if (k == "filename") e.filename = QNValue_GetCString(&n->value);
            if (k == "id") e.id = ValueToReal(&n->value);
            if (k == "http_status") e.httpStatus = ValueToReal(&n->value);
            if (k == "status") e.status = ValueToReal(&n->value);
        }
    g_events.push_back(e);
}

class UrlImages : public SpriteDeviceTest {
protected:
    ImageServer server;
    void SetUp() override {
        SpriteDeviceTest::SetUp();
        InitFunctions_Resources();
        g_events.clear();
        m_oldRunner = Async_SetEventRunner(Capture);
        // The lambda captures nothing, so it can reach the lines only through a static function.
        m_oldConsole = GR_SetConsole([](const char* t) { Lines().push_back(t); });
        Lines().clear();
        // Opaque white, 6 x 2 pixels of 4 bytes: wide enough to split into three frames of 2 x 2.
        std::vector<uint8_t> rgba(6 * 2 * 4, 255);
        uint8_t* png = nullptr;
        size_t size = 0;
        ASSERT_TRUE(GR_PNG_Encode(rgba.data(), 6, 2, &png, &size));
        // The explicit size matters, as PNG data holds zero bytes that would end a C string early.
        server.replies["/strip.png"] = ImageServer::Ok(std::string((const char*)png, size));
        MEM_FREE(png);
        server.replies["/missing.png"] = "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nConnection: close\r\n\r\nnope";
        server.replies["/text.png"] = ImageServer::Ok("no image here");
        server.Start();
    }
    void TearDown() override {
        // Transfers are ended while Capture and the console hook are still installed and the
        // server, a member, is still alive.
        Async_EndAll();
        Async_SetEventRunner(m_oldRunner);
        GR_SetConsole(m_oldConsole);
        Code_Function_Free();
        SpriteDeviceTest::TearDown();
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> l;
        return l;
    }
    // Pumps the asynchronous list until `count` events arrived.
    static bool WaitForEvents(size_t count) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (g_events.size() < count && std::chrono::steady_clock::now() < end) {
            Async_ProcessList();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return g_events.size() >= count;
    }
    TAsyncEventRunner m_oldRunner = nullptr;
    GR_ConsoleFn m_oldConsole = nullptr;
};

TEST_F(UrlImages, TheImageArrivesWithItsEvent) {
    std::string url = server.Url("/strip.png");
    int s = (int)Call("sprite_add", {url, 3, 0, 0, 1, 1}).Num();
    ASSERT_GE(s, 0);
    EXPECT_EQ(Call("sprite_get_number", {s}).Num(), 0); // empty until the event
    ASSERT_TRUE(WaitForEvents(1));
    EXPECT_EQ(g_events[0].subtype, 60);
    EXPECT_EQ(g_events[0].filename, url);
    EXPECT_EQ(g_events[0].id, s);
    EXPECT_EQ(g_events[0].httpStatus, 200);
    EXPECT_EQ(g_events[0].status, 0);
    EXPECT_EQ(Call("sprite_get_number", {s}).Num(), 3);
    EXPECT_EQ(Call("sprite_get_width", {s}).Num(), 2);
    EXPECT_EQ(Call("sprite_get_xoffset", {s}).Num(), 1);

    // The same file without a frame count stays whole: 6 pixels wide, against 6 / 3 = 2 for the
    // sprite.
    int b = (int)Call("background_add", {url, 0, 0}).Num();
    ASSERT_TRUE(WaitForEvents(2));
    EXPECT_EQ(g_events[1].id, b);
    EXPECT_EQ(Call("background_get_width", {b}).Num(), 6);
}

TEST_F(UrlImages, FailuresLeaveTheResourceEmpty) {
    int missing = (int)Call("sprite_add", {server.Url("/missing.png"), 1, 0, 0, 0, 0}).Num();
    ASSERT_TRUE(WaitForEvents(1));
    EXPECT_EQ(g_events[0].httpStatus, 404);
    EXPECT_EQ(g_events[0].status, 0); // bytes arrived, just not an image
    EXPECT_EQ(Call("sprite_get_number", {missing}).Num(), 0);
    std::string text = server.Url("/text.png");
    // Here the transfer itself succeeds with a 200, so the failure comes from decoding the body.
    int undecodable = (int)Call("sprite_add", {text, 1, 0, 0, 0, 0}).Num();
    ASSERT_TRUE(WaitForEvents(2));
    EXPECT_EQ(Call("sprite_get_number", {undecodable}).Num(), 0);
    bool printed = false;
    // The comparison binds tighter than |=, so one exact match, newline included, is enough among
    // other console lines.
    for (const std::string& l : Lines()) printed |= l == "Failed to decode data in Sprite_Add " + text + "\n";
    EXPECT_TRUE(printed);
}

} // namespace
