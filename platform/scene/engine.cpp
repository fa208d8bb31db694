#include "platform/scene/engine.h"

#include <atomic>
#include <thread>

#include "platform/core/log.h"
#include "platform/core/threads.h"
#include "platform/scene/build_pace.h"

namespace rd {

namespace {
Engine*& CurrentSlot() {
  static Engine* current = nullptr;
  return current;
}
}  // namespace

struct Engine::BuiltAhead {
  std::string name;
  std::thread thread;
  // Set when something waits for the build: it rests no more (see BuildPace).
  std::atomic<bool> hurry{false};
  // Written by the thread, read after it is joined.
  std::unique_ptr<Scene> scene;
  DeferredHandles handles;
};

// Browsers without threads (the page is built so) build every scene in its load.
#if !RINGDROP_HAVE_THREADS
void Engine::PrepareScene(const std::string&) {}
void Engine::StartBuildAhead() {}
#else
void Engine::PrepareScene(const std::string& name) {
  if (!ahead_ && factory_) aheadRequested_ = name;
}

void Engine::StartBuildAhead() {
  std::string name = std::move(*aheadRequested_);
  aheadRequested_.reset();
  if (ahead_ || !factory_) return;
  ahead_ = std::make_unique<BuiltAhead>();
  ahead_->name = name;
  BuiltAhead* ahead = ahead_.get();
  ahead->thread = std::thread([this, ahead, factory = factory_, paced = paceBuildsAhead_] {
    if (paced) BuildPace::Begin(ahead->hurry);
    DeferredHandles::Begin();
    std::string error;  // a scene that fails is built again by the load, which says why
    try {
      ahead->scene = factory(*this, ahead->name, error);
    } catch (...) {
      ahead->scene.reset();  // likewise: the load's own build meets it again
    }
    ahead->handles = DeferredHandles::End();
    BuildPace::End();
  });
}
#endif

void Engine::SetSceneFactory(SceneFactory f) {
  aheadRequested_.reset();
  JoinBuildAhead();
  ahead_.reset();
  factory_ = std::move(f);
}

void Engine::JoinBuildAhead() {
  if (!ahead_) return;
  ahead_->hurry = true;
  ahead_->thread.join();
}

std::unique_ptr<Scene> Engine::TakeBuiltAhead(const std::string& name) {
  aheadRequested_.reset();
  if (!ahead_) return nullptr;
  JoinBuildAhead();
  std::unique_ptr<BuiltAhead> ahead = std::move(ahead_);
  if (ahead->name != name || !ahead->scene || !ahead->scene->UpToDate_()) return nullptr;
  ahead->scene->FinishBuiltAhead_(ahead->handles);
  return std::move(ahead->scene);
}

Engine::Engine(Device& device) : device_(device) {
  previousCurrent_ = CurrentSlot();
  CurrentSlot() = this;
}

Engine::~Engine() {
  JoinBuildAhead();
  ahead_.reset();
  for (auto& s : systems_) s->SceneUnloading(*this);
  scene_.reset();
  systems_.clear();
  if (CurrentSlot() == this) CurrentSlot() = previousCurrent_;
}

Engine* Engine::Current() { return CurrentSlot(); }

bool Engine::LoadSceneNow(const std::string& name, std::string& error) {
  if (!factory_) {
    error = "no scene factory set";
    return false;
  }
  CurrentSlot() = this;
  // Build first: a scene that fails to load leaves the current one running.
  std::unique_ptr<Scene> next = TakeBuiltAhead(name);
  builtAheadTaken_ = next != nullptr;
  if (!next) next = factory_(*this, name, error);
  if (!next) return false;
  for (auto& s : systems_) s->SceneUnloading(*this);
  scene_.reset();
  scene_ = std::move(next);
  physicsAccumulator_ = 0.0;
  for (auto& s : systems_) s->SceneLoaded(*this);
  return true;
}

void Engine::Frame(float realSeconds) {
  CurrentSlot() = this;
  // Asked for during the last frame (a run's start, whose frame is a heavy one): started now.
  if (aheadRequested_) StartBuildAhead();
  time.frameCount++;
  time.realDeltaTime = realSeconds;
  time.deltaTime = realSeconds * time.timeScale;
  time.time += time.deltaTime;

  for (auto& s : systems_) s->ReadInput(*this);
  if (scene_) scene_->RunPendingCreations_();

  physicsAccumulator_ += time.deltaTime;
  int steps = 0;
  // A tiny tolerance keeps float frame times from skipping a step now and then.
  const double step = time.fixedDeltaTime;
  while (physicsAccumulator_ >= step * (1.0 - 1e-6) && steps < time.maxStepsPerFrame) {
    for (auto& s : systems_) s->FixedStep(*this, time.fixedDeltaTime);
    physicsAccumulator_ -= step;
    ++steps;
  }
  if (steps == time.maxStepsPerFrame && physicsAccumulator_ > step) physicsAccumulator_ = 0.0;

  if (scene_) scene_->RunUpdates_();
  for (auto& s : systems_) s->AfterUpdate(*this);
  if (scene_) {
    scene_->RunRoutines_();
    scene_->ApplyRemovals_();
  }
  for (auto& s : systems_) s->Draw(*this);
  if (scene_) scene_->NotifyRendered_();

  if (requestedScene_) {
    std::string name = std::move(*requestedScene_);
    requestedScene_.reset();
    if (!LoadSceneNow(name, loadError_)) Log::Line(loadError_);
  }
}

void Engine::SetAppPaused(bool paused) {
  CurrentSlot() = this;
  for (auto& s : systems_) s->AppPaused(*this, paused);
  if (scene_) scene_->NotifyPause_(paused);
}

}  // namespace rd
