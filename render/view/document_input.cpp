// The document's input routing: pointer moves, presses, releases, double clicks, wheel turns and leaving;
// keys.
#include "render/css/string_id.h"
#include "render/dom/container.h"
#include "render/dom/el_text_input.h"
#include "render/dom/element.h"
#include "render/layout/render_item.h"
#include "render/layout/scroll_view.h"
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
    changed = UpdateDynamicStyles(changed) || changed;
    // A held button drags inside the focused control (selection, thumb, slider).
    TLumoraElement* focused = FocusedElement();
    if (PressedElement() && focused && focused->CanFocus() && focused->MouseMove(X, Y)) changed = true;
    return changed;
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

bool TLumoraDocument::PointerDoubleClick(float X, float Y, float ClientX, float ClientY) {
  return Routed([&] {
    SetMouseDownPoint(TLumoraPointF{X, Y});
    TLumoraElement* target = HitTest(X, Y, ClientX, ClientY);
    return target && target->DoubleClick();
  });
}

bool TLumoraDocument::PointerWheel(float X, float Y, float ClientX, float ClientY, int32_t Delta,
                                   bool Horizontal) {
  return Routed([&] {
    TLumoraElement* target = HitTest(X, Y, ClientX, ClientY);
    for (TLumoraElement* e = target; e; e = e->GetParent())
      if (e->MouseWheel(Delta)) return true;
    const float d = -(static_cast<float>(Delta) / 120.0f) * 40.0f;
    for (TLumoraElement* e = target; e; e = e->GetParent())
      for (TLumoraRenderItemBase* base : e->GetRenderItems()) {
        TLumoraScrollView* view = static_cast<TLumoraRenderItem*>(base)->ScrollView();
        if (!view) continue;
        if (Horizontal ? view->CanScrollX(d) : view->CanScrollY(d)) {
          if (Horizontal)
            view->ScrollByX(d);
          else
            view->ScrollByY(d);
          return true;
        }
      }
    return false;
  });
}

bool TLumoraDocument::KeyDown(int32_t Key, TLumoraShiftState Shift) {
  return Routed([&] {
    TLumoraElement* focused = FocusedElement();
    return focused && focused->KeyDown(Key, Shift);
  });
}

bool TLumoraDocument::KeyPress(std::string_view Character) {
  return Routed([&] {
    TLumoraElement* focused = FocusedElement();
    return focused && focused->KeyPress(Character);
  });
}

bool TLumoraDocument::GetCaretRect(float& X, float& Y, float& Height) const {
  const auto* text = dynamic_cast<const TLumoraElTextBase*>(FocusedElement());
  return text && text->GetCaretRect(X, Y, Height);
}
