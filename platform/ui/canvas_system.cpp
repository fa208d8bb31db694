#include "platform/ui/canvas_system.h"

#include <algorithm>
#include <cmath>

#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/scene/loader.h"

namespace rd {

bool CanvasRect::Contains(Vector2 p) const {
  // Negative scales mirror a rect; the area caught is the same.
  float x0 = std::min(x, x + width), x1 = std::max(x, x + width);
  float y0 = std::min(y, y + height), y1 = std::max(y, y + height);
  return x1 > x0 && y1 > y0 && p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1;
}

Vector2 CanvasFit::ToWindow(Vector2 c) const {
  return {offsetX + c.x * scale, offsetY + (referenceHeight - c.y) * scale};
}

Vector2 CanvasFit::ToCanvas(Vector2 w) const {
  return {(w.x - offsetX) / scale, referenceHeight - (w.y - offsetY) / scale};
}

CanvasFit CanvasFit::Of(float refW, float refH, int windowWidth, int windowHeight) {
  CanvasFit f;
  f.referenceWidth = refW > 0 ? refW : 1080.0f;
  f.referenceHeight = refH > 0 ? refH : 1920.0f;
  float w = static_cast<float>(std::max(windowWidth, 1));
  float h = static_cast<float>(std::max(windowHeight, 1));
  f.scale = std::min(w / f.referenceWidth, h / f.referenceHeight);
  f.offsetX = (w - f.referenceWidth * f.scale) * 0.5f;
  f.offsetY = (h - f.referenceHeight * f.scale) * 0.5f;
  return f;
}

namespace {

const Canvas* CanvasOf(const GameObject& o) {
  for (const GameObject* p = &o; p; p = p->parent())
    if (auto* c = p->GetComponent<Canvas>()) return c;
  return nullptr;
}

CanvasRect RootRect(const Canvas& c) { return {0, 0, c.referenceWidth, c.referenceHeight, {1, 1}}; }

// A child's rect from its parent's. Without a RectTransform an element covers its parent
// (a plain grouping object), moved by its local position.
CanvasRect ChildRect(const CanvasRect& parent, const GameObject& child) {
  const Transform* t = child.transform();
  Vector3 lp = t->localPosition();
  Vector3 ls = t->localScale();
  CanvasRect r;
  r.scale = {parent.scale.x * ls.x, parent.scale.y * ls.y};
  float w, h, cx, cy;
  if (auto* rt = child.GetComponent<RectTransform>()) {
    cx = parent.x + rt->anchor.x * parent.width + lp.x * parent.scale.x;
    cy = parent.y + rt->anchor.y * parent.height + lp.y * parent.scale.y;
    w = rt->width * r.scale.x;
    h = rt->height * r.scale.y;
  } else {
    Vector2 pc = parent.center();
    cx = pc.x + lp.x * parent.scale.x;
    cy = pc.y + lp.y * parent.scale.y;
    w = parent.width * ls.x;
    h = parent.height * ls.y;
  }
  r.x = cx - w * 0.5f;
  r.y = cy - h * 0.5f;
  r.width = w;
  r.height = h;
  return r;
}

// Whether a pointer at `p` is caught by this element, and not just passing over it.
bool Catches(const GameObject& o, const CanvasRect& r, Vector2 p) {
  for (auto& c : o.components()) {
    if (!c->enabled) continue;
    if (auto* img = dynamic_cast<const Image*>(c.get())) {
      if (img->raycastTarget && r.Contains(p)) return true;
    } else if (dynamic_cast<const Button*>(c.get())) {
      if (r.Contains(p)) return true;
    } else if (auto* box = dynamic_cast<const BoxCollider2D*>(c.get())) {
      Vector2 ctr = r.center();
      float w = box->size.x * r.scale.x, h = box->size.y * r.scale.y;
      if (CanvasRect{ctr.x - w * 0.5f, ctr.y - h * 0.5f, w, h, r.scale}.Contains(p)) return true;
    }
  }
  return false;
}

// The rect an element is drawn and hit in: a filling element's edges on the canvas's border
// move out to the window's border (the letterbox margins are canvas units outside 0..size).
CanvasRect Drawn(const GameObject& o, const CanvasRect& r, const CanvasFit& fit) {
  auto* rt = o.GetComponent<RectTransform>();
  if (!rt || !rt->fill || fit.scale <= 0) return r;
  const float mx = fit.offsetX / fit.scale, my = fit.offsetY / fit.scale;
  constexpr float kEdge = 0.5f;  // an edge this close to the border lies on it
  float x0 = r.x, x1 = r.x + r.width, y0 = r.y, y1 = r.y + r.height;
  if (x0 <= kEdge) x0 = std::min(x0, -mx);
  if (x1 >= fit.referenceWidth - kEdge) x1 = std::max(x1, fit.referenceWidth + mx);
  if (y0 <= kEdge) y0 = std::min(y0, -my);
  if (y1 >= fit.referenceHeight - kEdge) y1 = std::max(y1, fit.referenceHeight + my);
  return {x0, y0, x1 - x0, y1 - y0, r.scale};
}

void Visit(GameObject& o, const CanvasRect& r, const CanvasFit& fit,
           const std::function<void(GameObject&, const CanvasRect&, const CanvasFit&)>& fn) {
  fn(o, Drawn(o, r, fit), fit);
  for (auto& ch : o.children())
    if (ch->activeSelf()) Visit(*ch, ChildRect(r, *ch), fit, fn);
}

void FindCanvases(GameObject& o, std::vector<GameObject*>& out) {
  if (!o.activeSelf()) return;
  if (o.GetExact<Canvas>()) {
    out.push_back(&o);
    return;
  }
  for (auto& ch : o.children()) FindCanvases(*ch, out);
}

// The button a press on `hit` is meant for: its own or the nearest one above it
// (a press on a button's icon clicks the button).
Button* ButtonFor(GameObject* hit) {
  for (GameObject* o = hit; o; o = o->parent()) {
    if (auto* b = o->GetComponent<Button>(); b && b->enabled) return b;
    if (o->GetComponent<Canvas>()) break;
  }
  return nullptr;
}

// The locked button a press on `hit` lands on: the nearest button above it, when that one is
// disabled or not interactable and has something to say about it.
Button* RefusingButtonFor(GameObject* hit) {
  for (GameObject* o = hit; o; o = o->parent()) {
    if (auto* b = o->GetComponent<Button>()) {
      if (b->enabled && b->interactable) return nullptr;
      if (!b->refusedHandler.empty()) return b;
    }
    if (o->GetComponent<Canvas>()) break;
  }
  return nullptr;
}

}  // namespace

CanvasSystem::CanvasSystem() {
  // The pointer is process-wide; a new engine starts with it up and still.
  Input::Reset();
}

void CanvasSystem::SetViewport(int width, int height) {
  width_ = std::max(width, 1);
  height_ = std::max(height, 1);
}

CanvasFit CanvasSystem::FitFor(const GameObject* element) const {
  const Canvas* c = element ? CanvasOf(*element) : nullptr;
  if (!c) {
    if (Engine* e = Engine::Current(); e && e->scene() && !element) {
      for (auto& root : e->scene()->roots())
        if (auto* rc = root->GetComponentInChildren<Canvas>()) {
          c = rc;
          break;
        }
    }
  }
  return c ? CanvasFit::Of(c->referenceWidth, c->referenceHeight, width_, height_)
           : CanvasFit::Of(1080, 1920, width_, height_);
}

std::optional<CanvasRect> CanvasSystem::RectOf(const GameObject& element) const {
  std::vector<const GameObject*> chain;
  const Canvas* canvas = nullptr;
  for (const GameObject* p = &element; p; p = p->parent()) {
    if (auto* c = p->GetComponent<Canvas>()) {
      canvas = c;
      break;
    }
    chain.push_back(p);
  }
  if (!canvas) return std::nullopt;
  CanvasRect r = RootRect(*canvas);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) r = ChildRect(r, **it);
  return Drawn(element, r, FitFor(&element));
}

