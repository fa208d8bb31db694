#include "platform/physics/physics_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "platform/physics/components.h"
#include "platform/physics/mass.h"
#include "platform/render/components.h"

namespace rd::test {
namespace {

constexpr float kDt = 0.02f;
constexpr float kPi = 3.14159265358979323846f;

/// Records the contact hooks it gets, with the physics step they came in.
class ContactProbe : public Component {
  RD_COMPONENT(ContactProbe)
 public:
  struct Event {
    char kind;  // 's' stay, 'x' exit, 't' trigger stay
    long long step;
    std::string other, otherTag;
  };
  std::vector<Event> events;
  /// Bounces like the game's ball: once per contact, again after the contact has ended.
  bool bounce = false;
  bool bounced = false;

  long long StepNow() const { return engine().GetSystem<PhysicsSystem>()->stepCount(); }
  void OnCollisionStay(const Collision& c) override {
    events.push_back({'s', StepNow(), c.gameObject->name, c.gameObject->tag});
    if (bounce && !bounced) {
      bounced = true;
      auto* rb = gameObject()->GetComponent<Rigidbody>();
      rb->SetVelocity({0, 0, 0});
      rb->AddImpulse({0, 5, 0});
    }
  }
  void OnCollisionExit(const Collision& c) override {
    events.push_back({'x', StepNow(), c.gameObject->name, c.gameObject->tag});
    bounced = false;
  }
  void OnTriggerStay(const Collision& c) override {
    events.push_back({'t', StepNow(), c.gameObject->name, c.gameObject->tag});
  }
  std::vector<long long> Steps(char kind) const {
    std::vector<long long> out;
    for (const Event& e : events)
      if (e.kind == kind) out.push_back(e.step);
    return out;
  }
  int Count(char kind) const { return static_cast<int>(Steps(kind).size()); }
};
REFLECT_COMPONENT(ContactProbe) { FIELD(bounce); }

class PhysicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.LoadEmpty();
    physics = h.engine().GetSystem<PhysicsSystem>();
    ASSERT_NE(physics, nullptr);
    tower = h.scene().CreateObject("AllSegments");
  }

  /// One physics step per frame: a frame of exactly one step of game time.
  void Steps(int n) {
    for (int i = 0; i < n; ++i) h.engine().Frame(kDt);
  }

  static void SectorMesh(MeshFilter& f, float angle = 36.0f) {
    f.shape = "sector";
    f.angle = angle;
    f.innerRadius = 0.6f;
    f.radius = 2.9f;
    f.height = 0.3f;
    f.segments = 8;
  }

  /// A ring piece as the tower has them: a 36 degree slab laid flat, turned by `yaw`
  /// about the vertical; its top face is at y = +0.15 and it sweeps from +x towards -z.
  GameObject* Piece(float yaw, GameObject* parent = nullptr, const std::string& name = "Piece") {
    GameObject* p = h.scene().CreateObject(name, parent ? parent : tower);
    p->tag = "Segment";
    p->transform()->SetLocalEulerAngles({90, yaw, 0});
    SectorMesh(*p->AddComponent<MeshFilter>());
    p->AddComponent<MeshCollider>();
    p->AddComponent<ContactProbe>();
    return p;
  }

  /// A mass-1 ball over the middle of the piece at yaw 0, frozen like the game's.
  GameObject* Ball(float y, bool bounce = false, Vector3 xz = Middle()) {
    GameObject* b = h.scene().CreateObject("Ball");
    b->tag = "Ball";
    b->transform()->SetLocalPosition({xz.x, y, xz.z});
    b->AddComponent<SphereCollider>()->radius = 0.25f;
    auto* rb = b->AddComponent<Rigidbody>();
    rb->freezePositionX = rb->freezePositionZ = true;
    rb->freezeRotation = true;
    b->AddComponent<ContactProbe>()->bounce = bounce;
    return b;
  }

  /// The point `r` out on the bisector of the piece at yaw 0.
  static Vector3 OnBisector(float r) {
    float a = 18.0f * kPi / 180.0f;
    return {r * std::cos(a), 0.0f, -r * std::sin(a)};
  }
  static Vector3 Middle() { return OnBisector(2.0f); }

