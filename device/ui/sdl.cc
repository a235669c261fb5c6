// The SDL2 presenter: a host window showing the frame buffer, the mouse as
// the pen and the keyboard as the handset's keys.
#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <vector>

#include "device/system.h"
#include "device/ui/internal.h"
#include "device/ui/presenter.h"

namespace {

// SDL2 is opened when its presenter starts, not linked: a headless start
// maps none of it (nor the fifty libraries it pulls in), which is most of
// the dynamic loader's share of a start.
#define LARK_SDL_FUNCTIONS(X)                                                                  \
  X(SetHint)                                                                                   \
  X(InitSubSystem) X(QuitSubSystem) X(CreateWindow) X(DestroyWindow) X(CreateRenderer)         \
      X(DestroyRenderer) X(CreateTexture) X(DestroyTexture) X(UpdateTexture) X(RenderClear)    \
          X(RenderCopy) X(RenderPresent) X(RegisterEvents) X(CreateSystemCursor) X(FreeCursor) \
              X(SetCursor) X(StartTextInput) X(StopTextInput) X(PollEvent) X(WaitEventTimeout) \
                  X(PushEvent)

struct SdlLibrary {
#define LARK_SDL_POINTER(name) decltype(&SDL_##name) name = nullptr;
  LARK_SDL_FUNCTIONS(LARK_SDL_POINTER)
#undef LARK_SDL_POINTER
  bool loaded = false;
};
SdlLibrary g_sdl;

// Opens the library once; false (the presenter cannot start) when it or
// one of its functions is missing.
bool LoadSdl() {
  if (g_sdl.loaded) return true;
  void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library) return false;
  SdlLibrary found;
  bool complete = true;
#define LARK_SDL_LOOK_UP(name)                                                       \
  found.name = reinterpret_cast<decltype(found.name)>(dlsym(library, "SDL_" #name)); \
  complete = complete && found.name != nullptr;
  LARK_SDL_FUNCTIONS(LARK_SDL_LOOK_UP)
#undef LARK_SDL_LOOK_UP
  if (!complete) {
    dlclose(library);
    return false;
  }
  found.loaded = true;
  g_sdl = found;  // the library stays open for the life of the program
  return true;
}

SDL_Window* g_window;
SDL_Renderer* g_renderer;
SDL_Texture* g_texture;
int32_t g_scale = 1;
Uint32 g_wake_event = 0;
// The host's cursors for the standard ids, made when the window opens.
struct HostCursor {
  uintptr_t id;
  SDL_SystemCursor host;
  SDL_Cursor* made;
};
HostCursor g_cursors[] = {{UI_IDC_ARROW, SDL_SYSTEM_CURSOR_ARROW, nullptr},
                          {UI_IDC_WAIT, SDL_SYSTEM_CURSOR_WAIT, nullptr},
                          {UI_IDC_SIZEWE, SDL_SYSTEM_CURSOR_SIZEWE, nullptr},
                          {UI_IDC_SIZENS, SDL_SYSTEM_CURSOR_SIZENS, nullptr}};

// Host keys and the handset keys they stand for.
struct KeyMap {
  SDL_Keycode host;
  uint32_t key;
};
constexpr KeyMap kKeys[] = {
    {SDLK_LEFT, VK_LEFT},      {SDLK_RIGHT, VK_RIGHT},   {SDLK_UP, VK_UP},
    {SDLK_DOWN, VK_DOWN},      {SDLK_RETURN, VK_RETURN}, {SDLK_KP_ENTER, VK_RETURN},
    {SDLK_F1, VK_TSOFT1},      {SDLK_F2, VK_TSOFT2},     {SDLK_ESCAPE, VK_TBACK},
    {SDLK_BACKSPACE, VK_BACK}, {SDLK_TAB, VK_TAB},       {SDLK_DELETE, VK_DELETE},
    {SDLK_HOME, VK_HOME},      {SDLK_END, VK_END},       {SDLK_PAGEUP, VK_PRIOR},
    {SDLK_PAGEDOWN, VK_NEXT},  {SDLK_LSHIFT, VK_SHIFT},  {SDLK_RSHIFT, VK_SHIFT},
    {SDLK_LCTRL, VK_CONTROL},  {SDLK_RCTRL, VK_CONTROL}, {SDLK_LALT, VK_MENU},
    {SDLK_RALT, VK_MENU},      {SDLK_F5, VK_F5},
};

uint32_t MapKey(SDL_Keycode host) {
  for (const KeyMap& k : kKeys) {
    if (k.host == host) return k.key;
  }
  if (host >= SDLK_a && host <= SDLK_z) return uint32_t('A' + (host - SDLK_a));
  if (host >= SDLK_0 && host <= SDLK_9) return uint32_t('0' + (host - SDLK_0));
  if (host == SDLK_SPACE) return VK_SPACE;
  return 0;
}

int Start(int32_t width, int32_t height, int32_t scale) {
  // The screen is a 16-bit frame buffer copied to the window: SDL's software
  // renderer over the window's own surface does that without loading a GL
  // driver (which costs tens of megabytes and threads). The environment's
  // SDL_FRAMEBUFFER_ACCELERATION still overrides the hint.
  if (!LoadSdl()) return 0;
  g_sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (g_sdl.InitSubSystem(SDL_INIT_VIDEO) != 0) return 0;
  g_scale = scale;
  g_window = g_sdl.CreateWindow("Larkspan", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                width * scale, height * scale, 0);
  if (g_window) g_renderer = g_sdl.CreateRenderer(g_window, -1, SDL_RENDERER_SOFTWARE);
  if (g_renderer) {
    g_texture = g_sdl.CreateTexture(g_renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING,
                                    width, height);
  }
  if (!g_texture) {
    if (g_renderer) g_sdl.DestroyRenderer(g_renderer);
    if (g_window) g_sdl.DestroyWindow(g_window);
    g_renderer = nullptr;
    g_window = nullptr;
    g_sdl.QuitSubSystem(SDL_INIT_VIDEO);
    return 0;
  }
  g_wake_event = g_sdl.RegisterEvents(1);
  for (HostCursor& c : g_cursors) c.made = g_sdl.CreateSystemCursor(c.host);
  g_sdl.StartTextInput();
  return 1;
}

void Stop() {
  if (!g_window) return;
  g_sdl.StopTextInput();
  for (HostCursor& c : g_cursors) {
    if (c.made) g_sdl.FreeCursor(c.made);
    c.made = nullptr;
  }
  g_sdl.DestroyTexture(g_texture);
  g_sdl.DestroyRenderer(g_renderer);
  g_sdl.DestroyWindow(g_window);
  g_texture = nullptr;
  g_renderer = nullptr;
  g_window = nullptr;
  g_sdl.QuitSubSystem(SDL_INIT_VIDEO);
}

void Present(const uint16_t* pixels, int32_t width, int32_t, const RECT& damage) {
  SDL_Rect r = {damage.left, damage.top, damage.right - damage.left, damage.bottom - damage.top};
  g_sdl.UpdateTexture(g_texture, &r,
                      pixels + size_t(damage.top) * size_t(width) + size_t(damage.left), width * 2);
  g_sdl.RenderClear(g_renderer);
  g_sdl.RenderCopy(g_renderer, g_texture, nullptr, nullptr);
  g_sdl.RenderPresent(g_renderer);
}

void Queue(int kind, int32_t x, int32_t y, uint32_t key) {
  UiInput in = {kind, x / g_scale, y / g_scale, key, GetTickCount()};
  Ui_PushInput(in);
}

void Translate(const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button == SDL_BUTTON_LEFT) Queue(UI_INPUT_PEN_DOWN, e.button.x, e.button.y, 0);
      // The right button is a desktop's tap-and-hold: a pen-down that has
      // already been held long enough.
      if (e.button.button == SDL_BUTTON_RIGHT) {
        UiInput in = {UI_INPUT_PEN_DOWN, e.button.x / g_scale, e.button.y / g_scale, 0,
                      GetTickCount() - UI_TAP_AND_HOLD_MS};
        Ui_PushInput(in);
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button == SDL_BUTTON_LEFT || e.button.button == SDL_BUTTON_RIGHT) {
        Queue(UI_INPUT_PEN_UP, e.button.x, e.button.y, 0);
      }
      break;
    case SDL_MOUSEMOTION:
      Queue(UI_INPUT_PEN_MOVE, e.motion.x, e.motion.y, 0);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      uint32_t key = MapKey(e.key.keysym.sym);
      if (key) Queue(e.type == SDL_KEYDOWN ? UI_INPUT_KEY_DOWN : UI_INPUT_KEY_UP, 0, 0, key);
      break;
    }
    case SDL_TEXTINPUT: {
      // UTF-8 to UTF-16 units, one character event each.
      const auto* s = reinterpret_cast<const unsigned char*>(e.text.text);
      while (*s) {
        uint32_t c = *s++;
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
        for (int i = 0; i < extra && (*s & 0xC0) == 0x80; ++i) c = (c << 6) | (*s++ & 0x3F);
        if (c >= 0x10000) {
          Queue(UI_INPUT_CHAR, 0, 0, 0xD800 + ((c - 0x10000) >> 10));
          Queue(UI_INPUT_CHAR, 0, 0, 0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
          Queue(UI_INPUT_CHAR, 0, 0, c);
        }
      }
      break;
    }
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
        g_sdl.RenderClear(g_renderer);
        g_sdl.RenderCopy(g_renderer, g_texture, nullptr, nullptr);
        g_sdl.RenderPresent(g_renderer);
      }
      break;
    case SDL_QUIT:
      Queue(UI_INPUT_QUIT, 0, 0, 0);
      break;
    default:
      break;
  }
}

int Wait(uint32_t milliseconds) {
  SDL_Event e;
  if (milliseconds == 0) {
    while (g_sdl.PollEvent(&e)) Translate(e);
    return 1;
  }
  if (g_sdl.WaitEventTimeout(&e, int(milliseconds))) {
    Translate(e);
    while (g_sdl.PollEvent(&e)) Translate(e);
  }
  return 1;
}

void Wake() {
  if (!g_sdl.loaded) return;
  SDL_Event e = {};
  e.type = g_wake_event;
  g_sdl.PushEvent(&e);
}

void Cursor(uintptr_t id) {
  if (!g_sdl.loaded) return;
  SDL_Cursor* shown = g_cursors[0].made;  // the arrow for an id the host lacks
  for (const HostCursor& c : g_cursors) {
    if (c.id == id && c.made) shown = c.made;
  }
  if (shown) g_sdl.SetCursor(shown);
}

const UiPresenter kSdl = {UI_PRESENTER_SDL, Start, Stop, Present, Wait, Wake, Cursor};

}  // namespace

const UiPresenter* Ui_SdlPresenter() {
  return &kSdl;
}
