#pragma once
// The engine: owns the loaded scene, the time, the systems, and runs frames.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/scene/scene.h"

namespace rd {

class Device;

/// A clock frame longer than this (a stall, a debugger) counts as this long: the game must
/// not leap ahead by seconds after a hiccup. Windows, the page and replays all hold to it.
inline constexpr float kMaxFrameSeconds = 0.1f;

/// Game time. The time scale multiplies frame time, physics and waits.
struct Time {
  /// Multiplies frame time, physics and waits; 0 stops game time while per-frame hooks still run.
  float timeScale = 1.0f;
  /// Duration of the current frame in game time.
  float deltaTime = 0.0f;
  /// Duration of the current frame in clock seconds, whatever the time scale (audio runs on it).
  float realDeltaTime = 0.0f;
  /// Game time since the engine started.
  double time = 0.0;
  /// Physics step in game time.
  float fixedDeltaTime = 0.02f;
  /// Most physics steps one frame may run.
  int maxStepsPerFrame = 8;
  /// Frames run so far.
  long long frameCount = 0;
};

/// The parts of a frame a headless run fills with a stand-in until a backend brings the real one.
enum class StandIn { None, Drawing, Sound };

/// A subsystem the engine drives at fixed points of each frame.
class System {
 public:
  /// Systems are destroyed with the engine, after the scene.
  virtual ~System() = default;
  /// The part this system stands in for until a backend brings the real one (none for most).
  virtual StandIn standsInFor() const { return StandIn::None; }
  /// Start of the frame: read input.
  virtual void ReadInput(Engine&) {}
  /// One physics step of `dt` game seconds, contacts dispatched.
  virtual void FixedStep(Engine&, float /*dt*/) {}
  /// After the per-frame hooks: pointer events and button handlers.
  virtual void AfterUpdate(Engine&) {}
  /// Draw the frame.
  virtual void Draw(Engine&) {}
  /// A scene is about to be replaced (drop per-scene state).
  virtual void SceneUnloading(Engine&) {}
  /// A new scene was loaded.
  virtual void SceneLoaded(Engine&) {}
  /// The app was paused or resumed (before the scene hears of it).
  virtual void AppPaused(Engine&, bool /*paused*/) {}
};

/// Builds a scene by name; fails with one line saying what and where.
using SceneFactory = std::function<std::unique_ptr<Scene>(Engine&, const std::string& name, std::string& error)>;

/// The running engine.
class Engine {
 public:
  /// Makes this the current engine; `device` must outlive it.
  explicit Engine(Device& device);
  /// Tells the systems the scene goes, frees it, then the systems; the previous engine is current again.
  ~Engine();

  /// The engine whose frame is running (components reach it through their scene).
  static Engine* Current();

  /// The game time of the frame running.
  Time time;
  /// The device the game asks for clock, files, language and network.
  Device& device() const { return device_; }

  /// The loaded scene (null before the first load).
  Scene* scene() const { return scene_.get(); }
  /// Sets how scenes are built from their names; a scene built ahead by the old way is dropped.
  void SetSceneFactory(SceneFactory f);
  /// Loads a scene now; false with `error` set when it cannot be built.
  bool LoadSceneNow(const std::string& name, std::string& error);
  /// Requests a scene load at the end of the current frame.
  void LoadScene(const std::string& name) { requestedScene_ = name; }
  /// Builds scene `name` on a thread of its own from the next frame on, for a later load of
  /// it: the load then only hands the objects their handles (in the order a build would have)
  /// instead of building them in its frame. It takes the scene only if its files still hold
  /// the same bytes; otherwise it builds anew, as without. A build already under way is left
  /// to run; nothing happens where there are no threads.
  void PrepareScene(const std::string& name);
  /// Whether scenes built ahead rest between their objects (off at first). A window turns it
  /// on: there the frames' rasterising wants every core, and a level's scene is needed only
  /// seconds later. A load that finds the build unfinished hurries it and waits.
  void PaceBuildsAhead(bool on) { paceBuildsAhead_ = on; }
  /// Engine-side: whether the last load took a scene built ahead (tests read it).
  bool loadedBuiltAhead_() const { return builtAheadTaken_; }
  /// Error of a requested load that failed (the old scene stays).
  const std::string& loadError() const { return loadError_; }

  /// Adds a system; systems run in the order they were added.
  void AddSystem(std::shared_ptr<System> s) { systems_.push_back(std::move(s)); }
  /// First system of type T.
  template <class T>
  T* GetSystem() const {
    for (auto& s : systems_)
      if (auto* t = dynamic_cast<T*>(s.get())) return t;
    return nullptr;
  }
  /// Removes the first system of type T (one a backend or service put in itself); not during a frame.
  template <class T>
  bool RemoveSystem() {
    for (auto it = systems_.begin(); it != systems_.end(); ++it)
      if (dynamic_cast<T*>(it->get())) {
        systems_.erase(it);
        return true;
      }
    return false;
  }

  /// Removes the stand-in for `part` (a backend bringing the real one); false when there is none.
  /// Not during a frame.
  bool RemoveStandIn(StandIn part) {
    if (part == StandIn::None) return false;  // ordinary systems are no one's stand-in
    for (auto it = systems_.begin(); it != systems_.end(); ++it)
      if ((*it)->standsInFor() == part) {
        systems_.erase(it);
        return true;
      }
    return false;
  }

  /// Runs one frame that lasted `realSeconds` of clock time.
  void Frame(float realSeconds);
  /// Tells the scene the app was paused or resumed.
  void SetAppPaused(bool paused);
  /// Asks the run loop to stop after the current frame (a replay's quit).
  void RequestQuit() { quitRequested_ = true; }
  /// Whether a stop was asked for.
  bool quitRequested() const { return quitRequested_; }

 private:
  Device& device_;
  std::unique_ptr<Scene> scene_;
  SceneFactory factory_;
  std::vector<std::shared_ptr<System>> systems_;
  std::optional<std::string> requestedScene_;
  struct BuiltAhead;
  std::unique_ptr<BuiltAhead> ahead_;
  std::optional<std::string> aheadRequested_;
  bool builtAheadTaken_ = false;
  bool paceBuildsAhead_ = false;
  void StartBuildAhead();
  /// Waits for the build under way, if any, asking it to hurry.
  void JoinBuildAhead();
  /// The scene built ahead under `name`, if there is one and it is still good; the thread is
  /// over either way.
  std::unique_ptr<Scene> TakeBuiltAhead(const std::string& name);
  std::string loadError_;
  double physicsAccumulator_ = 0.0;
  Engine* previousCurrent_ = nullptr;
  bool quitRequested_ = false;
};

}  // namespace rd
