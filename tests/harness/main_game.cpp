/*
 * Drives the real Main scene for tests: loads it, starts play, reads and writes save files, clicks
 * buttons and turns the tower. Start or StartPlay comes before anything that touches the scene,
 * since Bind fills the component pointers, and those belong to one scene load and need Bind again
 * after the next. Field queries look objects up anew by tag or component on each call. TurnBallTo
 * joins the parts in a loop: it measures with BallAngle, moves with Drag and measures again.
 */
#include "harness/main_game.h"

#include <algorithm>
#include <cmath>

#include "game/field/MoveAll.h"
#include "game/field/SegmentControl.h"
#include "game/field/Tramplin.h"
#include "game/names.h"
#include "platform/input/input.h"
#include "platform/physics/components.h"
#include "platform/scene/scene.h"
#include "platform/ui/canvas_system.h"
#include "platform/ui/components.h"

namespace rd::test {

namespace {
constexpr float kPi = 3.14159265358979f;
// fmod keeps the sign of its input, so -30 stays -30 and needs the added 360 to become 330.
float Wrap360(float a) {
  a = std::fmod(a, 360.0f);
  return a < 0 ? a + 360.0f : a;
}
// Negating z makes the angle grow from +x towards -z: (0, 0, -1) gives 90 and (0, 0, 1) gives 270.
float AngleOf(const Vector3& v) { return Wrap360(std::atan2(-v.z, v.x) * 180.0f / kPi); }
}  // namespace

void MainGame::Start() {
  ASSERT_TRUE(h.Load("Main")) << h.error();
  h.Step();
  Bind();
}

void MainGame::StartPlay(int level, int letChance) {
  Start();
  // A failed ASSERT leaves only the function it stands in, so a failure in Start has to be asked
  // for here before save is used.
  if (::testing::Test::HasFatalFailure()) return;
  if (level != 0 || letChance != 0) {
    // The level and the obstacle chance come from the save record at start-up: write
    // them and start the next run at once, as a restart does.
    save->LevelLoad = level;
    save->LevelMultipillerLoad = level + 1000;
    save->CountTowersLoad = std::max(save->CountTowersLoad, 1);
    if (letChance != 0) save->LetChanceLoad = letChance + 1;
    save->RestartGameBoolLoad = true;
    save->Save();
    // The wait below ends as soon as a ball exists, so it relies on the start screen having none;
    // otherwise Bind would pick up the old scene's components.
    h.engine().LoadScene("Main");
    // The load takes effect at the end of this frame, the start-up runs in the next.
    h.StepUntil([&] { return ball() != nullptr; }, 3);
    Bind();
  } else {
    server->PlayGame();
    h.Step(1);
  }
  ASSERT_NE(ball(), nullptr) << "no ball after starting play";
}

void MainGame::Bind() {
  manager = h.Find(names::kManager);
  ASSERT_NE(manager, nullptr);
  server = manager->GetComponent<Server>();
  save = manager->GetComponent<SaveLoad>();
  audio = manager->GetComponent<Audio>();
  store = manager->GetComponent<Store>();
  loc = manager->GetComponent<Localizator>();
  gps = manager->GetComponent<GPSControl>();
  ASSERT_TRUE(server && save && audio && store && loc && gps);
}

void MainGame::NextRun() {
  h.Step(2);
  Bind();
}

void MainGame::WriteSave(const persist::Sohraniatel& r) {
  persist::SaveWriteResult w = persist::WriteSaveFile(h.dataDir(), r);
  ASSERT_TRUE(w.ok) << w.error;
}

persist::Sohraniatel MainGame::SaveAt(int level, int multipiller, int towers, int letChance) {
  persist::Sohraniatel r;
  r.SaveOldInfoSave = true;
  r.FirstTimeSave = true;
  r.PaidBallSaveNew[0] = r.ActiveBallSaveNew[0] = true;
  r.LevelSave = level;
  r.LevelMultipillerSave = multipiller;
  r.CountTowersSave = towers;
  r.LetChanceSave = letChance;
  return r;
}

persist::Sohraniatel MainGame::Returning(int crystals) {
  constexpr std::int64_t kHour = 3600 * kTicksPerSecond;
  persist::Sohraniatel r;
  r.SaveOldInfoSave = true;
  r.FirstTimeSave = true;
  r.PaidBallSaveNew[0] = r.ActiveBallSaveNew[0] = true;
  const std::int64_t now = h.device().NowTicks();
  // Hours 5, 29 and 53 are one day apart and all after the device clock's present moment, so set
  // the clock before calling this.
  r.DayActiveSave = {now + 5 * kHour, now + 29 * kHour, now + 53 * kHour};
  r.ExtraCristalTimeSave = now + kHour;
  r.CristalCountSave = crystals;
  r.LangSystemSave = "English";
  return r;
}

persist::Sohraniatel MainGame::ReadFile() const {
  persist::SaveReadResult r = persist::ReadSaveFileAt(persist::SaveFilePath(h.dataDir()));
  EXPECT_EQ(r.status, persist::SaveReadStatus::Loaded) << r.error;
  return r.record;
}

void MainGame::Press(const std::string& name) {
  GameObject* o = h.Find(name);
  ASSERT_NE(o, nullptr) << name << " is not shown";
  auto* b = o->GetComponent<Button>();
  ASSERT_NE(b, nullptr) << name;
  ASSERT_TRUE(b->Click()) << name;
}

bool MainGame::PressAndStep(const std::string& name) {
  GameObject* o = h.FindAny(name);
  Button* b = o ? o->GetComponent<Button>() : nullptr;
  bool clicked = b && b->Click();
  h.Step(1);
  return clicked;
}

std::string MainGame::PriceText(int slot) const {
  return store->PriceImage[slot]->GetComponentInChildren<Text>(true)->text;
}

void MainGame::RemoveBall() {
  for (GameObject* b : h.scene().FindAllWithTag(names::kBall)) h.scene().Destroy(b);
}

std::vector<GameObject*> MainGame::TowerPieces(std::string_view tag) {
  std::vector<GameObject*> out;
  GameObject* root = h.scene().FindWithTag(names::kAllSegments);
  if (!root) return out;
  for (auto& c : root->children())
    if (c->tag == tag) out.push_back(c.get());
  return out;
}

float AngleDiff(float a, float b) {
  // From 350 to 10 the wrapped difference is 20; from 10 to 350 it is 340, which becomes -20.
  // Exactly 180 becomes -180.
  float d = Wrap360(b - a);
  return d >= 180.0f ? d - 360.0f : d;
}

GameObject* MainGame::ball() const { return const_cast<Harness&>(h).scene().FindWithTag(names::kBall); }
BallCotrol* MainGame::ballControl() const {
  GameObject* b = ball();
  return b ? b->GetComponent<BallCotrol>() : nullptr;
}
GameObject* MainGame::tower() const { return const_cast<Harness&>(h).scene().FindWithTag(names::kAllSegments); }
GameObject* MainGame::dragSurface() const {
  GameObject* found = nullptr;
  const_cast<Harness&>(h).scene().ForEachObject([&](GameObject& o) {
    if (!found && o.activeInHierarchy() && o.GetComponent<MoveAll>()) found = &o;
  });
  return found;
}

float MainGame::StartAngle(const GameObject& piece) {
  return AngleOf(piece.transform()->localRotation() * Vector3{1, 0, 0});
}

std::vector<GameObject*> MainGame::Ring(int ring) const {
  std::vector<GameObject*> out;
  Transform* t = tower()->transform();
  // Ring k's pieces stand 2.5 × k below the first ring's.
  float top = -1e9f;
  for (int c = 0; c < t->childCount(); ++c) {
    GameObject* o = t->GetChild(c)->gameObject();
    if (o->tag == names::kSegment || o->tag == names::kTramplin) top = std::max(top, o->transform()->localPosition().y);
  }
  // Rings are counted from the highest piece still present: with top at 0, ring 2 is looked for at
  // y = -5. Once the top ring is gone, the one below it becomes ring 0.
  const float y = top - 2.5f * static_cast<float>(ring);
  for (int c = 0; c < t->childCount(); ++c) {
    GameObject* o = t->GetChild(c)->gameObject();
    if ((o->tag == names::kSegment || o->tag == names::kTramplin) &&
        std::fabs(o->transform()->localPosition().y - y) < 0.01f)
      out.push_back(o);
  }
  std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return StartAngle(*a) < StartAngle(*b); });
  return out;
}

