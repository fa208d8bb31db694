/*
 * Reads a text script of actions tied to frame numbers and plays it against a running engine,
 * counting and logging what goes wrong. ParseScript cuts each line into tokens and checks it into
 * a ScriptAction; one bad line rejects the whole script. The player sorts the actions by frame,
 * and Run carries out those of the current frame that belong to the phase being run: input from
 * Feed, presses from AfterUpdate, checks and quitting from Draw. Feed also moves and releases the
 * one drag that may be in progress. ReportUnreached belongs at the end of a run.
 */
#include "platform/replay/script_player.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/input/input.h"
#include "platform/ui/canvas_system.h"
#include "platform/ui/components.h"

namespace rd {

// --- parsing -------------------------------------------------------------------------

namespace {

// `quoted` lets the parser tell a keyword from a name spelled the same, and lets an empty string
// be a token.
struct Token {
  std::string text;
  bool quoted = false;
};

// Splits a line into words and "quoted strings" (\" \\ \n inside quotes); '#' outside
// quotes starts a comment.
bool Tokenize(const std::string& line, std::vector<Token>& out, std::string& error) {
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    // A carriage return counts as a blank, so lines ending in CR LF read like any others.
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '#') break;
    Token t;
    if (c == '"') {
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\') {
          // A backslash as the last character leaves the quote open, which is reported as
          // unterminated below.
          if (i >= line.size()) break;
          char e = line[i++];
          if (e == 'n') t.text += '\n';
          else if (e == '"' || e == '\\') t.text += e;
          else {
            error = std::string("unknown escape \\") + e + " (\\n, \\\" or \\\\)";
            return false;
          }
          continue;
        }
        t.text += d;
      }
      if (!closed) {
        error = "unterminated quote";
        return false;
      }
    } else {
      // A '#' ends a word even without a space before it: `quit#done` is the word quit and a
      // comment.
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') {
        if (line[i] == '"') {
          error = "a quote inside a word: put the whole name in quotes";
          return false;
        }
        t.text += line[i++];
      }
    }
    out.push_back(std::move(t));
  }
  return true;
}

// from_chars does not accept a leading plus, so it is skipped first. The whole string must be used
// up and lie within lo to hi: "+12" gives 12, while "12x", an empty string and a number too large
// for the type fail.
bool WholeNumber(const std::string& s, long long lo, long long hi, long long& out) {
  const char* b = s.data();
  const char* e = b + s.size();
  if (b != e && *b == '+') ++b;
  auto r = std::from_chars(b, e, out);
  return r.ec == std::errc() && r.ptr == e && b != e && out >= lo && out <= hi;
}

bool Number(const std::string& s, double& out) {
  if (s.empty()) return false;
  // strtod also takes "inf", "nan" and hex: only plain decimals are meant here.
  for (char c : s)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'))
      return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  // Rejects trailing characters such as a second sign, and values like 1e999 that overflow to
  // infinity.
  return end == s.c_str() + s.size() && std::isfinite(out);
}

// 31,557,600 seconds is a year of 365.25 days.
constexpr double kMaxClockMove = 100.0 * 31'557'600;

// Frames beyond a year of play at 60 frames a second are a typo.
constexpr long long kMaxFrame = 60LL * 60 * 60 * 24 * 365;

