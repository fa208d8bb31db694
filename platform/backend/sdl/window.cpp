#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <optional>

#include "platform/backend/sdl/app_icon.h"
#include "platform/backend/sdl/frame_pacer.h"
#include "platform/backend/sdl/mixer_audio.h"
#include "platform/backend/sdl/png_writer.h"
#include "platform/backend/sdl/raster_threads.h"
#include "platform/backend/sdl/sdl_window.h"
#include "platform/backend/sdl/window_place.h"
#include "platform/core/log.h"
#include "platform/core/threads.h"
#include "platform/device/device.h"
#include "platform/input/input.h"
#include "platform/render/gl/icons.h"
#include "platform/render/gl/renderer.h"
#include "platform/render/gl/text.h"
#include "platform/replay/script_player.h"
#include "platform/ui/canvas_system.h"
#include "platform/ui/keyboard.h"

namespace rd {

std::string ChooseVideoDriver() {
#ifdef __EMSCRIPTEN__
  return "";  // the page's canvas is the one display there is
#endif
  if (const char* v = std::getenv("SDL_VIDEODRIVER"); v && *v) return v;
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  if ((!x || !*x) && (!w || !*w)) return "offscreen";
  return "";
}

namespace {
[[maybe_unused]] constexpr float kFixedFrame = 1.0f / 60.0f;  // the browser loop keeps its own

/// The 3D pass's size and samples: adaptive in play, full size for a screenshot (a picture
/// must not depend on how busy the machine was); RINGDROP_SCENE_SCALE ("auto" or 0.25 to 1)
/// and RINGDROP_AA ("off", "filter", or a number of samples) override both.
gl::SceneQuality SceneQualityFor(const WindowOptions& o) {
  gl::SceneQuality q;
  if (!o.screenshotPath.empty()) q.scale = 1.0f;
  if (const char* v = std::getenv("RINGDROP_SCENE_SCALE"); v && *v) {
    char* end = nullptr;
    const float f = std::strtof(v, &end);
    if (std::strcmp(v, "auto") == 0) q.scale = 0.0f;
    else if (end && *end == 0 && f >= 0.25f && f <= 1.0f) q.scale = f;
    else Log::Line(std::string("RINGDROP_SCENE_SCALE must be auto or 0.25 to 1, not '") + v + "'; ignored");
  }
  if (const char* v = std::getenv("RINGDROP_AA"); v && *v) {
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    if (std::strcmp(v, "off") == 0) {
      q.samples = 0;
      q.edgeFilter = false;
    } else if (std::strcmp(v, "filter") == 0) {
      q.samples = 0;
      q.edgeFilter = true;
    } else if (end != v && *end == 0 && n >= 2 && n <= 16) {
      q.samples = static_cast<int>(n);
      q.edgeFilter = false;
    } else {
      Log::Line(std::string("RINGDROP_AA must be off, filter or 2 to 16 samples, not '") + v + "'; ignored");
    }
  }
  return q;
}
constexpr SDL_FingerID kNoFinger = -1;
constexpr int kIconSize = 128;  // the window's icon, in pixels a side
}  // namespace

struct SdlWindow::Impl {
  Engine* engine = nullptr;
  WindowOptions options;
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  SDL_Haptic* haptic = nullptr;
  std::shared_ptr<gl::Renderer> renderer;
  std::shared_ptr<MixerAudio> audio;
  FramePacer pacer;
  bool vsync = false;
  bool gles = false;
  bool appPaused = false;
  SDL_FingerID finger = kNoFinger;
  KeyboardControl* keyboard = nullptr;
  bool quit = false;
  float density = 1.0f;
  WindowPlace normalPlace;
  bool restored = false;  // opened at a kept place
  int windowW = 0, windowH = 0;
  /// The window's icon: drawn on a thread of its own while SDL starts.
  std::future<std::vector<std::uint8_t>> iconPixels;
  /// Sound opens after the first frame of the scene the loading picture hands over to: the
  /// mixer's library and the device take a few milliseconds the first game frame need not
  /// wait for. Until then the stand-in keeps each source's place, where the mixer takes it up.
  bool soundOpened = false;
  std::string firstScene;
  long long framesRun = 0;
  /// RINGDROP_FRAME_LOG: one line per frame, so a slow frame can be traced to its part.
  std::FILE* frameLog = nullptr;
  long long loggedFrames = 0;
  Uint64 frameStart = 0;  // when the frame being drawn began, for the renderer's measure

