#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/audio/headless_audio.h"
#include "platform/backend/headless/draw_recorder.h"
#include "platform/backend/sdl/mixer_audio.h"
#include "platform/backend/sdl/png_writer.h"
#include "platform/backend/sdl/sdl_window.h"
#include "platform/core/log.h"
#include "platform/device/linux_device.h"
#include "platform/input/input.h"
#include "platform/render/gl/renderer.h"
#include "platform/replay/script_player.h"
#include "platform/ui/canvas_system.h"

namespace rd {

std::string ChooseVideoDriver() {
  if (const char* v = std::getenv("SDL_VIDEODRIVER"); v && *v) return v;
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  if ((!x || !*x) && (!w || !*w)) return "offscreen";
  return "";
}

namespace {
constexpr float kFixedFrame = 1.0f / 60.0f;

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
// A frame longer than this (a stall, a debugger) counts as this long: the game must not
// leap ahead by seconds after a hiccup.
constexpr float kMaxFrame = 0.1f;
constexpr SDL_FingerID kNoFinger = -1;
}  // namespace

struct SdlWindow::Impl {
  Engine* engine = nullptr;
  WindowOptions options;
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  SDL_Haptic* haptic = nullptr;
  std::shared_ptr<gl::Renderer> renderer;
  std::shared_ptr<MixerAudio> audio;
  bool vsync = false;
  bool gles = false;
  bool appPaused = false;
  SDL_FingerID finger = kNoFinger;
  int windowW = 0, windowH = 0;
  /// RINGDROP_FRAME_LOG: one line per frame, so a slow frame can be traced to its part.
  std::FILE* frameLog = nullptr;
  long long loggedFrames = 0;

  ~Impl() {
    if (frameLog && frameLog != stderr) std::fclose(frameLog);
    if (engine) {
      if (renderer) engine->RemoveSystem<gl::Renderer>();
      if (audio) engine->RemoveSystem<MixerAudio>();
      if (auto* dev = dynamic_cast<LinuxDevice*>(&engine->device())) dev->vibrator = nullptr;
    }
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
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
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
    window = SDL_CreateWindow("ringdrop", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width, options.height,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) return false;
    context = SDL_GL_CreateContext(window);
    if (!context) {
      SDL_DestroyWindow(window);
      window = nullptr;
      return false;
    }
    gles = wantGles;
    return true;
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

  void Handle(const SDL_Event& e) {
    const bool automated = !options.screenshotPath.empty();
    switch (e.type) {
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            UpdateViewport();
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
          case SDL_WINDOWEVENT_MINIMIZED:
            // An unattended screenshot run must not pause because a window manager moved focus.
            if (!automated) SetPaused(true);
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
          case SDL_WINDOWEVENT_RESTORED:
            if (!automated) SetPaused(false);
            break;
          default:
            break;
        }
        break;
      case SDL_APP_WILLENTERBACKGROUND:
        SetPaused(true);
        break;
      case SDL_APP_DIDENTERFOREGROUND:
        SetPaused(false);
        break;
      case SDL_KEYDOWN:
        if (!e.key.repeat && (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_AC_BACK)) {
          // The system back key: the game treats it as a pause, every time it is pressed.
          appPaused = true;
          engine->SetAppPaused(true);
        }
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.which != SDL_TOUCH_MOUSEID) Input::MovePointer({static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)});
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT) {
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
        Input::MovePointer({e.tfinger.x * static_cast<float>(windowW), e.tfinger.y * static_cast<float>(windowH)});
        if (e.type == SDL_FINGERDOWN) Input::SetPointerDown(true);
        if (e.type == SDL_FINGERUP) {
          Input::SetPointerDown(false);
          finger = kNoFinger;
        }
        break;
      }
      default:
        break;
    }
  }
};

SdlWindow::SdlWindow() : impl_(std::make_unique<Impl>()) {}
SdlWindow::~SdlWindow() = default;

