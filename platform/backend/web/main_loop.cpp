// The browser's frame loop: the page calls one frame per animation frame through
// emscripten_set_main_loop. main() does not return into it: the browser's loop unwinds the
// stack below main, so the window and everything it reaches live on the heap.
#include <SDL2/SDL.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/backend/sdl/sdl_window.h"
#include "platform/backend/window.h"
#include "platform/input/input.h"
#include "platform/scene/engine.h"
#include "platform/scene/object.h"
#include "platform/scene/scene.h"
#include "platform/ui/canvas_system.h"
#include "platform/ui/components.h"

namespace rd {

namespace {

// The desktop's window at its default size shows the 1080-unit-wide canvas in 540 pixels, at
// the pointer's base sensitivity.
constexpr float kDesktopWidth = 540.0f;
constexpr float kBaseSensitivity = 0.1f;

// A drag turns the tower by the same amount for the same finger travel in canvas units as on
// the desktop: the pointer's pixels are CSS pixels of a canvas of any size, so the drag axis
// is scaled by how wide the game's canvas is shown (letterboxed to 9:16 inside the element).
void MatchDesktopDrag() {
  double w = 0, h = 0;
  if (emscripten_get_element_css_size("#canvas", &w, &h) != EMSCRIPTEN_RESULT_SUCCESS || w <= 0 || h <= 0) return;
  const double shown = std::min(w, h * 9.0 / 16.0);
  Input::Sensitivity() = kBaseSensitivity * static_cast<float>(kDesktopWidth / shown);
}

struct WebRun {
  Engine* engine = nullptr;
  WindowOptions options;
  SdlWindow* window = nullptr;
  double lastMs = 0;
  long long frames = 0;
};

WebRun* gRun = nullptr;

// The page hears of the first frame drawn (its loading screen goes) and of the game's end.
// The formatter leaves the JavaScript bodies alone: it would split their === and !==.
// clang-format off
EM_JS(void, web_first_frame, (), { if (Module['onFirstFrame']) Module['onFirstFrame'](); });
// clang-format on
// clang-format off
EM_JS(void, web_game_exit, (int code), { if (Module['onGameExit']) Module['onGameExit'](code); });
// clang-format on

void Stop(int code) {
  emscripten_cancel_main_loop();
  web_game_exit(code);  // the game stays on screen as it was
}

void OneFrame() {
  WebRun& r = *gRun;
  if (!r.window->PollEvents()) return Stop(0);
  MatchDesktopDrag();
  if (r.options.beforeFrame && !r.options.beforeFrame(*r.engine) && r.frames > 0) return Stop(0);
  const double now = emscripten_get_now();
  const float dt =
      r.lastMs == 0 ? 1.0f / 60.0f : std::min(static_cast<float>((now - r.lastMs) / 1000.0), kMaxFrameSeconds);
  r.lastMs = now;
  r.window->Frame(dt);
  ++r.frames;
  if (r.frames == 1) web_first_frame();
  if (r.engine->quitRequested()) return Stop(0);
  if (!r.engine->loadError().empty()) return Stop(1);  // the engine has said what and where
  // The browser shows the drawn buffer when this returns; no swap is needed.
  if (r.options.frames >= 0 && r.frames >= r.options.frames) Stop(0);
}

}  // namespace

int RunWindowed(Engine& engine, const WindowOptions& options) {
  // SDL's drivers (the canvas, Web Audio) are set in the environment by pre.js. The page's
  // sound starts at the first touch (SDL resumes its audio context then).
  auto* run = new WebRun;
  run->engine = &engine;
  run->options = options;
  run->options.gles = true;  // WebGL 2 is GLES 3.0
  // The page lays the canvas out (page.css) and SDL follows its size: no desktop window
  // placement, density scaling or kept place.
  run->options.fitDisplay = false;
  run->options.placeFile.clear();
  run->window = new SdlWindow;
  std::string error;
  if (!run->window->Open(engine, run->options, error)) {
    std::fprintf(stderr, "ringdrop: %s\n", error.c_str());
    return 1;
  }
  gRun = run;
  // 0: at the display's rate (requestAnimationFrame). Does not return.
  emscripten_set_main_loop(OneFrame, 0, 1);
  return 0;
}

}  // namespace rd

extern "C" {

/// The page was hidden (1) or shown again (0): the app's pause, as focus is on the desktop.
EMSCRIPTEN_KEEPALIVE void ringdrop_web_page_hidden(int hidden) {
  if (rd::gRun) rd::gRun->window->SetAppPaused(hidden != 0);
}

/// What the browser tests look at: whether an object is active, its text, its world turn
/// about y in degrees and its rectangle on the page (CSS pixels), as one line of JSON.
EMSCRIPTEN_KEEPALIVE const char* ringdrop_web_probe(const char* name) {
  static std::string out;
  out = "{}";
  if (!rd::gRun || !name) return out.c_str();
  rd::Engine& engine = *rd::gRun->engine;
  rd::Scene* scene = engine.scene();
  rd::GameObject* o = scene ? scene->Find(name) : nullptr;
  char buf[256];
  std::snprintf(buf, sizeof buf, "{\"frames\":%lld,\"active\":%s", rd::gRun->frames, o ? "true" : "false");
  out = buf;
  if (o) {
    std::snprintf(buf, sizeof buf, ",\"turnY\":%.4f", static_cast<double>(o->transform()->eulerAngles().y));
    out += buf;
    if (auto* canvas = engine.GetSystem<rd::CanvasSystem>()) {
      if (auto rect = canvas->WindowRectOf(*o)) {
        std::snprintf(buf, sizeof buf, ",\"rect\":[%.1f,%.1f,%.1f,%.1f]", static_cast<double>(rect->x),
                      static_cast<double>(rect->y), static_cast<double>(rect->width),
                      static_cast<double>(rect->height));
        out += buf;
      }
    }
    if (auto* text = o->GetComponent<rd::Text>()) {
      std::string t;
      for (char c : text->text) {
        if (c == '"' || c == '\\') t += '\\';
        if (c == '\n') t += "\\n";
        else t += c;
      }
      out += ",\"text\":\"" + t + "\"";
    }
  }
  out += "}";
  return out.c_str();
}

}  // extern "C"
