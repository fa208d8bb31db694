#pragma once
// The ad service: readiness only. Whether ads are supported and whether the rewarded
// placement is ready are settings (both true unless changed); no advertisement is
// ever shown.
#include <string>

#include "platform/scene/engine.h"

namespace rd {

/// The local ad service (one per engine, reached with Get()).
class AdService : public System {
 public:
  /// The placement whose readiness the settings describe.
  static constexpr const char* kRewardedPlacement = "rewardedVideo";

  /// The service of the running engine, or null when none is installed.
  static AdService* Get();

  /// Setting: ads are supported on this device.
  bool supported = true;
  /// Setting: the rewarded placement is ready once the service is initialised.
  bool rewardedReady = true;

  /// Whether ads are supported on this device.
  bool IsSupported() const { return supported; }
  /// Initialises with the game identifier; `testMode` as the game passes it.
  void Initialize(const std::string& gameId, bool testMode);
  /// Whether a placement is ready: only the rewarded one can be, and only after Initialize.
  bool IsReady(const std::string& placement);

  /// Whether Initialize has run.
  bool initialized() const { return initialized_; }
  /// Game identifier passed to Initialize.
  const std::string& gameId() const { return gameId_; }
  /// Test-mode flag passed to Initialize.
  bool testMode() const { return testMode_; }
  /// Number of Initialize calls.
  int initializeCalls = 0;
  /// Number of readiness queries.
  int readyQueries = 0;

 private:
  bool initialized_ = false;
  std::string gameId_;
  bool testMode_ = false;
};

}  // namespace rd