// The index runs over the platforms still present, highest first, so a removed one shifts those
// below it. ring must not be negative, as only the upper bound is checked.
GameObject* MainGame::PlatformOf(int ring) const {
  Transform* t = tower()->transform();
  std::vector<GameObject*> floors;
  for (int c = 0; c < t->childCount(); ++c)
    if (t->GetChild(c)->gameObject()->tag == names::kPlatform) floors.push_back(t->GetChild(c)->gameObject());
  std::sort(floors.begin(), floors.end(),
            [](auto* a, auto* b) { return a->transform()->localPosition().y > b->transform()->localPosition().y; });
  return ring < static_cast<int>(floors.size()) ? floors[static_cast<std::size_t>(ring)] : nullptr;
}

float MainGame::BallAngle() const {
  return AngleOf(tower()->transform()->InverseTransformPoint(ball()->transform()->position()));
}

Vector2 MainGame::DragPoint() const {
  auto* canvas = const_cast<Harness&>(h).engine().GetSystem<CanvasSystem>();
  const float w = static_cast<float>(canvas->viewportWidth()), ht = static_cast<float>(canvas->viewportHeight());
  // Middle of the screen first, then outwards: wherever no button covers the surface.
  for (float fy : {0.55f, 0.6f, 0.5f, 0.65f, 0.45f, 0.7f})
    for (float fx : {0.5f, 0.4f, 0.6f})
      if (canvas->HitTest({fx * w, fy * ht}) == dragSurface()) return {fx * w, fy * ht};
  // Reached after all eighteen candidate points failed. The failure is non-fatal, so a point still
  // has to be returned.
  ADD_FAILURE() << "no point of the screen presses the drag surface";
  return {0.5f * w, 0.55f * ht};
}