  static ContactProbe& Probe(GameObject* o) { return *o->GetComponent<ContactProbe>(); }

  Harness h;
  PhysicsSystem* physics = nullptr;
  GameObject* tower = nullptr;
};

// Each run of "stay" steps is unbroken and is followed by exactly one "exit", one step later.
void ExpectRunsEndInOneExit(const ContactProbe& p, long long lastStep) {
  std::vector<long long> stays = p.Steps('s'), exits = p.Steps('x');
  std::vector<long long> runEnds;
  for (std::size_t i = 0; i < stays.size(); ++i) {
    if (i > 0) {
      ASSERT_GT(stays[i], stays[i - 1]) << "one stay per step";
    }
    if (i + 1 == stays.size() || stays[i + 1] != stays[i] + 1) runEnds.push_back(stays[i]);
  }
  std::vector<long long> expected;
  for (long long end : runEnds)
    if (end < lastStep) expected.push_back(end + 1);
  EXPECT_EQ(exits, expected);
}

// At a seam a landing touches both pieces in one step; the piece under the ball's centre
// must be told first, at every seam of a ring, whichever piece the world happened to list first.
TEST_F(PhysicsTest, SameStepContactsReportThePieceUnderTheBallsCentreFirst) {
  int seamLandings = 0;
  for (int seam = 0; seam < 10; ++seam) {
    for (float side : {-0.4f, 0.4f}) {  // degrees off the seam: near enough to touch both pieces
      SCOPED_TRACE("seam at " + std::to_string(seam * 36) + " degrees, " + std::to_string(side) + " off");
      h.LoadEmpty();  // a fresh world for each landing
      tower = h.scene().CreateObject("AllSegments");
      // Pieces made in a scrambled order, so the world's own order says nothing.
      for (int k : {7, 2, 9, 0, 5, 3, 8, 1, 6, 4}) Piece(36.0f * k, nullptr, "Piece" + std::to_string(k));
      const float a = (36.0f * seam + side) * kPi / 180.0f;
      GameObject* ball = Ball(2.0f, false, {2.0f * std::cos(a), 0.0f, -2.0f * std::sin(a)});
      Steps(60);
      const auto& events = Probe(ball).events;
      ASSERT_FALSE(events.empty());
      const int under = (seam + (side < 0 ? 9 : 0)) % 10;
      EXPECT_EQ(events.front().other, "Piece" + std::to_string(under));
      int sameStep = 0;
      for (const auto& e : events) sameStep += e.kind == 's' && e.step == events.front().step;
      seamLandings += sameStep >= 2;
    }
  }
  EXPECT_GT(seamLandings, 10) << "the landings should touch both pieces of their seam";
}

TEST_F(PhysicsTest, BallOnAKinematicSlabStaysEveryStepOfEachContactAndExitsOnceWhenItLeaves) {
  GameObject* piece = Piece(0);
  GameObject* ball = Ball(1.5f, /*bounce=*/true);
  Steps(200);
  const ContactProbe& b = Probe(ball);
  const ContactProbe& p = Probe(piece);
  const long long last = physics->stepCount();
  ASSERT_GE(b.Count('x'), 2) << "the ball should have bounced off the piece more than once";
  ExpectRunsEndInOneExit(b, last);
  // The piece hears of the same contact on the same steps.
  EXPECT_EQ(p.Steps('s'), b.Steps('s'));
  EXPECT_EQ(p.Steps('x'), b.Steps('x'));
  for (const auto& e : b.events) EXPECT_EQ(e.other, "Piece");
  for (const auto& e : p.events) EXPECT_EQ(e.otherTag, "Ball");

  // The first stay of the first contact comes on the step the ball reaches the top face:
  // a fall from 1.5 with its bottom 1.1 above the face takes about 0.47 s.
  long long first = b.Steps('s').front();
  EXPECT_NEAR(static_cast<double>(first), std::sqrt(2 * 1.1 / 9.81) / kDt, 2.0);
}

