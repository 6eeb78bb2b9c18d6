// The socket layer, framing, handshake, servers and reliable datagrams on loopback, each against the independent
// peer: both sides of the handshake and its refusals, raw servers, frames split and batched, malformed and
// oversized input, datagrams, and reliable delivery through a relay that loses, doubles and reorders.
#include "NetworkFixture.h"
#include "Network/Network_Server.h"
#include "os/OS_Socket.h"
#include <arpa/inet.h>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <set>

TEST_F(NetworkTest, AHandshakeServerTakesAClientItsFramesAndItsLeaving) {
    int port = 0;
    int server = FreeServer(0, 4, false, &port);
    ASSERT_GE(server, 0);
    Peer peer("client", {port});
    ASSERT_TRUE(StepUntil([&] { return DataOf(server + 1).size() >= 6; })) << peer.Output();
    // Connected once the client words were right, under the server's id, with the client's slot and address.
    std::vector<NetEvent> connects = OfType(1);
    ASSERT_EQ(connects.size(), 1u);
    int client = connects[0].socket;
    EXPECT_EQ(connects[0].id, server);
    EXPECT_EQ(client, server + 1);
    EXPECT_EQ(connects[0].port, port);
    EXPECT_GT(connects[0].otherPort, 0);
    EXPECT_EQ(connects[0].ip, "127.0.0.1");
    // A frame sent byte by byte, three in one send, an empty one followed at once by another.
    std::vector<std::string> expected = {"split over many sends", "one", "two", "three", "", "after-empty"};
    EXPECT_EQ(DataOf(client), expected);
    for (const NetEvent& e : OfType(3)) EXPECT_EQ(e.size, (int)e.data.size());

    int b = TextBuffer("reply");
    EXPECT_EQ(Call("network_send_packet", {client, b, 5}).Num(), 17); // header included
    ASSERT_TRUE(StepUntil([&] { return peer.Saw("DONE"); })) << peer.Output();
    EXPECT_TRUE(peer.Saw("REPLY reply"));
    ASSERT_TRUE(StepUntil([&] { return OfType(2).size() == 1; }));
    NetEvent gone = OfType(2)[0];
    EXPECT_EQ(gone.id, server);
    EXPECT_EQ(gone.socket, client);
    EXPECT_EQ(gone.ip, "127.0.0.1");
    // One map serves every event, and async_load names it only while an event runs.
    for (const NetEvent& e : Events()) EXPECT_EQ(e.asyncLoad, Events()[0].asyncLoad);
    EXPECT_EQ(g_RunVars.asyncLoad, -1);
    EXPECT_FALSE(g_NetworkSockets[client].inUse) << "the client's slot is freed when it leaves";
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

TEST_F(NetworkTest, AClientConnectsWithTheHandshakeBlockingAndStepwise) {
    for (bool stepwise : {false, true}) {
        SCOPED_TRACE(stepwise ? "stepwise" : "blocking");
        Events().clear();
        Peer peer("server");
        ASSERT_TRUE(StepUntil([&] { return peer.Port() > 0; }));
        Call("network_set_config", {1, stepwise ? 1 : 0});
        int s = (int)Call("network_create_socket", {0}).Num();
        ASSERT_GE(s, 0);
        EXPECT_EQ(Call("network_connect", {s, "localhost", peer.Port()}).Num(), 0);
        if (stepwise) {
            ASSERT_TRUE(StepUntil([&] { return OfType(4).size() == 1; })) << peer.Output();
            NetEvent done = OfType(4)[0];
            EXPECT_EQ(done.succeeded, 1);
            EXPECT_EQ(done.socket, s);
            EXPECT_EQ(done.id, s);
            EXPECT_EQ(done.ip, "127.0.0.1");
            EXPECT_EQ(done.port, peer.Port());
        } else {
            EXPECT_TRUE(OfType(4).empty()) << "a blocking connect posts no event";
        }
        int b = TextBuffer("ping");
        EXPECT_EQ(Call("network_send_packet", {s, b, 4}).Num(), 16);
        ASSERT_TRUE(StepUntil([&] { return DataOf(s).size() == 1; })) << peer.Output();
        EXPECT_EQ(DataOf(s)[0], "echo:ping");
        EXPECT_TRUE(peer.Saw("HANDSHAKE"));
        Call("network_destroy", {s});
        Call("buffer_delete", {b});
    }
}

// A server may send its first message right behind its server words (a welcome from its connect event): the
// client takes the 12 words, connects, and receives the message as data.
TEST_F(NetworkTest, AMessageRightBehindTheServerWordsComesAfterTheConnect) {
    for (bool stepwise : {false, true}) {
        SCOPED_TRACE(stepwise ? "stepwise" : "blocking");
        Events().clear();
        Peer peer("serverwelcome");
        ASSERT_TRUE(StepUntil([&] { return peer.Port() > 0; }));
        Call("network_set_config", {1, stepwise ? 1 : 0});
        int s = (int)Call("network_create_socket", {0}).Num();
        ASSERT_GE(s, 0);
        EXPECT_EQ(Call("network_connect", {s, "127.0.0.1", peer.Port()}).Num(), 0);
        ASSERT_TRUE(StepUntil([&] { return DataOf(s).size() == 1; })) << peer.Output();
        EXPECT_EQ(DataOf(s)[0], "welcome");
        if (stepwise) {
            ASSERT_EQ(OfType(4).size(), 1u);
            EXPECT_EQ(OfType(4)[0].succeeded, 1);
        }
        Call("network_destroy", {s});
    }
}

// TCP keeps no send's bounds: a greeting and server words that come in pieces are waited for whole, blocking or
// step by step.
TEST_F(NetworkTest, AGreetingAndServerWordsInPiecesStillConnect) {
    for (bool stepwise : {false, true}) {
        SCOPED_TRACE(stepwise ? "stepwise" : "blocking");
        Events().clear();
        Peer peer("serversplit");
        ASSERT_TRUE(StepUntil([&] { return peer.Port() > 0; }));
        Call("network_set_config", {1, stepwise ? 1 : 0});
        int s = (int)Call("network_create_socket", {0}).Num();
        ASSERT_GE(s, 0);
        EXPECT_EQ(Call("network_connect", {s, "127.0.0.1", peer.Port()}).Num(), 0) << peer.Output();
        if (stepwise) {
            ASSERT_TRUE(StepUntil([&] { return OfType(4).size() == 1; }));
            EXPECT_EQ(OfType(4)[0].succeeded, 1) << peer.Output();
        }
        int b = TextBuffer("ping");
        EXPECT_EQ(Call("network_send_packet", {s, b, 4}).Num(), 16);
        ASSERT_TRUE(StepUntil([&] { return DataOf(s).size() == 1; })) << peer.Output();
        EXPECT_EQ(DataOf(s)[0], "echo:ping");
        Call("network_destroy", {s});
        Call("buffer_delete", {b});
    }
}

TEST_F(NetworkTest, AWrongGreetingFailsTheConnect) {
    // A stepwise connect also fails when more than the greeting waits at once.
    const std::pair<const char*, bool> cases[] = {{"badgreeting", false}, {"badgreeting", true}, {"longgreeting", true}};
    for (auto [mode, stepwise] : cases) {
        SCOPED_TRACE(std::string(mode) + (stepwise ? " stepwise" : " blocking"));
        Events().clear();
        Peer peer(mode);
        ASSERT_TRUE(StepUntil([&] { return peer.Port() > 0; }));
        Call("network_set_config", {1, stepwise ? 1 : 0});
        int s = (int)Call("network_create_socket", {0}).Num();
        double r = Call("network_connect", {s, "127.0.0.1", peer.Port()}).Num();
        if (stepwise) {
            EXPECT_EQ(r, 0);
            ASSERT_TRUE(StepUntil([&] { return OfType(4).size() == 1; }));
            EXPECT_EQ(OfType(4)[0].succeeded, 0);
        } else {
            EXPECT_LT(r, 0);
        }
        EXPECT_TRUE(StepUntil([&] { return peer.Saw("DONE"); }));
        EXPECT_TRUE(peer.Saw("CLOSED")) << peer.Output();
        Call("network_destroy", {s});
    }
}

TEST_F(NetworkTest, ARawServerReportsAClientAtOnceAndPassesRawBytes) {
    int port = 0;
    int server = FreeServer(0, 4, true, &port);
    ASSERT_GE(server, 0);
    Peer peer("rawclient", {port});
    ASSERT_TRUE(StepUntil([&] { return !OfType(3).empty(); })) << peer.Output();
    ASSERT_EQ(OfType(1).size(), 1u);
    EXPECT_EQ(Events()[0].type, 1) << "connected at accept, before any data";
    int client = OfType(1)[0].socket;
    EXPECT_EQ(DataOf(client), std::vector<std::string>{"raw hello"});
    int b = TextBuffer("raw answer");
    // A size beyond the buffer sends only what the buffer holds.
    EXPECT_EQ(Call("network_send_raw", {client, b, 1000}).Num(), 10);
    ASSERT_TRUE(StepUntil([&] { return peer.Saw("DONE"); })) << peer.Output();
    EXPECT_TRUE(peer.Saw("REPLY raw answer"));
}

// Bytes without a known header are one raw message each time nothing more waits, long or short; a debugger packet
// ends where its own length (header included) says, so a frame right behind it stays whole.
TEST_F(NetworkTest, UnframedBytesAndDebuggerPacketsAreCutWhereTheyEnd) {
    int port = 0;
    int server = FreeServer(0, 4, false, &port);
    ASSERT_GE(server, 0);
    Peer peer("unframed", {port});
    ASSERT_TRUE(StepUntil([&] { return OfType(1).size() == 1; })) << peer.Output();
    int client = OfType(1)[0].socket;
    int ok = TextBuffer("ok");
    const std::vector<std::vector<std::string>> expected = {
        {"plain text, no header"},
        {"plain text, no header", "short!!"},
        {"plain text, no header", "short!!", std::string("\xDE\xC0\x11\xBE\x2C\0\0\0\x14\0\0\0debugpkt", 20), "behind"},
    };
    for (const auto& data : expected) {
        ASSERT_TRUE(StepUntil([&] { return DataOf(client).size() >= data.size(); })) << peer.Output();
        EXPECT_EQ(DataOf(client), data);
        EXPECT_GT(Call("network_send_packet", {client, ok, 2}).Num(), 0);
    }
    ASSERT_TRUE(StepUntil([&] { return peer.Saw("DONE"); })) << peer.Output();
}

TEST_F(NetworkTest, BadClientWordsAndOversizedFramesDropTheConnection) {
    int port = 0;
    int server = FreeServer(0, 4, false, &port);
    ASSERT_GE(server, 0);
    {
        Peer peer("badwords", {port});
        ASSERT_TRUE(StepUntil([&] { return peer.Saw("DONE"); })) << peer.Output();
        EXPECT_TRUE(peer.Saw("CLOSED"));
        EXPECT_TRUE(Events().empty()) << "a client that never logged in is neither connected nor disconnected";
        EXPECT_FALSE(g_NetworkSockets[server + 1].inUse) << "its slot is freed";
        EXPECT_EQ(g_NetworkSockets[server].server->clientCount, 0);
    }
    {
        Peer peer("oversize", {port});
        ASSERT_TRUE(StepUntil([&] { return peer.Saw("DONE"); })) << peer.Output();
        EXPECT_TRUE(peer.Saw("CLOSED")) << "a frame claiming 2 GB ends the connection";
        EXPECT_TRUE(OfType(3).empty());
        EXPECT_TRUE(StepUntil([&] { return OfType(2).size() == 1; }));
    }
}

TEST_F(NetworkTest, AFullServerRefusesWithByeAndKeepsItsClient) {
    int port = 0;
    int server = FreeServer(0, 1, false, &port);
    ASSERT_GE(server, 0);
    int reply = TextBuffer("still served");
    OnEvent() = [&](const NetEvent& e) {
        if (e.type == 3 && e.data == "still here") Call("network_send_packet", {e.id, reply, 12});
    };
    Peer peer("full", {port});
    bool done = StepUntil([&] { return peer.Saw("DONE"); });
    OnEvent() = nullptr;
    ASSERT_TRUE(done) << peer.Output();
    EXPECT_TRUE(peer.Saw("SECOND KX:BYE"));
    EXPECT_TRUE(peer.Saw("SECOND CLOSED"));
    EXPECT_TRUE(peer.Saw("FIRST still served"));
    EXPECT_EQ(OfType(1).size(), 1u) << "the refused connection is never reported";
}

TEST_F(NetworkTest, DatagramsAreDeliveredWithoutTheirHeaderAndOnlyAsFarAsTheyArrived) {
    int port = 0;
    int s = FreeUdpSocket(&port);
    ASSERT_GE(s, 0);
    Peer peer("udp", {port});
    ASSERT_TRUE(StepUntil([&] { return DataOf(s).size() == 3; })) << peer.Output();
    EXPECT_EQ(DataOf(s), (std::vector<std::string>{"framed datagram", "raw datagram", "short"}));
    EXPECT_EQ(OfType(3)[0].ip, "127.0.0.1");
    EXPECT_EQ(OfType(3)[0].port, peer.Port());
    int b = TextBuffer("hello udp");
    EXPECT_EQ(Call("network_send_udp", {s, "127.0.0.1", peer.Port(), b, 9}).Num(), 21);
    ASSERT_TRUE(StepUntil([&] { return peer.Saw("DONE"); })) << peer.Output();
    EXPECT_TRUE(peer.Saw("REPLY 21 hello udp"));
}

TEST_F(NetworkTest, ReliableDatagramsArriveOnceEachThroughALossyRelay) {
    int portA = 0, portB = 0;
    int a = FreeUdpSocket(&portA), b = FreeUdpSocket(&portB);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    Call("network_set_config", {2, a});
    Call("network_set_config", {2, b});
    Peer relay("relay", {portA, portB});
    ASSERT_TRUE(StepUntil([&] { return relay.Port() > 0; }));
    constexpr int kMessages = 60;
    for (int i = 0; i < kMessages; ++i) {
        std::string text = "message " + std::to_string(i);
        int buf = TextBuffer(text);
        EXPECT_EQ(Call("network_send_udp", {a, "127.0.0.1", relay.Port(), buf, (int)text.size()}).Num(), (double)text.size());
        Call("buffer_delete", {buf});
        Network_Update();
    }
    auto distinct = [&] {
        std::vector<std::string> got = DataOf(b);
        return std::set<std::string>(got.begin(), got.end()).size();
    };
    bool all = StepUntil([&] { return distinct() == kMessages && Rely_PendingCount() <= 2; }, 90);
    int stop = TextBuffer("STOP");
    Call("network_send_udp_raw", {a, "127.0.0.1", relay.Port(), stop, 4});
    StepUntil([&] { return relay.Saw("DONE"); }, 10);
    ASSERT_TRUE(all) << distinct() << " of " << kMessages << " arrived; " << relay.Output();
    EXPECT_EQ(DataOf(b).size(), (size_t)kMessages) << "no message is delivered twice";
    EXPECT_TRUE(relay.Saw("DROPPED")) << relay.Output();
}

// A port outside 0..65535 is refused where it is used (bind, connect, send), never taken as its low 16 bits:
// 70000 is not port 4464.
TEST_F(NetworkTest, PortsOutsideTheirRangeAreRefused) {
    int b = TextBuffer("x");
    int udp = (int)Call("network_create_socket", {1}).Num();
    int tcp = (int)Call("network_create_socket", {0}).Num();
    ASSERT_GE(udp, 0);
    ASSERT_GE(tcp, 0);
    for (int port : {65536, 70000, -1, 2147483647}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(Call("network_create_server", {0, port, 4}).Num(), -1);
        EXPECT_EQ(Call("network_create_server_raw", {1, port, 4}).Num(), -1);
        EXPECT_EQ(Call("network_create_socket_ext", {1, port}).Num(), -1);
        EXPECT_LT(Call("network_send_udp", {udp, "127.0.0.1", port, b, 1}).Num(), 0);
        EXPECT_LT(Call("network_send_udp_raw", {udp, "127.0.0.1", port, b, 1}).Num(), 0);
        EXPECT_LT(Call("network_connect_raw", {tcp, "127.0.0.1", port}).Num(), 0);
    }
    // The ends of the range are ports: 0 binds a free one, 65535 is a place to send to.
    int any = (int)Call("network_create_socket_ext", {1, 0}).Num();
    EXPECT_GE(any, 0);
    EXPECT_EQ(Call("network_send_udp_raw", {udp, "127.0.0.1", 65535, b, 1}).Num(), 1);
}

TEST_F(NetworkTest, TheTableLimitsAndBadArgumentsAreRefusedCleanly) {
    // 1,024 sockets fill the table; the next socket and the next server are refused.
    for (int i = 0; i < kNetworkSlots; ++i) ASSERT_EQ(Call("network_create_socket", {0}).Num(), i);
    EXPECT_EQ(Call("network_create_socket", {0}).Num(), -1);
    EXPECT_TRUE(ErrorLog::Has("Cannot allocate any more sockets"));
    EXPECT_EQ(Call("network_create_server", {0, 1, 4}).Num(), -1);
    EXPECT_TRUE(ErrorLog::Has("Cannot allocate anymore sockets"));
    Call("network_destroy", {7});
    EXPECT_EQ(Call("network_create_socket", {1}).Num(), 7) << "ids are reused lowest first";
    Network_Reset();
    ErrorLog::Texts().clear();

    EXPECT_EQ(Call("network_create_server", {0, 1, 1015}).Num(), -1);
    EXPECT_TRUE(ErrorLog::Has("Maximum number of clients for server must be less than 1014 on this platform"));
    EXPECT_EQ(Call("network_create_server", {0, 1, 0}).Num(), -1);
    EXPECT_TRUE(ErrorLog::Has("Maximum number of clients for server cannot be less than 1"));
    EXPECT_EQ(Call("network_set_config", {9, 0}).Num(), -1);
    EXPECT_TRUE(ErrorLog::Has("network_set_config : unknown parameter"));
    ErrorLog::Texts().clear();
    EXPECT_EQ(Call("network_connect", {-1, "127.0.0.1", 1}).Num(), 0);
    EXPECT_TRUE(ErrorLog::Has("Illegal socket index"));
    // Ids beyond the table or naming no socket fail without reaching outside it.
    int b = TextBuffer("x");
    EXPECT_EQ(Call("network_connect", {5000, "127.0.0.1", 1}).Num(), -1);
    EXPECT_EQ(Call("network_connect_raw", {77, "127.0.0.1", 1}).Num(), -1);
    EXPECT_EQ(Call("network_send_packet", {5000, b, 1}).Num(), -1);
    EXPECT_EQ(Call("network_send_udp", {-3, "127.0.0.1", 1, b, 1}).Num(), -1);
    EXPECT_EQ(Call("network_send_broadcast", {0, 1, 999, 1}).Num(), -1);
    EXPECT_TRUE(ErrorLog::Has("Illegal Buffer ID"));
    EXPECT_EQ(Call("network_set_timeout", {3, 10, 10}).Num(), 0);
    Call("network_destroy", {-1});
    Call("network_destroy", {99999});
    // Names and addresses.
    EXPECT_EQ(Call("network_resolve", {"localhost"}).Text(), "127.0.0.1");
    EXPECT_EQ(Call("network_resolve", {"10.1.2.3"}).Text(), "10.1.2.3");
    EXPECT_EQ(Call("network_resolve", {"no-such-host.invalid"}).Text(), "");
}

TEST_F(NetworkTest, AConnectWhoseHandshakeNeverCompletesFailsOnceAfterTheTimeout) {
    // A raw server accepts the connection but never greets: the stepwise handshake runs out of time.
    int port = 0;
    int server = FreeServer(0, 4, true, &port);
    ASSERT_GE(server, 0);
    Call("network_set_config", {0, 400});
    Call("network_set_config", {1, 1});
    int s = (int)Call("network_create_socket", {0}).Num();
    EXPECT_EQ(Call("network_connect", {s, "127.0.0.1", port}).Num(), 0);
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(StepUntil([&] { return !OfType(4).empty(); }, 10));
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 0.35);
    StepUntil([] { return false; }, 0.6);
    ASSERT_EQ(OfType(4).size(), 1u);
    EXPECT_EQ(OfType(4)[0].succeeded, 0);
    // A refused connect fails at once (nothing listens any more on the port).
    Events().clear();
    Call("network_destroy", {server});
    int refused = (int)Call("network_create_socket", {0}).Num();
    Call("network_connect_raw", {refused, "127.0.0.1", port});
    ASSERT_TRUE(StepUntil([&] { return !OfType(4).empty(); }, 10));
    EXPECT_EQ(OfType(4)[0].succeeded, 0);
    EXPECT_EQ(OfType(4).size(), 1u);
}

