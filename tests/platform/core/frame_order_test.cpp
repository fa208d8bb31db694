// One frame's phases in the order the game relies on, and removal of a parent mid-frame.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "platform/audio/audio_source.h"
#include "platform/audio/headless_audio.h"
#include "platform/backend/headless/draw_recorder.h"
#include "platform/input/input.h"
#include "platform/physics/components.h"
#include "platform/render/components.h"
#include "platform/scene/registry.h"
#include "platform/ui/canvas_system.h"
#include "platform/ui/components.h"

namespace rd::test {
namespace {

std::vector<std::string>& Phases() {
  static std::vector<std::string> log;
  return log;
}

/// The engine-side phases: input, drawing, scene load.
class PhaseTap : public System {
 public:
  Ref<GameObject> victim;
  void ReadInput(Engine&) override { Phases().push_back("input"); }
  void Draw(Engine&) override { Phases().push_back(victim ? "draw, victim still there" : "draw"); }
  void SceneLoaded(Engine&) override { Phases().push_back("scene load"); }
};

/// On the ball: contacts, the per-frame hook, a button handler, a routine.
class PhaseProbe : public Component {
  RD_COMPONENT(PhaseProbe)
 public:
  Ref<GameObject> victim;
  bool act = false;  // the measured frame: remove the victim and ask for a scene load
  void OnCreate() override { StartRoutine(Tick()); }
  Routine Tick() {
    for (;;) {
      co_await NextFrame{};
      Phases().push_back(victim ? "routine" : "routine, victim gone");
    }
  }
  void OnCollisionStay(const Collision&) override { Phases().push_back("contact"); }
  void Update() override {
    Phases().push_back("update");
    if (!act) return;
    scene().Destroy(victim.get());
    engine().LoadScene("Next");
  }
  void Clicked() { Phases().push_back("button"); }
};
REFLECT_COMPONENT(PhaseProbe) { METHOD(Clicked); }

class CreationProbe : public Component {
  RD_COMPONENT(CreationProbe)
 public:
  void OnCreate() override { Phases().push_back("create"); }
};
REFLECT_COMPONENT(CreationProbe) {}

class RenderProbe : public Component {
  RD_COMPONENT(RenderProbe)
 public:
  bool RendersFrames_() const override { return true; }
  void OnPostRender() override { Phases().push_back("after render"); }
};
REFLECT_COMPONENT(RenderProbe) {}

/// A child that shows, sounds and runs every frame while it is there.
class Busy : public Component {
  RD_COMPONENT(Busy)
 public:
  static int& Runs() {
    static int runs = 0;
    return runs;
  }
  void OnCreate() override { StartRoutine(Tick()); }
  Routine Tick() {
    for (;;) {
      co_await NextFrame{};
      ++Runs();
      if (auto* s = gameObject()->GetComponent<AudioSource>()) s->Play();
    }
  }
  void Update() override {
    ++Runs();
    if (auto* s = gameObject()->GetComponent<AudioSource>()) s->Play();
  }
};
REFLECT_COMPONENT(Busy) {}

class Remover : public Component {
  RD_COMPONENT(Remover)
 public:
  Ref<GameObject> target;
  bool now = false;
  void Update() override {
    if (now && target) scene().Destroy(target.get());
    now = false;
  }
};
REFLECT_COMPONENT(Remover) {}

// This file's components join the registry when the program starts.
[[maybe_unused]] const bool componentsRegistered =
    ::rd::RegisterComponents<PhaseProbe, CreationProbe, RenderProbe, Busy, Remover>();

class FrameOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Phases().clear();
    h.LoadEmpty();
  }
  /// Exactly one physics step per frame.
  void Frame() { h.engine().Frame(0.02f); }
  Harness h;
};

