// The physics builtins with numbers from 1e-30 to 1e30 (and their negatives, zero, infinities and NaN) inside a
// running world: fixtures of every shape bound to instances, forces, impulses, the phy_* variables, joints and
// particles, the world stepped between them. An input Box2D would stop on must end in a runtime error and the
// game go on. The run is bounded by time and prints its seed.
#include "PhysicsTestSupport.h"
#include "../TestSupport/TimedFuzz.h"
#include <cmath>
#include <vector>

namespace {

class PhysicsFuzz : public PhysicsTest {
protected:
    // A number for a physics argument: mostly magnitudes from 1e-30 to 1e30, sometimes a plain small one or one
    // of the edge values.
    double Number(TimedFuzz& f) {
        switch (f.Below(8)) {
        case 0: return 0;
        case 1: {
            const double edges[] = {INFINITY, -INFINITY, NAN, 1e300, -1e300, 3e38, 1e-300, 2147483648.0};
            return edges[f.Below(8)];
        }
        case 2:
        case 3: return f.Unit() * 200 - 100;
        default: return f.Magnitude(-30, 30);
        }
    }
    // A fixture of a random shape with random sizes and properties.
    int Fixture(TimedFuzz& f) {
        int fx = (int)Call("physics_fixture_create").Num();
        switch (f.Below(5)) {
        case 0: Call("physics_fixture_set_box_shape", {fx, Number(f), Number(f)}); break;
        case 1: Call("physics_fixture_set_circle_shape", {fx, Number(f)}); break;
        case 2: Call("physics_fixture_set_edge_shape", {fx, Number(f), Number(f), Number(f), Number(f)}); break;
        case 3:
            Call("physics_fixture_set_polygon_shape", {fx});
            for (int k = 0, n = 1 + (int)f.Below(9); k < n; ++k) Call("physics_fixture_add_point", {fx, Number(f), Number(f)});
            break;
        default:
            Call("physics_fixture_set_chain_shape", {fx, (int)f.Below(2)});
            for (int k = 0, n = 1 + (int)f.Below(6); k < n; ++k) Call("physics_fixture_add_point", {fx, Number(f), Number(f)});
            break;
        }
        const char* setters[] = {"physics_fixture_set_density", "physics_fixture_set_friction",
                                 "physics_fixture_set_restitution", "physics_fixture_set_linear_damping",
                                 "physics_fixture_set_angular_damping"};
        for (const char* s : setters)
            if (f.OneIn(2)) Call(s, {fx, Number(f)});
        if (f.OneIn(4)) Call("physics_fixture_set_sensor", {fx, (int)f.Below(2)});
        if (f.OneIn(4)) Call("physics_fixture_set_kinematic", {fx});
        return fx;
    }
    CInstance* Any(TimedFuzz& f) { return m_live.empty() ? nullptr : m_live[f.Below(m_live.size())]; }
    std::vector<CInstance*> m_live;
};

TEST_F(PhysicsFuzz, BuiltinsWithHugeAndTinyNumbersInsideAWorld) {
    TimedFuzz f("physics", 30);
    MakeWorld(0.1, 60);
    MakeObject(0, "thing");
    int bodies = 0;
    while (f.More()) {
        SCOPED_TRACE(f.Where());
        switch (f.Below(12)) {
        case 0:
        case 1: {
            // Up to 24 bodies; past that another fixture goes onto one of them.
            CInstance* i = m_live.size() >= 24 ? Any(f) : Create(0, (float)Number(f), (float)Number(f));
            if (m_live.size() < 24) m_live.push_back(i);
            int fx = Fixture(f);
            if (f.OneIn(3)) CallAs(i, "physics_fixture_bind_ext", {fx, -1, Number(f), Number(f)});
            else Bind(fx, i);
            Call("physics_fixture_delete", {fx});
            ++bodies;
            break;
        }
        case 2: {
            const char* forces[] = {"physics_apply_force", "physics_apply_impulse", "physics_apply_local_force",
                                    "physics_apply_local_impulse"};
            if (CInstance* i = Any(f)) CallAs(i, forces[f.Below(4)], {Number(f), Number(f), Number(f), Number(f)});
            break;
        }
        case 3:
            if (CInstance* i = Any(f)) CallAs(i, f.OneIn(2) ? "physics_apply_torque" : "physics_apply_angular_impulse", {Number(f)});
            break;
        case 4: {
            const char* vars[] = {"phy_rotation", "phy_position_x", "phy_position_y", "phy_speed_x", "phy_speed_y",
                                  "phy_linear_velocity_x", "phy_linear_velocity_y", "phy_angular_velocity",
                                  "phy_linear_damping", "phy_angular_damping", "phy_active", "phy_bullet",
                                  "phy_fixed_rotation"};
            if (CInstance* i = Any(f)) Set(i, vars[f.Below(13)], Number(f));
            break;
        }
        case 5:
            if (CInstance* i = Any(f)) CallAs(i, "physics_mass_properties", {Number(f), Number(f), Number(f), Number(f)});
            break;
        case 6: {
            CInstance* a = Any(f);
            CInstance* b = Any(f);
            if (!a || !b) break;
            double id = -1;
            switch (f.Below(6)) {
            case 0: id = Call("physics_joint_distance_create", {(int)a->id, (int)b->id, Number(f), Number(f), Number(f), Number(f), (int)f.Below(2)}).Num(); break;
            case 1: id = Call("physics_joint_revolute_create", {(int)a->id, (int)b->id, Number(f), Number(f), Number(f), Number(f), (int)f.Below(2), Number(f), Number(f), (int)f.Below(2), (int)f.Below(2)}).Num(); break;
            case 2: id = Call("physics_joint_rope_create", {(int)a->id, (int)b->id, Number(f), Number(f), Number(f), Number(f), Number(f), (int)f.Below(2)}).Num(); break;
            case 3: id = Call("physics_joint_weld_create", {(int)a->id, (int)b->id, Number(f), Number(f), Number(f), Number(f), Number(f), (int)f.Below(2)}).Num(); break;
            case 4: id = Call("physics_joint_prismatic_create", {(int)a->id, (int)b->id, Number(f), Number(f), Number(f), Number(f), Number(f), Number(f), (int)f.Below(2), Number(f), Number(f), (int)f.Below(2), (int)f.Below(2)}).Num(); break;
            default: id = Call("physics_joint_wheel_create", {(int)a->id, (int)b->id, Number(f), Number(f), Number(f), Number(f), (int)f.Below(2), Number(f), Number(f), Number(f), Number(f), (int)f.Below(2)}).Num(); break;
            }
            if (id >= 0 && f.OneIn(2)) Call("physics_joint_set_value", {id, (int)f.Below(20), Number(f)});
            if (id >= 0 && f.OneIn(3)) Call("physics_joint_delete", {id});
            break;
        }
        case 7:
            Call("physics_world_gravity", {Number(f), Number(f)});
            break;
        case 8:
            Call("physics_particle_create", {(int)f.Below(8), Number(f), Number(f), Number(f), Number(f), 0xFFFFFF, 1, 0});
            if (f.OneIn(4)) Call("physics_particle_set_radius", {Number(f)});
            break;
        case 9:
            if (CInstance* i = Any(f)) CallAs(i, "physics_test_overlap", {Number(f), Number(f), Number(f), 0});
            break;
        default:
            Step(1 + (int)f.Below(3));
            break;
        }
    }
    Step(2);
    std::printf("[fuzz physics] %d cases, %d bodies made\n", f.Cases(), bodies);
    // The glue's own script errors for a misused fixture or variable are fatal by design; any other fatal error
    // is a refusal gone wrong.
    const char* byDesign[] = {"as physics have not been enabled", "is concave or ordered anti-clockwise",
                              "No fixture shape data present", "Too few vertices in polygon shape fixture"};
    for (const auto& t : ErrorLog::Texts()) {
        bool expected = t.rfind("FATAL", 0) != 0;
        for (const char* text : byDesign) expected = expected || t.find(text) != std::string::npos;
        if (!expected) ADD_FAILURE() << "a fatal error instead of a refusal: " << t;
    }
}

} // namespace
