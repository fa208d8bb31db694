#include <gtest/gtest.h>

#include "harness/harness.h"
#include "platform/core/math.h"

namespace rd {
namespace {

void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST(MathTest, EulerAppliesZThenXThenYAboutFixedAxes) {
  const Vector3 e{30, 50, 70};
  Quaternion composed = Quaternion::AngleAxis(e.y, {0, 1, 0}) * Quaternion::AngleAxis(e.x, {1, 0, 0}) *
                        Quaternion::AngleAxis(e.z, {0, 0, 1});
  Vector3 p{0.3f, -1.2f, 2.0f};
  ExpectNear(Quaternion::Euler(e) * p, composed * p);
  // Step by step about fixed axes: z first, then x, then y.
  Vector3 stepwise = Quaternion::AngleAxis(e.y, {0, 1, 0}) *
                     (Quaternion::AngleAxis(e.x, {1, 0, 0}) * (Quaternion::AngleAxis(e.z, {0, 0, 1}) * p));
  ExpectNear(Quaternion::Euler(e) * p, stepwise);
}

TEST(MathTest, QuarterTurnsLayUpAlongZAndTurnXTowardsMinusZ) {
  // (90, 0, 0) lays the local y axis along z; turning by 90 about y then points it at -x.
  ExpectNear(Quaternion::Euler(90, 0, 0) * Vector3{0, 1, 0}, {0, 0, 1});
  ExpectNear(Quaternion::Euler(90, 90, 0) * Vector3{0, 1, 0}, {1, 0, 0});
  ExpectNear(Quaternion::Euler(0, 90, 0) * Vector3{1, 0, 0}, {0, 0, -1});
}

TEST(MathTest, EulerAnglesReadBackGiveTheSameTurnWithinZeroTo360) {
  for (Vector3 e : {Vector3{24, 0, 0}, Vector3{90, 72, 0}, Vector3{10, 200, 30}, Vector3{275, 0, 0}}) {
    Vector3 back = Quaternion::Euler(e).EulerAngles();
    Vector3 p{1, 2, 3};
    ExpectNear(Quaternion::Euler(back) * p, Quaternion::Euler(e) * p, 1e-4f);
  }
  Vector3 camera = Quaternion::Euler(-85, 0, 0).EulerAngles();
  EXPECT_NEAR(camera.x, 275, 1e-3);
}

TEST(MathTest, PositiveTurnAboutDownwardAxisMovesTheNearFaceRight) {
  test::Harness h;
  h.LoadEmpty();
  GameObject* tower = h.scene().CreateObject("Tower");
  GameObject* face = h.scene().CreateObject("NearFace", tower);
  // A viewer looks along +z, so the near face sits at negative z.
  face->transform()->SetLocalPosition({0, 0, -1});
  tower->transform()->Rotate({0, -1, 0}, 10.0f);
  Vector3 p = face->transform()->position();
  EXPECT_GT(p.x, 0.1f);
  EXPECT_LT(p.z, 0.0f);
}

TEST(MathTest, MoveTowardsStopsExactlyOnTheTarget) {
  EXPECT_EQ(Vector3::MoveTowards({0, 5, 0}, {0, 4.99f, 0}, 0.5f), (Vector3{0, 4.99f, 0}));
  Vector3 m = Vector3::MoveTowards({0, 5, 0}, {0, 0, 0}, 0.5f);
  EXPECT_FLOAT_EQ(m.y, 4.5f);
}

}  // namespace
}  // namespace rd
