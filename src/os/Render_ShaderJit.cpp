// Opening the code generator and keeping each program's machine code (see Render_ShaderJit.h).
#include "os/Render_ShaderJit.h"
#include "os/Render_Shader.h"
#include "os/OS_Files.h"
#include "os/OS_Library.h"
#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <thread>

namespace rdev {

namespace {
std::atomic<int> g_mode{kRunQuicker};
std::atomic<uint64_t> g_runs{0};
std::mutex g_open;
bool g_tried = false;
std::atomic<bool> g_done{false};
JitApi g_api{};
bool g_ready = false;

// The folder of the code this runs in (the program, or the runtime's shared library), ending in '/'.
std::string CodeFolder() {
    Dl_info info{};
    if (!dladdr((const void*)&CodeFolder, &info) || !info.dli_fname) return "";
    std::string path = info.dli_fname;
    if (path.empty() || path[0] != '/') return ""; // the program as started (relative): its own folder is found below
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}
} // namespace

constexpr const char* kCodegenLibrary = "ShaderCodegen.so";

bool OpenShaderCodegen(const JitHelpers& helpers) {
    if (g_done.load(std::memory_order_acquire)) return g_ready;
    std::lock_guard<std::mutex> hold(g_open);
    if (g_tried) return g_ready;
    struct Done {
        ~Done() { g_done.store(true, std::memory_order_release); }
    } done;
    g_tried = true;
    const char* off = std::getenv("TESSARA_SHADER_STEPWISE");
    if (off && *off && std::strcmp(off, "0") != 0) return false;
    std::string why;
    for (const std::string& folder : {CodeFolder(), Platform_Files::ExecutableDirectory()}) {
        if (folder.empty()) continue;
        const std::string path = folder + kCodegenLibrary;
        void* lib = Platform_Library::Open(path.c_str());
        if (!lib) {
            if (why.empty()) why = Platform_Library::LastError();
            continue;
        }
        JitEntry entry = (JitEntry)Platform_Library::Symbol(lib, "TessaraShaderCodegen");
        if (entry && entry(kJitVersion, &helpers, &g_api) && g_api.compile && g_api.release) {
            g_ready = true;
            return true;
        }
        why = path + ": not a code generator of this version";
        Platform_Library::Close(lib);
    }
    std::fprintf(stderr, "Shaders run step by step (no code generator: %s)\n", why.c_str());
    return false;
}

ShaderRunMode ShaderMachineCodeMode() {
    // TESSARA_SHADER_MACHINE_CODE=1 runs every program it can as machine code (for measuring it).
    static const bool always = [] {
        const char* on = std::getenv("TESSARA_SHADER_MACHINE_CODE");
        if (on && *on && std::strcmp(on, "0") != 0) g_mode = kRunMachineCode;
        return true;
    }();
    (void)always;
    return (ShaderRunMode)g_mode.load(std::memory_order_relaxed);
}
void SetShaderMachineCode(ShaderRunMode mode) { g_mode = mode; }
uint64_t ShaderMachineCodeRuns() { return g_runs.load(); }
void CountShaderMachineCodeRun() { g_runs.fetch_add(1, std::memory_order_relaxed); }

// Compiled code, released when the last program using it goes. Made on the code maker's thread: function is set
// before state turns to kMade.
struct ShaderCompiledCode {
    enum State { kMaking, kMade, kFailed };
    std::vector<JitNode> nodes;
    std::vector<JitOutput> outputs;
    bool quads = false;
    JitFunction function = nullptr;
    void* handle = nullptr;
    std::atomic<int> state{kMaking};
    ~ShaderCompiledCode() {
        if (handle && g_api.release) g_api.release(handle);
    }
};

JitFunction ShaderMachineCode::Variant::Function() const {
    return code && code->state.load(std::memory_order_acquire) == ShaderCompiledCode::kMade ? code->function : nullptr;
}

namespace {
// Making machine code takes from a few to over a hundred milliseconds a list: it is done on a thread of its own, so
// that the draw which first meets a program is not held up (its batches run step by step until the code is made).
// One thread makes every list, oldest first. Made on the first list, after the code generator was opened, so it
// ends (its list in hand made, the rest dropped) before the generator's own code is unloaded at exit.
class CodeMaker {
public:
    CodeMaker() : m_thread([this] { Loop(); }) {}
    ~CodeMaker() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_stop = true;
        }
        m_work.notify_all();
        m_thread.join();
    }
    void Add(std::shared_ptr<ShaderCompiledCode> code) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_queue.push_back(std::move(code));
        }
        m_work.notify_one();
    }
    void Wait(const ShaderCompiledCode& code) {
        std::unique_lock<std::mutex> hold(m_lock);
        m_made.wait(hold, [&] { return m_stop || code.state.load() != ShaderCompiledCode::kMaking; });
    }

