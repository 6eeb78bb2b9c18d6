// Shared fixture of the object tests: a clean object registry and room, captured runtime errors, and event
// handlers written as C++ lambdas.
#pragma once
#include "Code/Code_Main.h"
#include "Code/VM_Error.h"
#include "Object/Object_Class.h"
#include "Platform/MemoryManager.h"
#include <cstring>
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A stand-in code object: the event runner calls the function it holds.
struct TestCode {
    std::function<void(CInstance* self, CInstance* other)> run;
};
// The result is a disguised TestCode, not a CCode: it may only be passed to a runner that casts it
// back, as those installed in SetUp do. Reading CCode members through it would be invalid.
inline CCode* AsCode(TestCode* c) { return reinterpret_cast<CCode*>(c); }

// The list is static because the error reporter is a lambda without captures and cannot reach the
// fixture. It outlives each test, so SetUp empties it.
inline std::vector<std::string>& ObjectTestErrors() {
    static std::vector<std::string> errors;
    return errors;
}

class ObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ObjectTestErrors().clear();
        m_prevReporter = VM_SetErrorReporter([](const char* t) { ObjectTestErrors().push_back(t); });
        Event_SetCodeRunner([](CInstance* self, CInstance* other, CCode* code) {
            reinterpret_cast<TestCode*>(code)->run(self, other);
        });
        Room_SetCodeRunner([](CInstance* self, CInstance* other, CCode* code) {
            reinterpret_cast<TestCode*>(code)->run(self, other);
        });
        Object_Init();
        m_room = new CGameRoom();
        Run_CurrentRoom = m_room;
        Run_RoomChangeRequest = -1;
        g_EventRecursion = 0;
        // TearDown does not reset this flag, and a test may end with it raised, so it is cleared
        // before each test.
        g_VMErrorOccurred = false;
    }
    void TearDown() override {
        // Instances go first, while their room and objects still exist. The pending arrays hold
        // instance pointers and are emptied too, so that none carries over into the next test.
        m_room->DeleteAllInstances();
        m_room->DeleteAllDeactivated();
        PendingArray_Clear(&ChangedObjectArray);
        PendingArray_Clear(&ActivationChangedArray);
        PendingArray_Clear(&DepthChangeArray);
        Run_CurrentRoom = nullptr;
        delete m_room;
        Object_FreeAll();
        ObjectLists_Free();
        Event_SetCodeRunner(nullptr);
        Room_SetCodeRunner(nullptr);
        VM_SetErrorReporter(m_prevReporter);
        IsVersion2 = false;
    }

    CGameObject* MakeObject(int32_t index, const char* name, int32_t parent = -1, int32_t depth = 0) {
        CGameObject* o = new CGameObject(index);
        o->name = static_cast<char*>(MemoryManager::Alloc(std::strlen(name) + 1, __FILE__, __LINE__, false));
        std::strcpy(o->name, name);
        o->parentIndex = parent;
        o->depth = depth;
        Object_Insert(o);
        // Links are renewed after each insert, so a test can use the parent relation as soon as
        // this returns.
        Object_LinkParents();
        return o;
    }
    TestCode* Code(std::function<void(CInstance*, CInstance*)> f) {
        m_codes.push_back(std::make_unique<TestCode>(TestCode{std::move(f)}));
        return m_codes.back().get();
    }
    void On(CGameObject* o, int32_t type, int32_t subtype, std::function<void(CInstance*, CInstance*)> f) {
        o->AddEvent(type, subtype)->SetCode(AsCode(Code(std::move(f))));
    }
    CInstance* Create(int32_t object, float x = 0, float y = 0) { return m_room->CreateInstance(x, y, object); }
    static std::vector<std::string>& Errors() { return ObjectTestErrors(); }

    CGameRoom* m_room = nullptr;
    // Events keep raw pointers to these. Each TestCode is allocated separately, so its address
    // survives growth of the vector, and as a member the vector outlives TearDown, where the
    // objects are freed.
    std::vector<std::unique_ptr<TestCode>> m_codes;
    TVMErrorReporter m_prevReporter = nullptr;
};