TEST_F(PhysicsTest, ARestingBallKeepsGettingStaysAndRestsOnTheDrawnSurface) {
  GameObject* piece = Piece(0);
  GameObject* ball = Ball(0.15f + 0.25f + 0.01f);
  Steps(300);
  const ContactProbe& b = Probe(ball);
  ASSERT_FALSE(b.events.empty());
  EXPECT_EQ(b.Count('x'), 0);
  long long first = b.Steps('s').front();
  EXPECT_EQ(b.Count('s'), physics->stepCount() - first + 1) << "a stay on every step after the first";
  EXPECT_EQ(Probe(piece).Count('s'), b.Count('s'));
  // Small margins and hulls pulled in by them: no visible gap under the ball.
  EXPECT_NEAR(ball->transform()->position().y, 0.40f, 0.003f);
  EXPECT_NEAR(ball->GetComponent<Rigidbody>()->velocity().y, 0.0f, 0.05f);
}

struct BounceCase {
  const char* label;
  float mass;
  bool gravity;
  float expectedVy;
};

TEST_F(PhysicsTest, TheGamesBounceIsAChangeOfMomentum) {
  const BounceCase cases[] = {
      {"mass 1 without gravity", 1.0f, false, 5.0f},
      {"mass 1 under gravity, after its first step", 1.0f, true, 5.0f - 9.81f * kDt},
      {"mass 2 takes half the speed", 2.0f, false, 2.5f},
  };
  Piece(0);
  for (const BounceCase& c : cases) {
    SCOPED_TRACE(c.label);
    GameObject* ball = Ball(0.40f);
    auto* rb = ball->GetComponent<Rigidbody>();
    rb->mass = c.mass;
    rb->useGravity = c.gravity;
    Steps(30);  // settle on the piece
    ASSERT_GT(Probe(ball).Count('s'), 0);
    const float y0 = ball->transform()->position().y;
    rb->SetVelocity({0, 0, 0});
    rb->AddImpulse({0, 5, 0});
    EXPECT_EQ(rb->velocity().y, 0.0f) << "queued: the world hears of it at the next step";
    Steps(1);
    EXPECT_NEAR(rb->velocity().y, c.expectedVy, 1e-3f);
    EXPECT_NEAR(ball->transform()->position().y - y0, c.expectedVy * kDt, 1e-3f);
    h.scene().Destroy(ball);
    Steps(1);
  }
}

TEST_F(PhysicsTest, FrozenAxesNeverDriftWhileTheSlabUnderTheBallTurns) {
  for (int k = 0; k < 10; ++k) Piece(36.0f * static_cast<float>(k));
  GameObject* ball = Ball(1.0f, /*bounce=*/true);
  const Vector3 start = ball->transform()->position();
  for (int i = 0; i < 400; ++i) {
    tower->transform()->Rotate({0, 1, 0}, i < 200 ? 2.5f : -4.0f);
    Steps(1);
    Vector3 p = ball->transform()->position();
    ASSERT_EQ(p.x, start.x) << "step " << i;
    ASSERT_EQ(p.z, start.z) << "step " << i;
    ASSERT_EQ(ball->transform()->rotation(), Quaternion::Identity()) << "step " << i;
  }
  EXPECT_GE(Probe(ball).Count('x'), 3) << "it kept bouncing on the turning ring";

  // Without the freeze the turning ring drags the ball along.
  GameObject* loose = Ball(0.41f, false, {-2.0f, 0, 0.3f});
  auto* rb = loose->GetComponent<Rigidbody>();
  rb->freezePositionX = rb->freezePositionZ = false;
  Steps(10);
  const Vector3 before = loose->transform()->position();
  for (int i = 0; i < 30; ++i) {
    tower->transform()->Rotate({0, 1, 0}, 3.0f);
    Steps(1);
  }
  Vector3 moved = loose->transform()->position() - before;
  EXPECT_GT(std::hypot(moved.x, moved.z), 0.01f);
}