std::optional<CanvasRect> CanvasSystem::WindowRectOf(const GameObject& element) const {
  auto r = RectOf(element);
  if (!r) return std::nullopt;
  CanvasFit fit = FitFor(&element);
  Vector2 topLeft = fit.ToWindow({r->x, r->y + r->height});
  return CanvasRect{topLeft.x, topLeft.y, r->width * fit.scale, r->height * fit.scale, r->scale};
}

void CanvasSystem::ForEachElement(
    const std::function<void(GameObject&, const CanvasRect&, const CanvasFit&)>& fn) const {
  Engine* e = Engine::Current();
  if (!e || !e->scene()) return;
  std::vector<GameObject*> nested;
  std::vector<GameObject*>& canvases = walkDepth_ == 0 ? canvasScratch_ : nested;
  ++walkDepth_;
  canvases.clear();
  for (auto& root : e->scene()->roots()) FindCanvases(*root, canvases);
  for (std::size_t i = 0; i < canvases.size(); ++i) {
    GameObject* c = canvases[i];
    if (!c->activeInHierarchy()) continue;
    const Canvas& cv = *c->GetComponent<Canvas>();
    Visit(*c, RootRect(cv), CanvasFit::Of(cv.referenceWidth, cv.referenceHeight, width_, height_), fn);
  }
  --walkDepth_;
}

