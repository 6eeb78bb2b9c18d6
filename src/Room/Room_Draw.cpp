// The room draw pipeline for rooms without layers: views shown through a 2D view transform that follows its
// target, the room drawn into the application surface, which is then put on the back buffer.
#include "Room/Room_Draw.h"
#include "Base/Base_Profile.h"
#include "Background/Background_Main.h"
#include "Base/Base_Common.h"
#include "Code/VM_Error.h"
#include "Graphics/Graphics_Window.h"
#include "Graphics_API/Graphics_Types.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_3D.h"
#include "Graphics_API/Graphics_TexturePages.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Camera.h"
#include "Room/Room_GUI.h"
#include "Room/Room_LayerDraw.h"
#include "Sprite/Sprite_Main.h"
#include "Variable/Variable_BuiltIn.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

RoomParticleDraw g_RoomParticleDraw;

namespace {
constexpr int kDraw = 8;
enum {
    EV_DRAW = 0,
    EV_GUI = 64,
    EV_BEGIN = 72,
    EV_END = 73,
    EV_GUI_BEGIN = 74,
    EV_GUI_END = 75,
    EV_PRE = 76,
    EV_POST = 77
};
bool s_requested = true, s_inUse = false, s_drawSurface = true;
int s_savedWidth = 0, s_savedHeight = 0;
float s_portScaleX = 1, s_portScaleY = 1;
int s_pendingWidth = 0, s_pendingHeight = 0;
bool s_resizePending = false;

// Clears the current target with the window's colour.
void ClearWithWindowColour() { GR_Draw_Clear((GR_Window_GetColour() & 0xFFFFFFu) | 0xFF000000u); }

bool Drawable(CInstance* i) { return !i->markedForDeletion && !i->deactivated && i->visible && i->object; }

void SetRect(const int32_t rect[4]) {
    g_Transform.rectLeft = rect[0];
    g_Transform.rectTop = rect[1];
    g_Transform.rectRight = rect[2];
    g_Transform.rectBottom = rect[3];
    GR_Transform_Invalidate();
}

// The room's instances for drawing: from the greatest depth to the smallest, instances of one depth in the order
// they joined the list. The list itself holds the smallest depth first, and the steps and `with` walk it that way.
// The next group is found when it is reached, so an instance made by an event of this walk is met when its depth
// is still to come.
class DepthOrder {
public:
    explicit DepthOrder(const RoomInstanceList& list) { StartGroup(list.tail); }
    CInstance* Next() {
        if (m_given) {
            if (m_given == m_last) StartGroup(m_first->prev);
            else m_next = m_given->next;
        }
        m_given = m_next;
        return m_given;
    }

private:
    // The group of equal list depths that ends at `last`.
    void StartGroup(CInstance* last) {
        m_first = m_last = m_next = last;
        while (m_first && m_first->prev && m_first->prev->listDepth == last->listDepth) m_first = m_first->prev;
        m_next = m_first;
    }
    CInstance *m_first = nullptr, *m_last = nullptr, *m_next = nullptr, *m_given = nullptr;
};

// Whether the objects of a walk's instances have a draw event (their own or an ancestor's), each object asked
// once while the walk runs no event: an event's code may add one or change a parent, so the answers are forgotten
// after each event. An idle editor draws some ninety instances a frame, several of each object, that have none.
class DrawEventMemo {
public:
    explicit DrawEventMemo(int number) : m_number(number) {}
    bool Has(CGameObject* o) {
        int32_t k = o->index;
        if (k < 0 || k >= kObjects) return o->HasEvent(kDraw, m_number);
        if (!m_known[k]) m_known[k] = o->HasEvent(kDraw, m_number) ? kHas : kHasNot;
        return m_known[k] == kHas;
    }
    void Forget() { std::memset(m_known, 0, sizeof m_known); }

private:
    static constexpr int32_t kObjects = 256;
    static constexpr uint8_t kHasNot = 1, kHas = 2;
    int m_number;
    uint8_t m_known[kObjects] = {};
};

bool DrawEvent(const int32_t rect[4], int number, bool clear = false) {
    SetRect(rect);
    CGameRoom* room = Run_CurrentRoom;
    bool cleared = false;
    if (!room) return false;
    if (room->layers.head) return Layer_DrawEvent(room, kDraw, number, clear, ClearWithWindowColour);
    // An event no object has is not looked for instance by instance (an idle editor has one of the seven). The
    // objects are asked only while there are no more of them than instances, so asking never costs more than the
    // walk it saves.
    if (Object_Count() <= room->activeList.count && !Object_AnyHasOwnEvent(kDraw, number)) return false;
    DepthOrder order(room->activeList);
    DrawEventMemo memo(number);
    while (CInstance* i = order.Next()) {
        if (!Drawable(i) || !memo.Has(i->object)) continue;
        if (clear && !cleared) {
            ClearWithWindowColour();
            cleared = true;
        }
        PerformEvent_Instance(i, i, kDraw, number);
        memo.Forget();
    }
    return cleared;
}

// floorFrame: the simple draw takes floor(image_index) (the routines without tiles), else it is truncated.
void DrawInstance(CInstance* i, bool floorFrame, DrawEventMemo& memo) {
    if (memo.Has(i->object)) {
        Draw_CurrentInstance = i;
        PerformEvent_Instance(i, i, kDraw, EV_DRAW);
        Draw_CurrentInstance = nullptr;
        memo.Forget();
        return;
    }
    CSprite* s = Sprite_Get(i->spriteIndex);
    if (!s) return;
    Draw_CurrentInstance = i;
    if (i->xscale == 1 && i->yscale == 1 && i->angle == 0 && i->blend == 0xFFFFFF && i->alpha == 1)
        s->DrawSimple(Int32Saturated(floorFrame ? std::floor(i->imageIndex) : i->imageIndex), i->x, i->y);
    else
        s->Draw(Int32Saturated(i->imageIndex), i->x, i->y, i->xscale, i->yscale, i->angle, i->blend,
                i->alpha);
    Draw_CurrentInstance = nullptr;
}

void DrawBackgrounds(CGameRoom* room, const int32_t rect[4], bool foreground) {
    for (const RoomBackground& b : room->backgrounds) {
        if (!b.visible || b.foreground != foreground || !Background_Exists(b.index)) continue;
        // The view rectangle may span the whole integer range: its size is taken in 64 bits.
        float w = (float)((int64_t)rect[2] - rect[0]), h = (float)((int64_t)rect[3] - rect[1]);
        Background_Get(b.index)->DrawTiled(b.x, b.y, b.xscale, b.yscale, b.htiled, b.vtiled, (float)rect[0],
                                           (float)rect[1], w, h, b.blend, b.alpha);
    }
}

// Particle systems drawn automatically take their place among the instances and tiles by depth, from the greatest
// depth down.
struct ParticleWalk {
    float depth = g_RoomParticleDraw.maxDepth ? g_RoomParticleDraw.maxDepth() : -1e9f;
    bool Left() const { return depth > -1e8f; }
    // Draws every system deeper than `limit` (with `orEqual`, of that depth too).
    void DrawDownTo(float limit, bool orEqual = false) {
        if (!Left() || !(limit < depth || (orEqual && limit == depth))) return;
        float saved = GR_Draw_GetDepth();
        while (Left() && (limit < depth || (orEqual && limit == depth))) {
            GR_Draw_SetDepth(std::min(depth, 11000.0f));
            g_RoomParticleDraw.drawAtDepth(depth);
            depth = g_RoomParticleDraw.nextDepthBelow(depth);
        }
        GR_Draw_SetDepth(saved);
    }
};

// The next drawable instance of the walk.
CInstance* NextDrawable(DepthOrder& order) {
    CInstance* i = order.Next();
    while (i && !Drawable(i)) i = order.Next();
    return i;
}

// Whether some instance of the list draws anything: one with a draw event (its object's or an ancestor's) or a
// sprite (DrawInstance draws nothing else). An idle editor's instances have neither.
bool AnyInstanceDraws(const RoomInstanceList& list, DrawEventMemo& memo) {
    const bool events = Object_AnyHasOwnEvent(kDraw, EV_DRAW);
    for (CInstance* i = list.head; i; i = i->next)
        if (Drawable(i) && (i->spriteIndex >= 0 || (events && memo.Has(i->object)))) return true;
    return false;
}

// Instances, tiles and particle systems merged by depth, greatest first. At one depth an instance goes before a
// particle system and both before a tile. Without tiles the draw depth is set for the instances only in 3D mode.
void DrawByDepth(CGameRoom* room, const int32_t rect[4]) {
    ParticleWalk particles;
    DrawEventMemo memo(EV_DRAW);
    if (room->tileCount <= 0 && room->activeList.head && !AnyInstanceDraws(room->activeList, memo)) {
        // Only the particle systems draw: all of them, deepest first, as after the walk's last instance (the draw
        // depth the walk would have set is set again by the caller before anything else is drawn).
        particles.DrawDownTo(-1e9f);
        return;
    }
    DepthOrder order(room->activeList);
    if (room->tileCount <= 0 && room->activeList.head) {
        while (CInstance* i = NextDrawable(order)) {
            particles.DrawDownTo(i->depth);
            if (GR_3D_GetMode()) GR_Draw_SetDepth(std::min(i->depth, 11000.0f));
            DrawInstance(i, true, memo);
        }
        particles.DrawDownTo(-1e9f);
        return;
    }
    int t = 0;
    CInstance* i = NextDrawable(order);
    for (;;) {
        while (t < room->tileCount && !room->tiles[t].visible) t++;
        if (t >= room->tileCount && !i) break;
        if (i && (t >= room->tileCount || room->tiles[t].depth <= i->depth)) {
            particles.DrawDownTo(i->depth);
            GR_Draw_SetDepth(std::min(i->depth, 11000.0f));
            DrawInstance(i, false, memo);
            i = NextDrawable(order);
            continue;
        }
        const RoomTile& tile = room->tiles[t++];
        particles.DrawDownTo(tile.depth, true);
        GR_Draw_SetDepth(std::min(tile.depth, 11000.0f));
        CBackground* bg = Background_Get(tile.background);
        if (!bg) continue;
        float x1 = tile.x, x2 = tile.x + tile.width * tile.xscale, y1 = tile.y, y2 = tile.y + tile.height * tile.yscale;
        if (x1 > x2) std::swap(x1, x2);
        if (y1 > y2) std::swap(y1, y2);
        if (rect[2] >= x1 && rect[3] >= y1 && x2 >= rect[0] && y2 >= rect[1])
            bg->DrawPart((float)tile.left, (float)tile.top, (float)tile.width, (float)tile.height, tile.x, tile.y,
                         tile.xscale, tile.yscale, tile.blend, tile.alpha);
    }
    particles.DrawDownTo(-1e9f);
}

void FollowTarget(CGameRoom* room, RoomView& v) {
    CInstance* target = nullptr;
    if (v.object < 0) return;
    if (v.object < 100000) {
        for (CInstance* i = room->activeList.head; i && !target; i = i->next)
            if (i->objectIndex == v.object && !i->markedForDeletion && !i->deactivated) target = i;
    } else {
        CInstance* i = Instance_Find(v.object);
        if (i && !i->markedForDeletion && !i->deactivated) target = i;
    }
    if (!target) return;
    if (target->bboxDirty) target->Compute_BoundingBox(true);
    float ix = std::floor(target->x), iy = std::floor(target->y);
    auto follow = [](float at, float pos, float size, float border) {
        if (2 * border >= size) return at - size * 0.5f;
        if (at - border < pos) return at - border;
        if (at + border > pos + size) return at + border - size;
        return pos;
    };
    float nx = follow(ix, v.xview, v.wview, (float)v.hborder), ny = follow(iy, v.yview, v.hview, (float)v.vborder);
    if (nx < 0) nx = 0;
    if (nx + v.wview > room->width) nx = room->width - v.wview;
    if (ny < 0) ny = 0;
    if (ny + v.hview > room->height) ny = room->height - v.hview;
    if (v.hspeed >= 0) nx = std::clamp(nx, v.xview - v.hspeed, v.xview + v.hspeed);
    if (v.vspeed >= 0) ny = std::clamp(ny, v.yview - v.vspeed, v.yview + v.vspeed);
    v.xview = nx;
    v.yview = ny;
}

void UpdateViews(CGameRoom* room) {
    if (!room->viewsEnabled) {
        for (int n = 0; n < 8; n++) GR_Window_ClearPortMapping(n);
        return;
    }
    for (RoomView& v : room->views) {
        if (!v.visible) continue;
        if (!IsVersion2) FollowTarget(room, v);
        else if (CCamera* c = CCameraManager::GetCamera(v.cameraId)) c->Update();
    }
    // Ports may lie anywhere in the integer range: their extent is taken in 64 bits.
    int64_t minX = 999999, minY = 999999, maxR = -999999, maxB = -999999;
    for (int n = 0; n < 8; n++) {
        RoomView& v = room->views[n];
        GR_Window_ClearPortMapping(n);
        if (!v.visible) continue;
        GR_Window_SetPortMapping(n, (float)v.xport, (float)v.yport, (float)v.wport, (float)v.hport, v.xview, v.yview,
                                 v.wview, v.hview, v.angle, v.surfaceId, v.cameraId);
        minX = std::min<int64_t>(minX, v.xport);
        minY = std::min<int64_t>(minY, v.yport);
        maxR = std::max<int64_t>(maxR, (int64_t)v.xport + v.wport);
        maxB = std::max<int64_t>(maxB, (int64_t)v.yport + v.hport);
    }
    if (maxR > minX && maxB > minY) {
        s_portScaleX = (float)((double)g_ApplicationSurfaceWidth / (double)(maxR - minX));
        s_portScaleY = (float)((double)g_ApplicationSurfaceHeight / (double)(maxB - minY));
    }
}

void CurrentRect(int32_t rect[4]) {
    rect[0] = g_Transform.rectLeft;
    rect[1] = g_Transform.rectTop;
    rect[2] = g_Transform.rectRight;
    rect[3] = g_Transform.rectBottom;
}

void GUIBeginDraw() { GR_GUI_BeginDraw(); }

// A rectangle of the room shown whole: through the default camera with layer-format data.
void ShowArea(float x, float y, float w, float h) {
    if (IsVersion2) GR_SetViewArea(x, y, w, h, 0);
    else GR_Transform_SetView2D(x, y, w, h, 0);
}

void SurfaceUpkeep() {
    int bw = g_GR.backBufferWidth, bh = g_GR.backBufferHeight;
    if (s_requested) {
        if (!s_inUse) {
            if (s_savedWidth <= 0 || s_savedHeight <= 0) s_savedWidth = bw, s_savedHeight = bh;
            g_ApplicationSurfaceWidth = s_savedWidth;
            g_ApplicationSurfaceHeight = s_savedHeight;
        }
        if (g_ApplicationSurface < 0 || !GR_Surface_Exists(g_ApplicationSurface)) {
            if (g_ApplicationSurfaceWidth <= 0) g_ApplicationSurfaceWidth = bw;
            if (g_ApplicationSurfaceHeight <= 0) g_ApplicationSurfaceHeight = bh;
            g_ApplicationSurface = GR_Surface_Create(g_ApplicationSurfaceWidth, g_ApplicationSurfaceHeight, -1);
            if (g_ApplicationSurface >= 0) GR_Window_SetGameSize(g_ApplicationSurfaceWidth, g_ApplicationSurfaceHeight);
        }
        if (s_resizePending) {
            s_resizePending = false;
            if (GR_Surface_Resize(g_ApplicationSurface, s_pendingWidth, s_pendingHeight)) {
                g_ApplicationSurfaceWidth = s_pendingWidth;
                g_ApplicationSurfaceHeight = s_pendingHeight;
            }
        }
    } else {
        g_ApplicationSurfaceWidth = bw;
        g_ApplicationSurfaceHeight = bh;
        if (g_ApplicationSurface >= 0 && GR_Surface_Exists(g_ApplicationSurface)) GR_Surface_Free(g_ApplicationSurface, true);
        g_ApplicationSurface = APPLICATION_SURFACE_NONE;
    }
    s_inUse = s_requested && g_ApplicationSurface >= 0;
    g_RunVars.applicationSurface = s_inUse ? g_ApplicationSurface : -1;
    // The mouse maps through the surface size of the frame being drawn.
    g_WindowFacts.appSurfaceWidth = g_ApplicationSurfaceWidth;
    g_WindowFacts.appSurfaceHeight = g_ApplicationSurfaceHeight;
}

void DrawApplicationSurface() {
    GraphicsFlush();
    int w = g_GR.backBufferWidth, h = g_GR.backBufferHeight;
    float x = 0, y = 0, dw = (float)w, dh = (float)h;
    if (g_GR.keepAspect && g_ApplicationSurfaceHeight > 0) {
        float a = (float)g_ApplicationSurfaceWidth / g_ApplicationSurfaceHeight, b = w / a;
        if (h > b) {
            dh = (float)g_ApplicationSurfaceHeight / g_ApplicationSurfaceWidth * w;
            y = (h - dh) * 0.5f;
        } else if (b > h) {
            dw = h * a;
            x = (w - dw) * 0.5f;
        }
    }
    // The surface goes on with culling, depth test, lighting, fog, blending, alpha test and stencil off: set
    // through the state cache while the device holds what the cache applied, and given back after; else set on
    // the device itself, and every state sent again after.
    static constexpr int kOff[] = {8, 1, 21, 13, 12, 5, 25};
    const bool cached = g_States.DeviceHoldsApplied();
    uint32_t kept[std::size(kOff)];
    for (size_t k = 0; k < std::size(kOff); k++) {
        if (!cached) {
            GR_D3D_ApplyRenderState(kOff[k], 0);
            continue;
        }
        kept[k] = g_States.GetRenderState(kOff[k]);
        g_States.SetRenderState(kOff[k], 0);
    }
    GR_Surface_DrawStretched(g_ApplicationSurface, x, y, dw, dh, 0xFFFFFF, 1);
    GraphicsFlush();
    if (cached)
        for (size_t k = 0; k < std::size(kOff); k++) g_States.SetRenderState(kOff[k], kept[k]);
    g_States.ReapplyAll();
}
} // namespace

