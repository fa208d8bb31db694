#pragma once
#include <string>
#include <string_view>

#include "platform/render/material.h"

namespace rd {

/// The material table (assets/materials.json), loaded once and kept for the process.
class MaterialLibrary {
 public:
  /// A material by name, or null. Loads the table on first use.
  static Material* Find(std::string_view name);
  /// Loads the table from a file; false with `error` set on a bad file.
  static bool LoadFile(const std::string& path, std::string& error);
  /// Adds (or returns) a material by name; used by tests and by the loader.
  static Material* GetOrCreate(std::string_view name);
};

}  // namespace rd
