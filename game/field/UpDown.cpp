/*
 * Starts its object at a random local z between the limits, heading either way, then steps it each
 * frame towards one limit until it lands there and turns.
 */
#include "game/field/UpDown.h"

#include "platform/core/random.h"
#include "platform/scene/engine.h"

REFLECT_COMPONENT(UpDown) {
  FIELD(Speed);
  FIELD(Up);
  FIELD(Down);
  FIELD(UpB);
  FIELD(DownB);
}

void UpDown::OnCreate() {
  rd::Vector3 p = transform()->localPosition();
  p.z = rd::Random::Range(Up, Down);
  transform()->SetLocalPosition(p);
  if (rd::Random::Range(0, 2) == 0) {
    UpB = true;
    DownB = false;
  } else {
    UpB = false;
    DownB = true;
  }
}

void UpDown::Update() {
  rd::Vector3 p = transform()->localPosition();
  // Exact comparisons: landing on a limit (MoveTowards stops on it) is what turns.
  if (p.z == Down) {
    UpB = false;
    DownB = true;
  }
  if (p.z == Up) {
    UpB = true;
    DownB = false;
  }
  const float step = Speed * engine().time.deltaTime;
  // Exactly one of the two flags is set, so a frame makes a single move, already in the new
  // direction after a turn.
  if (UpB) transform()->SetLocalPosition(rd::Vector3::MoveTowards(p, rd::Vector3{p.x, p.y, Down}, step));
  if (DownB) transform()->SetLocalPosition(rd::Vector3::MoveTowards(p, rd::Vector3{p.x, p.y, Up}, step));
}
