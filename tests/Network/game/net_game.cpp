// The network test game. "... server PORT" opens a handshake server and answers each message with "echo " and the
// message; "client PORT" connects, sends "hello 1", and on each answer sends the next, up to three, then leaves.
// Both log what they receive and end the game when the conversation is over (or after 20 seconds).
#include "Code/Code_Compiled.h"
#include "Code/Code_Link.h"

static void Say(CInstance* self, CInstance* other, const kxl::Value& text) {
    kxl::Call(self, other, KXL_BUILTIN(show_debug_message), text);
}

// Sends the text (with its terminator) as one framed message.
static void SendText(CInstance* self, CInstance* other, const kxl::Value& socket, const kxl::Value& text) {
    kxl::Value b = kxl::Call(self, other, KXL_BUILTIN(buffer_create), 64, 1, 1);
    kxl::Call(self, other, KXL_BUILTIN(buffer_write), b, 11, text); // buffer_string
    kxl::Call(self, other, KXL_BUILTIN(network_send_packet), socket, b, kxl::Call(self, other, KXL_BUILTIN(buffer_tell), b));
    kxl::Call(self, other, KXL_BUILTIN(buffer_delete), b);
}

KXL_EVENT(obj_peer, Create, 0) {
    frame.Line(1);
    // The last two words of the command line: the mode and the port.
    kxl::Value count = kxl::Call(self, other, KXL_BUILTIN(parameter_count));
    kxl::Var(self, KXL_INSTANCE(mode)) = kxl::Call(self, other, KXL_BUILTIN(parameter_string), count - 2);
    kxl::Value port = kxl::Call(self, other, KXL_BUILTIN(real), kxl::Call(self, other, KXL_BUILTIN(parameter_string), count - 1));
    kxl::Var(self, KXL_INSTANCE(answers)) = 0;
    kxl::Var(self, KXL_INSTANCE(steps)) = 0;
    if (kxl::Eq(kxl::Var(self, KXL_INSTANCE(mode)), "server")) {
        kxl::Var(self, KXL_INSTANCE(sock)) = kxl::Call(self, other, KXL_BUILTIN(network_create_server), 0, port, 4);
        Say(self, other, kxl::Value("server ") + kxl::Call(self, other, KXL_BUILTIN(string), kxl::Var(self, KXL_INSTANCE(sock))));
        if (kxl::Lt(kxl::Var(self, KXL_INSTANCE(sock)), 0)) kxl::Call(self, other, KXL_BUILTIN(game_end));
        return;
    }
    kxl::Var(self, KXL_INSTANCE(sock)) = kxl::Call(self, other, KXL_BUILTIN(network_create_socket), 0);
    kxl::Value r = kxl::Call(self, other, KXL_BUILTIN(network_connect), kxl::Var(self, KXL_INSTANCE(sock)), "127.0.0.1", port);
    Say(self, other, kxl::Value("connect ") + kxl::Call(self, other, KXL_BUILTIN(string), r));
    if (kxl::Lt(r, 0)) {
        kxl::Call(self, other, KXL_BUILTIN(game_end));
        return;
    }
    SendText(self, other, kxl::Var(self, KXL_INSTANCE(sock)), "hello 1");
}

// The networking event.
KXL_EVENT(obj_peer, Other, 68) {
    frame.Line(1);
    kxl::Value load = kxl::Builtin(self, KXL_BUILTIN_VAR(async_load));
    kxl::Value type = kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), load, "type");
    bool server = kxl::Eq(kxl::Var(self, KXL_INSTANCE(mode)), "server");
    if (kxl::Eq(type, 1)) Say(self, other, "server: client connected");
    if (kxl::Eq(type, 2)) {
        Say(self, other, "server: client left");
        kxl::Call(self, other, KXL_BUILTIN(game_end));
    }
    if (!kxl::Eq(type, 3)) return;
    kxl::Value b = kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), load, "buffer");
    kxl::Value text = kxl::Call(self, other, KXL_BUILTIN(buffer_read), b, 11);
    kxl::Value from = kxl::Call(self, other, KXL_BUILTIN(ds_map_find_value), load, "id");
    if (server) {
        Say(self, other, kxl::Value("server got ") + text);
        SendText(self, other, from, kxl::Value("echo ") + text);
        return;
    }
    Say(self, other, kxl::Value("client got ") + text);
    kxl::Var(self, KXL_INSTANCE(answers)) += 1;
    if (kxl::Lt(kxl::Var(self, KXL_INSTANCE(answers)), 3)) {
        SendText(self, other, from,
                 kxl::Value("hello ") + kxl::Call(self, other, KXL_BUILTIN(string), kxl::Var(self, KXL_INSTANCE(answers)) + 1));
        return;
    }
    kxl::Call(self, other, KXL_BUILTIN(network_destroy), kxl::Var(self, KXL_INSTANCE(sock)));
    kxl::Call(self, other, KXL_BUILTIN(game_end));
}

KXL_EVENT(obj_peer, Step, 0) {
    frame.Line(1);
    kxl::Var(self, KXL_INSTANCE(steps)) += 1;
    if (kxl::Gt(kxl::Var(self, KXL_INSTANCE(steps)), 2400)) {
        Say(self, other, "timed out");
        kxl::Call(self, other, KXL_BUILTIN(game_end));
    }
}
