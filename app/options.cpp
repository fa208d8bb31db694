/*
 * Turns the command-line words into an Options record in one left-to-right pass that stops at the
 * first mistake. A flag that takes a value goes through TakeValue, which moves the shared index
 * past the word it consumed, and numeric values then go through ParseNumber and a range check. The
 * words "save" and "run" end the pass: they take the rest of the line and return at once, keeping
 * the options read before them. When a flag is repeated, the last value wins.
 */
#include "app/options.h"

#include <charconv>
#include <limits>

#include "platform/device/language.h"
#include "platform/services/online_leaderboard.h"

namespace {

// The whole text must be the number: for "12x" from_chars reads 12 but stops at the x, so the end
// check fails. Empty text, a leading space or plus sign, and a value too big for long long fail
// too. A minus sign parses, so callers check the range themselves.
bool ParseNumber(const std::string& text, long long& out) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// The word after flag args[i], moved past; "--data-dir --headless" is a forgotten value,
// not a directory named "--headless".
bool TakeValue(const std::vector<std::string>& args, std::size_t& i, std::string& out, std::string& error) {
  // The bounds test comes first because the other two index args[i + 1]. Only a double dash marks
  // a flag, so "-5" passes as a value and is left to the caller's range check.
  if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1].rfind("--", 0) == 0) {
    error = "ringdrop: " + args[i] + " needs a value";
    return false;
  }
  out = args[++i];
  return true;
}

}  // namespace

const char* UsageText() {
  return "usage: ringdrop [options]\n"
         "       ringdrop save show [FILE]\n"
         "       ringdrop run check FILE   replay a recorded run and print the score it reaches\n"
         "options:\n"
         "  --headless         run without a window or sound card\n"
         "  --frames N         stop after N frames\n"
         "  --seed N           seed the random generator (headless runs: 1 unless given)\n"
         "  --data-dir DIR     keep the save file, the leaderboard and the window's place under DIR\n"
         "  --lang NAME        use NAME as the system language (English, Russian, ...)\n"
         "  --assets DIR       read the game's scenes, sounds and animations from DIR\n"
         "                     (default: assets/ beside the executable, else the installed\n"
         "                     share/ringdrop/assets; RINGDROP_ASSETS does the same)\n"
         "  --autoplay         let a bot play by dragging, as a player would\n"
         "  --levels N         with --autoplay: stop after N passed levels\n"
         "  --script FILE      replay the timed actions of FILE\n"
         "  --screenshot FILE  draw one frame to a PNG file and exit\n"
         "  --board URL        use the online leaderboard at URL (http:// or https://);\n"
         "                     without it the leaderboard stays on this device\n"
         "  --help             show this text\n"
         "  --version          show the version\n"
         "keys in the window:\n"
         "  arrows, A / D      turn the tower         Enter, Space   press the screen's main button\n"
         "  Escape             pause                  F11            fullscreen on / off\n"
         "  Ctrl+Q             quit\n";
}

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
  Options o;
  // Reads every word from `from` to the end, so nothing after "save" reaches the main loop and
  // other flags, even --help, are refused here.
  auto saveCommand = [&](std::size_t from) -> bool {
    // "save show [FILE]"; --data-dir may stand before or among the words.
    for (std::size_t i = from; i < args.size(); ++i) {
      if (args[i] == "--data-dir") {
        if (!TakeValue(args, i, o.dataDir, error)) return false;
      } else if (args[i].rfind("--", 0) == 0) {
        error = "ringdrop: unknown option '" + args[i] + "' for save show";
        return false;
      } else {
        o.saveCommand.push_back(args[i]);
      }
    }
    // A success leaves "show" first and at most one file name after it; main relies on this when
    // it skips the first element.
    if (o.saveCommand.empty() || o.saveCommand[0] != "show" || o.saveCommand.size() > 2) {
      error = "ringdrop: unknown save command (expected: save show [FILE])";
      return false;
    }
    return true;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) { return TakeValue(args, i, out, error); };
    // `a` refers to the flag's own string, not to args[i], so the message still names the flag
    // after value() has moved i.
    auto number = [&](long long& out, long long min, long long max) {
      std::string text;
      if (!value(text)) return false;
      if (!ParseNumber(text, out) || out < min || out > max) {
        // The upper limit is shown only when it is tighter than the type's own: "--levels 0" gives
        // "above 0 up to 2147483647, got '0'".
        const bool capped = max < std::numeric_limits<long long>::max();
        error = "ringdrop: " + a + " expects a whole number" + (min > 0 ? " above 0" : "") +
                (capped ? " up to " + std::to_string(max) : std::string()) + ", got '" + text + "'";
        return false;
      }
      return true;
    };
    long long n = 0;
    if (a == "save") {
      if (!saveCommand(i + 1)) return std::nullopt;
      return o;
    } else if (a == "run") {
      // The three words must be the last ones. In "--assets DIR run check FILE", i is 2 and the
      // size is 5. The size test also guards the two lookups after it.
      if (args.size() != i + 3 || args[i + 1] != "check" || args[i + 2].rfind("--", 0) == 0) {
        error = "ringdrop: unknown run command (expected: run check FILE)";
        return std::nullopt;
      }
      o.runCheck = args[i + 2];
      return o;
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--frames") {
      if (!number(o.frames, 1, std::numeric_limits<long long>::max())) return std::nullopt;
    } else if (a == "--seed") {
      if (!number(n, 0, std::numeric_limits<long long>::max())) return std::nullopt;
      o.seed = static_cast<unsigned long long>(n);
    } else if (a == "--data-dir") {
      if (!value(o.dataDir)) return std::nullopt;
    } else if (a == "--assets") {
      if (!value(o.assetDir)) return std::nullopt;
    } else if (a == "--lang") {
      if (!value(o.lang)) return std::nullopt;
      if (!rd::IsLanguageName(o.lang)) {
        error = "ringdrop: --lang expects a language name such as English, Russian or ChineseTraditional, got '" +
                o.lang + "'";
        return std::nullopt;
      }
    } else if (a == "--autoplay") {
      o.autoplay = true;
    } else if (a == "--levels") {
      // The limit makes the narrowing to int below lossless.
      if (!number(n, 1, std::numeric_limits<int>::max())) return std::nullopt;
      o.levels = static_cast<int>(n);
    } else if (a == "--script") {
      if (!value(o.script)) return std::nullopt;
    } else if (a == "--board") {
      if (!value(o.board)) return std::nullopt;
      if (std::string why = rd::CheckBoardUrl(o.board); !why.empty()) {
        error = "ringdrop: " + why;
        return std::nullopt;
      }
    } else if (a == "--screenshot") {
      if (!value(o.screenshot)) return std::nullopt;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else {
      error = "ringdrop: unknown option '" + a + "'";
      return std::nullopt;
    }
  }
  // Checked after the loop because the two flags may come in either order.
  if (o.headless && !o.screenshot.empty()) {
    error = "ringdrop: --screenshot draws a frame, which --headless does not do (leave --headless out)";
    return std::nullopt;
  }
  return o;
}
