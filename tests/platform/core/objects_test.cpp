/*
 * Checks the life of scene objects: creation, cloning, switching on and off, reparenting, lookup
 * and removal. Tests change the scene between frames, then step the harness and compare what the
 * components noted. Recorder writes creation events to a log shared by the tests and counts its
 * updates per instance; the small components defined here cover hooks that it doesn't. Many
 * changes show only after a step, so the order of change, step and check matters throughout.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "harness/harness.h"
#include "platform/core/test_components.h"

namespace rd::test {
namespace {

class ObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log is static and outlives a test, so events of the previous one must go first.
    Recorder::Events().clear();
    h.LoadEmpty();
  }
  // The label equals the object's name, so its creation appears in the log as "create " plus that
  // name.
  GameObject* MakeRecorded(const std::string& name, GameObject* parent = nullptr) {
    GameObject* o = h.scene().CreateObject(name, parent);
    o->AddComponent<Recorder>()->label = name;
    return o;
  }
  Harness h;
};

/// Clones made inside a creation hook, like the start-up that spawns the ball and the tower.
class Spawner : public Component {
  RD_COMPONENT(Spawner)
 public:
  Ref<GameObject> ballTemplate, ringTemplate;
  // The two marks bracket the clone calls. A creation hook run inside Clone would log its line
  // between them.
  void OnCreate() override {
    Recorder::Events().push_back("spawner begins");
    scene().Clone(*ballTemplate);
    scene().Clone(*ringTemplate);
    Recorder::Events().push_back("spawner ends");
  }
};
REFLECT_COMPONENT(Spawner) {
  FIELD(ballTemplate);
  FIELD(ringTemplate);
}

// A single step covers the whole chain: the spawner is created, its clones are created after its
// hook returns, and both clones still get their first update in that frame.
TEST_F(ObjectsTest, CreationHooksOfClonesRunAfterTheCallAndBeforeTheNextFrame) {
  GameObject* ball = h.scene().CreateTemplate("Ball");
  ball->AddComponent<Recorder>()->label = "ball";
  GameObject* ring = h.scene().CreateTemplate("Ring");
  ring->AddComponent<Recorder>()->label = "ring";
  auto* s = h.scene().CreateObject("Manager")->AddComponent<Spawner>();
  s->ballTemplate = ball;
  s->ringTemplate = ring;

  h.Step(1);
  EXPECT_EQ(Recorder::Events(),
            (std::vector<std::string>{"spawner begins", "spawner ends", "create ball", "create ring"}));
  // Templates never run: only the two clones updated.
  int updated = 0;
  // Counts updates over the scene's objects; one for each clone gives 2.
  h.scene().ForEachObject([&](GameObject& o) {
    if (auto* r = o.GetComponent<Recorder>()) updated += r->updates;
  });
  EXPECT_EQ(updated, 2);
  EXPECT_EQ(ball->GetComponent<Recorder>()->updates, 0);
}

TEST_F(ObjectsTest, CloneDuringAFrameIsCreatedBeforeTheNextFramesWork) {
  GameObject* tmpl = h.scene().CreateTemplate("Piece");
  tmpl->AddComponent<Recorder>()->label = "piece";
  // A frame with just the template in the scene. The empty log checked below shows that this frame
  // didn't create it, and that Clone alone runs no creation hook.
  h.Step(1);
  GameObject* copy = h.scene().Clone(*tmpl);
  EXPECT_TRUE(Recorder::Events().empty());
  h.Step(1);
  EXPECT_EQ(Recorder::Events(), std::vector<std::string>{"create piece"});
  // Creation and the first update fall in the same frame.
  EXPECT_EQ(copy->GetComponent<Recorder>()->updates, 1);
}

TEST_F(ObjectsTest, RemovalTakesEffectAtTheEndOfTheFrameWithChildren) {
  GameObject* parent = MakeRecorded("parent");
  GameObject* child = MakeRecorded("child", parent);
  // These references turn false once their target is gone, so they can be tested after the
  // removal, when the plain pointers must no longer be used.
  Ref<GameObject> parentRef(parent), childRef(child);
  Ref<Recorder> childRecorder(child->GetComponent<Recorder>());
  h.Step(1);
  h.scene().Destroy(parent);
  EXPECT_TRUE(parentRef) << "removal is deferred";
  EXPECT_TRUE(childRef);
  // Destroying the parent is enough: the child and its component go in the same frame.
  h.Step(1);
  EXPECT_FALSE(parentRef);
  EXPECT_FALSE(childRef);
  EXPECT_FALSE(childRecorder);
  EXPECT_EQ(h.scene().Find("child"), nullptr);
}

TEST_F(ObjectsTest, CloneRemapsInnerReferencesAndKeepsOuterOnes) {
  GameObject* outside = h.scene().CreateObject("Outside");
  GameObject* tmpl = h.scene().CreateTemplate("Segment");
  GameObject* inner = h.scene().CreateObject("Inner");
  // Inner starts as an ordinary object and becomes part of the template by being placed under it.
  inner->transform()->SetParent(tmpl->transform(), false);
  auto* rec = inner->AddComponent<Recorder>();
  auto* holder = tmpl->AddComponent<Holder>();
  // Two references point into the cloned subtree. The pair mixes one object outside it with the
  // template's own root, so both rules are tested within one array.
  holder->target = inner;
  holder->recorder = rec;
  holder->pair = {Ref<GameObject>(outside), Ref<GameObject>(tmpl)};
  holder->count = 7;
  holder->numbers = {1, 2, 3};

  GameObject* copy = h.scene().Clone(*tmpl, {1, 2, 3}, Quaternion::Identity());
  auto* copied = copy->GetComponent<Holder>();
  ASSERT_NE(copied, nullptr);
  // Stops here if the child is missing, since the next line takes the first one.
  ASSERT_EQ(copy->children().size(), 1u);
  GameObject* copiedInner = copy->children()[0].get();
  EXPECT_EQ(copied->target.get(), copiedInner);
  EXPECT_EQ(copied->recorder.get(), copiedInner->GetComponent<Recorder>());
  EXPECT_EQ(copied->pair[0].get(), outside);
  // The root counts as inside: a reference to the template becomes a reference to its copy.
  EXPECT_EQ(copied->pair[1].get(), copy);
  EXPECT_EQ(copied->count, 7);
  EXPECT_EQ(copied->numbers, (std::array<int, 3>{1, 2, 3}));
  // The copy is a live object, though its source stays a template.
  EXPECT_FALSE(copy->isTemplate());
  EXPECT_TRUE(tmpl->isTemplate());
  EXPECT_EQ(copy->transform()->position(), (Vector3{1, 2, 3}));
}

TEST_F(ObjectsTest, FindSkipsInactiveObjectsAndTemplates) {
  GameObject* a = h.scene().CreateObject("Box");
  a->tag = "Let";
  GameObject* parent = h.scene().CreateObject("Parent");
  GameObject* b = h.scene().CreateObject("Hidden", parent);
  b->tag = "Hidden";
  h.scene().CreateTemplate("Tmpl")->tag = "T";
  // Hidden's own flag stays on; it drops out of the search through its parent alone.
  parent->SetActive(false);
  EXPECT_EQ(h.scene().Find("Box"), a);
  EXPECT_EQ(h.scene().FindWithTag("Let"), a);
  EXPECT_EQ(h.scene().Find("Hidden"), nullptr);
  EXPECT_EQ(h.scene().FindWithTag("Hidden"), nullptr);
  EXPECT_EQ(h.scene().Find("Tmpl"), nullptr);
  EXPECT_EQ(h.scene().FindWithTag("T"), nullptr);
  a->SetActive(false);
  EXPECT_EQ(h.scene().Find("Box"), nullptr);
  parent->SetActive(true);
  // Lookup follows the current state, so the object is found again without a frame in between.
  EXPECT_EQ(h.scene().Find("Hidden"), b);
}

TEST_F(ObjectsTest, CompareTagMatchesTheWholeTagExactly) {
  GameObject* o = h.scene().CreateObject("Piece");
  o->tag = "Segment";
  EXPECT_TRUE(o->CompareTag("Segment"));
  // Covers a difference in case, a shorter tag, a longer one and the empty one.
  for (std::string_view other : {"segment", "Seg", "Segments", ""}) EXPECT_FALSE(o->CompareTag(other)) << other;
  EXPECT_TRUE(h.scene().CreateObject("Plain")->CompareTag("")) << "an object without a tag has the empty one";
}

/// Notes the object's active-in-hierarchy state at each active-change hook.
class ActiveWatcher : public Component {
  RD_COMPONENT(ActiveWatcher)
 public:
  std::vector<bool> seen;
  // Reading the state inside the hook shows whether the switch has already taken effect when the
  // hook is called.
  void OnActiveChanged_() override { seen.push_back(gameObject()->activeInHierarchy()); }
};
REFLECT_COMPONENT(ActiveWatcher) {}

TEST_F(ObjectsTest, TheActiveChangeHookHearsItsOwnAndItsParentsSwitchesWithTheNewState) {
  GameObject* screen = h.scene().CreateObject("Screen");
  GameObject* caption = h.scene().CreateObject("Caption", screen);
  auto* w = caption->AddComponent<ActiveWatcher>();
  caption->SetActive(false);
  caption->SetActive(false);  // no switch, no call
  caption->SetActive(true);
  // The caption's own flag doesn't change here; the hook is called because its state in the
  // hierarchy does.
  screen->SetActive(false);
  screen->SetActive(true);
  // Own off, own on, parent off, parent on: four entries for five calls.
  EXPECT_EQ(w->seen, (std::vector<bool>{false, true, false, true}));
}

TEST_F(ObjectsTest, ActiveInHierarchyFollowsOwnFlagsParentsAndReparenting) {
  GameObject* root = h.scene().CreateObject("Root");
  GameObject* mid = h.scene().CreateObject("Mid", root);
  GameObject* leaf = h.scene().CreateObject("Leaf", mid);
  GameObject* other = h.scene().CreateObject("Other");
  EXPECT_TRUE(leaf->activeInHierarchy());
  root->SetActive(false);
  EXPECT_FALSE(mid->activeInHierarchy());
  EXPECT_FALSE(leaf->activeInHierarchy());
  // Switched off while already inactive through the root, so the two causes can be told apart when
  // the root comes back.
  leaf->SetActive(false);
  root->SetActive(true);
  EXPECT_TRUE(mid->activeInHierarchy());
  EXPECT_FALSE(leaf->activeInHierarchy()) << "its own flag is still off";
  leaf->SetActive(true);
  EXPECT_TRUE(leaf->activeInHierarchy());
  // Moving a subtree under an inactive parent switches it off, and back on at the root.
  other->SetActive(false);
  // The flags of mid and leaf are on, so the new parent is the sole reason they go off.
  mid->transform()->SetParent(other->transform(), false);
  EXPECT_FALSE(mid->activeInHierarchy());
  EXPECT_FALSE(leaf->activeInHierarchy());
  mid->transform()->SetParent(nullptr, false);
  EXPECT_TRUE(mid->activeInHierarchy());
  EXPECT_TRUE(leaf->activeInHierarchy());
  // A clone of a subtree that holds an inactive child is inactive below it too.
  GameObject* box = h.scene().CreateObject("Box");
  GameObject* inner = h.scene().CreateObject("Inner", box);
  // Deep's own flag is on, and Inner above it is switched off before the clone is made.
  h.scene().CreateObject("Deep", inner);
  inner->SetActive(false);
  GameObject* copy = h.scene().Clone(*box);
  GameObject* copyDeep = copy->children()[0]->children()[0].get();
  EXPECT_TRUE(copy->activeInHierarchy());
  EXPECT_FALSE(copyDeep->activeInHierarchy());
  // Switching the copied Inner on must reach the copied Deep as well, so the copy's hierarchy has
  // to be linked like the original's.
  copy->children()[0]->SetActive(true);
  EXPECT_TRUE(copyDeep->activeInHierarchy());
  // Keeping the world placement moves it the same way.
  other->SetActive(false);
  // The same object is still inactive, but this call keeps the world placement instead of the
  // local values.
  copy->transform()->SetParent(other->transform(), true);
  EXPECT_FALSE(copyDeep->activeInHierarchy());
  other->SetActive(true);
  EXPECT_TRUE(copyDeep->activeInHierarchy());
}

// One long run with changes between frames. The counters p and c show after each step who ran, so
// a stale list of updating components would give a wrong number at the first change it missed.
TEST_F(ObjectsTest, PerFrameHooksFollowEveryChangeOfTheSceneFromOneFrameToTheNext) {
  GameObject* parent = MakeRecorded("parent");
  GameObject* child = MakeRecorded("child", parent);
  auto* p = parent->GetComponent<Recorder>();
  auto* c = child->GetComponent<Recorder>();
  h.Step(1);
  EXPECT_EQ(p->updates, 1);
  EXPECT_EQ(c->updates, 1);
  // Switching the component off stops its own updates, while the parent goes on to 2.
  c->enabled = false;
  h.Step(1);
  EXPECT_EQ(p->updates, 2);
  EXPECT_EQ(c->updates, 1);
  c->enabled = true;
  // The child's component is enabled again, but the inactive parent holds both counters still.
  parent->SetActive(false);
  h.Step(1);
  EXPECT_EQ(p->updates, 2);
  EXPECT_EQ(c->updates, 1);
  parent->SetActive(true);
  // A second component of the same type on one object; it gets its own update in the next frame.
  auto* added = child->AddComponent<Recorder>();
  added->label = "added";
  h.Step(1);
  EXPECT_EQ(p->updates, 3);
  EXPECT_EQ(c->updates, 2);
  EXPECT_EQ(added->updates, 1);
  // A child moved out from under its parent runs on its own; one moved under an inactive
  // parent stops.
  GameObject* idle = h.scene().CreateObject("idle");
  idle->SetActive(false);
  child->transform()->SetParent(nullptr, false);
  // The old parent is switched off after the child has left it, so the child's count still rises
  // to 3.
  parent->SetActive(false);
  h.Step(1);
  EXPECT_EQ(p->updates, 3);
  EXPECT_EQ(c->updates, 3);
  // Moved without any flag of its own changing, the child must drop out of the next frame.
  child->transform()->SetParent(idle->transform(), false);
  h.Step(1);
  EXPECT_EQ(c->updates, 3);
  idle->SetActive(true);
  h.Step(1);
  EXPECT_EQ(c->updates, 4);
  // Takes the child with it, so c and added must not be read from here on.
  h.scene().Destroy(idle);
  h.Step(1);
  EXPECT_EQ(h.scene().Find("child"), nullptr);
  GameObject* copy = h.scene().Clone(*parent);
  // The clone takes over the parent's own switched-off flag and has to be turned on before it
  // runs.
  EXPECT_FALSE(copy->activeSelf());
  copy->SetActive(true);
  h.Step(1);
  // The copy's count is 1 although its source stood at 3: it counts its own updates.
  EXPECT_EQ(copy->GetComponent<Recorder>()->updates, 1);
  EXPECT_EQ(p->updates, 3);
}

/// Inherits its per-frame hook from Recorder without declaring one.
class InheritedRecorder : public Recorder {
  RD_COMPONENT(InheritedRecorder)
};
// The inherited label is listed again for this type.
REFLECT_COMPONENT(InheritedRecorder) { FIELD(label); }

/// Has no per-frame hook at all.
class Idle : public Component {
  RD_COMPONENT(Idle)
};
REFLECT_COMPONENT(Idle) {}

/// Renders frames like a camera; counts the after-render calls of its object.
class FakeCamera : public Component {
  RD_COMPONENT(FakeCamera)
 public:
  int rendered = 0;
  // Returning true is what marks this component as a camera for the after-render calls.
  bool RendersFrames_() const override { return true; }
  void OnPostRender() override { ++rendered; }
};
REFLECT_COMPONENT(FakeCamera) {}

/// Counts after-render calls.
class AfterRender : public Component {
  RD_COMPONENT(AfterRender)
 public:
  int rendered = 0;
  void OnPostRender() override { ++rendered; }
};
REFLECT_COMPONENT(AfterRender) {}

// This file's components join the registry when the program starts.
[[maybe_unused]] const bool componentsRegistered =
    ::rd::RegisterComponents<Spawner, ActiveWatcher, InheritedRecorder, Idle, FakeCamera, AfterRender>();

TEST_F(ObjectsTest, AnInheritedPerFrameHookRunsAndOnlyACameraObjectHearsOfRenderedFrames) {
  // Asked of bare components with no object or scene: the answer depends on the type alone.
  EXPECT_TRUE(InheritedRecorder{}.UpdatesEachFrame_());
  EXPECT_TRUE(Recorder{}.UpdatesEachFrame_());
  EXPECT_FALSE(Idle{}.UpdatesEachFrame_());
  GameObject* o = h.scene().CreateObject("Inherited");
  auto* r = o->AddComponent<InheritedRecorder>();
  o->AddComponent<Idle>();
  GameObject* cam = h.scene().CreateObject("Camera");
  auto* after = cam->AddComponent<AfterRender>();
  auto* camera = cam->AddComponent<FakeCamera>();
  // The same type as on the camera, but on an object without one; its count must stay 0.
  auto* elsewhere = o->AddComponent<AfterRender>();
  h.Step(2);
  EXPECT_EQ(r->updates, 2);
  EXPECT_EQ(camera->rendered, 2);
  EXPECT_EQ(after->rendered, 2) << "every component of the camera's object";
  EXPECT_EQ(elsewhere->rendered, 0);
  // With the camera's object inactive no frame is rendered, so its count stays at 2 while the
  // other object keeps updating.
  cam->SetActive(false);
  h.Step(1);
  EXPECT_EQ(camera->rendered, 2);
  cam->SetActive(true);
  camera->enabled = false;
  h.Step(1);
  EXPECT_EQ(camera->rendered, 2) << "a switched-off camera renders nothing";
  camera->enabled = true;
  h.Step(1);
  EXPECT_EQ(camera->rendered, 3);
  h.scene().Destroy(cam);
  h.Step(1);
  // Frames stepped: 2 + 1 + 1 + 1 + 1. Neither the switched-off nor the removed camera cost the
  // other object an update.
  EXPECT_EQ(r->updates, 6);
}

TEST_F(ObjectsTest, CreationWaitsUntilTheObjectIsFirstActive) {
  GameObject* parent = h.scene().CreateObject("Parent");
  MakeRecorded("obstacle", parent);
  // Switched off before the first step, so the creation hook has had no chance to run yet.
  parent->children()[0]->SetActive(false);
  h.Step(2);
  EXPECT_TRUE(Recorder::Events().empty());
  parent->children()[0]->SetActive(true);
  h.Step(1);
  EXPECT_EQ(Recorder::Events(), std::vector<std::string>{"create obstacle"});
  // Off and on again between two frames; the log must not gain a second creation line.
  parent->children()[0]->SetActive(false);
  parent->children()[0]->SetActive(true);
  h.Step(1);
  EXPECT_EQ(Recorder::Events().size(), 1u) << "creation runs once";
}

TEST_F(ObjectsTest, SetParentKeepingLocalValuesGivesParentRelativePlacement) {
  GameObject* tower = h.scene().CreateObject("Tower");
  tower->transform()->SetLocalPosition({0, 10, 0});
  tower->transform()->SetLocalRotation(Quaternion::Euler(0, 90, 0));
  GameObject* piece = h.scene().CreateObject("Piece");
  piece->transform()->SetLocalPosition({1, 0, 0});
  // With false the local (1, 0, 0) is kept and read relative to the tower. The 90 degree turn
  // about y takes it to (0, 0, -1), and the tower's height adds 10, which gives the world position
  // (0, 10, -1).
  piece->transform()->SetParent(tower->transform(), false);
  EXPECT_EQ(piece->transform()->localPosition(), (Vector3{1, 0, 0}));
  Vector3 w = piece->transform()->position();
  EXPECT_NEAR(w.x, 0, 1e-5);
  EXPECT_NEAR(w.y, 10, 1e-5);
  EXPECT_NEAR(w.z, -1, 1e-5);

  GameObject* kept = h.scene().CreateObject("Kept");
  kept->transform()->SetLocalPosition({1, 0, 0});
  // With true the world position stays at (1, 0, 0), so the local values must change to about (0,
  // -10, 1) to undo the tower's turn and height.
  kept->transform()->SetParent(tower->transform(), true);
  Vector3 kw = kept->transform()->position();
  EXPECT_NEAR(kw.x, 1, 1e-5);
  EXPECT_NEAR(kw.y, 0, 1e-5);
  EXPECT_NEAR(kw.z, 0, 1e-5);
}

}  // namespace
}  // namespace rd::test