private:
    void Loop() {
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            m_work.wait(hold, [&] { return m_stop || !m_queue.empty(); });
            if (m_stop) return;
            std::shared_ptr<ShaderCompiledCode> code = std::move(m_queue.front());
            m_queue.pop_front();
            hold.unlock();
            Make(*code);
            code.reset();
            hold.lock();
            m_made.notify_all();
        }
    }
    static void Make(ShaderCompiledCode& code) {
        char error[256] = "";
        code.handle = g_api.compile(code.nodes.data(), code.nodes.size(), code.outputs.data(), code.outputs.size(),
                                    code.quads ? 1 : 0, &code.function, error, sizeof error);
        if (!code.handle) std::fprintf(stderr, "A shader runs step by step: %s\n", error);
        code.state.store(code.handle ? ShaderCompiledCode::kMade : ShaderCompiledCode::kFailed, std::memory_order_release);
    }
    std::mutex m_lock;
    std::condition_variable m_work, m_made;
    std::deque<std::shared_ptr<ShaderCompiledCode>> m_queue;
    bool m_stop = false;
    std::thread m_thread;
};

CodeMaker& Maker() {
    static CodeMaker maker;
    return maker;
}
} // namespace

namespace {
// The code compiled last, for any program: a program made again from the same text (or another of the same
// operations) takes it as it is. Bounded: the oldest is let go (kept while a program uses it).
constexpr size_t kRecentCode = 64;
std::mutex g_recentLock;
std::deque<std::shared_ptr<ShaderCompiledCode>> g_recent;
} // namespace

const ShaderMachineCode::Variant* ShaderMachineCode::Find(const std::vector<JitNode>& nodes, const std::vector<JitOutput>& outputs,
                                                          bool quads, bool wait) {
    std::lock_guard<std::mutex> hold(lock);
    const Variant* found = nullptr;
    for (const Variant& v : variants)
        if (v.Same(nodes, outputs, quads)) found = &v;
    if (!found) {
        if (variants.size() >= kMaxVariants) return nullptr;
        Variant& v = variants.emplace_back();
        v.nodes = nodes;
        v.outputs = outputs;
        v.quads = quads;
        found = &v;
        if (!g_ready) return found;
        std::lock_guard<std::mutex> recent(g_recentLock);
        for (const std::shared_ptr<ShaderCompiledCode>& c : g_recent)
            if (c->quads == quads && c->nodes.size() == nodes.size() && c->outputs.size() == outputs.size() &&
                std::memcmp(c->nodes.data(), nodes.data(), nodes.size() * sizeof(JitNode)) == 0 &&
                (outputs.empty() || std::memcmp(c->outputs.data(), outputs.data(), outputs.size() * sizeof(JitOutput)) == 0)) {
                v.code = c;
                break;
            }
        if (!v.code) {
            auto code = std::make_shared<ShaderCompiledCode>();
            code->nodes = nodes;
            code->outputs = outputs;
            code->quads = quads;
            v.code = code;
            g_recent.push_back(code);
            if (g_recent.size() > kRecentCode) g_recent.pop_front();
            Maker().Add(std::move(code));
        }
    }
    if (wait && found->code) Maker().Wait(*found->code);
    return found;
}

} // namespace rdev
