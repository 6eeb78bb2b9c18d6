// The network builtins on loopback against an independent peer (peer.py, written from the wire tables): the
// builtins are called as compiled code calls them, the network update runs as the frame step runs it, and the
// networking events are recorded from async_load as a script would read them.
#pragma once
#include "../TestSupport/BuiltinCall.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include "Buffer/Buffer_Manager.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Network.h"
#include "Network/Network_Main.h"
#include "Network/Network_Rely.h"
#include "Network/Network_Socket.h"
#include "Support/Support_Data_Structures.h"
#include "Variable/Variable_BuiltIn.h"
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// One networking event as a script's event would see it.
struct NetEvent {
    int type = 0, id = -1, socket = -1, port = 0, otherPort = 0, size = -1, succeeded = -1;
    std::string ip, data;
    int asyncLoad = -1;
};

// peer.py in a child process; its output lines are read without blocking.
class Peer {
public:
    Peer(const std::string& mode, const std::vector<int>& args = {}) {
        // The interpreter as the build found it, isolated and without the site packages (TESSARA_PYTHON_FLAGS).
        // The command is made before the fork: the child only execs.
        std::vector<std::string> words = {PEER_PYTHON, "-I", "-S", PEER_SCRIPT, mode};
        for (int a : args) words.push_back(std::to_string(a));
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        m_fd = out[0];
        fcntl(m_fd, F_SETFL, O_NONBLOCK);
    }
    ~Peer() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_fd >= 0) close(m_fd);
    }
    // Reads what the peer printed so far.
    void Pump() {
        char buf[4096];
        ssize_t n;
        while ((n = read(m_fd, buf, sizeof buf)) > 0) m_out.append(buf, (size_t)n);
    }
    bool Saw(const std::string& text) {
        Pump();
        return m_out.find(text) != std::string::npos;
    }
    const std::string& Output() {
        Pump();
        return m_out;
    }
    // The number after "PORT" once the peer has printed it.
    int Port() {
        Pump();
        size_t at = m_out.find("PORT ");
        return at == std::string::npos ? 0 : std::atoi(m_out.c_str() + at + 5);
    }

private:
    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_out;
};

class NetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        static bool registered = false;
        if (!registered) {
            InitFunctions_Buffer();
            InitFunctions_DataStructures();
        }
        registered = true;
        InitFunctions_Network(); // also empties the socket table
        ErrorLog::Install();
        Events().clear();
        Network_SetEventRunner(Record);
    }
    void TearDown() override {
        Network_Reset();
        Network_SetEventRunner(nullptr);
        BufferTable_DeleteAll();
        Ds_DestroyAll();
        Error_SetReportHook(nullptr);
        VM_SetErrorReporter(nullptr);
    }

    static std::vector<NetEvent>& Events() {
        static std::vector<NetEvent> e;
        return e;
    }
    // What a networking event's script reads: async_load's keys and the received buffer's bytes.
    static void Record() {
        NetEvent e;
        int map = g_RunVars.asyncLoad;
        e.asyncLoad = map;
        auto num = [&](const char* key) {
            Result r = Call("ds_map_find_value", {map, key});
            return r.Kind() == VALUE_REAL ? (int)r.Num() : -1;
        };
        e.type = num("type");
        e.id = num("id");
        e.socket = num("socket");
        e.port = num("port");
        e.otherPort = num("other_port");
        e.size = num("size");
        e.succeeded = num("succeeded");
        e.ip = Call("ds_map_find_value", {map, "ip"}).Text();
        if (e.type == 3) {
            int buffer = num("buffer");
            for (int i = 0; i < e.size; ++i) e.data += (char)(uint8_t)Call("buffer_peek", {buffer, i, 1 /* u8 */}).Num();
        }
        Events().push_back(e);
        if (OnEvent()) OnEvent()(e);
    }
    // A script's reaction to an event (run inside the event, as a script would).
    static std::function<void(const NetEvent&)>& OnEvent() {
        static std::function<void(const NetEvent&)> f;
        return f;
    }

    // Runs the network update, as each frame step does, until the condition holds or the time is up.
    static bool StepUntil(const std::function<bool()>& done, double seconds = 20) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            Network_Update();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    static std::vector<NetEvent> OfType(int type) {
        std::vector<NetEvent> out;
        for (const NetEvent& e : Events())
            if (e.type == type) out.push_back(e);
        return out;
    }
    static std::vector<std::string> DataOf(int id) {
        std::vector<std::string> out;
        for (const NetEvent& e : Events())
            if (e.type == 3 && e.id == id) out.push_back(e.data);
        return out;
    }
    // A buffer holding the text's bytes (no terminator).
    static int TextBuffer(const std::string& text) {
        int b = (int)Call("buffer_create", {(int)std::max<size_t>(text.size(), 1), 0, 1}).Num();
        for (size_t i = 0; i < text.size(); ++i) Call("buffer_poke", {b, (int)i, 1, (int)(uint8_t)text[i]});
        return b;
    }
    // A server of the given kind on a free port of this machine.
    static int FreeServer(int kind, int maximum, bool raw, int* port) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            int p = 20000 + (int)((getpid() * 7919 + attempt * 104729) % 30000);
            int id = (int)Call(raw ? "network_create_server_raw" : "network_create_server", {kind, p, maximum}).Num();
            if (id >= 0) {
                *port = p;
                return id;
            }
        }
        return -1;
    }
    // A plain datagram socket of the test's own, bound on the loopback at a port the system picks: it stands for
    // the other end of a game's socket. -1 when none can be made.
    static int LoopbackDatagramSocket(int* port) {
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd < 0 || bind(fd, (sockaddr*)&a, sizeof a) != 0 || getsockname(fd, (sockaddr*)&a, &len) != 0) {
            if (fd >= 0) close(fd);
            return -1;
        }
        *port = ntohs(a.sin_port);
        return fd;
    }
    static int FreeUdpSocket(int* port) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            int p = 20000 + (int)((getpid() * 6151 + attempt * 7877) % 30000);
            int id = (int)Call("network_create_socket_ext", {1, p}).Num();
            if (id >= 0) {
                *port = p;
                return id;
            }
        }
        return -1;
    }
};
