// Shared fixture of the physics tests: a room with a world, builtins called as a given instance, the phy_*
// variables read and written through their registry entries, and the runtime errors raised.
#pragma once
#include "../Object/ObjectTestSupport.h"
#include "../TestSupport/BuiltinCall.h"
#include "Function/Function_Physics.h"
#include "Physics/Physics_Fixture.h"
#include "Physics/Physics_Joint.h"
#include "Physics/Physics_World.h"
#include "Variable/Variable_BuiltIn.h"
#include <cmath>

class PhysicsTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        int id;
        if (!Code_Function_Find("physics_world_create", &id)) Function_Physics_Register();
        Physics_InstallHooks();
        if (FindBuiltinVariable("phy_rotation") < 0) InitBuiltinVariables();
        ErrorLog::Install();
    }
    void TearDown() override {
        ObjectTest::TearDown();
        PhysicsFixture_DeleteAll();
        Error_SetReportHook(nullptr);
    }

public:
    using ObjectTest::Create;
    PhysicsWorld* World() { return Physics_RoomWorld(m_room); }
    void MakeWorld(double scale = 0.1, int updateSpeed = 60) {
        Call("physics_world_create", {scale});
        World()->updateSpeed = updateSpeed;
    }
    // Calls a builtin with self (and other) as compiled event code would.
    Result CallAs(CInstance* self, const char* name, std::vector<Arg> args = {}, CInstance* other = nullptr) {
        return CallWithSelf(self, name, std::move(args), other);
    }
    // A fixture made through the builtins: a box (half sizes in pixels) with a density.
    int BoxFixture(double hw, double hh, double density) {
        int f = (int)Call("physics_fixture_create").Num();
        Call("physics_fixture_set_box_shape", {f, hw, hh});
        Call("physics_fixture_set_density", {f, density});
        return f;
    }
    int CircleFixture(double r, double density) {
        int f = (int)Call("physics_fixture_create").Num();
        Call("physics_fixture_set_circle_shape", {f, r});
        Call("physics_fixture_set_density", {f, density});
        return f;
    }
    int Bind(int fixture, CInstance* inst) { return (int)CallAs(inst, "physics_fixture_bind", {fixture, -1}).Num(); }
    b2Body* Body(CInstance* inst) {
        PhysicsObject* o = Physics_ObjectOf(inst);
        return o ? o->body : nullptr;
    }
    // phy_* through the registry; nullopt when the getter reports a failed read.
    bool Get(CInstance* inst, const char* name, double* v, int32_t index = ARRAY_INDEX_NO_INDEX) {
        const BuiltinVariableEntry* e = BuiltinVariable_Get(FindBuiltinVariable(name));
        QNValue out = QNValue_MakeReal(-12345);
        bool ok = e->getter(inst, index, &out);
        *v = out.val;
        return ok;
    }
    double Get(CInstance* inst, const char* name) {
        double v = 0;
        EXPECT_TRUE(Get(inst, name, &v)) << name;
        return v;
    }
    bool Set(CInstance* inst, const char* name, double v) {
        const BuiltinVariableEntry* e = BuiltinVariable_Get(FindBuiltinVariable(name));
        QNValue val = QNValue_MakeReal(v);
        return e->setter(inst, ARRAY_INDEX_NO_INDEX, &val);
    }
    void Step(int n = 1, int speed = 60) {
        for (int i = 0; i < n; ++i) Physics_WorldUpdate(m_room, speed, false);
    }
    // Objects with collision events between them, the pair list rebuilt.
    void Collide(CGameObject* a, int32_t other, std::function<void(CInstance*, CInstance*)> f = [](CInstance*, CInstance*) {}) {
        On(a, EVENT_COLLISION, other, std::move(f));
        ObjectLists_Build();
    }
    static bool NoFatal() {
        for (auto& t : ErrorLog::Texts())
            if (t.rfind("FATAL", 0) == 0) return false;
        return true;
    }
};
