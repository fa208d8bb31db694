#pragma once
// The real Main scene, headless: the manager's components at hand, save files written and read
// as the game does, buttons pressed as a click would, the tower's pieces by ring and angle, and a
// thumb that drags the drag surface. A test holds one (MainGame g;) or derives its fixture from
// MainScene.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/economy/Store.h"
#include "game/field/BallCotrol.h"
#include "game/manager/Server.h"
#include "game/persist/SaveLoad.h"
#include "game/persist/save_file.h"
#include "game/services/GPSControl.h"
#include "game/ui/Audio.h"
#include "game/ui/Localizator.h"
#include "harness/harness.h"

namespace rd::test {

class MainGame {
 public:
  explicit MainGame(std::uint64_t seed = 1) : h(seed) {}

  // --- loading -----------------------------------------------------------------------

  /// Loads Main and runs the start-up frame: the start screen shows.
  void Start();
  /// Starts a run at `level` (counted from 0) with the obstacle chance `letChance` (0 keeps
  /// what the start-up picks) and starts play; the ball is falling.
  void StartPlay(int level = 0, int letChance = 0);
  /// Picks up the manager's components after a (re)load.
  void Bind();
  /// Requests a scene load through the game and lets the next run start.
  void NextRun();

  // --- the save file -----------------------------------------------------------------

  /// A save file as an earlier run would have left it.
  void WriteSave(const persist::Sohraniatel& r);
  /// A save of a merged record at a level, as the game writes it.
  static persist::Sohraniatel SaveAt(int level, int multipiller, int towers, int letChance);
  /// A returning player: past the first start, slot 0 in use, the daily moments ahead.
  persist::Sohraniatel Returning(int crystals);
  /// The save file as it is on disk now; fails the test if it does not read.
  persist::Sohraniatel ReadFile() const;
  std::string SaveFile() const { return persist::SaveFilePath(h.dataDir()); }

  // --- the screens -------------------------------------------------------------------

  /// Presses the button on the named shown object as a click would; fails the test if the
  /// object is not shown or the click does not land.
  void Press(const std::string& name);
  /// Presses the button on the named object, shown or not, as a click would, and runs a
  /// frame; whether the click landed.
  bool PressAndStep(const std::string& name);
  bool Shown(const Ref<GameObject>& o) const { return o && o->activeSelf(); }
  /// The price text under store slot `slot`.
  std::string PriceText(int slot) const;
  float CameraY() const { return server->MainCamera->transform()->position().y; }

  // --- the field ---------------------------------------------------------------------

  GameObject* ball() const;
  BallCotrol* ballControl() const;
  GameObject* tower() const;
  GameObject* dragSurface() const;
  /// Removes the live ball (and its remains) so that play stands still.
  void RemoveBall();
  /// The tower's direct children with the tag `tag`, in their order.
  std::vector<GameObject*> TowerPieces(std::string_view tag);
  /// The pieces of ring `ring` (0 at the top) in the order of their angle, 0° first.
  std::vector<GameObject*> Ring(int ring) const;
  /// The platform of ring `ring`, if it is still there.
  GameObject* PlatformOf(int ring) const;
  /// The ball's angle in the tower's frame, in degrees from +x towards -z.
  float BallAngle() const;
  /// The piece start angle (0, 36, ...) in the tower's frame.
  static float StartAngle(const GameObject& piece);

  /// A pointer position (window pixels) where a press lands on the drag surface.
  Vector2 DragPoint() const;
  /// Presses on the drag surface, moves by dx pixels over `frames` frames, releases.
  void Drag(float dx, int frames);
  /// Turns the tower by drags until the ball's angle is `angle` in the tower's frame
  /// (within half a degree).
  void TurnBallTo(float angle);
  /// Steps until the ball is moving up again after a contact; false if it never did.
  bool StepUntilBounce(int maxFrames = 240);

  Harness h;
  // The manager's components as the last Start, StartPlay, Bind or NextRun found them.
  GameObject* manager = nullptr;
  Server* server = nullptr;
  SaveLoad* save = nullptr;
  Audio* audio = nullptr;
  Store* store = nullptr;
  Localizator* loc = nullptr;
  GPSControl* gps = nullptr;
};

/// MainGame as a gtest fixture.
class MainScene : public ::testing::Test, public MainGame {};

/// Degrees a to b the short way, in [-180, 180).
float AngleDiff(float a, float b);

}  // namespace rd::test