bool ParseLine(const std::vector<Token>& w, ScriptAction& a, std::string& error) {
  if (w.empty() || w[0].quoted || w[0].text != "at") {
    error = "expected 'at FRAME ACTION'";
    return false;
  }
  if (w.size() < 2 || !WholeNumber(w[1].text, 1, kMaxFrame, a.frame)) {
    error = "frame '" + (w.size() < 2 ? std::string() : w[1].text) + "' is not a whole number of 1 or more";
    return false;
  }
  if (w.size() < 3) {
    error = "missing action after the frame";
    return false;
  }
  const std::string& verb = w[2].text;
  // Counts the tokens taken so far; the first three are `at`, the frame and the verb. Each branch
  // moves it past its own arguments, and anything beyond it at the end is an error. `at 5 drag 120
  // over 30 on Ball` goes from 3 to 6, then 7 and 8.
  std::size_t used = 3;
  auto name = [&](const char* what) {
    if (w.size() <= used) {
      error = std::string(what) + " needs an object name";
      return false;
    }
    a.name = w[used++].text;
    return true;
  };
  if (verb == "press") {
    a.kind = ScriptAction::Kind::Press;
    if (!name("press")) return false;
  } else if (verb == "drag") {
    a.kind = ScriptAction::Kind::Drag;
    const char* shape = "drag needs 'drag DX over FRAMES [on NAME]'";
    if (w.size() < 6 || w[4].text != "over") {
      error = shape;
      return false;
    }
    if (!Number(w[3].text, a.pixels)) {
      error = "drag distance '" + w[3].text + "' is not a number of pixels";
      return false;
    }
    long long frames = 0;
    // At least 1, because Feed divides by it; the upper limit keeps the cast to int in range.
    if (!WholeNumber(w[5].text, 1, 1'000'000, frames)) {
      error = "drag frames '" + w[5].text + "' is not a whole number of 1 or more";
      return false;
    }
    a.frames = static_cast<int>(frames);
    used = 6;
    a.name = ScriptPlayer::kDefaultDragSurface;
    // Only a bare `on` is the keyword; in quotes it is reported as an unexpected word.
    if (w.size() > used && w[used].text == "on" && !w[used].quoted) {
      ++used;
      if (!name("drag ... on")) return false;
    }
  } else if (verb == "pause") {
    a.kind = ScriptAction::Kind::Pause;
  } else if (verb == "resume") {
    a.kind = ScriptAction::Kind::Resume;
  } else if (verb == "clock") {
    a.kind = ScriptAction::Kind::Clock;
    if (w.size() < 4 || !Number(w[3].text, a.seconds)) {
      error = "clock needs seconds, like +86400 or -60";
      return false;
    }
    // A century either way covers every wait the game has (days at most); more is a typo.
    if (std::fabs(a.seconds) > kMaxClockMove) {
      error = "clock moves at most 3155760000 seconds (100 years) either way, got '" + w[3].text + "'";
      return false;
    }
    used = 4;
  } else if (verb == "network") {
    a.kind = ScriptAction::Kind::Network;
    if (w.size() < 4 || (w[3].text != "on" && w[3].text != "off")) {
      error = "network needs on or off";
      return false;
    }
    a.flag = w[3].text == "on";
    used = 4;
  } else if (verb == "expect") {
    a.kind = ScriptAction::Kind::ExpectActive;
    if (w.size() < 5 || (w[4].text != "active" && w[4].text != "inactive")) {
      error = "expect needs 'expect NAME active' or 'expect NAME inactive'";
      return false;
    }
    a.name = w[3].text;
    a.flag = w[4].text == "active";
    used = 5;
  } else if (verb == "expect-text") {
    a.kind = ScriptAction::Kind::ExpectText;
    // The text must be in quotes, so an empty one can be expected too, written as "".
    if (w.size() < 5 || !w[4].quoted) {
      error = "expect-text needs 'expect-text NAME \"text\"'";
      return false;
    }
    a.name = w[3].text;
    a.text = w[4].text;
    used = 5;
  } else if (verb == "quit") {
    a.kind = ScriptAction::Kind::Quit;
  } else {
    error = "unknown action '" + verb + "' (press, drag, pause, resume, clock, network, expect, expect-text, quit)";
    return false;
  }
  if (w.size() > used) {
    error = "unexpected '" + w[used].text + "' after " + verb;
    return false;
  }
  return true;
}

}  // namespace