TEST_F(PhysicsTest, ASwitchedOffColliderTouchesNothingAndIsTouchedByNothing) {
  struct Case {
    const char* label;
    bool pieceOff, ballOff, ghost;
  };
  for (Case c : {Case{"piece off", true, false, false}, Case{"ball off", false, true, false},
                 Case{"a ghost ball", false, false, true}}) {
    SCOPED_TRACE(c.label);
    GameObject* piece = Piece(0);
    GameObject* ball = Ball(1.0f);
    piece->GetComponent<MeshCollider>()->enabled = !c.pieceOff;
    ball->GetComponent<SphereCollider>()->enabled = !c.ballOff;
    ball->GetComponent<Rigidbody>()->ghost = c.ghost;
    Steps(40);
    EXPECT_LT(ball->transform()->position().y, -1.0f) << "fell through";
    EXPECT_TRUE(Probe(ball).events.empty());
    EXPECT_TRUE(Probe(piece).events.empty());
    h.scene().Destroy(ball);
    h.scene().Destroy(piece);
    Steps(1);
  }

  // Switched off while the ball rests on it: both hear the contact end, the ball falls.
  GameObject* piece = Piece(0);
  GameObject* ball = Ball(0.41f);
  Steps(20);
  ASSERT_GT(Probe(ball).Count('s'), 0);
  piece->GetComponent<MeshCollider>()->enabled = false;
  const long long off = physics->stepCount() + 1;
  Steps(30);
  EXPECT_EQ(Probe(ball).Steps('x'), std::vector<long long>{off});
  EXPECT_EQ(Probe(piece).Steps('x'), std::vector<long long>{off});
  EXPECT_EQ(Probe(ball).Steps('s').back(), off - 1);
  EXPECT_LT(ball->transform()->position().y, 0.0f);
  // And back on: it collides again (the ball is below it now, so it stays where it fell).
  piece->GetComponent<MeshCollider>()->enabled = true;
  Steps(1);
  EXPECT_TRUE(physics->InWorld(*piece));
}

TEST_F(PhysicsTest, ATriggerReportsOverlapsAndPushesNothing) {
  // A crystal-like volume on a kinematic body under the tower, and a free ball falling through it.
  GameObject* crystal = h.scene().CreateObject("Cristal", tower);
  crystal->transform()->SetLocalPosition({0, 0, 0});
  auto* volume = crystal->AddComponent<SphereCollider>();
  volume->isTrigger = true;
  volume->radius = 0.3f;
  crystal->AddComponent<Rigidbody>()->isKinematic = true;
  crystal->AddComponent<ContactProbe>();

  GameObject* ball = Ball(1.0f, false, {0, 0, 0});
  Steps(60);
  const ContactProbe& c = Probe(crystal);
  const ContactProbe& b = Probe(ball);
  EXPECT_EQ(c.Count('s') + c.Count('x') + b.Count('s') + b.Count('x'), 0) << "no contacts with a trigger";
  // Overlapping while the ball's centre is within 0.55 of the volume's: about 1.1 / v steps.
  ASSERT_GT(b.Count('t'), 0);
  EXPECT_EQ(b.Steps('t'), c.Steps('t'));
  std::vector<long long> t = b.Steps('t');
  EXPECT_EQ(t.back() - t.front() + 1, static_cast<long long>(t.size())) << "one unbroken overlap";
  for (const auto& e : c.events) EXPECT_EQ(e.other, "Ball");
  // Free fall all the way: v = -g t, untouched by the volume.
  const float fallen = static_cast<float>(physics->stepCount()) * kDt;
  EXPECT_NEAR(ball->GetComponent<Rigidbody>()->velocity().y, -9.81f * fallen, 0.02f);

  // A volume that follows its transform sees moving bodies only, not the piece it sits in.
  GameObject* inside = h.scene().CreateObject("Inside", tower);
  inside->transform()->SetLocalPosition(Middle());
  auto* v1 = inside->AddComponent<SphereCollider>();
  v1->isTrigger = true;
  v1->radius = 0.3f;
  inside->AddComponent<ContactProbe>();
  GameObject* piece = Piece(0);
  Steps(3);
  EXPECT_TRUE(Probe(inside).events.empty());
  EXPECT_TRUE(Probe(piece).events.empty());
  h.scene().Destroy(inside);
  h.scene().Destroy(piece);

  // The volume is found where its turning parent has carried it, and not where it was.
  GameObject* side = h.scene().CreateObject("Side", tower);
  side->transform()->SetLocalPosition({2, 0, 0});
  auto* v2 = side->AddComponent<SphereCollider>();
  v2->isTrigger = true;
  v2->radius = 0.3f;
  side->AddComponent<ContactProbe>();
  tower->transform()->SetLocalEulerAngles({0, 90, 0});  // +x turns to -z
  GameObject* there = Ball(1.0f, false, {0, 0, -2});
  there->GetComponent<Rigidbody>()->useGravity = false;
  there->GetComponent<Rigidbody>()->SetVelocity({0, -5, 0});
  GameObject* old = Ball(1.0f, false, {2, 0, 0});
  old->GetComponent<Rigidbody>()->useGravity = false;
  old->GetComponent<Rigidbody>()->SetVelocity({0, -5, 0});
  Steps(30);
  EXPECT_GT(Probe(there).Count('t'), 0);
  EXPECT_EQ(Probe(old).Count('t'), 0);
}

