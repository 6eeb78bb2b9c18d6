// What the store glue's families share: the running back end, the callback and call-result objects through
// which it answers, the families' start-up and teardown, and their builtin tables.
#pragma once
#include "Code/Code_Function.h"
#include "Store/Store_Backend.h"
#include <functional>
#include <vector>

namespace Store {

// The back end of the running glue; only valid while Initialised().
Backend& Api();

// A standing subscription to one callback id, registered for as long as it lives.
template <typename Message>
class CCallback : public CCallbackBase {
public:
    CCallback(int callbackId, std::function<void(const Message&)> handler) : handler(std::move(handler)) {
        id = callbackId;
        Api().RegisterCallback(this, id);
        flags |= 1;
    }
    ~CCallback() override {
        if (flags & 1) Api().UnregisterCallback(this);
    }
    CCallback(const CCallback&) = delete;
    CCallback& operator=(const CCallback&) = delete;
    void Run(const void* message, bool, uint64_t) override { Run(message); }
    void Run(const void* message) override { handler(*static_cast<const Message*>(message)); }
    int GetCallbackSizeBytes() override { return sizeof(Message); }

private:
    std::function<void(const Message&)> handler;
};

// The answer to asynchronous calls. Every live one is known, so shut-down can drop those never answered.
class CCallResultBase : public CCallbackBase {
public:
    CCallResultBase();
    ~CCallResultBase() override;
    CCallResultBase(const CCallResultBase&) = delete;
    CCallResultBase& operator=(const CCallResultBase&) = delete;
    // Waits for the call's answer, forgetting the call it waited for before (0 waits for nothing).
    void Arm(uint64_t call);
    uint64_t pending = 0;
};
// Deletes every call result still alive (shut-down: their answers are never delivered).
void CallResults_DropAll();

// One request's call result. A one-shot record deletes itself after its handler ran, unless the handler armed it
// again with a new call; a kept record (the publish record) lives until its family's teardown.
template <typename Message>
class CCallResult : public CCallResultBase {
public:
    using Handler = std::function<void(CCallResult& self, const Message& message, bool ioFailure)>;
    CCallResult(int callbackId, bool oneShot) : oneShot(oneShot) { id = callbackId; }
    void Set(uint64_t call, Handler h) {
        handler = std::move(h);
        Arm(call);
    }
    void Run(const void* message, bool ioFailure, uint64_t call) override {
        if (call == pending) Deliver(message, ioFailure);
    }
    void Run(const void* message) override { Deliver(message, false); }
    int GetCallbackSizeBytes() override { return sizeof(Message); }

private:
    void Deliver(const void* message, bool ioFailure) {
        pending = 0;
        Handler h = handler; // the handler may arm this record again with itself
        h(*this, *static_cast<const Message*>(message), ioFailure);
        if (oneShot && pending == 0) delete this;
    }
    Handler handler;
    bool oneShot;
};

// Starts waiting for one request's answer on a new one-shot record.
template <typename Message>
void AwaitCall(int callbackId, uint64_t call, typename CCallResult<Message>::Handler handler) {
    (new CCallResult<Message>(callbackId, true))->Set(call, std::move(handler));
}

// The families, started and torn down by the glue in its fixed order.
void UserStats_Init();
void UserStats_Shutdown();
// True when the user's stats arrived and a store waits; the pump sends it.
bool UserStats_StorePending();
void UserStats_StoreSent(bool accepted);
void RemoteStorage_Init();
void RemoteStorage_Shutdown();
void UGC_Init();
void UGC_Shutdown();

// Builtin tables of the families; the glue registers them all in one fixed order.
struct StoreBuiltin {
    const char* name;
    TRoutine routine;
    int argc;
};
void AddUserBuiltins(std::vector<StoreBuiltin>& out);
void AddCloudBuiltins(std::vector<StoreBuiltin>& out);
void AddStatsBuiltins(std::vector<StoreBuiltin>& out);
void AddWorkshopBuiltins(std::vector<StoreBuiltin>& out);

// Results of builtins: the neutral answers when the store is off, 64-bit ids and handles.
void Int64Result(QNValue& r, int64_t v);

} // namespace Store