TEST_F(NetworkTest, AScriptMayDestroyTheConnectingSocketWhileItsHandshakeWaits) {
    // A blocking connect to this program's own server serves the server while it waits: the server's connect
    // event runs then, and a script that destroys the connecting socket there fails the connect, no more.
    int port = 0;
    int server = FreeServer(0, 4, false, &port);
    ASSERT_GE(server, 0);
    int s = (int)Call("network_create_socket", {0}).Num();
    ASSERT_GE(s, 0);
    OnEvent() = [&](const NetEvent& e) {
        if (e.type == 1) Call("network_destroy", {s});
    };
    EXPECT_EQ(Call("network_connect", {s, "127.0.0.1", port}).Num(), -1);
    OnEvent() = nullptr;
    EXPECT_EQ(OfType(1).size(), 1u);
    EXPECT_FALSE(g_NetworkSockets[s].inUse);
    // The table and the server go on: a new socket connects to the same server.
    int again = (int)Call("network_create_socket", {0}).Num();
    ASSERT_GE(again, 0);
    EXPECT_EQ(Call("network_connect", {again, "127.0.0.1", port}).Num(), 0);
    EXPECT_EQ(OfType(1).size(), 2u);
}

TEST_F(NetworkTest, ABlockingConnectInsideAServersEventLeavesItsOtherClientsConnected) {
    // Two clients' messages wait at a server. The first one's event connects (blocking) elsewhere; the wait serves
    // every server, so the second client's message is read there, and the answer to the connect is given from that
    // message's event. The first visit must not then take the second client, readable no more, for one that left.
    int port = 0;
    int server = FreeServer(0, 4, true, &port);
    ASSERT_GE(server, 0);
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    ASSERT_EQ(bind(listener, (sockaddr*)&at, sizeof at), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, (sockaddr*)&at, &length), 0);
    int a = (int)Call("network_create_socket", {0}).Num(), b = (int)Call("network_create_socket", {0}).Num();
    ASSERT_EQ(Call("network_connect_raw", {a, "127.0.0.1", port}).Num(), 0);
    ASSERT_EQ(Call("network_connect_raw", {b, "127.0.0.1", port}).Num(), 0);
    ASSERT_TRUE(StepUntil([&] { return OfType(1).size() == 2; }));
    int accepted[2] = {OfType(1)[0].socket, OfType(1)[1].socket};
    int sa = TextBuffer("from-a"), sb = TextBuffer("from-b");
    EXPECT_EQ(Call("network_send_raw", {a, sa, 6}).Num(), 6);
    EXPECT_EQ(Call("network_send_raw", {b, sb, 6}).Num(), 6);
    auto waiting = [&](int id) { return g_NetworkSockets[id].socket->BytesAvailable() == 6; };
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(waiting(accepted[0]) && waiting(accepted[1])) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(waiting(accepted[0]) && waiting(accepted[1]));
    int c = (int)Call("network_create_socket", {0}).Num();
    int events = 0, answered = -1;
    double connected = 1;
    OnEvent() = [&](const NetEvent& e) {
        if (e.type != 3) return;
        if (++events == 1) {
            connected = Call("network_connect", {c, "127.0.0.1", (int)ntohs(at.sin_port)}).Num();
        } else if (events == 2) {
            // The far end takes the connection and answers the whole handshake at once.
            answered = accept(listener, nullptr, nullptr);
            uint8_t reply[kGreetingBytes + sizeof kServerWords];
            std::memcpy(reply, kGreeting, kGreetingBytes);
            std::memcpy(reply + kGreetingBytes, kServerWords, sizeof kServerWords);
            EXPECT_EQ(write(answered, reply, sizeof reply), (ssize_t)sizeof reply);
        }
    };
    Network_Update();
    OnEvent() = nullptr;
    EXPECT_EQ(events, 2);
    EXPECT_EQ(connected, 0);
    EXPECT_TRUE(OfType(2).empty()) << "no client of the server left";
    for (int id : accepted) {
        EXPECT_TRUE(g_NetworkSockets[id].inUse) << id;
        EXPECT_EQ(DataOf(id).size(), 1u) << id;
    }
    // Both clients are still served: each sends again and is heard.
    EXPECT_EQ(Call("network_send_raw", {a, sa, 6}).Num(), 6);
    EXPECT_EQ(Call("network_send_raw", {b, sb, 6}).Num(), 6);
    EXPECT_TRUE(StepUntil([&] { return DataOf(accepted[0]).size() == 2 && DataOf(accepted[1]).size() == 2; }, 5));
    if (answered >= 0) close(answered);
    close(listener);
}