  /// Tells the renderer how long the frame took, less `idleMs` spent keeping to the beat.
  void FrameDone(double idleMs) {
    if (!frameStart || !renderer) return;
    const double ms = static_cast<double>(SDL_GetPerformanceCounter() - frameStart) * 1e3 /
                      static_cast<double>(SDL_GetPerformanceFrequency());
    renderer->FrameTook(static_cast<float>(ms - idleMs));
    frameStart = 0;
  }

  ~Impl() {
    KeepPlace();
    if (frameLog && frameLog != stderr) std::fclose(frameLog);
    if (engine) {
      if (renderer) engine->RemoveSystem<gl::Renderer>();
      if (audio) engine->RemoveSystem<MixerAudio>();
      if (VibratorSocket* socket = engine->device().Vibration()) socket->Plug(nullptr);
    }
    pacer.Stop();
    renderer.reset();  // GL objects go while the context is still there
    audio.reset();
    if (haptic) SDL_HapticClose(haptic);
    if (context) SDL_GL_DeleteContext(context);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }

  bool CreateContext(bool wantGles) {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // No depth buffer on screen: the 3D pass draws into a target of its own, and a screen
    // without one lets Mesa's software rasteriser take its faster path for the canvas.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    if (wantGles) {
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    } else {
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    }
    const WindowPlace open = OpeningPlace();
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (open.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (open.maximized) flags |= SDL_WINDOW_MAXIMIZED;
    window = SDL_CreateWindow("ringdrop", open.x, open.y, open.width, open.height, flags);
    if (!window) return false;
    normalPlace = open;
    if (open.x == static_cast<int>(SDL_WINDOWPOS_CENTERED))
      SDL_GetWindowPosition(window, &normalPlace.x, &normalPlace.y);
    DressWindow();
    context = SDL_GL_CreateContext(window);
    if (!context) {
      SDL_DestroyWindow(window);
      window = nullptr;
      return false;
    }
    gles = wantGles;
    return true;
  }

  // Where and how big the window opens: the kept place when it is still on a display, else
  // centred at the asked size, scaled for a player's window to the display's density.
  WindowPlace OpeningPlace() {
    WindowPlace p;
    p.x = p.y = static_cast<int>(SDL_WINDOWPOS_CENTERED);
    p.width = options.width;
    p.height = options.height;
    if (!options.fitDisplay) return p;
    float ddpi = 0.0f;
    if (SDL_GetDisplayDPI(0, &ddpi, nullptr, nullptr) != 0) ddpi = 0.0f;
    // SDL reads X11's Xft.dpi; a desktop that scales by GDK_SCALE alone says it there.
    if (const char* gdk = std::getenv("GDK_SCALE"); !(ddpi > 0.0f) && gdk && *gdk)
      ddpi = 96.0f * static_cast<float>(std::atof(gdk));
    density = DisplayDensity(ddpi);
    SDL_Rect usable{};
    SDL_GetDisplayUsableBounds(0, &usable);
    ScaleToDisplay(p.width, p.height, density, {usable.x, usable.y, usable.w, usable.h});
    if (options.placeFile.empty()) return p;
    std::optional<WindowPlace> kept = ReadWindowPlace(options.placeFile);
    if (!kept) return p;
    std::vector<DesktopRect> displays;
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
      SDL_Rect r{};
      if (SDL_GetDisplayUsableBounds(i, &r) == 0) displays.push_back({r.x, r.y, r.w, r.h});
    }
    int minW = 0, minH = 0;
    MinimumSize(minW, minH);
    if (auto placed = PlaceOnDisplays(*kept, displays, minW, minH)) {
      restored = true;
      return *placed;
    }
    // Off every display now (one was unplugged): the kept size, centred on the first.
    p.fullscreen = kept->fullscreen;
    return p;
  }

  // Small enough for a corner of the desktop, big enough that every caption stays legible.
  void MinimumSize(int& w, int& h) const {
    w = static_cast<int>(std::lround(320 * density));
    h = static_cast<int>(std::lround(480 * density));
  }

