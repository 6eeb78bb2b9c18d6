// Moving one instance by probing places for collisions: moving until contact or until free, bouncing, and the
// linear and potential-field planners, which take one step towards a goal or write a whole route into a path.
#pragma once
#include <cstdint>

class CInstance;
class CPath;

// All: any instance blocks, else only solid ones. A maximum distance of 0 or less allows 1000 unit steps.
void Motion_MoveContact(CInstance* inst, double direction, double maxDistance, bool all);
// True when the instance stands on a free place at the end.
bool Motion_MoveOutside(CInstance* inst, double direction, double maxDistance, bool all);
void Motion_MoveBounce(CInstance* inst, bool precise, bool all);
// For object -3 a place without any (all) or without solid instances; otherwise a place where the instance
// meets no instance of that object (or not that instance).
bool Motion_IsFree(CInstance* inst, float x, float y, int32_t object, bool all);
// Direction from the first point to the second in degrees, 0..360, counter-clockwise with y down.
float Motion_PointDirection(float x1, float y1, float x2, float y2);
// One step towards the goal; true when the goal lay within the step.
bool Motion_LinearStep(CInstance* inst, float x, float y, float step, int32_t object, bool all);
bool Motion_PotentialStep(CInstance* inst, float x, float y, float step, int32_t object, bool all);
// A whole route into the path (the instance is left where it was); true when the goal was reached.
bool Motion_LinearPath(CInstance* inst, CPath* path, float x, float y, float step, int32_t object, bool all);
bool Motion_PotentialPath(CInstance* inst, CPath* path, float x, float y, float step, float factor, int32_t object,
                          bool all);
// Each number below 1 is stored as 1. The settings last for the program's life.
void Motion_PotentialSettings(float maxRotation, float rotateStep, float ahead, bool onTheSpot);
bool Motion_TryDirection(float direction, CInstance* inst, float step, int32_t object, bool all);
// The place tests motion probes with: the run's collision queries, which the run installs at start-up
// (Command_InstallMotionTests, Run/Run_Command.cpp). Meeting: the instance at (x, y) meets an instance of the
// target; empty: it meets none; free: it meets no solid instance.
struct MotionPlaceTests {
    bool (*meeting)(CInstance* inst, int32_t target, float x, float y) = nullptr;
    bool (*empty)(CInstance* inst, float x, float y) = nullptr;
    bool (*free)(CInstance* inst, float x, float y) = nullptr;
};
extern MotionPlaceTests g_MotionPlaceTests;
// A planned route has at most this many steps.
constexpr int32_t kMotionMaxRouteSteps = 10000;
