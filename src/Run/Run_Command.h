// Run commands: the engine-side operations behind the instance, room and collision builtins: creating,
// changing and destroying instances with their events, room and game requests (deferred to the end of the
// frame), and queries of instances by position, shape and distance.
#pragma once
#include <cstdint>

class CInstance;

CInstance* Command_CreateInstance(int32_t object, float x, float y);
CInstance* Command_CreateInstanceDepth(int32_t object, float x, float y, float depth);
void Command_DestroyInstance(CInstance* inst);
void Command_ChangeInstance(CInstance* inst, int32_t object, bool performEvents);
void Command_SetInstanceSprite(CInstance* inst, int32_t sprite);

void Command_RoomGoto(int32_t room);
void Command_RoomGotoPrevious();
void Command_RoomGotoNext();
void Command_RoomRestart();
void Command_GameEnd();
void Command_GameRestart();

CInstance* Command_CollisionPoint(CInstance* self, float x, float y, int32_t target, bool precise, bool notMe);
CInstance* Command_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                      bool precise, bool notMe);
CInstance* Command_CollisionEllipse(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notMe);
CInstance* Command_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                 bool precise, bool notMe);
CInstance* Command_InstancePlace(CInstance* inst, float x, float y, int32_t target);
bool Command_PlaceMeeting(CInstance* inst, int32_t target, float x, float y);
bool Command_PlaceEmpty(CInstance* inst, float x, float y);
bool Command_PlaceFree(CInstance* inst, float x, float y);
// Installs the three place tests above as motion's (Motion/Motion_Main.h; the runtime's start-up calls it).
void Command_InstallMotionTests();
CInstance* Command_InstancePosition(float x, float y, int32_t target);
bool Command_PositionMeeting(float x, float y, int32_t target);
CInstance* Command_InstanceNearest(float x, float y, int32_t target);
CInstance* Command_InstanceFurthest(float x, float y, int32_t target);
int32_t Command_InstanceNumber(int32_t target);
void Command_PositionDestroy(float x, float y);
void Command_PositionChange(float x, float y, int32_t object, bool performEvents);
void Command_MoveSnap(CInstance* inst, double hsnap, double vsnap);
// The multiple of the grid (> 0) nearest to v, ties to even. A grid beyond every position (infinite, or past the
// float range) has 0 as its only multiple in reach.
double Command_SnapToGrid(double v, double grid);
void Command_MoveWrap(CInstance* inst, bool horizontal, bool vertical);
void Command_MoveTowardsPoint(CInstance* inst, float x, float y, float speed);
// Saves the application area of the current render target as a PNG file; false when nothing was written.
bool Command_ScreenSave(const char* fileName);

// The error text "message" followed by the number in decimal (one static buffer, overwritten by the next).
const char* Run_FormatNumberMessage(const char* message, int32_t number);

// The draw-event switch (draw_enable_drawevent): while off the frame step skips the room draw.
void Run_SetDrawEventEnabled(bool on);
// Power saving (os_powersave_enable), off until a game switches it on. While on, a room at rest (its window has
// shown nothing new for a while and no event has come from the window system) sleeps until the window system
// sends something, or half a second at most; the steps that came due meanwhile then run one after another, each
// with its events, and only the last is drawn. The room keeps its number of steps; what it shows on its own at
// rest (a caret's blink) is shown at the end of each such sleep, and only an event ends the rest.
void Run_SetPowerSave(bool on);