  // The icon, and for a player's window its minimum size.
  void DressWindow() {
    // SDL_CreateWindow has loaded the GL driver by now: the icon is long done.
    std::vector<std::uint8_t> icon = iconPixels.valid() ? iconPixels.get() : AppIconPixels(kIconSize);
    if (SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon.data(), kIconSize, kIconSize, 32, kIconSize * 4,
                                                                  SDL_PIXELFORMAT_RGBA32)) {
      SDL_SetWindowIcon(window, surface);
      SDL_FreeSurface(surface);
    }
    if (options.fitDisplay) {
      int w = 0, h = 0;
      MinimumSize(w, h);
      SDL_SetWindowMinimumSize(window, w, h);
    }
  }

  // Where the system scales windows itself (Wayland, a scaled desktop), the drawable is
  // already denser than the window: sized by density too, the window would be twice too big.
  void AvoidDoubleScaling() {
    if (density <= 1.0f || restored) return;
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window, &w, &h);
    SDL_GL_GetDrawableSize(window, &pw, &ph);
    if (pw <= w) return;
    density = 1.0f;
    int minW = 0, minH = 0;
    MinimumSize(minW, minH);
    SDL_SetWindowMinimumSize(window, minW, minH);
    SDL_SetWindowSize(window, std::max(minW, options.width), std::max(minH, options.height));
  }

  // The plain place (neither fullscreen nor maximised) is what a later run reopens at.
  void TrackPlace() {
    if (!window || (SDL_GetWindowFlags(window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED)))
      return;
    SDL_GetWindowPosition(window, &normalPlace.x, &normalPlace.y);
    SDL_GetWindowSize(window, &normalPlace.width, &normalPlace.height);
  }

  void KeepPlace() {
    if (!window || options.placeFile.empty()) return;
    TrackPlace();
    WindowPlace p = normalPlace;
    const Uint32 flags = SDL_GetWindowFlags(window);
    p.fullscreen = (flags & SDL_WINDOW_FULLSCREEN) != 0;
    p.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
    WriteWindowPlace(options.placeFile, p);
  }

  // Sound: the mixer replaces the headless recorder; without any device the recorder stays.
  void OpenSound() {
    soundOpened = true;
    auto mixer = std::make_shared<MixerAudio>();
    std::string note;
    if (mixer->Open(note)) {
      engine->RemoveStandIn(StandIn::Sound);
      engine->AddSystem(mixer);
      audio = mixer;
    }
    if (!note.empty()) Log::Line(note);
  }

  // After a frame that drew `drawn`: opens the sound once the game's first scene after the
  // loading one has been drawn (or after a second of frames, whatever the scenes).
  void AfterFrame(const std::string& drawn) {
    if (soundOpened) return;
    if (framesRun++ == 0) firstScene = drawn;
    if (drawn != firstScene || framesRun >= 60) OpenSound();
  }

  void UpdateViewport() {
    SDL_GetWindowSize(window, &windowW, &windowH);
    int pw = 0, ph = 0;
    SDL_GL_GetDrawableSize(window, &pw, &ph);
    renderer->SetViewport(pw, ph, windowW, windowH);
    if (auto* canvas = engine->GetSystem<CanvasSystem>()) canvas->SetViewport(windowW, windowH);
  }

  void SetPaused(bool paused) {
    if (paused == appPaused) return;
    appPaused = paused;
    engine->SetAppPaused(paused);
  }

  // Keys: Escape (and a phone's back key) pauses, every time; arrows and A/D turn the tower
  // through the drag surface; Enter and Space press the screen's main button; F11 switches
  // fullscreen; Ctrl+Q quits.
  void HandleKey(const SDL_KeyboardEvent& k) {
    const bool down = k.type == SDL_KEYDOWN;
    const SDL_Scancode sc = k.keysym.scancode;
    // A/D by where they sit, so they stay beside each other on any layout.
    if (keyboard && (sc == SDL_SCANCODE_LEFT || sc == SDL_SCANCODE_A))
      keyboard->SetHeld(KeyboardControl::Key::TurnLeft, down);
    if (keyboard && (sc == SDL_SCANCODE_RIGHT || sc == SDL_SCANCODE_D))
      keyboard->SetHeld(KeyboardControl::Key::TurnRight, down);
    if (!down || k.repeat) return;
    const SDL_Keycode sym = k.keysym.sym;
    const bool ctrl = (k.keysym.mod & KMOD_CTRL) != 0;
    const bool alt = (k.keysym.mod & KMOD_ALT) != 0;
    if (sym == SDLK_ESCAPE || sym == SDLK_AC_BACK) {
      // The system back key: the game treats it as a pause, every time it is pressed.
      appPaused = true;
      engine->SetAppPaused(true);
    } else if (sym == SDLK_q && ctrl) {
      quit = true;
    } else if (sym == SDLK_F11) {
      ToggleFullscreen();
    } else if ((sym == SDLK_RETURN || sym == SDLK_KP_ENTER || sym == SDLK_SPACE) && !ctrl && !alt) {
      if (keyboard) keyboard->Confirm();
    }
  }

  void ToggleFullscreen() {
    const bool on = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    if (SDL_SetWindowFullscreen(window, on ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
      Log::Line(std::string("window: cannot switch fullscreen: ") + SDL_GetError());
  }

  void Handle(const SDL_Event& e) {
    const bool automated = !options.screenshotPath.empty();
    switch (e.type) {
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            UpdateViewport();
            TrackPlace();
            break;
          case SDL_WINDOWEVENT_MOVED: TrackPlace(); break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            // The releases of keys held now go to another window: do not keep turning.
            if (keyboard) keyboard->ReleaseAll();
            [[fallthrough]];
          case SDL_WINDOWEVENT_MINIMIZED:
            // An unattended screenshot run must not pause because a window manager moved focus.
            if (!automated) SetPaused(true);
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
          case SDL_WINDOWEVENT_RESTORED:
            if (!automated) SetPaused(false);
            break;
          default: break;
        }
        break;
      case SDL_APP_WILLENTERBACKGROUND: SetPaused(true); break;
      case SDL_APP_DIDENTERFOREGROUND: SetPaused(false); break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: HandleKey(e.key); break;
      case SDL_MOUSEMOTION:
        // While the keys drag, the pointer is theirs: a mouse nudge must not jump it.
        if (e.motion.which != SDL_TOUCH_MOUSEID && !(keyboard && keyboard->dragging()))
          Input::MovePointer({static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)});
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT) {
          if (keyboard) keyboard->Cancel();  // a real press takes the pointer over
          Input::MovePointer({static_cast<float>(e.button.x), static_cast<float>(e.button.y)});
          Input::SetPointerDown(e.type == SDL_MOUSEBUTTONDOWN);
        }
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        // The first finger down is the pointer until it lifts; others are ignored.
        if (e.type == SDL_FINGERDOWN && finger == kNoFinger) finger = e.tfinger.fingerId;
        if (e.tfinger.fingerId != finger) break;
        if (keyboard) keyboard->Cancel();
        Input::MovePointer({e.tfinger.x * static_cast<float>(windowW), e.tfinger.y * static_cast<float>(windowH)});
        if (e.type == SDL_FINGERDOWN) Input::SetPointerDown(true);
        if (e.type == SDL_FINGERUP) {
          Input::SetPointerDown(false);
          finger = kNoFinger;
        }
        break;
      }
      default: break;
    }
  }
};

