#pragma once
// Component registry and field reflection. Each field is written once:
// FIELD(LevelLoad) turns the identifier into the scene-file key.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/scene/object.h"

namespace rd {

class Material;

template <class C>
class TypeBuilder;

/// Declares a component class's registered name; put it first in the class body.
// UpdatesEachFrame_: `&Class::Update` has Component's member type unless some class on the
// way down to Class declares its own Update. Reflect_ is what REFLECT_COMPONENT defines.
#define RD_COMPONENT(Class)                                                        \
 public:                                                                           \
  static constexpr std::string_view kTypeName = #Class;                            \
  static inline const char kTypeKey = 0;                                           \
  std::string_view TypeName() const override { return kTypeName; }                 \
  const void* TypeKey() const override { return &kTypeKey; }                       \
  bool UpdatesEachFrame_() const override {                                        \
    return !std::is_same_v<decltype(&Class::Update), void (::rd::Component::*)()>; \
  }                                                                                \
  static void Reflect_(::rd::TypeBuilder<Class>& t);

/// What a reflected field holds.
enum class FieldKind {
  Bool,
  Int,
  Int64,
  Float,
  String,
  OptionalString,
  Vector2,
  Vector3,
  Color,
  Rotation,
  ObjectRef,
  ComponentRef,
  Material,
  Array
};

/// The type of a reflected field, with the element type for arrays.
struct FieldType {
  /// What the field holds.
  FieldKind kind = FieldKind::Bool;
  /// For component references: the referenced type's name.
  std::string_view componentType;
  /// For component references: whether a component is of the referenced type (or derives from it).
  bool (*isComponentOfType)(Component*) = nullptr;
  /// For arrays: the element type.
  std::shared_ptr<FieldType> element;
  /// For arrays: the number of elements.
  int length = 0;
  /// For arrays: bytes from one element to the next.
  std::size_t stride = 0;
  /// A scalar type of the given kind.
  static FieldType Of(FieldKind k) {
    FieldType t;
    t.kind = k;
    return t;
  }
};

/// One reflected field.
struct FieldInfo {
  /// The field's identifier, which is also its scene-file key.
  std::string name;
  /// What it holds.
  FieldType type;
  /// The field's address in a component of the type.
  void* (*address)(Component*) = nullptr;
};

/// A registered component type.
struct TypeInfo {
  /// The registered name, as scene files write it.
  std::string name;
  /// Makes a default component of the type (the loader and cloning use it).
  std::function<std::unique_ptr<Component>()> create;
  /// The reflected fields, in registration order.
  std::vector<FieldInfo> fields;
  /// Handlers by name (METHOD), callable as "Type.Method".
  std::map<std::string, std::function<void(Component*)>, std::less<>> methods;
  /// Routines by name (ROUTINE), startable with StartRoutine(name).
  std::map<std::string, std::function<Routine(Component*)>, std::less<>> routines;
  /// A field by name, or null.
  const FieldInfo* FindField(std::string_view n) const;
};

/// The reflected types of components.
class ComponentRegistry {
 public:
  /// A type by its registered name, or null.
  static const TypeInfo* Find(std::string_view name);
  /// Registers (or returns) a type.
  static TypeInfo& Add(std::string name, std::function<std::unique_ptr<Component>()> create);
  /// Every registered type name, sorted.
  static std::vector<std::string> Names();
  /// Calls a registered handler "Type.Method" on the first matching component of `obj`.
  static bool Invoke(GameObject& obj, std::string_view typeDotMethod);

