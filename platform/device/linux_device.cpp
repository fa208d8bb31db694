/*
 * Answers the game's device questions on a Linux desktop from the environment, the network
 * interface list and the xdg-open program. Clock and reachability pass through controls_, so what
 * a replay sets stands over the system's answer. Programs started by OpenUrl() are kept in
 * openers_ and collected without blocking, before the next launch and in the destructor, because a
 * finished child stays a zombie until it is waited for.
 */
#include "platform/device/linux_device.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/core/log.h"
#include "platform/device/language.h"

extern char** environ;

namespace rd {

std::string DefaultDataDirectory() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // An empty variable counts as unset; used as it is, it would give "/ringdrop" at the root.
  if (xdg && *xdg) return std::string(xdg) + "/ringdrop";
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};  // no place that is not a guess; callers refuse
  return std::string(home) + "/.local/share/ringdrop";
}

bool AnyNetworkInterfaceUp() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool up = false;
  for (ifaddrs* a = list; a && !up; a = a->ifa_next) {
    // An interface without an address has a null ifa_addr, so this comes before its family is
    // read.
    if (!a->ifa_addr) continue;
    bool isIp = a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6;
    // Only the interface's state is looked at and nothing is sent, so true does not promise that a
    // server answers.
    up = isIp && (a->ifa_flags & IFF_UP) && !(a->ifa_flags & IFF_LOOPBACK);
  }
  freeifaddrs(list);
  return up;
}

std::string LocaleLanguage() {
  // The same order of variables the desktop uses to pick message languages.
  for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    std::string s(v);
    // The first non-empty variable decides, even when its language is unknown. LANGUAGE may hold a
    // list in order of preference: "de:fr" is read as "de".
    return LanguageNameFromLocale(s.substr(0, s.find(':')));
  }
  return "Unknown";
}

LinuxDevice::LinuxDevice(std::string dataDir, std::string languageOverride)
    : dataDir_(dataDir.empty() ? DefaultDataDirectory() : std::move(dataDir)),
      languageOverride_(std::move(languageOverride)) {}

std::int64_t LinuxDevice::NowTicks() { return controls_.Ticks(LocalNowTicks()); }

std::string LinuxDevice::SystemLanguage() { return languageOverride_.empty() ? LocaleLanguage() : languageOverride_; }

bool LinuxDevice::IsReachable() {
  if (std::optional<bool> set = controls_.reachable()) return *set;
  return AnyNetworkInterfaceUp();
}

bool LinuxDevice::OpenUrl(const std::string& url) {
  // xdg-open is run directly, never through a shell, so the address is one argument.
  std::string opener;
  if (const char* path = std::getenv("PATH")) {
    std::string p(path);
    for (std::size_t start = 0; start <= p.size();) {
      std::size_t end = p.find(':', start);
      std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
      // Empty PATH entries are skipped, so the current directory is not searched on their account.
      if (!dir.empty() && access((dir + "/xdg-open").c_str(), X_OK) == 0) {
        opener = dir + "/xdg-open";
        break;
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  if (opener.empty()) {
    Log::Line("cannot open " + url + ": xdg-open is not installed");
    return false;
  }
  ReapOpeners();
  pid_t pid;
  char* argv[] = {const_cast<char*>(opener.c_str()), const_cast<char*>(url.c_str()), nullptr};
  if (posix_spawn(&pid, opener.c_str(), nullptr, nullptr, argv, environ) != 0) {
    Log::Line("cannot open " + url + ": xdg-open did not start");
    return false;
  }
  // Some openers stay until the browser closes: the game must not wait for them.
  openers_.push_back({pid, url});
  return true;
}

void LinuxDevice::ReapOpeners() {
  std::erase_if(openers_, [](const Opener& o) {
    int status = 0;
    // waitpid gives 0 while the child still runs, so its entry stays for a later call.
    if (waitpid(o.pid, &status, WNOHANG) != o.pid) return false;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Log::Line("cannot open " + o.url + ": xdg-open failed");
    return true;
  });
}

LinuxDevice::~LinuxDevice() { ReapOpeners(); }

void LinuxDevice::Plug(Vibrator vibrator) { vibrator_ = std::move(vibrator); }

void LinuxDevice::NoteNoVibrationDevice() {
  // The flag is shared by the backend's notice at start and by failed requests, so the line
  // appears once per device whichever comes first.
  if (vibrationNoticeLogged_) return;
  vibrationNoticeLogged_ = true;
  Log::Line("no vibration device: vibration requests are ignored");
}

void LinuxDevice::Vibrate(std::int64_t milliseconds) {
  // A vibrator that returns false is treated like a missing one.
  if (vibrator_ && vibrator_(milliseconds)) return;
  NoteNoVibrationDevice();
}

}  // namespace rd
