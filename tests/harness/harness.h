#pragma once
// Loads a scene headless with a temporary data directory and steps frames.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/backend/headless/headless_device.h"
#include "platform/scene/engine.h"

namespace rd::test {

/// A temporary directory removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// A headless game: the real engine systems, a settable device, a fixed frame time.
class Harness {
 public:
  /// Frame time of the headless runs (clock seconds).
  static constexpr float kFrameSeconds = 1.0f / 60.0f;

  /// Sets up the engine; loads nothing yet. The clock starts at a fixed moment.
  explicit Harness(std::uint64_t seed = 1);
  ~Harness();

  /// Loads a scene of assets/scenes by name; fails the test on error.
  bool Load(const std::string& sceneName);
  /// Loads a scene from a file path.
  bool LoadFile(const std::string& path, const std::string& sceneName = "Test");
  /// Loads an empty scene to build objects in by hand.
  void LoadEmpty(const std::string& sceneName = "Test");
  /// Runs n frames.
  void Step(int n = 1);
  /// Runs frames until `done` holds or `maxFrames` ran; true when it held.
  template <class F>
  bool StepUntil(F done, int maxFrames) {
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      Step();
    }
    return done();
  }

  // Pointer actions, fed to the engine's pointer as a player's finger would be.
  /// Presses the pointer at a point in canvas units (held until Release).
  void PressAt(Vector2 canvasPoint);
  /// Moves the pointer by window pixels (positive x: right).
  void MovePointerBy(float dxPixels, float dyPixels = 0);
  /// Releases the pointer where it is.
  void Release();
  /// Presses at the centre of the active element `name`, then releases there: two frames.
  /// False when there is no such element on a canvas.
  bool Tap(const std::string& name);
  /// Presses at the centre of the active element `name`, drags `dxPixels` window pixels to
  /// the right over `frames` frames and releases: frames + 2 frames. False without the element.
  bool Drag(const std::string& name, float dxPixels, int frames);

  /// Active live object by name (null if none).
  GameObject* Find(std::string_view name) const;
  /// First component of type T on the named object.
  template <class T>
  T* Get(std::string_view objectName) const {
    GameObject* o = FindAny(objectName);
    return o ? o->GetComponent<T>() : nullptr;
  }
  /// Live object by name, active or not.
  GameObject* FindAny(std::string_view name) const;

  Engine& engine() { return *engine_; }
  Scene& scene() { return *engine_->scene(); }
  HeadlessDevice& device() { return device_; }
  const std::string& dataDir() const { return dir_.path(); }
  /// Last scene-load error.
  const std::string& error() const { return error_; }

 private:
  TempDir dir_;
  HeadlessDevice device_;
  std::unique_ptr<Engine> engine_;
  std::string error_;
};

}  // namespace rd::test
