// Binds the fields a component lists once in its `Fields(v)` (the same list object templates are
// read by, through the type registry) as read-write fields of its usertype:
//   engine::lua::BindFields<Camera>(env.Class<Camera>("engine.Camera").Base<Component>())
//       .Method("ScreenPointToRay", &Camera::ScreenPointToRay);
// Names of enumeration values that a list gives for templates are not needed here: scripts use
// the enumeration tables.
#pragma once

namespace engine::lua {

namespace detail {
template <class U>
struct FieldBinder {
  U& type;
  template <class M, class... Names>
  void operator()(const char* name, M member, const Names&...) {
    type.Field(name, member);
  }
};
}  // namespace detail

template <class C, class U>
U& BindFields(U& type) {
  C::Fields(detail::FieldBinder<U>{type});
  return type;
}

}  // namespace engine::lua