SdlWindow::SdlWindow() : impl_(std::make_unique<Impl>()) {}
SdlWindow::~SdlWindow() = default;

bool SdlWindow::Open(Engine& engine, const WindowOptions& options, std::string& error) {
  Impl& m = *impl_;
  m.engine = &engine;
  engine.PaceBuildsAhead(true);  // the level being drawn keeps the cores; the next one waits
  m.options = options;
  // The UI's icon atlas and fonts take a while on the CPU and need no GL: they are made
  // beside the driver's loading and the context's creation, which keep this thread busy
  // for longer.
  gl::PrepareIconAtlas(gl::kUiIconCell, gl::IconCacheDirectory());
  gl::FontSet::PrepareFonts();
#if RINGDROP_HAVE_THREADS
  m.iconPixels = std::async(std::launch::async, AppIconPixels, kIconSize);
#endif
  std::string driver = ChooseVideoDriver();
  if (!driver.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, driver.c_str());
  // Touch and mouse are one pointer: touches are read as touches, not as synthetic clicks too.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    error = std::string("cannot start SDL video") + (driver.empty() ? "" : " (" + driver + ")") + ": " + SDL_GetError();
    return false;
  }
  const char* env = std::getenv("RINGDROP_GLES");
  bool wantGles = options.gles || (env && std::strcmp(env, "1") == 0);
  if (!m.CreateContext(wantGles)) {
    std::string first = SDL_GetError();
    // Desktop GL refused (a GLES-only device): try GLES 3.0 before giving up.
    if (wantGles || !m.CreateContext(true)) {
      error = "cannot create a " + std::string(wantGles ? "GLES 3.0" : "GL 3.3 core") + " context: " + first;
      return false;
    }
  }
  m.AvoidDoubleScaling();
  m.vsync = false;
  if (!options.noVsync && options.screenshotPath.empty()) m.vsync = SDL_GL_SetSwapInterval(1) == 0;
  else SDL_GL_SetSwapInterval(0);
  // A driver without a display accepts the interval and waits for nothing.
  m.vsync = m.vsync && DriverSwapWaits(SDL_GetCurrentVideoDriver());
  m.pacer.Start(m.vsync || options.noVsync, kFixedFrame);

  m.keyboard = engine.GetSystem<KeyboardControl>();
  if (const char* log = std::getenv("RINGDROP_FRAME_LOG"); log && *log) {
    m.frameLog = std::strcmp(log, "-") == 0 ? stderr : std::fopen(log, "w");
    if (!m.frameLog) Log::Line(std::string("cannot write the frame log ") + log + ": " + std::strerror(errno));
    else std::fprintf(m.frameLog, "# frame scene cpu_ms finish_ms mesh_draws ui_draws triangles scale gpu_ms at_ms\n");
  }

  m.renderer = std::make_shared<gl::Renderer>();
  if (!m.renderer->Init(error)) return false;
  if (m.renderer->softwareRaster()) SpreadRasterThreads();
  m.renderer->SetQuality(SceneQualityFor(options));
  engine.AddSystem(m.renderer);
  engine.RemoveStandIn(StandIn::Drawing);  // the renderer draws for real
  m.UpdateViewport();

  if (VibratorSocket* socket = engine.device().Vibration()) {
    if (SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0 && SDL_NumHaptics() > 0) {
      m.haptic = SDL_HapticOpen(0);
      if (m.haptic && SDL_HapticRumbleInit(m.haptic) != 0) {
        SDL_HapticClose(m.haptic);
        m.haptic = nullptr;
      }
    }
    if (m.haptic) {
      SDL_Haptic* h = m.haptic;
      socket->Plug([h](std::int64_t ms) {
        return SDL_HapticRumblePlay(h, 0.6f, static_cast<Uint32>(std::clamp<std::int64_t>(ms, 0, 10000))) == 0;
      });
    } else {
      socket->NoteNoVibrationDevice();
    }
  }
  return true;
}