 private:
  static std::map<std::string, TypeInfo, std::less<>>& Types();
};

// --- mapping C++ field types to FieldType -----------------------------------
/// The FieldType of a C++ member type: one definition below for each type a field may have.
template <class T>
struct FieldTypeOf;
template <>
struct FieldTypeOf<bool> {
  static FieldType Get() { return FieldType::Of(FieldKind::Bool); }
};
template <>
struct FieldTypeOf<int> {
  static FieldType Get() { return FieldType::Of(FieldKind::Int); }
};
template <>
struct FieldTypeOf<std::int64_t> {
  static FieldType Get() { return FieldType::Of(FieldKind::Int64); }
};
template <>
struct FieldTypeOf<float> {
  static FieldType Get() { return FieldType::Of(FieldKind::Float); }
};
template <>
struct FieldTypeOf<std::string> {
  static FieldType Get() { return FieldType::Of(FieldKind::String); }
};
template <>
struct FieldTypeOf<std::optional<std::string>> {
  static FieldType Get() { return FieldType::Of(FieldKind::OptionalString); }
};
template <>
struct FieldTypeOf<Vector2> {
  static FieldType Get() { return FieldType::Of(FieldKind::Vector2); }
};
template <>
struct FieldTypeOf<Vector3> {
  static FieldType Get() { return FieldType::Of(FieldKind::Vector3); }
};
template <>
struct FieldTypeOf<Color> {
  static FieldType Get() { return FieldType::Of(FieldKind::Color); }
};
template <>
struct FieldTypeOf<Quaternion> {
  static FieldType Get() { return FieldType::Of(FieldKind::Rotation); }
};
template <>
struct FieldTypeOf<Material*> {
  static FieldType Get() { return FieldType::Of(FieldKind::Material); }
};
template <>
struct FieldTypeOf<Ref<GameObject>> {
  static FieldType Get() { return FieldType::Of(FieldKind::ObjectRef); }
};
template <class C>
struct FieldTypeOf<Ref<C>> {
  static FieldType Get() {
    FieldType t = FieldType::Of(FieldKind::ComponentRef);
    t.componentType = C::kTypeName;
    t.isComponentOfType = [](Component* c) { return dynamic_cast<C*>(c) != nullptr; };
    return t;
  }
};
template <class E, std::size_t N>
struct FieldTypeOf<std::array<E, N>> {
  static FieldType Get() {
    FieldType t = FieldType::Of(FieldKind::Array);
    t.element = std::make_shared<FieldType>(FieldTypeOf<E>::Get());
    t.length = static_cast<int>(N);
    t.stride = sizeof(E);
    return t;
  }
};

/// Collects the fields, handlers and routines of one component type.
template <class C>
class TypeBuilder {
 public:
  /// The component type; the FIELD, METHOD and ROUTINE macros name members through it.
  using Self = C;
  /// Adds to `info`.
  explicit TypeBuilder(TypeInfo& info) : info_(info) {}
  /// Adds a field of C++ type F (what FIELD expands to).
  template <class F>
  void Field(std::string name, void* (*address)(Component*)) {
    info_.fields.push_back({std::move(name), FieldTypeOf<F>::Get(), address});
  }
  /// Adds a handler (what METHOD expands to).
  void Method(std::string name, void (C::*m)()) {
    info_.methods[std::move(name)] = [m](Component* c) { (static_cast<C*>(c)->*m)(); };
  }
  /// Adds a routine (what ROUTINE expands to).
  void RoutineMethod(std::string name, Routine (C::*m)()) {
    info_.routines[std::move(name)] = [m](Component* c) { return (static_cast<C*>(c)->*m)(); };
  }

 private:
  TypeInfo& info_;
};

/// Adds the component type C to the registry with what its REFLECT_COMPONENT lists; a type
/// already there is left as it is. Each layer registers its types in one list
/// (RegisterPlatformComponents, the game's RegisterComponents); nothing registers itself.
template <class C>
void RegisterComponent() {
  if (ComponentRegistry::Find(C::kTypeName)) return;
  TypeInfo& info =
      ComponentRegistry::Add(std::string(C::kTypeName), [] { return std::unique_ptr<Component>(new C()); });
  TypeBuilder<C> b(info);
  C::Reflect_(b);
}

/// RegisterComponent for each of `C...`; returns true (a test's probes register this way when
/// its program starts).
template <class... C>
bool RegisterComponents() {
  (RegisterComponent<C>(), ...);
  return true;
}

/// Defines a component type's reflection; the body lists FIELD / METHOD / ROUTINE lines. The
/// type joins the registry through RegisterComponent.
#define REFLECT_COMPONENT(Class) void Class::Reflect_([[maybe_unused]] ::rd::TypeBuilder<Class>& t)

/// A reflected field, keyed by its own identifier.
#define FIELD(name)                                                             \
  t.template Field<decltype(std::remove_reference_t<decltype(t)>::Self::name)>( \
      #name,                                                                    \
      [](::rd::Component* c) -> void* { return &static_cast<std::remove_reference_t<decltype(t)>::Self*>(c)->name; })
/// A handler callable by name (buttons bind "Type.Method").
#define METHOD(name) t.Method(#name, &std::remove_reference_t<decltype(t)>::Self::name)
/// A timed routine startable by name.
#define ROUTINE(name) t.RoutineMethod(#name, &std::remove_reference_t<decltype(t)>::Self::name)

}  // namespace rd
