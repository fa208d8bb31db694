#include "platform/runtime.h"

#include <memory>

#include "platform/audio/audio_source.h"
#include "platform/audio/headless_audio.h"
#include "platform/backend/headless/draw_recorder.h"
#include "platform/physics/components.h"
#include "platform/physics/physics_system.h"
#include "platform/render/camera.h"
#include "platform/render/components.h"
#include "platform/render/material_library.h"
#include "platform/scene/loader.h"
#include "platform/services/ads.h"
#include "platform/services/leaderboard.h"
#include "platform/services/online_leaderboard.h"
#include "platform/ui/canvas_system.h"
#include "platform/ui/components.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/required_clips.h"

namespace rd {

void RegisterPlatformComponents() {
  static const bool registered = RegisterComponents<
      // ui
      Canvas, RectTransform, Text, Image, RawImage, Button, BoxCollider2D, Animator,
      // render
      Camera, MeshFilter, MeshRenderer, TrailRenderer, ParticleSystem, Light,
      // physics
      Rigidbody, BoxCollider, SphereCollider, MeshCollider,
      // audio
      AudioSource,
      // services
      LeaderboardBoard, LeaderboardPeriod, LeaderboardNameButton, LeaderboardNameEntry, LeaderboardKey>();
  (void)registered;
}

void InstallEngineSystems(Engine& engine, const GameSystemSlots& game) {
  RegisterPlatformComponents();
  // Once per process: the board's replay workers install engines on several threads while
  // others are loading scenes through these hooks.
  static const bool hooked = [] {
    SetSceneFileHooks({&MaterialLibrary::LoadFile, &MaterialLibrary::Find, [](const Scene& scene, std::string& error) {
                         return CheckSceneClips(scene, AssetDirectory() + "/animations", error);
                       }});
    return true;
  }();
  (void)hooked;
  // The order of the frame: each phase (input, physics steps, handlers, drawing) calls the
  // systems in the order they are added here.
  engine.AddSystem(std::make_shared<PhysicsSystem>());
  if (game.beforeCanvas) game.beforeCanvas(engine);
  // Pointer events and button handlers, then the keys, which act through the canvas.
  engine.AddSystem(std::make_shared<CanvasSystem>());
  engine.AddSystem(std::make_shared<KeyboardControl>(engine));
  // Sound without a sound card (a window swaps in its mixer).
  engine.AddSystem(std::make_shared<HeadlessAudio>());
  engine.AddSystem(std::make_shared<LeaderboardService>(engine));
  engine.AddSystem(std::make_shared<AdService>());
  if (game.beforeDrawing) game.beforeDrawing(engine);
  // Last: what the frame shows, once everything has moved (a window swaps in its renderer).
  engine.AddSystem(std::make_shared<DrawRecorder>());
  engine.SetSceneFactory(FileSceneFactory());
}

}  // namespace rd