// A drag lasts beyond its own frame: started at 10 over 5 frames, it moves in frames 11 to 15 and
// lets go at 16. A script without actions gives 0.
long long Script::lastFrame() const {
  long long last = 0;
  for (auto& a : actions) last = std::max(last, a.kind == ScriptAction::Kind::Drag ? a.frame + a.frames + 1 : a.frame);
  return last;
}

std::optional<Script> ParseScript(const std::string& file, const std::string& text, std::string& error) {
  Script script;
  script.file = file;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::vector<Token> words;
    std::string why;
    ScriptAction a;
    a.line = number;
    // Empty and comment lines yield no tokens and must not reach ParseLine, which would reject
    // them. They are still counted, so reported line numbers match the file.
    if (!Tokenize(line, words, why) || (!words.empty() && !ParseLine(words, a, why))) {
      error = file + ":" + std::to_string(number) + ": " + why;
      return std::nullopt;
    }
    if (words.empty()) continue;
    if (a.kind == ScriptAction::Kind::Drag) {
      // One pointer: a drag holds it from its press to its release.
      for (auto& b : script.actions) {
        if (b.kind != ScriptAction::Kind::Drag) continue;
        long long bEnd = b.frame + b.frames + 1, aEnd = a.frame + a.frames + 1;
        // Both ends count as held, and the test works in whatever order the lines stand. A drag at
        // 10 over 5 frames holds 10 to 16, so the next may start at 17. Starting at 16, release
        // and press would fall in the same feed and the pointer would end it still down.
        if (a.frame <= bEnd && b.frame <= aEnd) {
          error = file + ":" + std::to_string(number) + ": drag overlaps the drag of line " + std::to_string(b.line) +
                  " (frames " + std::to_string(b.frame) + " to " + std::to_string(bEnd) + ")";
          return std::nullopt;
        }
      }
    }
    script.actions.push_back(std::move(a));
  }
  return script;
}

std::optional<Script> LoadScript(const std::string& path, std::string& error) {
  // A directory opens as a stream that reads as empty: an empty script that runs and passes.
  std::error_code ec;
  // A path that does not exist passes this test and is reported by the failed open below.
  if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) {
    error = path + ": not a script file (a directory or other non-regular file)";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open the script";
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  return ParseScript(path, text.str(), error);
}

// --- playing -------------------------------------------------------------------------

namespace {

// Finds objects whether active or not, unlike the Scene::Find used elsewhere here. The first match
// is kept while the visit runs on.
GameObject* AnyNamed(Scene& scene, const std::string& name) {
  GameObject* found = nullptr;
  scene.ForEachObject([&](GameObject& o) {
    if (!found && o.name == name) found = &o;
  });
  return found;
}

// An object lies within itself. A null `o`, as when a hit test finds nothing, gives false.
bool IsWithin(const GameObject* o, const GameObject* ancestor) {
  for (; o; o = o->parent())
    if (o == ancestor) return true;
  return false;
}

// Writes text with the same escapes Tokenize reads, so a line feed shows as \n and the message
// stays on one line.
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\n') out += "\\n";
    else if (c == '"' || c == '\\') out += std::string("\\") + c;
    else out += c;
  }
  return out + "\"";
}

}  // namespace

ScriptPlayer::ScriptPlayer(Engine& engine, Script script) : script_(std::move(script)) {
  // order_ points into script_.actions, so that vector must not grow or be replaced from here on.
  for (auto& a : script_.actions) order_.push_back(&a);
  // A stable sort keeps actions of the same frame in the order of the file.
  std::stable_sort(order_.begin(), order_.end(), [](auto* x, auto* y) { return x->frame < y->frame; });
  done_.assign(order_.size(), false);
  if (auto* canvas = engine.GetSystem<CanvasSystem>()) {
    // The feed captures `this`, so the player must stay alive and in place for as long as the
    // canvas system may call it.
    canvas->AddPointerFeed([this](Engine& e) { Feed(e); });
    hooked_ = true;
  }
}

