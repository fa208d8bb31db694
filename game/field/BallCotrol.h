#pragma once
// The ball: bounces off every piece it meets, lets one touch per contact through to the
// piece's scoring, and ends the game on an obstacle or a negative score.
#include "platform/scene/registry.h"

class BallCotrol : public rd::Component {
  RD_COMPONENT(BallCotrol)
 public:
  /// The manager object, found by name at creation.
  rd::Ref<rd::GameObject> Manager;
  /// The piece that has just reported a contact; cleared by CheckChangeSegment.
  rd::Ref<rd::GameObject> TochSegment;
  /// The destroyed-ball effect, cloned where the ball dies.
  rd::Ref<rd::GameObject> DestroyBall;
  /// A touch has been counted for the current segment or trampoline contact.
  bool CheckBS = false;
  /// The bounce off the current platform has been given.
  bool CheckStayPlatform = false;
  /// The bounce off the current segment or trampoline has been given.
  bool CheckStay = false;

  /// Called by a piece right after it has stored itself in TochSegment.
  void CheckChangeSegment();

  void OnCreate() override;
  void OnCollisionStay(const rd::Collision& other) override;
  void OnCollisionExit(const rd::Collision& other) override;
  void Update() override;

 private:
  void Bounce();
  // Removal waits for the end of the frame while physics may step again within it:
  // once the ball has died or vanished it must not die a second time.
  bool gone_ = false;
};
