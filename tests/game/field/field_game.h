#pragma once
// The Main scene in play for the field tests: the manager's components, the tower's
// pieces by ring and angle, and a thumb that drags the drag surface.
#include <cstdint>
#include <vector>

#include "game/field/BallCotrol.h"
#include "game/manager/Server.h"
#include "game/persist/SaveLoad.h"
#include "game/ui/Audio.h"
#include "harness/harness.h"

namespace fieldtest {

class FieldGame {
 public:
  explicit FieldGame(std::uint64_t seed = 1) : h(seed) {}

  /// Loads Main at `level` (counted from 0) with the obstacle chance `letChance` for the
  /// run (0 keeps what the start-up picks) and starts play; the ball is falling.
  void Start(int level = 0, int letChance = 0);
  /// Loads Main and runs its start-up only (the start screen).
  void Open();

  Server& server() const;
  SaveLoad& save() const;
  Audio& audio() const;
  rd::GameObject* ball() const;
  BallCotrol* ballControl() const;
  rd::GameObject* tower() const;
  rd::GameObject* dragSurface() const;

  /// The pieces of ring `ring` (0 at the top) in the order of their angle, 0° first.
  std::vector<rd::GameObject*> Ring(int ring) const;
  /// The platform of ring `ring`, if it is still there.
  rd::GameObject* PlatformOf(int ring) const;
  /// The ball's angle in the tower's frame, in degrees from +x towards -z.
  float BallAngle() const;
  /// The piece start angle (0, 36, ...) in the tower's frame.
  static float StartAngle(const rd::GameObject& piece);

  /// A pointer position (window pixels) where a press lands on the drag surface.
  rd::Vector2 DragPoint() const;
  /// Presses on the drag surface, moves by dx pixels over `frames` frames, releases.
  void Drag(float dx, int frames);
  /// Turns the tower by drags until the ball's angle is `angle` in the tower's frame
  /// (within half a degree).
  void TurnBallTo(float angle);
  /// Steps until the ball is moving up again after a contact; false if it never did.
  bool StepUntilBounce(int maxFrames = 240);

  rd::test::Harness h;
};

/// Degrees a to b the short way, in [-180, 180).
float AngleDiff(float a, float b);

}  // namespace fieldtest