// Within a frame the phase outranks the order of lines: an expect written above a press is checked
// in Draw, while the press is made in AfterUpdate.
ScriptPlayer::Phase ScriptPlayer::PhaseOf(ScriptAction::Kind k) {
  switch (k) {
    case ScriptAction::Kind::Press: return Phase::Handlers;
    case ScriptAction::Kind::ExpectActive:
    case ScriptAction::Kind::ExpectText:
    case ScriptAction::Kind::Quit: return Phase::End;
    default: return Phase::Input;
  }
}

// Failing does not stop the run; later actions are still played and can add failures of their own.
void ScriptPlayer::Fail(const ScriptAction& a, const std::string& what) {
  ++failures_;
  Log::Line(script_.file + ":" + std::to_string(a.line) + ": " + what);
}

void ScriptPlayer::Run(Engine& engine, Phase phase) {
  long long frame = engine.time.frameCount;
  // Relies on order_ being sorted by frame. Only an exact match is played: actions of a frame that
  // was skipped are not caught up, and ReportUnreached lists them.
  auto lo = std::lower_bound(order_.begin(), order_.end(), frame, [](auto* a, long long f) { return a->frame < f; });
  for (auto it = lo; it != order_.end() && (*it)->frame == frame; ++it) {
    std::size_t i = static_cast<std::size_t>(it - order_.begin());
    if (done_[i] || PhaseOf((*it)->kind) != phase) continue;
    // Marked before the action runs, so running the same phase again in this frame cannot repeat
    // it.
    done_[i] = true;
    ++doneCount_;
    Do(engine, **it);
  }
}

void ScriptPlayer::StartDrag(Engine& engine, const ScriptAction& a) {
  Scene* scene = engine.scene();
  GameObject* surface = scene ? scene->Find(a.name) : nullptr;
  auto* canvas = engine.GetSystem<CanvasSystem>();
  if (!surface || !canvas) {
    Fail(a, "drag on " + a.name + ": no active object of that name");
    return;
  }
  auto rect = canvas->WindowRectOf(*surface);
  if (!rect) {
    Fail(a, "drag on " + a.name + ": it is not on a canvas");
    return;
  }
  // The press goes to the middle of the surface: x 100 and width 200 give 200. If something else
  // lies there, the failure is counted but the drag goes on.
  Vector2 at{rect->x + rect->width * 0.5f, rect->y + rect->height * 0.5f};
  // Pressed where a finger would be, so whatever lies on top gets the press, as it would.
  if (GameObject* hit = canvas->HitTest(at); !IsWithin(hit, surface))
    Fail(a, "drag on " + a.name + ": its centre is covered by " + (hit ? hit->name : std::string("nothing")));
  Input::MovePointer(at);
  Input::SetPointerDown(true);
  // Keeps the action by pointer, along with the frame and position of the press, from which Feed
  // works out each later position.
  drag_ = ActiveDrag{&a, engine.time.frameCount, at.x, at.y};
}

void ScriptPlayer::Feed(Engine& engine) {
  if (drag_) {
    const ScriptAction& a = *drag_->action;
    long long step = engine.time.frameCount - drag_->startFrame;
    // The release comes one frame after the last move, so the final position is fed once with the
    // pointer still down.
    if (step > a.frames) {
      Input::SetPointerDown(false);
      drag_.reset();
    } else if (step > 0) {
      // Exact positions, not summed steps: the whole drag adds up to the pixels asked for.
      float x = drag_->startX + static_cast<float>(a.pixels * static_cast<double>(step) / a.frames);
      // Only x changes. 100 pixels over 3 frames put the pointer at 33.3, 66.7 and 100 from the
      // start.
      Input::MovePointer({x, drag_->startY});
    }
  }
  // Comes after the drag's step, so the pointer is up to date before new input actions begin.
  Run(engine, Phase::Input);
}

