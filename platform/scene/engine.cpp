#include "platform/scene/engine.h"

#include "platform/core/log.h"

namespace rd {

namespace {
Engine*& CurrentSlot() {
  static Engine* current = nullptr;
  return current;
}
}  // namespace

Engine::Engine(Device& device) : device_(device) {
  previousCurrent_ = CurrentSlot();
  CurrentSlot() = this;
}

Engine::~Engine() {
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
  std::unique_ptr<Scene> next = factory_(*this, name, error);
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
