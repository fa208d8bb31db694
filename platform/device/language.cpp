/*
 * Maps locale codes to the English language names the game stores, and checks whether a string is
 * such a name. Both functions share one table keyed by lower-case language code. Chinese stays out
 * of it because its name depends on region or script, so its names and "Unknown" are spelled out
 * in each function, and a new name that bypasses the table must be added to both.
 */
#include "platform/device/language.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace rd {

namespace {
const std::map<std::string, std::string>& CodeNames() {
  static const std::map<std::string, std::string> names = {
      {"af", "Afrikaans"}, {"ar", "Arabic"},     {"eu", "Basque"},        {"be", "Belarusian"},    {"bg", "Bulgarian"},
      {"ca", "Catalan"},   {"cs", "Czech"},      {"da", "Danish"},        {"nl", "Dutch"},         {"en", "English"},
      {"et", "Estonian"},  {"fo", "Faroese"},    {"fi", "Finnish"},       {"fr", "French"},        {"de", "German"},
      {"el", "Greek"},     {"he", "Hebrew"},     {"hu", "Hungarian"},     {"is", "Icelandic"},     {"id", "Indonesian"},
      {"it", "Italian"},   {"ja", "Japanese"},   {"ko", "Korean"},        {"lv", "Latvian"},       {"lt", "Lithuanian"},
      {"nb", "Norwegian"}, {"no", "Norwegian"},  {"nn", "Norwegian"},     {"pl", "Polish"},        {"pt", "Portuguese"},
      {"ro", "Romanian"},  {"ru", "Russian"},    {"sr", "SerboCroatian"}, {"hr", "SerboCroatian"}, {"sk", "Slovak"},
      {"sl", "Slovenian"}, {"es", "Spanish"},    {"sv", "Swedish"},       {"th", "Thai"},          {"tr", "Turkish"},
      {"uk", "Ukrainian"}, {"vi", "Vietnamese"}, {"hi", "Hindi"}};
  return names;
}
}  // namespace

std::string LanguageNameFromLocale(std::string_view locale) {
  std::string code(locale);
  // Drop the encoding and modifier ("ru_RU.UTF-8@euro").
  code = code.substr(0, code.find_first_of(".@"));
  // One separator from here on, so "pt-BR" and "pt_BR" both split into "pt" and "BR".
  std::replace(code.begin(), code.end(), '-', '_');
  if (code.empty() || code == "C" || code == "POSIX") return "Unknown";
  std::string lang = code.substr(0, code.find('_'));
  std::transform(lang.begin(), lang.end(), lang.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string rest = code.find('_') == std::string::npos ? "" : code.substr(code.find('_') + 1);

  if (lang == "zh") {
    // Region and script are compared as written, unlike the lower-cased language. The prefix test
    // lets a region follow the script: "zh-Hant-HK" leaves "Hant_HK" and gives ChineseTraditional.
    if (rest == "CN" || rest == "SG" || rest.rfind("Hans", 0) == 0) return "ChineseSimplified";
    if (rest == "TW" || rest == "HK" || rest == "MO" || rest.rfind("Hant", 0) == 0) return "ChineseTraditional";
    return "Chinese";
  }
  auto it = CodeNames().find(lang);
  return it == CodeNames().end() ? "Unknown" : it->second;
}

bool IsLanguageName(std::string_view name) {
  if (name == "ChineseSimplified" || name == "ChineseTraditional" || name == "Chinese" || name == "Unknown")
    return true;
  // The table is keyed by code, so finding a name means scanning the values; several codes may
  // share one, as nb, no and nn do.
  return std::any_of(CodeNames().begin(), CodeNames().end(), [&](const auto& entry) { return entry.second == name; });
}

}  // namespace rd
