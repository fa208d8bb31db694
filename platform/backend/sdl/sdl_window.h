#pragma once
// The SDL window with its GL context, renderer and sound, one frame at a time.
// RunWindowed drives it; the frame benchmark drives it too.
#include <memory>
#include <string>
#include <vector>

#include "platform/backend/window.h"

namespace rd {

namespace gl {
class Renderer;
}

/// An open window bound to an engine.
class SdlWindow {
 public:
  /// Nothing opens until Open.
  SdlWindow();
  /// Takes its systems out of the engine, closes the window and SDL.
  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  /// Opens the window, the GL context (GLES 3.0 when asked or when desktop GL fails), the
  /// renderer and the mixer, and hooks them into the engine; false with `error` set.
  bool Open(Engine& engine, const WindowOptions& options, std::string& error);
  /// Handles pending window and pointer events; false once the window was closed.
  bool PollEvents();
  /// Runs one engine frame of `seconds` and draws it (not shown until Present).
  void Frame(float seconds);
  /// Pauses or resumes the app, as losing and regaining focus does (a page hidden and shown).
  void SetAppPaused(bool paused);
  /// Shows the drawn frame.
  void Present();
  /// Waits until the GPU has finished the frame (benchmarks).
  void Finish();
  /// Reads the drawn frame as RGB rows, top first.
  std::vector<unsigned char> ReadPixels(int& width, int& height);
  /// Writes the drawn frame to a PNG; false with `error` set.
  bool SaveScreenshot(const std::string& path, std::string& error);

  /// "GL 3.3" or "GLES 3.0" and the renderer string.
  std::string glDescription() const;
  /// Whether the swap waits for the display.
  bool vsync() const;
  /// The renderer (tests read its statistics).
  gl::Renderer& renderer();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// The video driver to ask SDL for: SDL_VIDEODRIVER if set, else "offscreen" when no
/// display is reachable (neither DISPLAY nor WAYLAND_DISPLAY), else SDL's own choice ("").
std::string ChooseVideoDriver();

}  // namespace rd