TEST_F(PhysicsTest, ATriggerUnderAFallingBodyOverlapsWhereTheBodyIsAfterTheStep) {
  // A body with only a trigger volume falls past a floating ball; a child of it carries an
  // equal volume. Both volumes must meet the ball on the very same steps.
  GameObject* faller = h.scene().CreateObject("Faller");
  faller->transform()->SetLocalPosition({5, 2, 0});
  faller->AddComponent<Rigidbody>();
  auto* own = faller->AddComponent<SphereCollider>();
  own->isTrigger = true;
  own->radius = 0.3f;
  faller->AddComponent<ContactProbe>();
  GameObject* sensor = h.scene().CreateObject("Sensor", faller);
  auto* carried = sensor->AddComponent<SphereCollider>();
  carried->isTrigger = true;
  carried->radius = 0.3f;
  sensor->AddComponent<ContactProbe>();
  GameObject* floating = Ball(0.0f, false, {5, 0, 0});
  floating->name = "Floating";
  floating->GetComponent<Rigidbody>()->useGravity = false;
  Steps(60);
  auto meets = [](const ContactProbe& p) {
    std::vector<long long> out;
    for (const auto& e : p.events)
      if (e.kind == 't' && e.other == "Floating") out.push_back(e.step);
    return out;
  };
  ASSERT_FALSE(meets(Probe(faller)).empty());
  EXPECT_EQ(meets(Probe(sensor)), meets(Probe(faller)));
  EXPECT_LT(faller->transform()->position().y, -2.0f) << "it fell through, pushing nothing";
}

TEST_F(PhysicsTest, AKinematicSwitchStopsABodyWhereItIsAndLetsItGoAgain) {
  GameObject* ball = Ball(3.0f);
  auto* rb = ball->GetComponent<Rigidbody>();
  Steps(10);
  ASSERT_LT(rb->velocity().y, -1.0f);
  rb->SetKinematic(true);
  Steps(1);
  const float held = ball->transform()->position().y;
  Steps(20);
  EXPECT_EQ(ball->transform()->position().y, held) << "a kinematic body goes where its transform says";
  ball->transform()->SetLocalPosition({Middle().x, 0.41f, Middle().z});
  Piece(0);
  rb->SetKinematic(false);
  Steps(20);
  EXPECT_NEAR(ball->transform()->position().y, 0.40f, 0.005f) << "let go at rest, it lands on the piece";
  EXPECT_GT(Probe(ball).Count('s'), 0);
}

TEST_F(PhysicsTest, AnInactiveObjectsBodyLeavesTheWorld) {
  GameObject* piece = Piece(0);
  Steps(1);
  ASSERT_TRUE(physics->InWorld(*piece));
  const int before = physics->objectCount();

  piece->SetActive(false);
  Steps(1);
  EXPECT_FALSE(physics->InWorld(*piece));
  EXPECT_EQ(physics->objectCount(), before - 1);
  GameObject* ball = Ball(0.6f, false);
  Steps(30);
  EXPECT_LT(ball->transform()->position().y, 0.0f) << "nothing to land on";
  EXPECT_TRUE(Probe(ball).events.empty());

  // Back on, and gone again with an inactive parent.
  piece->SetActive(true);
  Steps(1);
  EXPECT_TRUE(physics->InWorld(*piece));
  tower->SetActive(false);
  Steps(1);
  EXPECT_FALSE(physics->InWorld(*piece));
}

