// The document's input routing: pointer moves, presses, releases and leaving.
#include "render/css/string_id.h"
#include "render/dom/container.h"
#include "render/dom/element.h"
#include "render/view/document.h"

template <typename F>
bool TLumoraDocument::Routed(F&& Route) {
  const bool restylePending = RestylePending();
  BeginUpdate();
  bool changed = Route();
  const bool restyled = RestylePending() && !restylePending;
  EndUpdate();
  return changed || restyled;
}

bool TLumoraDocument::PointerMove(float X, float Y, float ClientX, float ClientY) {
  return Routed([&] {
    SetMouseDownPoint(TLumoraPointF{X, Y});
    TLumoraElement* target = HitTest(X, Y, ClientX, ClientY);
    bool changed = false;
    if (target != HoverElement()) {
      if (TLumoraElement* old = HoverElement()) changed = old->MouseLeave();
      SetHoverElement(target);
      if (target && target->MouseOver()) changed = true;
    }
    if (Container()) Container()->SetCursor(target ? target->GetCursor(X, Y) : std::string("auto"));
    return UpdateDynamicStyles(changed);
  });
}

bool TLumoraDocument::PointerDown(float X, float Y, float ClientX, float ClientY) {
  return Routed([&] {
    SetMouseDownPoint(TLumoraPointF{X, Y});
    TLumoraElement* target = HitTest(X, Y, ClientX, ClientY);
    SetPressedElement(target);
    bool changed = target && target->MouseDown();
    changed = UpdateDynamicStyles(changed) || changed;
    TLumoraElement* focus = target;
    while (focus && !focus->CanFocus()) focus = focus->GetParent();
    if (focus != FocusedElement()) {
      SetFocusedElement(focus);
      changed = true;
    }
    return changed;
  });
}

bool TLumoraDocument::PointerUp(float X, float Y, float ClientX, float ClientY) {
  return Routed([&] {
    SetMouseDownPoint(TLumoraPointF{X, Y});
    TLumoraElement* pressed = PressedElement();
    SetPressedElement(nullptr);
    if (!pressed) return false;
    TLumoraElement* target = HitTest(X, Y, ClientX, ClientY);
    const bool click = target && (target == pressed || target->HasAncestor(pressed));
    const bool changed = pressed->MouseUp(click);
    return UpdateDynamicStyles(changed);
  });
}

bool TLumoraDocument::PointerLeave() {
  return Routed([&] {
    TLumoraElement* old = HoverElement();
    SetHoverElement(nullptr);
    const bool changed = old && old->MouseLeave();
    return UpdateDynamicStyles(changed);
  });
}
