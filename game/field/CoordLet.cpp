/*
 * Picks one of three slots at random when created and moves the obstacle there, keeping its z. If
 * CristalActive is set, in about half the cases it also moves the crystal to the following slot
 * and switches it on.
 */
#include "game/field/CoordLet.h"

#include "platform/core/random.h"

REFLECT_COMPONENT(CoordLet) {
  FIELD(CristalActive);
  FIELD(Cristal);
  FIELD(i);
  FIELD(CoordX);
  FIELD(CristalCoordX);
  FIELD(CoordY);
  FIELD(CristalCoordY);
}

void CoordLet::OnCreate() {
  i = rd::Random::Range(0, 3);
  // The crystal row i is the obstacle's next slot, so the two never share one.
  CoordX = {1.913f, 2.117f, 2.208f};
  CoordY = {-1.15f, -0.7f, -0.245f};
  // The same points shifted by one: i = 2 puts the obstacle at (2.208, -0.245) and the crystal at
  // (1.913, -1.15).
  CristalCoordX = {2.117f, 2.208f, 1.913f};
  CristalCoordY = {-0.7f, -0.245f, -1.15f};
  const float z = transform()->localPosition().z;
  transform()->SetLocalPosition(rd::Vector3{CoordX[i], CoordY[i], z});
  if (!CristalActive) return;
  if (rd::Random::Range(0, 2) != 0) return;
  if (rd::GameObject* cristal = Cristal.get()) {
    cristal->transform()->SetLocalPosition(rd::Vector3{CristalCoordX[i], CristalCoordY[i], z});
    cristal->SetActive(true);
  }
}