bool SdlWindow::PollEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_QUIT) return false;
    impl_->Handle(e);
    if (impl_->quit) return false;
  }
  return true;
}

void SdlWindow::Frame(float seconds) {
  Impl& m = *impl_;
  m.frameStart = SDL_GetPerformanceCounter();
  if (!m.frameLog) {
    const bool known = m.soundOpened;  // the scene's name is wanted only until then
    const std::string drawn = known || !m.engine->scene() ? std::string() : m.engine->scene()->name();
    m.engine->Frame(seconds);
    if (!known) m.AfterFrame(drawn);
    return;
  }
  // CPU time is the engine's frame with the GL calls it makes; finish time is what the
  // GPU still had to do after that. at_ms is wall-clock time, which a launcher
  // can compare with the moment it started the process.
  using Clock = std::chrono::steady_clock;
  // The scene drawn is the one before any load the frame ends with.
  const std::string drawn = m.engine->scene() ? m.engine->scene()->name() : "-";
  const auto t0 = Clock::now();
  m.engine->Frame(seconds);
  const auto t1 = Clock::now();
  glFinish();
  const auto t2 = Clock::now();
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  const gl::RenderStats& st = m.renderer->stats();
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::fprintf(m.frameLog, "%lld %s %.3f %.3f %d %d %lld %.3f %.3f %.3f\n", m.loggedFrames++, drawn.c_str(),
               ms(t1 - t0), ms(t2 - t1), st.meshDraws, st.uiDrawCalls, st.triangles, st.sceneScale, m.renderer->gpuMs(),
               static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6);
  std::fflush(m.frameLog);
  m.AfterFrame(drawn);
}