TEST_F(PhysicsTest, ABodyFollowsAColliderAddedLaterAndAMoveToAnotherParent) {
  GameObject* piece = h.scene().CreateObject("Piece", tower);
  piece->transform()->SetLocalEulerAngles({90, 0, 0});
  SectorMesh(*piece->AddComponent<MeshFilter>());
  Steps(2);
  EXPECT_FALSE(physics->InWorld(*piece)) << "a mesh alone has no body";
  piece->AddComponent<MeshCollider>();
  Steps(1);
  EXPECT_TRUE(physics->InWorld(*piece));

  // Under a raised parent, keeping its local values: the ball lands on it up there.
  GameObject* raised = h.scene().CreateObject("Raised");
  raised->transform()->SetLocalPosition({0, 5, 0});
  piece->transform()->SetParent(raised->transform(), false);
  GameObject* ball = Ball(5.6f);
  Steps(40);
  EXPECT_NEAR(ball->transform()->position().y, 5.40f, 0.005f);
  EXPECT_GT(Probe(ball).Count('s'), 0);

  // The parent moved away by the game between steps takes the piece with it.
  raised->transform()->SetLocalPosition({0, 1, 0});
  Steps(80);
  EXPECT_NEAR(ball->transform()->position().y, 1.40f, 0.005f);
}

TEST_F(PhysicsTest, TheExplosionPushesAFragmentOutwardFromItsPivotForOneStep) {
  // Like a ring fragment: cloned at the ring's origin, turned, then let loose and blown.
  GameObject* fragment = h.scene().CreateTemplate("ExplosionSegment");
  SectorMesh(*fragment->AddComponent<MeshFilter>());
  fragment->AddComponent<MeshCollider>();
  fragment->AddComponent<Rigidbody>()->isKinematic = true;
  struct Case {
    const char* label;
    float yaw, strength, radius;
    bool pushes;
  };
  const Case cases[] = {
      {"near, strong", 0, 250, 500, true},
      {"turned 144 degrees", 144, 250, 500, true},
      {"weak, falling off", 216, 250, 3, true},
      {"beyond the radius", 72, 250, 1.0f, false},
  };
  const Vector3 origin{0, 5, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GameObject* f = h.scene().Clone(*fragment, origin, Quaternion::Euler(90, c.yaw, 0));
    auto* rb = f->GetComponent<Rigidbody>();
    rb->SetKinematic(false);
    rb->AddExplosionForce(c.strength, f->transform()->position(), c.radius);
    f->GetComponent<MeshCollider>()->enabled = false;

    // The centre of mass lies on the piece's bisector, about 1.9 out from the pivot.
    const Vector3 com = rb->worldCenterOfMass();
    Vector3 out = com - origin;
    const float d = out.Length();
    EXPECT_NEAR(d, 1.9f, 0.1f);
    const float bisector = (c.yaw + 18.0f) * kPi / 180.0f;
    EXPECT_NEAR(out.x / d, std::cos(bisector), 1e-3f);
    EXPECT_NEAR(out.z / d, -std::sin(bisector), 1e-3f);

    Steps(1);
    const Vector3 v = rb->velocity();
    const float push = c.pushes ? c.strength * (1.0f - d / c.radius) * kDt : 0.0f;  // Δv = F / m × dt
    EXPECT_NEAR(v.x, out.x / d * push, 2e-3f);
    EXPECT_NEAR(v.z, out.z / d * push, 2e-3f);
    EXPECT_NEAR(v.y, out.y / d * push - 9.81f * kDt, 2e-3f);
    Steps(5);
    EXPECT_NEAR(rb->velocity().x, v.x, 1e-4f) << "a force for one step only";
    EXPECT_NEAR(rb->velocity().z, v.z, 1e-4f);
    h.scene().Destroy(f);
    Steps(1);
  }

  // A body whose centre of mass is its pivot has no direction to be pushed in.
  EXPECT_EQ(ExplosionForce(250, {1, 2, 3}, 500, {1, 2, 3}), (Vector3{}));
  EXPECT_EQ(ExplosionForce(250, {0, 0, 0}, 0, {1, 0, 0}), (Vector3{}));
}

