/*
 * Checks what devices answer about language, clock, data directory and network, and how their
 * controls move the clock and switch the network. The headless device can be given a fixed clock
 * reading, so its results are compared exactly; comparisons with the running clock allow some
 * slack because the two readings come at different moments. Tests that change environment
 * variables, which belong to the whole process, set them again before they end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "harness/case_names.h"
#include "platform/backend/headless/headless_device.h"
#include "platform/device/language.h"
#include "platform/device/linux_device.h"

namespace rd {
namespace {

// One row of the table: a label for the test, the locale to look up and the language name
// expected. Labels keep to letters because GoogleTest does not accept punctuation such as a dash
// in a generated test name.
struct LocaleCase {
  const char* name;
  const char* locale;
  const char* language;
};

class LanguageFromLocaleTest : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LanguageFromLocaleTest, MapsToTheStoredEnglishName) {
  EXPECT_EQ(LanguageNameFromLocale(GetParam().locale), GetParam().language);
}

// Chinese is the one language here whose name depends on more than the language code: a region
// (CN, SG, TW, HK) or a script (Hans, Hant) picks the variant, and a bare "zh" stays plain
// "Chinese". The last rows hold locales that name no known language, the empty one included.
INSTANTIATE_TEST_SUITE_P(
    Table, LanguageFromLocaleTest,
    ::testing::Values(
        LocaleCase{"RussianWithCharset", "ru_RU.UTF-8", "Russian"}, LocaleCase{"Ukrainian", "uk_UA", "Ukrainian"},
        LocaleCase{"GermanWithModifier", "de_DE@euro", "German"}, LocaleCase{"PolishLanguageOnly", "pl", "Polish"},
        LocaleCase{"Turkish", "tr_TR", "Turkish"}, LocaleCase{"ChinaSimplified", "zh_CN", "ChineseSimplified"},
        LocaleCase{"SingaporeSimplified", "zh_SG", "ChineseSimplified"},
        LocaleCase{"HansScript", "zh-Hans", "ChineseSimplified"},
        LocaleCase{"TaiwanTraditional", "zh_TW", "ChineseTraditional"},
        LocaleCase{"HongKongTraditional", "zh_HK", "ChineseTraditional"},
        LocaleCase{"HantScriptWithRegion", "zh-Hant-TW", "ChineseTraditional"},
        LocaleCase{"ChineseLanguageOnly", "zh", "Chinese"}, LocaleCase{"KoreanWithCharset", "ko_KR.UTF-8", "Korean"},
        LocaleCase{"Italian", "it_IT", "Italian"}, LocaleCase{"CanadianFrench", "fr_CA", "French"},
        LocaleCase{"Greek", "el_GR", "Greek"}, LocaleCase{"EnglishWithCharset", "en_US.UTF-8", "English"},
        LocaleCase{"Spanish", "es_ES", "Spanish"}, LocaleCase{"CLocale", "C", "Unknown"},
        LocaleCase{"PosixLocale", "POSIX", "Unknown"}, LocaleCase{"EmptyLocale", "", "Unknown"},
        LocaleCase{"CLocaleWithCharset", "C.UTF-8", "Unknown"}, LocaleCase{"UnknownLanguage", "xx_YY", "Unknown"}),
    test::RowName{});

TEST(DeviceTest, ClockTicksCountFromYearOneInLocalTime) {
  using namespace std::chrono;
  std::int64_t ticks = LocalNowTicks();
  // A tick is 100 ns, hence the division by 100.
  std::int64_t unixTicks = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
  std::int64_t offset = ticks - unixTicks - kUnixEpochTicks;
  // Whatever the zone, the offset is whole quarter hours within ±14 h (plus the few ticks between the reads).
  std::int64_t quarter = 15LL * 60 * kTicksPerSecond;
  std::int64_t rounded = (offset + quarter / 2) / quarter * quarter;
  EXPECT_LT(std::llabs(offset - rounded), kTicksPerSecond);
  EXPECT_LE(std::llabs(rounded), 14LL * 3600 * kTicksPerSecond);
}

TEST(DeviceTest, DataDirectoryFollowsXdgDataHome) {
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied before setenv, which may invalidate the pointer getenv returned; afterwards the pointer
  // only tells whether the variable was set. The checks are EXPECT, not ASSERT, so a failure still
  // reaches the lines that restore it.
  std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", "/tmp/xdg-here", 1);
  EXPECT_EQ(DefaultDataDirectory(), "/tmp/xdg-here/ringdrop");
  EXPECT_EQ(LinuxDevice("", "").DataDirectory(), "/tmp/xdg-here/ringdrop");
  // A directory given to the constructor wins over the environment.
  EXPECT_EQ(LinuxDevice("/given", "").DataDirectory(), "/given");
  if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
}

TEST(DeviceTest, AMovedClockStaysWithinTenThousandYearsHoweverFarItIsMoved) {
  // 9.15e11 s once overflowed the tick sum; moves add up, and the sum must not either.
  for (double seconds : {9.15e11, -9.15e11, 1e308, -1e308}) {
    SCOPED_TRACE(seconds);
    HeadlessDevice d;
    d.ticks = LocalNowTicks();
    // At 10,000,000 ticks a second, 9.15e11 s is 9.15e18 ticks: that still fits in 64 bits (up to
    // about 9.22e18), but not once today's ticks, over 6e17, are added. Moving three times shows
    // that the total is limited as well as the single move.
    for (int i = 0; i < 3; ++i) d.AdvanceClock(seconds);
    EXPECT_EQ(d.clockOffsetTicks, seconds > 0 ? kMaxClockOffsetTicks : -kMaxClockOffsetTicks);
    EXPECT_EQ(d.NowTicks(), *d.ticks + d.clockOffsetTicks);
    LinuxDevice l("/given", "");
    l.Controls()->AdvanceClock(seconds);
    // One move already reaches the limit, so it can be compared with the headless offset after
    // three. The minute of slack covers the time between the two clock readings.
    EXPECT_LT(std::llabs(l.NowTicks() - LocalNowTicks() - d.clockOffsetTicks), 60 * kTicksPerSecond);
  }
  HeadlessDevice d;
  d.AdvanceClock(86400.5);
  // 86,400.5 s × 10,000,000 ticks, so the half second is kept.
  EXPECT_EQ(d.clockOffsetTicks, 864'005'000'000LL);  // ordinary moves are exact
}

// Replays and tests reach the clock and network of either desktop device through the contract alone.
TEST(DeviceTest, TheDesktopDevicesClockAndNetworkAreSteeredThroughTheirControls) {
  HeadlessDevice headless;
  LinuxDevice desktop("/given", "");
  for (Device* d : {static_cast<Device*>(&headless), static_cast<Device*>(&desktop)}) {
    DeviceControls* c = d->Controls();
    ASSERT_NE(c, nullptr);
    const std::int64_t before = d->NowTicks();
    c->AdvanceClock(-2 * 3600.0);
    EXPECT_LT(std::llabs(before - d->NowTicks() - 2 * 3600 * kTicksPerSecond), 60 * kTicksPerSecond);
    // This order switches the network both on and off, whatever state the device began in, and
    // ends on false, which the check after the loop relies on.
    for (bool reachable : {false, true, false}) {
      c->SetReachable(reachable);
      EXPECT_EQ(d->IsReachable(), reachable);
    }
  }
  EXPECT_FALSE(headless.reachable) << "the headless device's own field says it too";
}

// A device answers what it must (data directory, network) and inherits the rest.
class BareDevice : public Device {
 public:
  std::string DataDirectory() override { return "/bare"; }
  bool IsReachable() override { return false; }
};

TEST(DeviceTest, ADeviceThatAnswersOnlyWhatItMustKeepsTheDefaults) {
  BareDevice d;
  EXPECT_LT(std::llabs(d.NowTicks() - LocalNowTicks()), 60 * kTicksPerSecond) << "the local clock";
  EXPECT_EQ(d.SystemLanguage(), "Unknown");
  EXPECT_FALSE(d.OpenUrl("https://example.org/"));
  d.Vibrate(100);  // nothing to vibrate, nothing happens
  EXPECT_EQ(d.Controls(), nullptr) << "cannot be steered";
  EXPECT_EQ(d.Vibration(), nullptr);
  EXPECT_NE(LinuxDevice("/given", "").Vibration(), nullptr) << "a window plugs its vibrator into the desktop's";
}

TEST(DeviceTest, LanguageOverrideStandsInForTheLocale) {
  // The override is already an English language name, not a locale such as el_GR, and comes back
  // unchanged.
  EXPECT_EQ(LinuxDevice("", "Greek").SystemLanguage(), "Greek");
}

TEST(DeviceTest, OpeningAnAddressWithoutXdgOpenReportsFailure) {
  const char* old = std::getenv("PATH");
  std::string saved = old ? old : "";
  // With only a missing directory on the search path, xdg-open cannot be found, so no browser
  // opens during the test.
  setenv("PATH", "/nonexistent-dir", 1);
  EXPECT_FALSE(LinuxDevice("", "").OpenUrl("https://example.org/"));
  setenv("PATH", saved.c_str(), 1);
}

}  // namespace
}  // namespace rd
