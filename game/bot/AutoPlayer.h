#pragma once
// A bot that plays as a person would: it watches the ball, drags the tower with the
// pointer at a thumb's speed, and presses the menu buttons. It never moves the ball or
// writes game state; all it changes is the pointer.
#include <cstdio>
#include <string>

#include "platform/scene/engine.h"
#include "platform/scene/registry.h"

class Server;

/// The bot on a run of "Main"; the session put it there when the scene loaded.
class AutoPlayer : public rd::Component {
  RD_COMPONENT(AutoPlayer)
 public:
  void Update() override;

  /// A piece of the ring below the ball: its start angle and whether it was touched.
  struct Piece {
    float start = 0;
    bool touched = false;
  };
  /// Where the ball should land, as an angle in the tower's own frame (degrees from +x
  /// towards -z), for a ball now at `ballAngle` that can be turned at most `maxTurn`
  /// degrees before it lands: an untouched piece clear of the obstacles at `obstacles`
  /// if one is in reach, else a touched one (a penalty rather than a sweep cut short
  /// over an obstacle). NaN when no spot of the ring is clear.
  static float ChooseTarget(float ballAngle, const Piece* pieces, int pieceCount, const float* obstacles,
                            int obstacleCount, float maxTurn = 1e9f);

 private:
  void Steer(Server& server);
  void Press(rd::GameObject* buttonObject);
  void ReleasePointer();
  /// The drag surface (the element with MoveAll) and a point of the screen that presses it.
  bool FindSurface();

  int wait_ = 0;           // frames before the next button press, as a person hesitates
  bool pressing_ = false;  // the pointer is down on the drag surface
  bool tapping_ = false;   // the pointer is down on a button, to be lifted next frame
  float pointerX_ = 0;
  float pendingPixels_ = 0;  // moved in the last frame, not yet turned
  bool placed_ = false;      // the pointer rests on the press point, ready to press
  rd::Ref<rd::GameObject> surface_;
  float pressX_ = 0, pressY_ = 0, screenWidth_ = 540;
  bool sawGameOver_ = false;
  bool sawLevelEnd_ = false;
};

namespace bot {

/// What the bot reports and how far it goes.
struct Settings {
  /// Levels to pass; 0 plays on for ever (the window demo).
  int levels = 0;
  /// Most pointer pixels per frame (about 1000 px/s at 60 frames per second).
  float maxPixelsPerFrame = 16;
  /// Where the level lines and the summary go.
  std::FILE* out = stdout;
};

/// Puts an AutoPlayer on every loaded "Main" from now on.
void Install(rd::Engine& engine, const Settings& settings);
/// True once the wanted levels are passed.
bool Done();
/// Levels passed so far by the bot.
int LevelsPassed();
/// Game over screens met (each followed by a restart).
int Restarts();
/// Prints the summary line.
void PrintSummary();

}  // namespace bot