TEST_F(PhysicsTest, KinematicPiecesFollowAParentThatTurnsAfterALongPause) {
  GameObject* piece = Piece(0);
  Steps(400);  // 8 s standing still: long enough for a body to fall asleep
  tower->transform()->SetLocalEulerAngles({0, 90, 0});
  // The piece now sweeps from -z towards -x; a ball over its old place falls through.
  GameObject* over = Ball(0.8f, false, {Middle().z, 0, -Middle().x});
  GameObject* old = Ball(0.8f, false, Middle());
  Steps(40);
  EXPECT_GT(Probe(over).Count('s'), 0);
  EXPECT_NEAR(over->transform()->position().y, 0.40f, 0.01f);
  EXPECT_EQ(Probe(old).Count('s'), 0);
  EXPECT_LT(old->transform()->position().y, 0.0f);
  EXPECT_GT(Probe(piece).Count('s'), 0);
}

TEST_F(PhysicsTest, PiecesFarFromTheBallCatchUpWithTheTurningTowerWhenTheBallComesNear) {
  std::vector<GameObject*> top;
  for (int k = 0; k < 10; ++k) top.push_back(Piece(36.0f * static_cast<float>(k)));
  GameObject* low = Piece(90, nullptr, "Low");  // a ring lower, a quarter turn away from the ball
  low->transform()->SetLocalPosition({0, -2.5f, 0});
  GameObject* ball = Ball(1.0f, /*bounce=*/true);
  for (int i = 0; i < 100; ++i) {  // the ball bounces on the top ring while the tower turns back 90 degrees
    tower->transform()->Rotate({0, 1, 0}, -0.9f);
    Steps(1);
  }
  EXPECT_TRUE(Probe(low).events.empty());
  for (GameObject* p : top) h.scene().Destroy(p);  // the ring bursts
  Steps(80);
  ASSERT_FALSE(Probe(low).events.empty()) << "the low piece is under the ball now";
  EXPECT_EQ(Probe(low).events.front().other, "Ball");
  EXPECT_GT(ball->transform()->position().y, -2.5f);
}

/// Makes trouble from inside its first contact: removes itself, clones a body, switches
/// the other's collider off and deactivates another object.
class PhysicsTroublemaker : public Component {
  RD_COMPONENT(PhysicsTroublemaker)
 public:
  Ref<GameObject> spawn, victim;
  // Outlives the component, which removes itself.
  static inline int calls = 0;
  static inline long long firstStep = 0;
  void OnCollisionStay(const Collision& c) override {
    ++calls;
    if (calls > 1) return;
    firstStep = engine().GetSystem<PhysicsSystem>()->stepCount();
    scene().Destroy(gameObject());
    scene().Clone(*spawn, transform()->position() + Vector3{0, 0.3f, 0}, Quaternion::Identity());
    if (auto* col = c.gameObject->GetComponent<Collider>()) col->enabled = false;
    victim->SetActive(false);
  }
};
REFLECT_COMPONENT(PhysicsTroublemaker) {
  FIELD(spawn);
  FIELD(victim);
}