void Room_SetApplicationSurfaceEnabled(bool on) {
    // The size of a surface in use is kept, so that making it again later gives it back its size.
    if (s_requested && g_ApplicationSurfaceWidth > 0 && g_ApplicationSurfaceHeight > 0) {
        s_savedWidth = g_ApplicationSurfaceWidth;
        s_savedHeight = g_ApplicationSurfaceHeight;
    }
    s_requested = on;
    g_WindowFacts.appSurfaceEnabled = on;
}
bool Room_GetApplicationSurfaceEnabled() { return s_requested; }
void Room_RequestApplicationSurfaceSize(int width, int height) {
    s_pendingWidth = width;
    s_pendingHeight = height;
    s_resizePending = true;
}
bool Room_IsApplicationSurface(int id) {
    return id != APPLICATION_SURFACE_NONE && id >= 0 && (id == g_ApplicationSurface || id == g_RunVars.applicationSurface);
}
void Room_SetApplicationSurfaceDrawEnabled(bool on) { s_drawSurface = on; }
void Room_ResetDrawState() {
    s_requested = true;
    s_savedWidth = s_savedHeight = 0;
    s_pendingWidth = s_pendingHeight = 0;
    g_ApplicationSurfaceWidth = g_ApplicationSurfaceHeight = -1;
    g_WindowFacts.appSurfaceEnabled = true;
    s_inUse = false;
    s_drawSurface = true;
    s_portScaleX = s_portScaleY = 1;
    g_WindowFacts.portScaleX = g_WindowFacts.portScaleY = 1;
    s_resizePending = false;
    g_GUIDrawing = false;
    GUI_Reset();
}

