#pragma once
// The game's icon, drawn at any size: the window's icon and the installed theme icons.
#include <cstdint>
#include <vector>

namespace rd {

/// The icon as `size` x `size` RGBA pixels, rows top first, straight (not premultiplied) alpha.
std::vector<std::uint8_t> AppIconPixels(int size);

}  // namespace rd
