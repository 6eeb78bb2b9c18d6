// The phy_* instance variables, in their registration order.
#pragma once
#include <cstdint>

class CInstance;
struct QNValue;

enum PhysicsVariable {
    PHY_ROTATION, PHY_POSITION_X, PHY_POSITION_Y, PHY_ANGULAR_VELOCITY, PHY_LINEAR_VELOCITY_X, PHY_LINEAR_VELOCITY_Y,
    PHY_SPEED_X, PHY_SPEED_Y, PHY_ANGULAR_DAMPING, PHY_LINEAR_DAMPING, PHY_BULLET, PHY_FIXED_ROTATION, PHY_ACTIVE,
    PHY_MASS, PHY_INERTIA, PHY_COM_X, PHY_COM_Y, PHY_SPEED, PHY_DYNAMIC, PHY_KINEMATIC, PHY_SLEEPING,
    PHY_POSITION_XPREVIOUS, PHY_POSITION_YPREVIOUS, PHY_COLLISION_POINTS, PHY_COLLISION_X, PHY_COLLISION_Y,
    PHY_COL_NORMAL_X, PHY_COL_NORMAL_Y, PHY_VARIABLE_COUNT
};

// A getter whose needs (the instance's body, the room's world) are missing returns false and writes nothing.
bool Physics_VariableGet(int variable, CInstance* inst, int32_t index, QNValue* out);
// A setter whose needs are missing raises its message and returns false.
bool Physics_VariableSet(int variable, CInstance* inst, int32_t index, const QNValue* value);
// The phy_* variables' getters and setters given to the registry of builtin variables (when the runtime library
// loads).
void Physics_ProvideVariables();
