// A thousand clients on loopback each send a hundred framed messages to one server: every message arrives once.
#include "NetworkFixture.h"
#include "os/OS_Socket.h"
#include <unordered_set>

namespace {
std::unordered_set<std::string>* g_seen = nullptr;
long g_events = 0;
// A lean event: the received bytes only, read from the map and buffer a script would read.
void Tally() {
    int map = g_RunVars.asyncLoad;
    if (Call("ds_map_find_value", {map, "type"}).Num() != 3) return;
    IBuffer* b = BufferTable_Get((int)Call("ds_map_find_value", {map, "buffer"}).Num());
    int size = (int)Call("ds_map_find_value", {map, "size"}).Num();
    ++g_events;
    if (b) g_seen->insert(std::string((const char*)b->m_pData, (size_t)size));
}
} // namespace

TEST_F(NetworkTest, AThousandClientsSendAHundredMessagesEachAndNoneIsLostOrDoubled) {
    ASSERT_GE(psock::RaiseDescriptorLimit(4096), 1100) << "too few descriptors for a thousand connections";
    constexpr int kClients = 1000, kMessages = 100;
    std::unordered_set<std::string> seen;
    g_seen = &seen;
    g_events = 0;
    Network_SetEventRunner(Tally);
    int port = 0;
    int server = FreeServer(0, 1014, false, &port);
    ASSERT_GE(server, 0);
    Peer peer("load", {port, kClients, kMessages});
    bool all = StepUntil([&] { return g_events >= (long)kClients * kMessages || peer.Saw("FAIL"); }, 240);
    StepUntil([] { return false; }, 0.3); // anything doubled would arrive now
    EXPECT_TRUE(all) << g_events << " messages; " << peer.Output();
    EXPECT_EQ(g_events, (long)kClients * kMessages) << "none lost, none doubled";
    EXPECT_EQ(seen.size(), (size_t)kClients * kMessages);
    EXPECT_TRUE(seen.count("c0-0") && seen.count("c999-99"));
    for (int id = 0; id < kNetworkSlots; ++id)
        if (id != server) Call("network_destroy", {id});
    EXPECT_TRUE(StepUntil([&] { return peer.Saw("DONE"); }, 120)) << peer.Output();
    g_seen = nullptr;
}