void Room_SetWindowRoomFacts() {
    CGameRoom* room = Run_CurrentRoom;
    g_WindowFacts.roomRunning = room != nullptr;
    g_WindowFacts.roomWidth = room ? room->width : 0;
    g_WindowFacts.roomHeight = room ? room->height : 0;
}

void Room_FitWindowToViews() {
    CGameRoom* room = Run_CurrentRoom;
    if (!room || !GR_D3D_HasDevice()) return;
    int w = room->width, h = room->height;
    if (room->viewsEnabled) {
        w = h = 8;
        for (const RoomView& v : room->views)
            if (v.visible) w = std::max(w, v.xport + v.wport), h = std::max(h, v.yport + v.hport);
    }
    w = std::min(w, GR_Display_GetWidth());
    h = std::min(h, GR_Display_GetHeight());
    if (w != GR_Window_GetGameWidth() || h != GR_Window_GetGameHeight()) GR_D3D_SetScreenSize(w, h);
}

void DrawTheRoom(const int32_t rect[4]) {
    ProfilerSectionScope profile(eSection_DrawTheRoom);
    CGameRoom* room = Run_CurrentRoom;
    SetRect(rect);
    uint32_t flags = GR_3D_GetMode() || IsVersion2 ? 2 : 0, colour = 0;
    if (room && room->showColour) {
        flags |= 1;
        colour = (uint32_t)room->colour | 0xFF000000u;
    }
    if (flags) GR_D3D_Clear(colour, flags | 2 | 4);
    DrawEvent(rect, EV_BEGIN);
    if (room && room->layers.head) {
        Layer_DrawAll(room, rect);
    } else if (room) {
        GR_Draw_SetDepth(12000.0f);
        DrawBackgrounds(room, rect, false);
        DrawByDepth(room, rect);
        GR_Draw_SetDepth(-12000.0f);
        DrawBackgrounds(room, rect, true);
        GR_Draw_SetDepth(-13000.0f);
    }
    DrawEvent(rect, EV_END);
}

