// libFuzzer target for the save-file reader: no input may crash it, every
// refusal is one line with an offset inside the input, and whatever is
// accepted survives our own writer unchanged.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "game/persist/nrbf_reader.h"
#include "game/persist/nrbf_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const persist::NrbfDecodeResult d = persist::DecodeSohraniatel(std::span(data, size));
  if (!d.ok) {
    if (d.error.message.empty() || d.error.offset > size || d.error.message.find('\n') != std::string::npos) {
      __builtin_trap();
    }
    return 0;
  }
  const std::vector<std::uint8_t> bytes = persist::EncodeSohraniatel(d.record);
  const persist::NrbfDecodeResult again = persist::DecodeSohraniatel(bytes);
  if (!again.ok || persist::EncodeSohraniatel(again.record) != bytes) __builtin_trap();
  return 0;
}
