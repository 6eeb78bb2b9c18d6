// The message box the program draws itself. SDL's own box on X asks the server for a font of a size a bare X
// server does not have, and then shows nothing; this one draws its text with the painter the graphics layer gives
// (the program's own font) into a window surface, so it shows wherever a window can.
#include "os/OS_Window.h"
#include <SDL2/SDL.h>
#include <algorithm>

namespace pwin {

namespace {
TTextPainter g_painter = nullptr;

constexpr int kMargin = 16, kButtonH = 26, kButtonMinW = 80, kButtonGap = 8, kBottom = 12, kMessageWidth = 560;
constexpr uint32_t kPaper = 0xF0F0F0, kInk = 0x000000, kFace = 0xE1E1E1, kFacePressed = 0xCCE4F7, kEdge = 0x707070,
                   kHighlight = 0x0078D7;

struct Box {
    SDL_Window* window = nullptr;
    TextPicture message;
    std::vector<TextPicture> labels;
    std::vector<SDL_Rect> buttons;
    int focus = 0, pressed = -1;
};

void Fill(SDL_Surface* s, const SDL_Rect& r, uint32_t rgb) {
    SDL_FillRect(s, &r, SDL_MapRGB(s->format, (rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255));
}

// The picture's ink laid over a ground of one colour, with its top-left corner at (x0, y0).
void Lay(SDL_Surface* s, const TextPicture& p, int x0, int y0, uint32_t ground) {
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            int a = p.ink[(size_t)y * p.width + x];
            if (a == 0) continue;
            uint32_t rgb = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                int g = (int)(ground >> shift) & 255, i = (int)(kInk >> shift) & 255;
                rgb |= (uint32_t)((g * (255 - a) + i * a + 127) / 255) << shift;
            }
            Fill(s, SDL_Rect{x0 + x, y0 + y, 1, 1}, rgb);
        }
}

void Draw(Box& box) {
    SDL_Surface* s = SDL_GetWindowSurface(box.window);
    if (!s) return;
    Fill(s, SDL_Rect{0, 0, s->w, s->h}, kPaper);
    Lay(s, box.message, kMargin, kMargin, kPaper);
    for (size_t i = 0; i < box.buttons.size(); ++i) {
        const SDL_Rect& r = box.buttons[i];
        bool lit = (int)i == box.focus;
        int edge = lit ? 2 : 1;
        uint32_t face = (int)i == box.pressed ? kFacePressed : kFace;
        Fill(s, r, lit ? kHighlight : kEdge);
        Fill(s, SDL_Rect{r.x + edge, r.y + edge, r.w - 2 * edge, r.h - 2 * edge}, face);
        const TextPicture& label = box.labels[i];
        Lay(s, label, r.x + (r.w - label.width) / 2, r.y + (r.h - label.height) / 2, face);
    }
    SDL_UpdateWindowSurface(box.window);
}

int ButtonAt(const Box& box, int x, int y) {
    SDL_Point p{x, y};
    for (size_t i = 0; i < box.buttons.size(); ++i)
        if (SDL_PointInRect(&p, &box.buttons[i])) return (int)i;
    return -1;
}
} // namespace

TTextPainter SetTextPainter(TTextPainter painter) {
    TTextPainter old = g_painter;
    g_painter = painter;
    return old;
}