void MainGame::Drag(float dx, int frames) {
  Vector2 p = DragPoint();
  // The pointer arrives a frame before it is pressed, so the way to the start point is not part of
  // the drag.
  Input::MovePointer(p);
  h.Step(1);
  Input::SetPointerDown(true);
  h.Step(1);
  for (int i = 0; i < frames; ++i) {
    p.x += dx / static_cast<float>(frames);
    Input::MovePointer(p);
    h.Step(1);
  }
  Input::SetPointerDown(false);
  h.Step(1);
}

// Turns in steps and measures after each, because the degrees per pixel are only approximate. A
// ball must be live and ring 0 must have a piece.
void MainGame::TurnBallTo(float angle) {
  // Hold the ball at its starting height while the tower turns, so that it touches
  // nothing on the way; it falls from there afterwards.
  auto* body = ball()->GetComponent<Rigidbody>();
  body->useGravity = false;
  body->SetVelocity({0, 0, 0});
  const Vector3 p = ball()->transform()->position();
  ball()->transform()->SetPosition({p.x, std::max(p.y, Ring(0)[0]->transform()->position().y + 1.6f), p.z});
  for (int tries = 0; tries < 40; ++tries) {
    const float d = AngleDiff(BallAngle(), angle);
    if (std::fabs(d) < 0.25f) break;
    // About 0.29° per pixel at the default sensitivity; dragging right raises the angle.
    const float px = std::clamp(d / 0.2925f, -200.0f, 200.0f);
    // A remaining 29.25° asks for 100 pixels; 90° would ask for about 308 and is cut to 200,
    // roughly 58.5°, leaving the rest to the next pass.
    Drag(px, 10);
  }
  EXPECT_NEAR(AngleDiff(BallAngle(), angle), 0.0f, 0.25f) << "could not turn the ball to " << angle;
  // EXPECT_NEAR only records a failure, so gravity comes back even when the turn did not succeed.
  body->useGravity = true;
}

bool MainGame::StepUntilBounce(int maxFrames) {
  // The frame of the contact may read a zeroed velocity before the impulse has acted.
  bool falling = false;
  // Upward motion counts only after a fall was seen, so a call made while the ball is still rising
  // waits for the next bounce. A zero velocity changes nothing.
  for (int i = 0; i < maxFrames; ++i) {
    h.Step(1);
    if (!ball()) return false;
    const float vy = ball()->GetComponent<Rigidbody>()->velocity().y;
    if (vy < 0.0f) falling = true;
    if (falling && vy > 0.0f) return true;
  }
  return false;
}

}  // namespace rd::test
