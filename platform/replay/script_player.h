#pragma once
// Replays of timed actions (--script FILE): presses, drags, app pause, clock, network,
// and checks that make a run fail, so whole flows run end to end unattended.
#include <optional>
#include <string>
#include <vector>

#include "platform/scene/engine.h"

namespace rd {

/// One line of a script.
struct ScriptAction {
  /// What the line does.
  enum class Kind { Press, Drag, Pause, Resume, Clock, Network, ExpectActive, ExpectText, Quit };
  /// This line's action.
  Kind kind = Kind::Quit;
  /// Frame it runs in (1 = the first frame of the run).
  long long frame = 1;
  /// Line of the file, for messages.
  int line = 0;
  /// Object named by the action (button, drag surface, checked object).
  std::string name;
  /// Drag: window pixels to the right (negative: left).
  double pixels = 0;
  /// Drag: the frames it takes.
  int frames = 0;
  /// Clock: seconds to move the device clock by.
  double seconds = 0;
  /// Network: reachable; expect: active.
  bool flag = false;
  /// Expect-text: the text wanted.
  std::string text;
};

/// A parsed script.
struct Script {
  /// File name as given, for messages.
  std::string file;
  /// The actions in file order.
  std::vector<ScriptAction> actions;
  /// The last frame in which the script still does something (a drag ends with its release).
  long long lastFrame() const;
};

/// Parses a script's text; on the first bad line returns nothing and sets `error` to
/// "FILE:LINE: what is wrong".
std::optional<Script> ParseScript(const std::string& file, const std::string& text, std::string& error);
/// Reads and parses a script file.
std::optional<Script> LoadScript(const std::string& path, std::string& error);

/// Plays a script into a running engine. Pointer moves happen before input is read, presses
/// where button handlers run, checks and quit at the end of the frame, before it is drawn.
class ScriptPlayer : public System {
 public:
  /// Name of the object drags press on unless a line says "on NAME".
  static constexpr const char* kDefaultDragSurface = "DragSurface";

  /// Hooks the pointer feed into the engine's canvas system.
  ScriptPlayer(Engine& engine, Script script);

  /// Number of failed checks and actions that could not be done.
  int failures() const { return failures_; }
  /// Whether every action has run.
  bool finished() const { return doneCount_ == order_.size() && !drag_; }
  /// The script's last busy frame.
  long long lastFrame() const { return script_.lastFrame(); }
  /// Reports each action the run ended before (a check never made is a failure); call once at the end.
  void ReportUnreached(Engine& engine);

  /// Input actions when there is no canvas to feed the pointer through.
  void ReadInput(Engine& engine) override;
  /// Presses, where button handlers run.
  void AfterUpdate(Engine& engine) override;
  /// Checks and quit, after the frame's removals.
  void Draw(Engine& engine) override;

 private:
  struct ActiveDrag {
    const ScriptAction* action;
    long long startFrame;
    float startX, startY;
  };
  enum class Phase { Input, Handlers, End };
  static Phase PhaseOf(ScriptAction::Kind k);
  void Run(Engine& engine, Phase phase);
  void Do(Engine& engine, const ScriptAction& a);
  void Feed(Engine& engine);
  void StartDrag(Engine& engine, const ScriptAction& a);
  void Fail(const ScriptAction& a, const std::string& what);

  Script script_;
  /// Actions by frame (stable, so one frame's actions keep the file's order).
  std::vector<const ScriptAction*> order_;
  std::vector<bool> done_;
  std::size_t doneCount_ = 0;
  std::optional<ActiveDrag> drag_;
  int failures_ = 0;
  bool hooked_ = false;
};

}  // namespace rd