TEST_F(PhysicsTest, RemovingAnObjectMidContactGivesTheOtherAnExitAndHandlersMayChangeTheScene) {
  GameObject* piece = Piece(0);
  GameObject* ball = Ball(0.41f);
  Steps(10);
  ASSERT_GT(Probe(piece).Count('s'), 0);
  h.scene().Destroy(ball);
  const long long gone = physics->stepCount() + 2;  // removed at the end of the next frame
  Steps(3);
  EXPECT_EQ(Probe(piece).Steps('x'), std::vector<long long>{gone});
  const auto& exit = Probe(piece).events.back();
  EXPECT_EQ(exit.kind, 'x');
  EXPECT_EQ(exit.other, "Ball") << "the removed ball is still named in its exit";
  EXPECT_EQ(exit.otherTag, "Ball");

  // The other way round: the piece goes while the ball rests on it.
  GameObject* ball2 = Ball(0.41f);
  Steps(10);
  h.scene().Destroy(piece);
  const long long gone2 = physics->stepCount() + 2;
  Steps(3);
  EXPECT_EQ(Probe(ball2).Steps('x'), std::vector<long long>{gone2});
  EXPECT_EQ(Probe(ball2).events.back().otherTag, "Segment");

  // Handlers that remove, clone, switch off and deactivate while contacts are dispatched.
  h.scene().Destroy(ball2);
  Steps(1);
  Piece(0, nullptr, "Floor");
  GameObject* bystander = Ball(0.41f, false, OnBisector(1.2f));
  bystander->name = "Bystander";
  GameObject* spawn = h.scene().CreateTemplate("Spawn");
  spawn->AddComponent<SphereCollider>();
  spawn->AddComponent<Rigidbody>();
  GameObject* bomb = Ball(0.6f, false, OnBisector(2.6f));
  bomb->name = "Bomb";
  auto* t = bomb->AddComponent<PhysicsTroublemaker>();
  t->spawn = spawn;
  t->victim = bystander;
  Ref<GameObject> bombRef(bomb);
  Steps(40);
  EXPECT_FALSE(bombRef) << "removed at the end of its frame";
  ASSERT_GT(PhysicsTroublemaker::firstStep, 0);
  // Its removal was pending for the rest of that frame only: one step, so one call.
  EXPECT_EQ(PhysicsTroublemaker::calls, 1);
  // The bystander resting on the same floor heard nothing after it was switched off.
  EXPECT_FALSE(physics->InWorld(*bystander));
  ASSERT_FALSE(Probe(bystander).events.empty());
  EXPECT_LE(Probe(bystander).events.back().step, PhysicsTroublemaker::firstStep);
  // The body it cloned fell onto the floor whose collider it had switched off: through it.
  GameObject* spawned = h.Find("Spawn");
  ASSERT_NE(spawned, nullptr);
  EXPECT_LT(spawned->transform()->position().y, -1.0f);
}

/// Loads another scene at once from inside a contact (its own object goes with the old scene).
class PhysicsSceneSwitcher : public Component {
  RD_COMPONENT(PhysicsSceneSwitcher)
 public:
  void OnCollisionStay(const Collision&) override {
    std::string error;
    engine().LoadSceneNow("Next", error);
  }
};
REFLECT_COMPONENT(PhysicsSceneSwitcher) {}

// This file's components join the registry when the program starts.
[[maybe_unused]] const bool componentsRegistered =
    ::rd::RegisterComponents<ContactProbe, PhysicsTroublemaker, PhysicsSceneSwitcher>();

TEST_F(PhysicsTest, ASceneLoadedFromInsideAContactEndsTheOldWorldSafely) {
  Piece(0);
  Piece(0, nullptr, "Second");  // a second pair to dispatch after the switch
  GameObject* ball = Ball(0.41f);
  ball->AddComponent<PhysicsSceneSwitcher>();
  Steps(10);
  EXPECT_EQ(h.scene().name(), "Next");
  EXPECT_EQ(physics->objectCount(), 0);
  tower = h.scene().CreateObject("AllSegments");
  GameObject* b = Ball(0.41f);
  Piece(0);
  Steps(5);
  EXPECT_GT(Probe(b).Count('s'), 0) << "the new scene's world runs";
}

TEST_F(PhysicsTest, ASceneReloadStartsAnEmptyWorld) {
  Piece(0);
  Ball(0.41f);
  Steps(5);
  EXPECT_EQ(physics->objectCount(), 2);
  h.LoadEmpty();
  EXPECT_EQ(physics->objectCount(), 0);
  EXPECT_EQ(physics->stepCount(), 0);
  Steps(2);
  EXPECT_EQ(physics->stepCount(), 2);
}

}  // namespace
}  // namespace rd::test