void SdlWindow::SetAppPaused(bool paused) { impl_->SetPaused(paused); }

void SdlWindow::Present() {
  SDL_GL_SwapWindow(impl_->window);
  impl_->FrameDone(impl_->pacer.AfterSwap());
}

void SdlWindow::Finish() {
  glFinish();
  impl_->FrameDone(0.0);
}

std::vector<unsigned char> SdlWindow::ReadPixels(int& width, int& height) {
  SDL_GL_GetDrawableSize(impl_->window, &width, &height);
  std::vector<unsigned char> rgba(static_cast<std::size_t>(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  // GL's rows run bottom up; images run top down.
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    const unsigned char* src = rgba.data() + static_cast<std::size_t>(height - 1 - y) * width * 4;
    unsigned char* dst = rgb.data() + static_cast<std::size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x) {
      dst[x * 3] = src[x * 4];
      dst[x * 3 + 1] = src[x * 4 + 1];
      dst[x * 3 + 2] = src[x * 4 + 2];
    }
  }
  return rgb;
}

bool SdlWindow::SaveScreenshot(const std::string& path, std::string& error) {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb = ReadPixels(w, h);
  return WritePng(path, w, h, 3, rgb.data(), error);
}

std::string SdlWindow::glDescription() const {
  const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  return std::string(impl_->gles ? "GLES 3.0" : "GL 3.3 core") + " on " + (r ? r : "?") + " (" + (v ? v : "?") + ")";
}

bool SdlWindow::vsync() const { return impl_->vsync; }

gl::Renderer& SdlWindow::renderer() { return *impl_->renderer; }

#ifndef __EMSCRIPTEN__  // the browser drives frames itself: platform/backend/web/main_loop.cpp
int RunWindowed(Engine& engine, const WindowOptions& options) {
  WindowOptions o = options;
  const bool screenshot = !o.screenshotPath.empty();
  const ScriptPlayer* script = engine.GetSystem<ScriptPlayer>();
  if (screenshot) {
    o.fixedFrameTime = true;
    // The picture is of the frame after the script's last action; without a script the
    // start screen needs the loading scene's hand-over and a few frames to settle.
    if (o.frames < 0) o.frames = script ? std::max<long long>(script->lastFrame(), 1) : 30;
  }
  SdlWindow window;
  std::string error;
  if (!window.Open(engine, o, error)) {
    std::fprintf(stderr, "ringdrop: %s\n", error.c_str());
    return 1;
  }
  Uint64 last = SDL_GetPerformanceCounter();
  const double freq = static_cast<double>(SDL_GetPerformanceFrequency());
  bool drew = false;
  for (long long i = 0; o.frames < 0 || i < o.frames; ++i) {
    if (!window.PollEvents()) break;
    if (o.beforeFrame && !o.beforeFrame(engine) && drew) break;
    float dt = kFixedFrame;
    Uint64 now = SDL_GetPerformanceCounter();
    if (!o.fixedFrameTime) dt = std::min(static_cast<float>(static_cast<double>(now - last) / freq), kMaxFrameSeconds);
    last = now;
    window.Frame(dt);
    drew = true;
    if (engine.quitRequested()) break;
    if (!engine.loadError().empty()) return 1;  // the engine has said what and where
    // A screenshot run never swaps: the back buffer keeps the last frame for reading.
    if (!screenshot) {
      window.Present();  // paced there: by the display, or by a fence and a timer without one
    }
  }
  if (screenshot) {
    if (!window.SaveScreenshot(o.screenshotPath, error)) {
      std::fprintf(stderr, "ringdrop: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}
#endif

}  // namespace rd