int DrawnMessageBox(const char* title, const char* text, const std::vector<std::string>& buttons, int defaultButton,
                    bool closeIsDefault) {
    if (!g_painter || buttons.empty() || !SDL_WasInit(SDL_INIT_VIDEO)) return -1;
    Box box;
    if (!g_painter(text ? text : "", kMessageWidth, &box.message)) return -1;
    int row = 0;
    for (const std::string& b : buttons) {
        TextPicture label;
        if (!g_painter(b, kMessageWidth, &label)) return -1;
        int w = std::max(kButtonMinW, label.width + 24);
        box.buttons.push_back(SDL_Rect{0, 0, w, kButtonH});
        box.labels.push_back(std::move(label));
        row += w + (row ? kButtonGap : 0);
    }
    box.focus = defaultButton >= 0 && defaultButton < (int)buttons.size() ? defaultButton : 0;
    const int fallback = closeIsDefault ? box.focus : kBoxClosed;
    // A message taller than the screen shows its first lines, so that the buttons stay on the screen.
    SDL_Rect usable{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0) {
        int room = usable.h - (3 * kMargin + kButtonH + kBottom);
        if (box.message.lineHeight > 0) room -= room % box.message.lineHeight;
        if (room > 0 && box.message.height > room) {
            box.message.height = room;
            box.message.ink.resize((size_t)box.message.width * room);
        }
    }
    const int width = std::max({box.message.width, row, 240}) + 2 * kMargin;
    const int height = kMargin + box.message.height + kMargin + kButtonH + kBottom;
    for (int i = (int)box.buttons.size() - 1, x = width - kMargin; i >= 0; --i) {
        x -= box.buttons[i].w;
        box.buttons[i].x = x;
        box.buttons[i].y = height - kBottom - kButtonH;
        x -= kButtonGap;
    }

    // Over the window that had the keyboard, kept above it. Right after another box closed nobody has it yet (the
    // window it was given back to has not been told so): the box then stands over the program's window.
    SDL_Window* owner = SDL_GetKeyboardFocus();
    if (!owner) owner = ProgramWindow();
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    if (owner) {
        int ox = 0, oy = 0, ow = 0, oh = 0;
        SDL_GetWindowPosition(owner, &ox, &oy);
        SDL_GetWindowSize(owner, &ow, &oh);
        x = ox + (ow - width) / 2;
        y = oy + (oh - height) / 2;
        if (usable.w > 0 && usable.h > 0) {
            x = std::max(usable.x, std::min(x, usable.x + usable.w - width));
            y = std::max(usable.y, std::min(y, usable.y + usable.h - height));
        }
    }
    box.window = SDL_CreateWindow(title ? title : "", x, y, width, height, SDL_WINDOW_SHOWN);
    if (!box.window) return -1;
    if (owner) SDL_SetWindowModalFor(box.window, owner);
    SDL_RaiseWindow(box.window);
    SDL_SetWindowInputFocus(box.window);
    const Uint32 id = SDL_GetWindowID(box.window);
    Draw(box);

    // Input for other windows is dropped, as behind any modal box; their window events are given back afterwards.
    std::vector<SDL_Event> kept;
    constexpr int kNone = -3;
    int answer = kNone;
    while (answer == kNone) {
        SDL_Event e;
        if (!SDL_WaitEventTimeout(&e, 200)) continue;
        switch (e.type) {
        case SDL_QUIT:
            kept.push_back(e);
            break;
        case SDL_WINDOWEVENT:
            if (e.window.windowID != id) {
                kept.push_back(e);
            } else if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                answer = fallback;
            } else {
                Draw(box);
            }
            break;
        case SDL_KEYDOWN:
            if (e.key.windowID != id) break;
            switch (e.key.keysym.sym) {
            case SDLK_RETURN:
            case SDLK_KP_ENTER:
            case SDLK_SPACE:
                answer = box.focus;
                break;
            case SDLK_ESCAPE:
                answer = fallback;
                break;
            case SDLK_TAB:
            case SDLK_RIGHT:
            case SDLK_LEFT: {
                int n = (int)box.buttons.size();
                bool back = e.key.keysym.sym == SDLK_LEFT || (e.key.keysym.sym == SDLK_TAB && (e.key.keysym.mod & KMOD_SHIFT));
                box.focus = (box.focus + (back ? n - 1 : 1)) % n;
                Draw(box);
                break;
            }
            default:
                break;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.windowID == id && e.button.button == SDL_BUTTON_LEFT) {
                box.pressed = ButtonAt(box, e.button.x, e.button.y);
                if (box.pressed >= 0) box.focus = box.pressed;
                Draw(box);
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.windowID == id && e.button.button == SDL_BUTTON_LEFT) {
                if (box.pressed >= 0 && ButtonAt(box, e.button.x, e.button.y) == box.pressed) answer = box.pressed;
                box.pressed = -1;
                Draw(box);
            }
            break;
        default:
            break;
        }
    }
    SDL_DestroyWindow(box.window);
    // The keyboard goes back to the window that had it (without a window manager nobody else gives it back).
    if (owner) {
        SDL_RaiseWindow(owner);
        SDL_SetWindowInputFocus(owner);
    } else {
        GiveFocusBack();
    }
    for (SDL_Event& e : kept) SDL_PushEvent(&e);
    return answer;
}

} // namespace pwin