void DrawRoom() {
    if (!GR_D3D_HasDevice()) return;
    ProfilerSectionScope profile(eSection_DrawRoom);
    GR_SetGUIBeginDraw(GUIBeginDraw);
    GR_SetViewAreaHook(GR_SetViewArea);
    GR_SetCameraIs3D([] {
        CCamera* c = CCameraManager::GetActiveCamera();
        return c && !c->is2D;
    });
    CGameRoom* room = Run_CurrentRoom;
    SurfaceUpkeep();
    int bw = g_GR.backBufferWidth, bh = g_GR.backBufferHeight;
    const bool mode3DBeforePre = GR_3D_GetMode();
    if (IsVersion2) GR_3D_SetModeFlag(false);
    GR_D3D_SetViewport(0, 0, bw, bh);
    ShowArea(0, 0, (float)bw, (float)bh);
    s_portScaleX = s_portScaleY = 1;
    // Sprites are culled against the views of the room.
    g_Transform.spriteOrtho = false;
    int32_t screen[4] = {0, 0, bw, bh};
    // Pre-Draw runs every frame; the room's flag decides only whether the back buffer is cleared (at the first
    // instance that has the event, else just before Post-Draw). In a layer room it draws with 3D mode off.
    bool clear = room && room->clearDisplayBuffer && s_inUse;
    bool owed = !DrawEvent(screen, EV_PRE, clear) && clear;
    if (IsVersion2) GR_3D_SetModeFlag(mode3DBeforePre);
    if (s_inUse) GR_Surface_SetTarget(0, g_ApplicationSurface);
    if (room) {
        UpdateViews(room);
        room->SortTiles();
    }
    // The mouse maps through the room, views and port scale of the last drawn frame.
    Room_SetWindowRoomFacts();
    g_WindowFacts.portScaleX = s_portScaleX;
    g_WindowFacts.portScaleY = s_portScaleY;
    if (room && room->viewsEnabled) {
        if (room->clearWindowBeforeViews) ClearWithWindowColour();
        for (int n = 0; n < 8; n++) {
            RoomView& v = room->views[n];
            g_RunVars.viewCurrent = n;
            if (!v.visible) continue;
            bool own = v.surfaceId != -1 && GR_Surface_Exists(v.surfaceId);
            if (own) {
                GraphicsFlush();
                GR_Surface_SetTarget(0, v.surfaceId);
                GR_D3D_SetViewport(0, 0, GR_Surface_GetWidth(v.surfaceId), GR_Surface_GetHeight(v.surfaceId));
            } else {
                GR_D3D_SetViewport(Int32Saturated((double)v.xport * s_portScaleX),
                                   Int32Saturated((double)v.yport * s_portScaleY),
                                   Int32Saturated((double)v.wport * s_portScaleX),
                                   Int32Saturated((double)v.hport * s_portScaleY));
            }
            CCamera* camera = nullptr;
            if (IsVersion2) {
                // Through the view's camera; a view without one keeps the view and projection in force.
                CCameraManager::SetActive(v.cameraId);
                if ((camera = CCameraManager::GetActiveCamera())) {
                    camera->RunBeginScript();
                    // The begin script may have destroyed the camera (then no camera is active).
                    if ((camera = CCameraManager::GetActiveCamera())) camera->Apply();
                }
            } else {
                GR_Transform_SetView2D(v.xview, v.yview, v.wview, v.hview, v.angle);
            }
            g_Transform.spriteOrtho = false;
            int32_t rect[4];
            CurrentRect(rect);
            DrawTheRoom(rect);
            if (own) {
                GraphicsFlush();
                GR_Surface_ResetTarget();
            }
            if (IsVersion2) {
                if ((camera = CCameraManager::GetActiveCamera())) camera->RunEndScript();
                CCameraManager::SetActive(-1);
            }
        }
        GraphicsFlush();
        g_RunVars.viewCurrent = 0;
    } else {
        g_RunVars.viewCurrent = 0;
        GraphicsFlush();
        GR_D3D_SetViewport(0, 0, g_ApplicationSurfaceWidth, g_ApplicationSurfaceHeight);
        ShowArea(0, 0, (float)(room ? room->width : bw), (float)(room ? room->height : bh));
        g_Transform.spriteOrtho = false;
        int32_t rect[4];
        CurrentRect(rect);
        DrawTheRoom(rect);
    }
    if (s_inUse) GR_Surface_ResetTarget();
    bool was3D = GR_3D_GetMode();
    // A script's perspective setting outlives the frame's switching of 3D mode around the window-coordinate events.
    const bool perspective = g_Legacy.perspective;
    if (was3D) GR_3D_SetMode(false);
    GR_D3D_SetViewport(0, 0, bw, bh);
    GR_Transform_SetView2D(0, 0, (float)bw, (float)bh, 0);
    float psx = s_portScaleX, psy = s_portScaleY;
    s_portScaleX = s_portScaleY = 1;
    if (owed) ClearWithWindowColour();
    DrawEvent(screen, EV_POST);
    // A target left set here, or in the last frame's GUI events (which that frame's end has ended).
    const bool leftLastFrame = GR_Surface_TakeLeftSet();
    if (GR_Surface_FrameDepth() != 0 || leftLastFrame) {
        Error_Report("Unbalanced surface stack. You MUST use surface_reset_target() for each set.", false);
        // Reported once: the frames after this one start from empty stacks and draw in full.
        GR_Surface_ResetAllTargets();
        if (was3D) GR_3D_SetMode(true);
        GR_3D_SetPerspective(perspective);
        return;
    }
    s_portScaleX = psx, s_portScaleY = psy;
    if (s_drawSurface && s_inUse) DrawApplicationSurface();
    GR_Draw_SetDepth(0);
    g_GUIDrawing = true;
    GUIBeginDraw();
    int32_t rect[4];
    CurrentRect(rect);
    DrawEvent(rect, EV_GUI_BEGIN);
    DrawEvent(rect, EV_GUI);
    DrawEvent(rect, EV_GUI_END);
    g_GUIDrawing = false;
    if (CSprite* cursor = Sprite_Get(g_RunVars.cursorSprite)) {
        // Window pixels: the back buffer's centre at the origin of the GUI projection.
        Matrix44 view = Matrix44::Identity();
        view.m[12] = -bw * 0.5f;
        view.m[13] = -bh * 0.5f;
        view.m[14] = 16000.0f;
        GR_Matrix_Set(0, view);
        bool cull = g_Transform.spriteOrtho;
        g_Transform.spriteOrtho = true;
        cursor->Draw(0, (float)GR_Window_MouseGetX(), (float)GR_Window_MouseGetY(), 1, 1, 0, 0xFFFFFF, 1);
        g_Transform.spriteOrtho = cull;
    }
    if (was3D) GR_3D_SetMode(true);
    GR_3D_SetPerspective(perspective);
    g_RunVars.viewCurrent = 0;
}
