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
  std::string object;
  std::string material;
  std::string shape;
};

/// One text on the canvas of a frame.
struct DrawnText {
  std::string object;
  std::string text;
};

/// Records the frame's draws when asked to. Off by default, so a frame pays nothing for it;
/// the window's renderer takes its place.
class DrawRecorder : public System {
 public:
  bool recording = false;
  const std::vector<DrawnMesh>& Meshes() const { return meshes_; }
  const std::vector<DrawnText>& Texts() const { return texts_; }
  /// Whether the last recorded frame drew a mesh or a text of the object named `name`.
  bool Drew(const std::string& name) const;

  void Draw(Engine& engine) override;

 private:
  std::vector<DrawnMesh> meshes_;
  std::vector<DrawnText> texts_;
  std::vector<MeshRenderer*> renderers_;
  std::vector<Text*> textComponents_;
};

}  // namespace rd
