// Which video driver a run asks SDL for: the offscreen one exactly when no display is reachable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/backend/sdl/sdl_window.h"

namespace rd {
namespace {

/// Sets or clears an environment variable for the life of the object.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvVar() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(VideoDriver, OffscreenOnlyWithoutADisplay) {
  struct Case {
    const char* sdl;
    const char* display;
    const char* wayland;
    const char* want;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "offscreen"},
      {nullptr, "", "", "offscreen"},  // set but empty is no display either
      {nullptr, ":0", nullptr, ""},
      {nullptr, nullptr, "wayland-0", ""},
      {"x11", nullptr, nullptr, "x11"},  // the user's choice wins
      {"offscreen", ":0", nullptr, "offscreen"},
  };
  for (const Case& c : cases) {
    EnvVar a("SDL_VIDEODRIVER", c.sdl), b("DISPLAY", c.display), w("WAYLAND_DISPLAY", c.wayland);
    EXPECT_EQ(ChooseVideoDriver(), c.want)
        << (c.sdl ? c.sdl : "-") << " " << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-");
  }
}

}  // namespace
}  // namespace rd