void ScriptPlayer::ReadInput(Engine& engine) {
  // Without a canvas the pointer is not latched anyway; the other input actions still run.
  if (!hooked_) Feed(engine);
}

void ScriptPlayer::AfterUpdate(Engine& engine) { Run(engine, Phase::Handlers); }

void ScriptPlayer::Draw(Engine& engine) { Run(engine, Phase::End); }

void ScriptPlayer::Do(Engine& engine, const ScriptAction& a) {
  Scene* scene = engine.scene();
  switch (a.kind) {
    case ScriptAction::Kind::Press: {
      GameObject* o = scene ? scene->Find(a.name) : nullptr;
      Button* b = o ? o->GetComponent<Button>() : nullptr;
      // The tests go from the missing object to the missing handler, so the message names the
      // first cause. A press calls the button directly and, unlike a drag, does not care what
      // covers it. Click is reached only when all earlier tests pass.
      if (!o) Fail(a, "press " + a.name + ": no active object of that name");
      else if (!b) Fail(a, "press " + a.name + ": it has no button");
      else if (!b->interactable || !b->enabled) Fail(a, "press " + a.name + ": the button is not interactable");
      else if (!b->Click()) Fail(a, "press " + a.name + ": its button has no handler to call");
      break;
    }
    case ScriptAction::Kind::Drag: StartDrag(engine, a); break;
    case ScriptAction::Kind::Pause: engine.SetAppPaused(true); break;
    case ScriptAction::Kind::Resume: engine.SetAppPaused(false); break;
    case ScriptAction::Kind::Clock:
      if (DeviceControls* c = engine.device().Controls()) c->AdvanceClock(a.seconds);
      else Fail(a, "clock: this device's clock cannot be moved");
      break;
    case ScriptAction::Kind::Network:
      if (DeviceControls* c = engine.device().Controls()) c->SetReachable(a.flag);
      else Fail(a, "network: this device's network cannot be set");
      break;
    case ScriptAction::Kind::ExpectActive: {
      bool active = scene && scene->Find(a.name);
      // A name that no object has fails both forms, so a misspelt name cannot pass as inactive.
      bool exists = active || (scene && AnyNamed(*scene, a.name));
      if (!exists) Fail(a, "expect " + a.name + (a.flag ? " active" : " inactive") + ": no object of that name");
      else if (active != a.flag)
        Fail(a, "expect " + a.name + (a.flag ? " active: it is inactive" : " inactive: it is active"));
      break;
    }
    case ScriptAction::Kind::ExpectText: {
      GameObject* o = scene ? scene->Find(a.name) : nullptr;
      // Falls back to inactive objects, so hidden text can be checked as well. An active one of
      // the same name goes first.
      if (!o && scene) o = AnyNamed(*scene, a.name);
      Text* t = o ? o->GetComponent<Text>() : nullptr;
      if (!o) Fail(a, "expect-text " + a.name + ": no object of that name");
      else if (!t) Fail(a, "expect-text " + a.name + ": it has no text");
      else if (t->text != a.text)
        Fail(a, "expect-text " + a.name + ": " + Quote(a.text) + " expected, " + Quote(t->text) + " found");
      break;
    }
    case ScriptAction::Kind::Quit: engine.RequestQuit(); break;
  }
}

void ScriptPlayer::ReportUnreached(Engine& engine) {
  // Each action not carried out counts as a failure, so a run that ends early cannot pass
  // unnoticed.
  for (std::size_t i = 0; i < order_.size(); ++i)
    if (!done_[i]) Fail(*order_[i], "not reached: the run ended at frame " + std::to_string(engine.time.frameCount));
  // Input holds the pointer outside this object, so a drag cut short must be released here or the
  // pointer would stay down after the run.
  if (drag_) {
    Input::SetPointerDown(false);
    drag_.reset();
  }
}

}  // namespace rd
