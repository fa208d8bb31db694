// Cost of one physics step: a 10-ring tower of kinematic sector hulls (100 pieces and 10
// floors) turning under one bouncing ball, contacts dispatched.
#include <benchmark/benchmark.h>

#include "bench/empty_scene.h"
#include "platform/backend/headless/headless_device.h"
#include "platform/physics/components.h"
#include "platform/physics/physics_system.h"
#include "platform/render/components.h"
#include "platform/scene/engine.h"
#include "platform/scene/registry.h"

namespace {

/// The game's bounce: once per contact, again after it has ended.
class Bouncer : public rd::Component {
  RD_COMPONENT(Bouncer)
 public:
  bool stay = false;
  long long bounces = 0;
  void OnCollisionStay(const rd::Collision&) override {
    if (stay) return;
    stay = true;
    ++bounces;
    auto* rb = gameObject()->GetComponent<rd::Rigidbody>();
    rb->SetVelocity({0, 0, 0});
    rb->AddImpulse({0, 5, 0});
  }
  void OnCollisionExit(const rd::Collision&) override { stay = false; }
};
REFLECT_COMPONENT(Bouncer) {}

// This file's components join the registry when the program starts.
[[maybe_unused]] const bool componentsRegistered = ::rd::RegisterComponents<Bouncer>();

void Slab(rd::GameObject& o, const char* shape, float angle) {
  auto* f = o.AddComponent<rd::MeshFilter>();
  f->shape = shape;
  f->angle = angle;
  f->innerRadius = 0.6f;
  f->radius = 2.9f;
  f->height = 0.3f;
  f->segments = shape == std::string("disc") ? 40 : 8;
  o.AddComponent<rd::MeshCollider>();
  auto* rb = o.AddComponent<rd::Rigidbody>();
  rb->isKinematic = true;
  rb->useGravity = false;
}

void BM_PhysicsStepTenRings(benchmark::State& state) {
  rd::HeadlessDevice device;
  rd::Engine engine(device);
  rd::Scene& scene = bench::LoadEmptyScene(engine);
  rd::GameObject* tower = scene.CreateObject("AllSegments");
  for (int ring = 0; ring < 10; ++ring) {
    const float y = -2.5f * static_cast<float>(ring);
    for (int k = 0; k < 10; ++k) {
      rd::GameObject* piece = scene.CreateObject("Segment", tower);
      piece->tag = "Segment";
      piece->transform()->SetLocalPosition({0, y, 0});
      piece->transform()->SetLocalEulerAngles({90, 36.0f * static_cast<float>(k), 0});
      Slab(*piece, "sector", 36);
    }
    rd::GameObject* floor = scene.CreateObject("Platform", tower);
    floor->tag = "Platform";
    floor->transform()->SetLocalPosition({0, y - 1.0f, 0});
    floor->transform()->SetLocalEulerAngles({90, 0, 0});
    Slab(*floor, "disc", 360);
  }
  rd::GameObject* ball = scene.CreateObject("Ball");
  ball->tag = "Ball";
  ball->transform()->SetLocalPosition({0, 1.5f, -2.2f});
  ball->AddComponent<rd::SphereCollider>()->radius = 0.25f;
  auto* rb = ball->AddComponent<rd::Rigidbody>();
  rb->freezePositionX = rb->freezePositionZ = rb->freezeRotation = true;
  auto* bouncer = ball->AddComponent<Bouncer>();

  auto* physics = engine.GetSystem<rd::PhysicsSystem>();
  engine.Frame(0.02f);  // creation hooks, first step builds every body
  for (int i = 0; i < 50; ++i) physics->FixedStep(engine, 0.02f);
  for (auto _ : state) {
    // The player drags: the tower turns a little every step.
    tower->transform()->Rotate({0, 1, 0}, 1.5f);
    physics->FixedStep(engine, 0.02f);
  }
  state.counters["bodies"] = physics->objectCount();
  state.counters["bounces"] = static_cast<double>(bouncer->bounces);
}
BENCHMARK(BM_PhysicsStepTenRings)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
