// Writes the game's icon as PNG files for the desktop's icon theme: make_icons DIR SIZE...
// puts DIR/SIZExSIZE/apps/ringdrop.png for each size.
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/backend/sdl/app_icon.h"
#include "platform/backend/sdl/png_writer.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_icons DIR SIZE...\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 16 || size > 1024) {
      std::fprintf(stderr, "make_icons: size '%s' is not 16 to 1024\n", argv[i]);
      return 2;
    }
    const std::string dir = std::string(argv[1]) + "/" + argv[i] + "x" + argv[i] + "/apps";
    std::filesystem::create_directories(dir);
    std::string error;
    if (!rd::WritePng(dir + "/ringdrop.png", size, size, 4, rd::AppIconPixels(size).data(), error)) {
      std::fprintf(stderr, "make_icons: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}
