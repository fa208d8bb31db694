#pragma once
// What a frame would have drawn, for runs without a window: the meshes with their
// materials and the canvas texts on show.
#include <string>
#include <vector>

#include "platform/scene/engine.h"

namespace rd {

class MeshRenderer;
class Text;

/// One mesh of a frame: its object, the material it is drawn with, its shape.
struct DrawnMesh {
  /// Name of the mesh's object.
  std::string object;
  /// Name of the material it is drawn with (empty for none).
  std::string material;
  /// The MeshFilter's shape.
  std::string shape;
};

/// One text on the canvas of a frame.
struct DrawnText {
  /// Name of the text's object.
  std::string object;
  /// The words shown.
  std::string text;
};

/// Records the frame's draws when asked to. Off by default, so a frame pays nothing for it;
/// the window's renderer takes its place.
class DrawRecorder : public System {
 public:
  /// Records each frame's draws while set.
  bool recording = false;
  /// Meshes of the last recorded frame, in scene order.
  const std::vector<DrawnMesh>& Meshes() const { return meshes_; }
  /// Non-empty texts of the last recorded frame, in scene order.
  const std::vector<DrawnText>& Texts() const { return texts_; }
  /// Whether the last recorded frame drew a mesh or a text of the object named `name`.
  bool Drew(const std::string& name) const;

  /// Records the frame's active meshes and texts when `recording`.
  void Draw(Engine& engine) override;
  /// Stands in for drawing: a window's renderer removes it.
  StandIn standsInFor() const override { return StandIn::Drawing; }

 private:
  std::vector<DrawnMesh> meshes_;
  std::vector<DrawnText> texts_;
  std::vector<MeshRenderer*> renderers_;
  std::vector<Text*> textComponents_;
};

}  // namespace rd
