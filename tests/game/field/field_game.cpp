#include "game/field/field_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "game/field/MoveAll.h"
#include "game/field/SegmentControl.h"
#include "game/field/Tramplin.h"
#include "platform/scene/scene.h"
#include "platform/input/input.h"
#include "platform/physics/components.h"
#include "platform/ui/canvas_system.h"
#include "platform/ui/components.h"

namespace fieldtest {

namespace {
constexpr float kPi = 3.14159265358979f;
float Wrap360(float a) {
  a = std::fmod(a, 360.0f);
  return a < 0 ? a + 360.0f : a;
}
float AngleOf(const rd::Vector3& v) { return Wrap360(std::atan2(-v.z, v.x) * 180.0f / kPi); }
}  // namespace

float AngleDiff(float a, float b) {
  float d = Wrap360(b - a);
  return d >= 180.0f ? d - 360.0f : d;
}

void FieldGame::Open() {
  ASSERT_TRUE(h.Load("Main"));
  h.Step(1);
}

void FieldGame::Start(int level, int letChance) {
  Open();
  if (level != 0 || letChance != 0) {
    // The level and the obstacle chance come from the save record at start-up: write
    // them and start the next run at once, as a restart does.
    save().LevelLoad = level;
    save().LevelMultipillerLoad = level + 1000;
    save().CountTowersLoad = std::max(save().CountTowersLoad, 1);
    if (letChance != 0) save().LetChanceLoad = letChance + 1;
    save().RestartGameBoolLoad = true;
    save().Save();
    h.engine().LoadScene("Main");
    // The load takes effect at the end of this frame, the start-up runs in the next.
    h.StepUntil([&] { return ball() != nullptr; }, 3);
  } else {
    server().PlayGame();
    h.Step(1);
  }
  ASSERT_NE(ball(), nullptr) << "no ball after starting play";
}

Server& FieldGame::server() const { return *h.Find("Manager")->GetComponent<Server>(); }
SaveLoad& FieldGame::save() const { return *h.Find("Manager")->GetComponent<SaveLoad>(); }
Audio& FieldGame::audio() const { return *h.Find("Manager")->GetComponent<Audio>(); }
rd::GameObject* FieldGame::ball() const { return const_cast<rd::test::Harness&>(h).scene().FindWithTag("Ball"); }
BallCotrol* FieldGame::ballControl() const {
  rd::GameObject* b = ball();
  return b ? b->GetComponent<BallCotrol>() : nullptr;
}
rd::GameObject* FieldGame::tower() const {
  return const_cast<rd::test::Harness&>(h).scene().FindWithTag("AllSegments");
}
rd::GameObject* FieldGame::dragSurface() const {
  rd::GameObject* found = nullptr;
  const_cast<rd::test::Harness&>(h).scene().ForEachObject([&](rd::GameObject& o) {
    if (!found && o.activeInHierarchy() && o.GetComponent<MoveAll>()) found = &o;
  });
  return found;
}

float FieldGame::StartAngle(const rd::GameObject& piece) {
  return AngleOf(piece.transform()->localRotation() * rd::Vector3{1, 0, 0});
}

std::vector<rd::GameObject*> FieldGame::Ring(int ring) const {
  std::vector<rd::GameObject*> out;
  rd::Transform* t = tower()->transform();
  // Ring k's pieces stand 2.5 × k below the first ring's.
  float top = -1e9f;
  for (int c = 0; c < t->childCount(); ++c) {
    rd::GameObject* o = t->GetChild(c)->gameObject();
    if (o->tag == "Segment" || o->tag == "Tramplin") top = std::max(top, o->transform()->localPosition().y);
  }
  const float y = top - 2.5f * static_cast<float>(ring);
  for (int c = 0; c < t->childCount(); ++c) {
    rd::GameObject* o = t->GetChild(c)->gameObject();
    if ((o->tag == "Segment" || o->tag == "Tramplin") && std::fabs(o->transform()->localPosition().y - y) < 0.01f)
      out.push_back(o);
  }
  std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return StartAngle(*a) < StartAngle(*b); });
  return out;
}

rd::GameObject* FieldGame::PlatformOf(int ring) const {
  rd::Transform* t = tower()->transform();
  std::vector<rd::GameObject*> floors;
  for (int c = 0; c < t->childCount(); ++c)
    if (t->GetChild(c)->gameObject()->tag == "Platform") floors.push_back(t->GetChild(c)->gameObject());
  std::sort(floors.begin(), floors.end(), [](auto* a, auto* b) {
    return a->transform()->localPosition().y > b->transform()->localPosition().y;
  });
  return ring < static_cast<int>(floors.size()) ? floors[static_cast<std::size_t>(ring)] : nullptr;
}

float FieldGame::BallAngle() const {
  return AngleOf(tower()->transform()->InverseTransformPoint(ball()->transform()->position()));
}

rd::Vector2 FieldGame::DragPoint() const {
  auto* canvas = const_cast<rd::test::Harness&>(h).engine().GetSystem<rd::CanvasSystem>();
  const float w = static_cast<float>(canvas->viewportWidth()), ht = static_cast<float>(canvas->viewportHeight());
  // Middle of the screen first, then outwards: wherever no button covers the surface.
  for (float fy : {0.55f, 0.6f, 0.5f, 0.65f, 0.45f, 0.7f})
    for (float fx : {0.5f, 0.4f, 0.6f})
      if (canvas->HitTest({fx * w, fy * ht}) == dragSurface()) return {fx * w, fy * ht};
  ADD_FAILURE() << "no point of the screen presses the drag surface";
  return {0.5f * w, 0.55f * ht};
}

void FieldGame::Drag(float dx, int frames) {
  rd::Vector2 p = DragPoint();
  rd::Input::MovePointer(p);
  h.Step(1);
  rd::Input::SetPointerDown(true);
  h.Step(1);
  for (int i = 0; i < frames; ++i) {
    p.x += dx / static_cast<float>(frames);
    rd::Input::MovePointer(p);
    h.Step(1);
  }
  rd::Input::SetPointerDown(false);
  h.Step(1);
}

void FieldGame::TurnBallTo(float angle) {
  // Hold the ball at its starting height while the tower turns, so that it touches
  // nothing on the way; it falls from there afterwards.
  auto* body = ball()->GetComponent<rd::Rigidbody>();
  body->useGravity = false;
  body->SetVelocity({0, 0, 0});
  const rd::Vector3 p = ball()->transform()->position();
  ball()->transform()->SetPosition({p.x, std::max(p.y, Ring(0)[0]->transform()->position().y + 1.6f), p.z});
  for (int tries = 0; tries < 40; ++tries) {
    const float d = AngleDiff(BallAngle(), angle);
    if (std::fabs(d) < 0.25f) break;
    // About 0.29° per pixel at the default sensitivity; dragging right raises the angle.
    const float px = std::clamp(d / 0.2925f, -200.0f, 200.0f);
    Drag(px, 10);
  }
  EXPECT_NEAR(AngleDiff(BallAngle(), angle), 0.0f, 0.25f) << "could not turn the ball to " << angle;
  body->useGravity = true;
}

bool FieldGame::StepUntilBounce(int maxFrames) {
  // The frame of the contact may read a zeroed velocity before the impulse has acted.
  bool falling = false;
  for (int i = 0; i < maxFrames; ++i) {
    h.Step(1);
    if (!ball()) return false;
    const float vy = ball()->GetComponent<rd::Rigidbody>()->velocity().y;
    if (vy < 0.0f) falling = true;
    if (falling && vy > 0.0f) return true;
  }
  return false;
}

}  // namespace fieldtest