bool SdlWindow::Open(Engine& engine, const WindowOptions& options, std::string& error) {
  Impl& m = *impl_;
  m.engine = &engine;
  m.options = options;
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
  m.vsync = false;
  if (!options.noVsync && options.screenshotPath.empty()) m.vsync = SDL_GL_SetSwapInterval(1) == 0;
  else SDL_GL_SetSwapInterval(0);

  if (const char* log = std::getenv("RINGDROP_FRAME_LOG"); log && *log) {
    m.frameLog = std::strcmp(log, "-") == 0 ? stderr : std::fopen(log, "w");
    if (!m.frameLog) Log::Line(std::string("cannot write the frame log ") + log + ": " + std::strerror(errno));
    else
      std::fprintf(m.frameLog, "# frame scene cpu_ms finish_ms mesh_draws ui_draws triangles scale gpu_ms at_ms\n");
  }

  m.renderer = std::make_shared<gl::Renderer>();
  if (!m.renderer->Init(error)) return false;
  m.renderer->SetQuality(SceneQualityFor(options));
  engine.AddSystem(m.renderer);
  engine.RemoveSystem<DrawRecorder>();  // the renderer draws for real
  m.UpdateViewport();

  // Sound: the mixer replaces the headless recorder; without any device the recorder stays.
  auto audio = std::make_shared<MixerAudio>();
  std::string note;
  if (audio->Open(note)) {
    engine.RemoveSystem<HeadlessAudio>();
    engine.AddSystem(audio);
    m.audio = audio;
  }
  if (!note.empty()) Log::Line(note);

  if (auto* dev = dynamic_cast<LinuxDevice*>(&engine.device())) {
    if (SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0 && SDL_NumHaptics() > 0) {
      m.haptic = SDL_HapticOpen(0);
      if (m.haptic && SDL_HapticRumbleInit(m.haptic) != 0) {
        SDL_HapticClose(m.haptic);
        m.haptic = nullptr;
      }
    }
    if (m.haptic) {
      SDL_Haptic* h = m.haptic;
      dev->vibrator = [h](std::int64_t ms) {
        return SDL_HapticRumblePlay(h, 0.6f, static_cast<Uint32>(std::clamp<std::int64_t>(ms, 0, 10000))) == 0;
      };
    } else {
      dev->NoteNoVibrationDevice();
    }
  }
  return true;
}

bool SdlWindow::PollEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_QUIT) return false;
    impl_->Handle(e);
  }
  return true;
}

void SdlWindow::Frame(float seconds) {
  Impl& m = *impl_;
  if (!m.frameLog) {
    m.engine->Frame(seconds);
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
  std::fprintf(m.frameLog, "%lld %s %.3f %.3f %d %d %lld %.3f %.3f %.3f\n", m.loggedFrames++,
               drawn.c_str(), ms(t1 - t0), ms(t2 - t1), st.meshDraws, st.uiDrawCalls,
               st.triangles, st.sceneScale, m.renderer->gpuMs(), static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6);
  std::fflush(m.frameLog);
}

void SdlWindow::Present() { SDL_GL_SwapWindow(impl_->window); }

void SdlWindow::Finish() { glFinish(); }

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

std::string SdlWindow::videoDriver() const {
  const char* d = SDL_GetCurrentVideoDriver();
  return d ? d : "";
}

std::string SdlWindow::glDescription() const {
  const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  return std::string(impl_->gles ? "GLES 3.0" : "GL 3.3 core") + " on " + (r ? r : "?") + " (" + (v ? v : "?") + ")";
}

bool SdlWindow::vsync() const { return impl_->vsync; }

gl::Renderer& SdlWindow::renderer() { return *impl_->renderer; }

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
    if (!o.fixedFrameTime) dt = std::min(static_cast<float>(static_cast<double>(now - last) / freq), kMaxFrame);
    last = now;
    window.Frame(dt);
    drew = true;
    if (engine.quitRequested()) break;
    if (!engine.loadError().empty()) return 1;  // the engine has said what and where
    // A screenshot run never swaps: the back buffer keeps the last frame for reading.
    if (!screenshot) {
      window.Present();
      if (!window.vsync() && !o.noVsync) {
        // No display sync (offscreen, some drivers): keep to about 60 frames a second.
        double spent = static_cast<double>(SDL_GetPerformanceCounter() - now) / freq;
        if (spent < kFixedFrame) SDL_Delay(static_cast<Uint32>((kFixedFrame - spent) * 1000.0));
      }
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

}  // namespace rd
