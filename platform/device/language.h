#pragma once
#include <string>
#include <string_view>

namespace rd {

/// Maps a locale code ("ru_RU.UTF-8", "zh_TW", "pt-BR") to the English language name the
/// game stores ("Russian", "ChineseTraditional", "Portuguese"); "Unknown" for none, "C", "POSIX".
std::string LanguageNameFromLocale(std::string_view locale);

/// Whether `name` is one of the names LanguageNameFromLocale gives.
bool IsLanguageName(std::string_view name);

}  // namespace rd