TEST_F(NetworkTest, DestroyingAServerLeavesItsClientsAndDestroyingAClientLeavesTheServer) {
    int port = 0;
    int server = FreeServer(0, 4, true, &port);
    int c1 = (int)Call("network_create_socket", {0}).Num(), c2 = (int)Call("network_create_socket", {0}).Num();
    EXPECT_EQ(Call("network_connect_raw", {c1, "127.0.0.1", port}).Num(), 0);
    EXPECT_EQ(Call("network_connect_raw", {c2, "127.0.0.1", port}).Num(), 0);
    ASSERT_TRUE(StepUntil([&] { return OfType(1).size() == 2; }));
    qnServer* sv = g_NetworkSockets[server].server;
    EXPECT_EQ(sv->clientCount, 2);
    int accepted = OfType(1)[0].socket;
    Call("network_destroy", {accepted});
    EXPECT_EQ(sv->clientCount, 1) << "a destroyed client leaves its server's list";
    int other = OfType(1)[1].socket;
    Call("network_destroy", {server});
    EXPECT_TRUE(g_NetworkSockets[other].inUse) << "the server's clients outlive it";
    int b = TextBuffer("after");
    EXPECT_EQ(Call("network_send_raw", {other, b, 5}).Num(), 5);
}

TEST_F(NetworkTest, AScriptMayDestroyTheSocketOrServerWhoseEventItRuns) {
    int port = 0;
    int server = FreeServer(0, 4, false, &port);
    OnEvent() = [&](const NetEvent& e) {
        if (e.type == 3 && e.data == "one") Call("network_destroy", {e.id});
        if (e.type == 3 && e.data == "two") Call("network_destroy", {server});
    };
    Peer peer("client", {port});
    // The peer finds its connection closed while it still sends or waits for its reply.
    bool done = StepUntil([&] { return !DataOf(server + 1).empty() && (peer.Saw("FAIL") || peer.Saw("Error")); }, 20);
    OnEvent() = nullptr;
    ASSERT_TRUE(done) << peer.Output();
    EXPECT_EQ(DataOf(server + 1).back(), "one") << "nothing more is read from a destroyed socket";
    EXPECT_FALSE(g_NetworkSockets[server + 1].inUse);
}
