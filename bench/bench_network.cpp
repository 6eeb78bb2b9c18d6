// One server, a thousand clients on loopback (the independent test peer, in its own process), a hundred framed
// messages from each: messages per second through the server's step, from the first connection to the last
// message delivered as a networking event, and the program's peak memory.
#include "Buffer/Buffer_Manager.h"
#include "Code/Code_Function.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Network.h"
#include "Network/Network_Main.h"
#include "Support/Support_Data_Structures.h"
#include "Variable/Variable_BuiltIn.h"
#include "os/OS_Process.h"
#include "os/OS_Socket.h"
#include <benchmark/benchmark.h>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace {
long g_messages = 0;
long g_bytes = 0;

void Count() {
    CDS_Map* map = DsMap_Get(g_RunVars.asyncLoad);
    if (!map) return;
    QNValue key = QNValue_MakeUndefined();
    QNValue_MakeString(&key, "size");
    if (DsMapNode* n = map->Find(&key)) {
        ++g_messages;
        g_bytes += (long)ValueToReal(&n->value);
    }
    QNValue_Free(&key);
}

// The process's peak resident memory in megabytes.
double PeakMB() {
    std::ifstream in("/proc/self/status");
    std::string word;
    while (in >> word)
        if (word == "VmHWM:") {
            double kb = 0;
            in >> kb;
            return kb / 1024.0;
        }
    return 0;
}

void BM_NetworkLoad(benchmark::State& state) {
    constexpr int kClients = 1000, kMessages = 100;
    psock::RaiseDescriptorLimit(4096);
    InitFunctions_Buffer();
    InitFunctions_DataStructures();
    InitFunctions_Network();
    Network_SetEventRunner(Count);
    double lost = 0;
    for (auto _ : state) {
        g_messages = 0;
        int server = -1, port = 0;
        for (int attempt = 0; attempt < 50 && server < 0; ++attempt) {
            port = 21000 + (attempt * 613) % 20000;
            server = Network_CreateServer(0, port, 1014, false);
        }
        if (server < 0) {
            state.SkipWithError("no port for the server");
            return;
        }
        int pid = Platform_Process::Spawn({"python3", PEER_SCRIPT, "load", std::to_string(port),
                                           std::to_string(kClients), std::to_string(kMessages)}, "");
        auto start = std::chrono::steady_clock::now();
        auto limit = start + std::chrono::seconds(240);
        while (g_messages < (long)kClients * kMessages && std::chrono::steady_clock::now() < limit) {
            Network_Update();
            if (!Platform_Process::IsRunning(pid)) break;
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        lost += (double)kClients * kMessages - (double)g_messages;
        state.counters["messages_per_second"] = (double)g_messages / seconds;
        Network_Reset(); // closes every connection: the peer ends
        for (int i = 0; i < 500 && Platform_Process::IsRunning(pid); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    state.counters["lost_messages"] = lost;
    state.counters["peak_memory_MB"] = PeakMB();
    Network_SetEventRunner(nullptr);
}
BENCHMARK(BM_NetworkLoad)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