GameObject* CanvasSystem::HitTest(Vector2 windowPixels) const {
  // Drawing order is depth first, parents before children, siblings in order: the last
  // element that catches the point is the one on top.
  GameObject* top = nullptr;
  ForEachElement([&](GameObject& o, const CanvasRect& r, const CanvasFit& fit) {
    if (Catches(o, r, fit.ToCanvas(windowPixels))) top = &o;
  });
  return top;
}

void CanvasSystem::ReadInput(Engine& engine) {
  for (auto& feed : feeds_) feed(engine);
  Input::BeginFrame();
}

void CanvasSystem::Press(Vector2 at) {
  GameObject* hit = HitTest(at);
  pressTarget_ = hit;
  Button* b = ButtonFor(hit);
  pressButton_ = b;
  if (b && b->interactable) b->pressed_ = true;  // a locked button shows no pressed look
  refuseButton_ = b && b->interactable ? nullptr : RefusingButtonFor(hit);
  tracking_ = true;
}

void CanvasSystem::Release(Vector2 at) {
  Button* b = pressButton_.get();
  if (b) {
    b->pressed_ = false;
    // A click needs the release over the same button; dragging off it cancels.
    if (ButtonFor(HitTest(at)) == b) b->Click();
  }
  if (Button* locked = refuseButton_.get();
      locked && (!b || !b->interactable) && RefusingButtonFor(HitTest(at)) == locked)
    locked->Refuse();
  pressTarget_ = nullptr;
  pressButton_ = nullptr;
  refuseButton_ = nullptr;
  tracking_ = false;
}

void CanvasSystem::DispatchPointer() {
  bool pressed = Input::PressedThisFrame();
  bool released = Input::ReleasedThisFrame();
  bool down = Input::GetMouseButton(0);
  // A release and a new press in one frame: the old press ends first.
  if (tracking_ && released && pressed) Release(Input::ReleasePosition());
  if (pressed) Press(Input::PressPosition());
  if (tracking_ && down) {
    GameObject* target = pressTarget_.get();
    if (target && target->activeInHierarchy()) {
      // Components may come and go during the calls; walk a snapshot by handle.
      std::vector<Ref<Component>> comps;
      for (auto& c : target->components()) comps.emplace_back(c.get());
      for (auto& ref : comps)
        if (Component* c = ref.get(); c && c->enabled && target->activeInHierarchy()) c->OnPointerDrag();
    }
  }
  if (tracking_ && released && !down) Release(Input::ReleasePosition());
}

void CanvasSystem::AfterUpdate(Engine& engine) {
  if (engine.scene()) DispatchPointer();
  AdvanceAnimators(engine, engine.time.deltaTime);
}

void CanvasSystem::SceneUnloading(Engine&) {
  pressTarget_ = nullptr;
  pressButton_ = nullptr;
  refuseButton_ = nullptr;
  tracking_ = false;
}

const AnimationClip* CanvasSystem::FindClip(const std::string& name) {
  auto it = clips_.find(name);
  if (it == clips_.end()) {
    std::string error;
    std::string dir = clipDir_.empty() ? AssetDirectory() + "/animations" : clipDir_;
    auto clip = AnimationClip::Load(name, dir + "/" + name + ".json", error);
    // Logged once per name: a missing clip must not flood the log every frame.
    if (!clip) Log::Line("animator: " + error);
    it = clips_.emplace(name, std::move(clip)).first;
  }
  return it->second ? &*it->second : nullptr;
}

void CanvasSystem::AdvanceAnimators(Engine& engine, float dt) {
  Scene* scene = engine.scene();
  if (!scene) return;
  // The frame's component list holds the enabled components of active objects.
  scene->FrameComponentsOf_(scratch_);
  std::erase_if(scratch_, [](Animator* a) { return !a->playing_; });
  for (Animator* a : scratch_) {
    if (!a->enabled || !a->gameObject()->activeInHierarchy()) continue;
    const AnimationClip* clip = FindClip(a->current_);
    if (!clip) {
      a->playing_ = false;
      continue;
    }
    a->time_ += dt;
    if (clip->loop && a->time_ >= clip->length) a->time_ = std::fmod(a->time_, clip->length);
    bool ended = !clip->loop && a->time_ >= clip->length;
    GameObject* o = a->gameObject();
    Transform* t = o->transform();
    if (clip->position) {
      auto v = clip->position->Sample(a->time_);
      t->SetLocalPosition({v[0], v[1], v[2]});
    }
    if (clip->scale) {
      auto v = clip->scale->Sample(a->time_);
      t->SetLocalScale({v[0], v[1], v[2]});
    }
    if (clip->color) {
      auto v = clip->color->Sample(a->time_);
      Color col{v[0], v[1], v[2], v[3]};
      if (auto* text = o->GetComponent<Text>()) text->color = col;
      else if (auto* img = o->GetComponent<Image>()) img->color = col;
    }
    if (ended) a->playing_ = false;
  }
}

}  // namespace rd