TEST_F(FrameOrderTest, OneFramesPhasesRunInTheirFixedOrder) {
  auto tap = std::make_shared<PhaseTap>();
  h.engine().AddSystem(tap);
  Scene& s = h.scene();
  GameObject* slab = s.CreateObject("Slab");
  slab->AddComponent<MeshFilter>()->height = 0.3f;
  slab->AddComponent<BoxCollider>();
  GameObject* ball = s.CreateObject("Ball");
  ball->transform()->SetLocalPosition({0, 0.6f, 0});
  ball->AddComponent<SphereCollider>()->radius = 0.25f;
  auto* rb = ball->AddComponent<Rigidbody>();
  rb->freezePositionX = rb->freezePositionZ = rb->freezeRotation = true;
  auto* probe = ball->AddComponent<PhaseProbe>();
  GameObject* victim = s.CreateObject("Victim");
  probe->victim = victim;
  tap->victim = victim;
  s.CreateObject("Camera")->AddComponent<RenderProbe>();
  GameObject* canvas = s.CreateObject("Canvas");
  canvas->AddComponent<Canvas>();
  canvas->AddComponent<RectTransform>()->width = 1080;
  GameObject* press = s.CreateObject("Press", canvas);
  auto* rect = press->AddComponent<RectTransform>();
  rect->width = rect->height = 400;
  press->AddComponent<Image>();
  auto* button = press->AddComponent<Button>();
  button->target = ball;
  button->handler = "PhaseProbe.Clicked";

  for (int i = 0; i < 60; ++i) Frame();  // the ball comes to rest on the slab
  auto at = h.engine().GetSystem<CanvasSystem>()->WindowRectOf(*press);
  ASSERT_TRUE(at);
  Input::MovePointer({at->x + at->width * 0.5f, at->y + at->height * 0.5f});
  Input::SetPointerDown(true);
  Frame();
  Input::SetPointerDown(false);                          // the click comes with the release, in the measured frame
  s.CreateObject("New")->AddComponent<CreationProbe>();  // made between frames: created in the next
  probe->act = true;
  Phases().clear();
  Frame();
  const std::vector<std::string> expected = {
      "input", "create", "contact", "update", "button", "routine", "draw", "after render", "scene load",
  };
  EXPECT_EQ(Phases(), expected);
}

TEST_F(FrameOrderTest, AParentRemovedMidFrameTakesItsChildrenOutOfEveryLaterPhase) {
  // The sanitized build fails here if a removed child stays in the frame's lists: drawing
  // reads them after the removal has freed the child.
  auto* recorder = h.engine().GetSystem<DrawRecorder>();
  auto* audio = h.engine().GetSystem<HeadlessAudio>();
  ASSERT_TRUE(recorder && audio);
  recorder->recording = true;
  Scene& s = h.scene();
  GameObject* parent = s.CreateObject("Parent");
  GameObject* child = parent;
  for (const char* name : {"Child", "Grandchild"}) {
    child = s.CreateObject(name, child);
    child->AddComponent<MeshFilter>();
    child->AddComponent<MeshRenderer>();
    child->AddComponent<AudioSource>()->clip = "Platform";
    child->AddComponent<Busy>();
  }
  auto* remover = s.CreateObject("Remover")->AddComponent<Remover>();
  remover->target = parent;
  h.Step(3);
  EXPECT_TRUE(recorder->Drew("Child"));
  EXPECT_TRUE(recorder->Drew("Grandchild"));
  EXPECT_GT(Busy::Runs(), 0);

  remover->now = true;  // the remover's per-frame hook runs before the children's
  h.Step(1);
  EXPECT_FALSE(recorder->Drew("Child")) << "drawn after its removal";
  EXPECT_FALSE(recorder->Drew("Grandchild")) << "drawn after its removal";
  Busy::Runs() = 0;
  audio->ClearPlayed();
  h.Step(5);
  EXPECT_EQ(Busy::Runs(), 0) << "a removed child still runs";
  EXPECT_TRUE(audio->PlayedClips().empty()) << "a removed child still sounds";
  EXPECT_TRUE(recorder->Meshes().empty());
}

}  // namespace
}  // namespace rd::test
