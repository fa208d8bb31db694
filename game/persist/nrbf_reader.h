#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "game/persist/Sohraniatel.h"

namespace persist {

/// The first fault found in a stream: what is wrong, and the byte offset where it was found.
struct NrbfError {
  std::size_t offset = 0;
  std::string message;
};

/// Outcome of a decode: the whole record when ok, otherwise the error and a record left at first-start values.
struct NrbfDecodeResult {
  bool ok = false;
  Sohraniatel record;
  NrbfError error;
};

/// Decodes a save-file stream written by any binary formatter; the input is untrusted and never trusted for sizes.
NrbfDecodeResult DecodeSohraniatel(std::span<const std::uint8_t> bytes);

/// One line for logs and messages: "<message> at offset <n>".
std::string DescribeNrbfError(const NrbfError& error);

}  // namespace persist
