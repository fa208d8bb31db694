#pragma once

#include <cstdint>
#include <vector>

#include "game/persist/Sohraniatel.h"

namespace persist {

/// Encodes the record as the complete save-file stream, byte for byte what the .NET binary formatter writes.
std::vector<std::uint8_t> EncodeSohraniatel(const Sohraniatel& record);

}  // namespace persist
