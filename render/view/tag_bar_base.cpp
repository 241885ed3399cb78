// The widget-free engine of the tag bar.
#include "render/view/tag_bar_base.h"

#include "base/strings.h"
#include "render/graphics/encoding.h"
#include "render/graphics/font_description.h"
#include "render/view/tag_bar_colors.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

namespace {

// Runs a bar of tag pills without owning a window: the host passes in mouse, key, text and paint
// events and supplies sizes, focus, timers and repaints through Hooks. Changes that can move pills
// mark the layout stale through Changed, and BuildLayout later places the pills that painting, hit
// testing and scrolling share. Pill indexes address Layouts_ and tag indexes address Tags_; both
// shift when tags go, so code that calls handlers finds its tag again by id. With automatic
// height, DoLayout also asks the host for a new height.
constexpr float kScrollStep = 40;  // pixels per wheel notch and per arrow key in a one-row bar
constexpr float kBarHitWidth = 8;  // a scroll bar takes clicks this far from the client edge

// Rounds to the nearest whole number; in the default rounding mode halves go to the even
// neighbour, so 2.5 gives 2 and 3.5 gives 4.
int32_t RoundInt(double V) { return static_cast<int32_t>(std::nearbyint(V)); }

// Closes a drawing frame however the paint ends.
class TDrawFrame {
 public:
  // The canvas is borrowed and must outlive the frame, since the destructor ends the drawing on
  // it. Copying is barred because a copy would end the same frame twice.
  TDrawFrame(TLumoraCanvas* Canvas, TLumoraDeviceContext DC) : Canvas_(Canvas) { Canvas_->BeginDraw(DC); }
  ~TDrawFrame() { Canvas_->EndDraw(); }
  TDrawFrame(const TDrawFrame&) = delete;
  TDrawFrame& operator=(const TDrawFrame&) = delete;

 private:
  TLumoraCanvas* Canvas_;
};

}  // namespace

TLumoraTagBarCore::TLumoraTagBarCore(TLumoraCanvas* Canvas)
    : Canvas_(Canvas), Palette_(DefaultTagPalette()) {}

TLumoraTagBarCore::~TLumoraTagBarCore() {
  // The font goes back to the canvas that made it, so the canvas must still exist when the bar is
  // destroyed.
  if (Font_ && Canvas_) Canvas_->DeleteFont(Font_);
}

// ---- Hooks with their defaults.

void TLumoraTagBarCore::Invalidate() {
  if (Hooks.Invalidate) Hooks.Invalidate();
}
int32_t TLumoraTagBarCore::ClientW() const { return Hooks.ClientWidth ? Hooks.ClientWidth() : 300; }
int32_t TLumoraTagBarCore::ClientH() const { return Hooks.ClientHeight ? Hooks.ClientHeight() : 36; }
float TLumoraTagBarCore::Scale() const { return Hooks.ScaleFactor ? Hooks.ScaleFactor() : 1.0f; }
TLumoraWebColor TLumoraTagBarCore::Background() const {
  return Hooks.BackgroundColor ? Hooks.BackgroundColor() : TLumoraWebColor::White();
}
TLumoraWebColor TLumoraTagBarCore::PaintBackground() const {
  return Hooks.PaintBackground ? Hooks.PaintBackground() : Background();
}
bool TLumoraTagBarCore::Enabled() const { return Hooks.IsEnabled ? Hooks.IsEnabled() : true; }
bool TLumoraTagBarCore::Focused() const { return Hooks.IsFocused ? Hooks.IsFocused() : false; }
// The fallback clock is monotonic, so the click intervals measured with it don't jump when the
// system time is set.
int64_t TLumoraTagBarCore::Now() const {
  if (Hooks.NowMs) return Hooks.NowMs();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
void TLumoraTagBarCore::SetCaretTimer(bool On) {
  if (Hooks.CaretTimer) Hooks.CaretTimer(On);
}
void TLumoraTagBarCore::SetClickTimer(bool On) {
  if (Hooks.ClickTimer) Hooks.ClickTimer(On);
}

// ---- The tag list.

int32_t TLumoraTagBarCore::AddTag(std::string_view Name, const TLumoraWebColor& Color,
                                  std::string_view LeadIcon, std::string_view TrailIcon) {
  TLumoraTagDef tag;
  tag.Id = NextId_++;
  tag.Name = Name;
  tag.Color = Color;
  tag.LeadIcon = LeadIcon;
  tag.TrailIcon = TrailIcon;
  Tags_.push_back(std::move(tag));
  // Taken before the handler runs, because OnChanged may add or remove tags and the last entry
  // need not be this one afterwards.
  const int32_t id = Tags_.back().Id;
  if (OnChanged) OnChanged(this);
  Changed();
  return id;
}

// A rename ends because its tag goes away, while the text of a new tag being typed is kept. Ids
// start again at 1, so an id saved before the call may later name a different tag.
void TLumoraTagBarCore::Clear() {
  if (EditMode_ == 2) CancelEdit();
  CancelPendingClick();
  LastClickTag_ = -1;
  LastClickTime_ = 0;
  PressedIndex_ = -1;
  HoverIndex_ = -1;
  HoverPart_ = thpNone;
  Tags_.clear();
  Checked_.clear();
  MetricsCache_.clear();
  NextId_ = 1;
  PaletteIndex_ = 0;
  if (OnChanged) OnChanged(this);
  Changed();
}

bool TLumoraTagBarCore::FindTag(int32_t Id, TLumoraTagDef& Tag) const {
  Tag = TLumoraTagDef{};
  const int32_t i = IndexOfId(Id);
  if (i < 0) return false;
  Tag = Tags_[i];
  return true;
}

const TLumoraTagDef& TLumoraTagBarCore::GetTag(int32_t Index) const {
  if (Index < 0 || Index >= GetCount())
    throw std::out_of_range("TLumoraTagBarCore.GetTag: index " + std::to_string(Index) +
                            " out of range (0.." + std::to_string(GetCount() - 1) + ")");
  return Tags_[Index];
}

// Sets the state from code and calls neither OnTagChecked nor OnChanged. A waiting click is
// dropped first, so its delayed toggle cannot reverse the value set here.
void TLumoraTagBarCore::SetTagChecked(int32_t Id, bool Checked) {
  if (IndexOfId(Id) < 0) return;
  CancelPendingClick();
  if (Checked)
    Checked_.insert(Id);
  else
    Checked_.erase(Id);
  Changed();
}

// Walks the tags rather than the set, so the ids come out in display order.
void TLumoraTagBarCore::GetCheckedIds(std::vector<int32_t>& Ids) const {
  Ids.clear();
  for (const TLumoraTagDef& t : Tags_)
    if (Checked_.count(t.Id)) Ids.push_back(t.Id);
}

int32_t TLumoraTagBarCore::IndexOfId(int32_t Id) const {
  for (size_t i = 0; i < Tags_.size(); ++i)
    if (Tags_[i].Id == Id) return static_cast<int32_t>(i);
  return -1;
}

void TLumoraTagBarCore::DeleteTag(int32_t Id) {
  const int32_t idx = IndexOfId(Id);
  if (idx < 0) return;
  if (EditMode_ == 2) {
    // EditIndex_ is a position in Tags_, so a rename further along must move down with its tag:
    // deleting tag 1 while tag 3 is edited leaves the edit on index 2.
    if (EditIndex_ == idx)
      CancelEdit();
    else if (EditIndex_ > idx)
      --EditIndex_;
  }
  LastClickTag_ = -1;
  // Keep the placed pills in step until the next layout: drop the tag's pill, renumber the later tags.
  auto shift = [](int32_t& Index, int32_t Removed) {
    if (Index == Removed)
      Index = -1;
    else if (Index > Removed)
      --Index;
  };
  // Runs backwards so that erasing a pill does not upset the indexes still to be visited. The add
  // button and the new-tag editor carry tag index -1 and match neither branch.
  for (int32_t i = static_cast<int32_t>(Layouts_.size()) - 1; i >= 0; --i) {
    if (Layouts_[i].TagIndex == idx) {
      Layouts_.erase(Layouts_.begin() + i);
      // Pills before the focused one pull the focus down by one. If the focused pill itself goes,
      // the index stays and the focus falls on the pill that follows.
      if (i < FocusIndex_) --FocusIndex_;
      shift(PressedIndex_, i);
      shift(HoverIndex_, i);
    } else if (Layouts_[i].TagIndex > idx) {
      --Layouts_[i].TagIndex;
    }
  }
  Tags_.erase(Tags_.begin() + idx);
  Checked_.erase(Id);
  MetricsCache_.erase(Id);
  if (OnChanged) OnChanged(this);
  Changed();
}

// ---- Settings.

void TLumoraTagBarCore::SetOptions(TLumoraTagBarOptions Value) {
  if (Value == Options_) return;
  Options_ = Value;
  CancelPendingClick();
  // Switching to read-only discards the text being edited instead of committing it.
  if (Value.Contains(tboReadOnly) && EditMode_ != 0) CancelEdit();
  Changed();
}

void TLumoraTagBarCore::SetTagShape(TLumoraTagShape Value) {
  if (Value == TagShape_) return;
  TagShape_ = Value;
  Changed();
}

void TLumoraTagBarCore::SetAutoHeight(bool Value) {
  if (Value == AutoHeight_) return;
  AutoHeight_ = Value;
  Changed();
}

void TLumoraTagBarCore::SetScrollMode(TLumoraTagBarScrollMode Value) {
  if (Value == ScrollMode_) return;
  ScrollMode_ = Value;
  // The offsets belong to the old direction, so the view starts again at the origin.
  ScrollX_ = ScrollY_ = 0;
  Changed();
}

void TLumoraTagBarCore::SetEmptyMessage(std::string_view Value) {
  if (Value == EmptyMessage_) return;
  EmptyMessage_ = Value;
  Changed();
}

void TLumoraTagBarCore::SetFontFamily(std::string_view Value) {
  if (Value == FontFamily_) return;
  FontFamily_ = Value;
  // Before the first layout or paint there is no font to replace; EnsureFont then creates it with
  // the new settings.
  if (Font_) RecreateFont();
  Changed();
}

void TLumoraTagBarCore::SetFontSize(float Value) {
  if (Value == FontSize_) return;
  FontSize_ = Value;
  if (Font_) RecreateFont();
  Changed();
}

void TLumoraTagBarCore::SetShowBorder(bool Value) {
  ShowBorder_ = Value;
  Invalidate();
}

// An empty array selects the default palette. Tags keep the colours they have; the next new tag
// takes the first entry.
void TLumoraTagBarCore::SetPalette(const TLumoraTagPaletteArray& Value) {
  Palette_ = Value.empty() ? DefaultTagPalette() : Value;
  PaletteIndex_ = 0;
}

// ---- Font and layout.

float TLumoraTagBarCore::RowHeight() const { return static_cast<float>(RoundInt(FontMetrics_.Height * 1.7)); }

uint8_t TLumoraTagBarCore::PillFlags() const {
  return (Has(tboShowDismiss) ? tpfDismiss : 0) | (Has(tboShowColorSwatch) ? tpfSwatch : 0);
}

bool TLumoraTagBarCore::ShowsEmptyMessage() const {
  return Tags_.empty() && !EmptyMessage_.empty() && EditMode_ != 1;
}

// Must run before EnsureLayout wherever both are called, since replacing the font marks the layout
// stale. Scale differences up to 0.01 are ignored, so rounding noise does not rebuild the font.
void TLumoraTagBarCore::EnsureFont() {
  if (!Canvas_) return;
  if (Font_ && std::fabs(Scale() - FontScale_) <= 0.01f) return;
  RecreateFont();
}

void TLumoraTagBarCore::RecreateFont() {
  if (!Canvas_) return;
  if (Font_) Canvas_->DeleteFont(Font_);
  Font_ = nullptr;
  FontMetrics_.Clear();
  const float s = Scale();
  TLumoraFontDescription desc;
  TLumoraFontDescription::Init(desc);
  desc.Family = FontFamily_.empty() ? "Segoe UI" : FontFamily_;
  desc.Size = s * FontSize_;
  desc.Weight = 400;
  FontScale_ = s;
  // Cached pill sizes were measured with the old font, and the text alone would not show that they
  // are out of date.
  MetricsCache_.clear();
  LayoutValid_ = false;
  Font_ = Canvas_->CreateFont(desc, FontMetrics_);
}

// In automatic mode a bar too low for one and a half rows scrolls sideways. A row height of 34
// gives 51: a client height of 36 means horizontal, while 51 or more means vertical. Automatic
// height turns scrolling off, as the bar grows instead.
TLumoraTagBarScrollMode TLumoraTagBarCore::EffectiveScrollMode() const {
  if (AutoHeight_) return smNone;
  if (ScrollMode_ != smAuto) return ScrollMode_;
  const float h = RowHeight();
  if (h <= 0) return smVertical;
  return h * 1.5f > static_cast<float>(ClientH()) ? smHorizontal : smVertical;
}

void TLumoraTagBarCore::EnsureLayout() {
  if (!LayoutValid_) BuildLayout();
}

void TLumoraTagBarCore::BuildLayout() {
  Layouts_.clear();
  LayoutClientWidth_ = ClientW();
  LayoutClientHeight_ = ClientH();
  AutoHeightValue_ = 0;
  // Without a font nothing can be measured. The empty layout still counts as valid, which stops
  // repeated attempts, and RecreateFont marks it stale once a font is made.
  if (!Canvas_ || !Font_) {
    ContentWidth_ = ContentHeight_ = 0;
    LayoutValid_ = true;
    ClampScroll();
    return;
  }
  const float s = Scale(), h = RowHeight(), pad = s * Padding_, gx = s * GapX_, gy = s * GapY_;
  const float avail = static_cast<float>(LayoutClientWidth_);
  const bool singleRow = EffectiveScrollMode() == smHorizontal;
  float x = pad, y = pad, right = pad;

  auto place = [&](const TLumoraTagPillMetrics& M, int32_t TagIndex, bool IsAdd) {
    const float w = M.Width;
    // The test on x keeps the first pill of a row where it is, so a pill wider than the bar does
    // not leave an empty row above it. With a width of 300 and a pad of 8, a 60 wide pill at 250
    // would end at 310, beyond 292, and moves down.
    if (!singleRow && x + w > avail - pad && x > pad + 0.5f) {
      x = pad;
      y += h + gy;
    }
    Layouts_.push_back(TLumoraTagPillLayout{x, y, TagIndex, IsAdd, M});
    x += w;
    right = std::max(right, x);
    x += gx;
  };

  // The message takes up the start of the first row, so the add button is placed after it.
  if (ShowsEmptyMessage()) x += Canvas_->CachedTextWidth(Font_, EmptyMessage_) + gx;

  const uint8_t baseFlags = PillFlags();
  for (size_t i = 0; i < Tags_.size(); ++i) {
    const TLumoraTagDef& tag = Tags_[i];
    // Unless tboShowAll is set, unchecked tags get no pill, which is why pill and tag indexes can
    // differ.
    if (!Has(tboShowAll) && !Checked_.count(tag.Id)) continue;
    const bool renaming = EditMode_ == 2 && EditIndex_ == static_cast<int32_t>(i);
    const std::string& text = renaming ? EditText_ : tag.Name;
    const uint8_t flags = baseFlags | (renaming ? tpfEditing : 0);
    TLumoraTagMetricsEntry& e = MetricsCache_[tag.Id];
    // The cached size is reused until something it was measured from differs, so moving pills
    // about does not measure their text again.
    if (e.Metrics.Height != h || e.Flags != flags || e.Text != text || e.LeadIcon != tag.LeadIcon ||
        e.TrailIcon != tag.TrailIcon) {
      e.Text = text;
      e.LeadIcon = tag.LeadIcon;
      e.TrailIcon = tag.TrailIcon;
      e.Flags = flags;
      MeasureTagPill(e.Metrics, Canvas_, Font_, text, tag.LeadIcon, tag.TrailIcon, h, flags, tsPill);
    }
    place(e.Metrics, static_cast<int32_t>(i), false);
  }
  if (EditMode_ == 1) {
    TLumoraTagPillMetrics m;
    MeasureTagPill(m, Canvas_, Font_, EditText_, {}, {}, h, tpfEditing, tsPill);
    // An empty editor would be too narrow to notice, so it gets at least one and a half row
    // heights: 51 for a row of 34.
    m.Width = std::max(m.Width, 1.5f * h);
    m.PillBox.Width = m.Width;
    // Tag index -1 without the add flag is how painting recognises the editor of a new tag.
    place(m, -1, false);
  }
  if (Has(tboAllowCreate) && EditMode_ != 1) {
    TLumoraTagPillMetrics m;
    MeasureTagPill(m, Canvas_, Font_, "+", {}, {}, h, tpfButton, TagShape_);
    place(m, -1, true);
  }

  ContentHeight_ = y + h + pad;
  ContentWidth_ = right + pad;
  LayoutValid_ = true;
  // Fewer pills may be left than before. With none the index becomes -1, which means no focus.
  FocusIndex_ = std::min(FocusIndex_, static_cast<int32_t>(Layouts_.size()) - 1);
  ClampScroll();
  AutoHeightValue_ = std::max(RoundInt(ContentHeight_), RoundInt(2 * pad + h));
}

// Measures nothing itself, so several changes in a row cost one layout. With automatic height a
// layout has to be requested, because the control's size depends on it and painting does not
// change that size directly.
void TLumoraTagBarCore::Changed() {
  LayoutValid_ = false;
  if (AutoHeight_) RequestLayout();
  Invalidate();
}

// The pending flag folds repeated requests into one. A host without a queue gets the layout at
// once, inside this call.
void TLumoraTagBarCore::RequestLayout() {
  if (LayoutPending_) return;
  LayoutPending_ = true;
  if (Hooks.QueueLayout)
    Hooks.QueueLayout();
  else
    DoLayout();
}

void TLumoraTagBarCore::DeferredLayout() {
  // A layout that ran in the meantime has cleared the flag, and the queued call then has nothing
  // to do.
  if (LayoutPending_) DoLayout();
}

bool TLumoraTagBarCore::HeightChangeNeeded() const {
  // One pixel of difference is tolerated, so a height of 36 stands for a wanted 37. A value of 0
  // means that no usable height has been worked out yet.
  return AutoHeight_ && AutoHeightValue_ > 0 && ClientW() > 0 && std::abs(ClientH() - AutoHeightValue_) > 1;
}

bool TLumoraTagBarCore::ApplyAutoHeight() {
  if (!HeightChangeNeeded()) return false;
  // Setting the height can bring the host straight back into Resize or DoLayout; the flag keeps
  // those calls from starting a nested layout. It is reset on an exception too, or layouts would
  // stay blocked.
  ChangingHeight_ = true;
  try {
    if (Hooks.SetClientHeight) Hooks.SetClientHeight(AutoHeightValue_);
  } catch (...) {
    ChangingHeight_ = false;
    throw;
  }
  ChangingHeight_ = false;
  Invalidate();
  return true;
}

void TLumoraTagBarCore::DoLayout() {
  if (ChangingHeight_) return;
  EnsureFont();
  bool settled = false;
  // A new height may alter the client width, which calls for placing the pills again, and that may
  // need yet another height. Three rounds bound the exchange in case the two never agree.
  for (int round = 0; round < 3; ++round) {
    LayoutPending_ = false;
    EnsureLayout();
    if (!ApplyAutoHeight()) {
      settled = true;
      break;
    }
    // The new height stands when the pills were placed for the width the control has now.
    if (LayoutValid_ && LayoutClientWidth_ == ClientW())
      LayoutClientHeight_ = ClientH();
    else
      LayoutValid_ = false;
  }
  LayoutPending_ = false;
  // Records that the host did not grant the wanted height. Paint then stops queueing further
  // attempts, which would otherwise follow one another with each repaint.
  HeightUnsettled_ = !settled || HeightChangeNeeded();
}

void TLumoraTagBarCore::Resize() {
  if (!ChangingHeight_) {
    // Both dimensions count: the width decides where rows break, and the height can switch the
    // automatic scroll mode.
    if (ClientW() != LayoutClientWidth_ || ClientH() != LayoutClientHeight_) LayoutValid_ = false;
    if (AutoHeight_ && (LayoutPending_ || !LayoutValid_)) DoLayout();
  }
  Invalidate();
}

// ---- Scrolling.

float TLumoraTagBarCore::ClientExtent(int Axis) const {
  return static_cast<float>(Axis == 0 ? ClientW() : ClientH());
}

// Gives the largest offset along an axis: content 500 wide in a 300 wide client gives 200. The
// axis that the current mode does not scroll has a range of 0, which also makes ClampScroll reset
// its offset.
float TLumoraTagBarCore::ScrollRange(int Axis) const {
  const TLumoraTagBarScrollMode mode = EffectiveScrollMode();
  if (!((Axis == 1 && mode == smVertical) || (Axis == 0 && mode == smHorizontal))) return 0;
  const float content = Axis == 0 ? ContentWidth_ : ContentHeight_;
  return std::max(0.0f, content - ClientExtent(Axis));
}

void TLumoraTagBarCore::ClampScroll() {
  ScrollX_ = std::clamp(ScrollX_, 0.0f, ScrollRange(0));
  ScrollY_ = std::clamp(ScrollY_, 0.0f, ScrollRange(1));
}

void TLumoraTagBarCore::ScrollBy(float DX, float DY) {
  EnsureLayout();
  const float oldX = ScrollX_, oldY = ScrollY_;
  ScrollX_ += DX;
  ScrollY_ += DY;
  ClampScroll();
  // Repaints just when the clamped offset moved, so scrolling against an end costs nothing.
  if (ScrollX_ != oldX || ScrollY_ != oldY) Invalidate();
}

void TLumoraTagBarCore::ScrollAxis(int Axis, float Delta) {
  if (Axis == 0)
    ScrollBy(Delta, 0);
  else
    ScrollBy(0, Delta);
}

// The track leaves 2 pixels free at both ends, and the thumb is at least 16 long unless the track
// is shorter. A client of 300 and content of 600 give a track of 296 and a thumb of 148; at offset
// 150 of 300 the thumb starts at 2 + 148 * 150 / 300 = 76.
void TLumoraTagBarCore::ScrollThumb(int Axis, float& Position, float& Length) const {
  const float track = ClientExtent(Axis) - 4;
  const float content = Axis == 0 ? ContentWidth_ : ContentHeight_;
  Position = 2;
  Length = track;
  if (content <= 0) return;
  Length = std::min(std::max(ClientExtent(Axis) / content * track, 16.0f), track);
  const float range = ScrollRange(Axis);
  const float offset = Axis == 0 ? ScrollX_ : ScrollY_;
  Position = range == 0 ? 2 : 2 + (track - Length) * offset / range;
}

// ---- Painting.

uint8_t TLumoraTagBarCore::GetPillState(int32_t TagIndex, int32_t PillIndex) const {
  if (Has(tboReadOnly)) return tpsNormal;
  if (!Enabled()) return tpsDisabled;
  if (EditMode_ == 2 && EditIndex_ == TagIndex) return tpsEditing;
  bool checked = false;
  if (TagIndex >= 0 && TagIndex < GetCount()) {
    const int32_t id = Tags_[TagIndex].Id;
    checked = Checked_.count(id) != 0;
    // A click held back for a possible double click is drawn as if already applied, so the user
    // sees the response without the delay.
    if (ClickPending_ && PendingTagId_ == id) checked = !checked;
  }
  checked = checked || Has(tboAlwaysChecked);
  const uint8_t base = checked ? tpsChecked : tpsNormal;
  // Relies on the hover and pressed states following their base state by 1 and 2 in the constants'
  // order. A pressed pill is normally hovered too, so pressed is tested first.
  if (PillIndex == PressedIndex_) return base + 2;
  if (PillIndex == HoverIndex_) return base + 1;
  return base;
}

void TLumoraTagBarCore::Paint(TLumoraDeviceContext DC) {
  if (!Canvas_) return;
  EnsureFont();
  EnsureLayout();
  // The height is not changed in the middle of painting, so the correction is queued. Without a
  // queue RequestLayout would lay out at once, hence the test for the hook.
  if (HeightChangeNeeded() && !HeightUnsettled_ && Hooks.QueueLayout) RequestLayout();
  const int32_t w = ClientW(), h = ClientH();
  Canvas_->SetViewportSize(w, h);
  TDrawFrame frame(Canvas_, DC);
  const TLumoraWebColor bg = Background();
  Canvas_->FillRect(0, 0, static_cast<float>(w), static_cast<float>(h), PaintBackground());
  if (ShowsEmptyMessage() && Font_) {
    const float lineHeight = FontMetrics_.Height;
    Canvas_->DrawText(EmptyMessage_, Font_, MutedContrastColor(bg), Scale() * Padding_,
                      (h - lineHeight) * 0.5f, Canvas_->CachedTextWidth(Font_, EmptyMessage_), lineHeight);
  }
  Canvas_->SaveState();
  // Pills are placed in content coordinates and may be partly scrolled out; the clip keeps them
  // inside the client area until RestoreState.
  Canvas_->PushClipRect(TLumoraPosition::Create(0, 0, static_cast<float>(w), static_cast<float>(h)),
                        TLumoraBorderRadii{});
  PaintPills(static_cast<float>(w), static_cast<float>(h));
  Canvas_->RestoreState();
  PaintScrollBars(static_cast<float>(w), static_cast<float>(h));
  if (ShowBorder_) Canvas_->DrawRect(0, 0, static_cast<float>(w), static_cast<float>(h), BorderColor_, 1.0f);
}

void TLumoraTagBarCore::PaintPills(float W, float H) {
  if (!Font_) return;
  const TLumoraWebColor bg = Background();
  const bool dark = IsDarkColor(bg);
  const float rowH = RowHeight(), ox = -ScrollX_, oy = -ScrollY_;
  const uint8_t baseFlags = PillFlags();
  for (size_t i = 0; i < Layouts_.size(); ++i) {
    const TLumoraTagPillLayout& L = Layouts_[i];
    const float px = L.X + ox, py = L.Y + oy;
    // Skips pills that lie outside the view, with a margin of 2 pixels on each side.
    if (px > W - 2 || py > H - 2 || px + L.Metrics.Width + 2 < 0 || py + L.Metrics.Height + 2 < 0) continue;
    const int32_t pill = static_cast<int32_t>(i);
    if (L.IsAddButton) {
      PaintTagPill(Canvas_, Font_, FontMetrics_, "+", {}, {}, px, py, rowH,
                   TLumoraWebColor::Create(96, 125, 139), bg, pill == HoverIndex_ ? tpsHover : tpsNormal,
                   TagShape_, tpfButton, L.Metrics);
    } else if (L.TagIndex < 0) {
      PaintTagPill(Canvas_, Font_, FontMetrics_, EditText_, {}, {}, px, py, rowH, EditColor_, bg, tpsEditing,
                   TagShape_, tpfEditing, L.Metrics);
    } else if (L.TagIndex < GetCount()) {
      const TLumoraTagDef& tag = Tags_[L.TagIndex];
      const bool renaming = EditMode_ == 2 && EditIndex_ == L.TagIndex;
      PaintTagPill(Canvas_, Font_, FontMetrics_, renaming ? EditText_ : tag.Name, tag.LeadIcon, tag.TrailIcon,
                   px, py, rowH, tag.Color, bg, GetPillState(L.TagIndex, pill), TagShape_,
                   baseFlags | (renaming ? tpfEditing : 0), L.Metrics);
    }
  }
  // The caret of the editor.
  if (EditMode_ != 0 && CaretVisible_) {
    for (const TLumoraTagPillLayout& L : Layouts_) {
      const bool editorPill = EditMode_ == 1 ? (L.TagIndex < 0 && !L.IsAddButton) : L.TagIndex == EditIndex_;
      if (!editorPill) continue;
      TLumoraWebColor pillColor = EditColor_;
      if (EditMode_ == 2)
        pillColor =
            EditIndex_ >= 0 && EditIndex_ < GetCount() ? Tags_[EditIndex_].Color : TLumoraWebColor::Black();
      const float lineHeight = FontMetrics_.Height;
      // CaretPos_ counts bytes from 1, so the text before the caret is CaretPos_ - 1 bytes long.
      // In "abc", position 3 puts the caret after "ab".
      const size_t before = std::min(CaretPos_ - 1, EditText_.size());
      const float cx = L.X + ox + L.Metrics.TextX +
                       Canvas_->CachedTextWidth(Font_, std::string_view(EditText_).substr(0, before));
      const float top = L.Y + oy + (rowH - lineHeight) * 0.5f;
      Canvas_->DrawLine(cx, top, cx, top + lineHeight, PillTextColor(pillColor, false, dark), 1.0f, 0);
      break;
    }
  }
  // The ring is drawn after the pills and one pixel outside its own, so that neighbours don't
  // cover it.
  if (Focused() && FocusIndex_ >= 0 && FocusIndex_ < static_cast<int32_t>(Layouts_.size())) {
    const TLumoraTagPillLayout& L = Layouts_[FocusIndex_];
    Canvas_->DrawRect(L.X + ox - 1, L.Y + oy - 1, L.Metrics.Width + 2, L.Metrics.Height + 2,
                      TLumoraWebColor::Create(51, 153, 255, 170), 1.5f);
  }
}

void TLumoraTagBarCore::PaintScrollBars(float W, float H) {
  const TLumoraWebColor bg = Background();
  float pos = 0, len = 0;
  if (ScrollRange(1) > 0.5f) {
    ScrollThumb(1, pos, len);
    Canvas_->FillRect(W - 6, 2, 4, H - 4, ScrollButtonColor(bg));
    Canvas_->FillRoundRectUniform(W - 6, pos, 4, len, 2, ScrollArrowColor(bg));
  }
  if (ScrollRange(0) > 0.5f) {
    ScrollThumb(0, pos, len);
    Canvas_->FillRect(2, H - 6, W - 4, 4, ScrollButtonColor(bg));
    Canvas_->FillRoundRectUniform(pos, H - 6, len, 4, 2, ScrollArrowColor(bg));
  }
}

// ---- Mouse.

int32_t TLumoraTagBarCore::PillTag(int32_t PillIndex) const {
  // Turns a pill index into a tag index and gives -1 for an invalid pill, the add button and the
  // editor of a new tag. Callers rely on that to leave those alone.
  if (PillIndex < 0 || PillIndex >= static_cast<int32_t>(Layouts_.size())) return -1;
  const int32_t t = Layouts_[PillIndex].TagIndex;
  return t >= 0 && t < GetCount() ? t : -1;
}

// Adds the scroll offset to reach the content coordinates in which pills are stored. The search
// runs from the last pill, which is painted on top, and Part is thpNone when nothing is hit.
int32_t TLumoraTagBarCore::HitTest(int32_t X, int32_t Y, uint8_t& Part) {
  EnsureLayout();
  const float cx = static_cast<float>(X) + ScrollX_, cy = static_cast<float>(Y) + ScrollY_;
  for (int32_t i = static_cast<int32_t>(Layouts_.size()) - 1; i >= 0; --i) {
    const TLumoraTagPillLayout& L = Layouts_[i];
    Part = HitTestTagPill(cx - L.X, cy - L.Y, L.Metrics);
    if (Part != thpNone) return i;
  }
  Part = thpNone;
  return -1;
}

// Scroll bars come before the read-only test, so a read-only bar can still be scrolled. Body
// presses are only remembered here; MouseUp does the toggling, while dismiss, colour and add act
// on the press.
void TLumoraTagBarCore::MouseDown(bool LeftButton, int32_t X, int32_t Y) {
  if (!LeftButton) return;
  if (Hooks.SetFocus) Hooks.SetFocus();
  EnsureLayout();
  // The scroll bars, horizontal first.
  for (int axis = 0; axis < 2; ++axis) {
    if (ScrollRange(axis) <= 0.5f) continue;
    const bool onBar = axis == 1 ? X >= ClientW() - kBarHitWidth : Y >= ClientH() - kBarHitWidth;
    if (!onBar) continue;
    const float coord = static_cast<float>(axis == 1 ? Y : X);
    float pos = 0, len = 0;
    ScrollThumb(axis, pos, len);
    if (coord >= pos && coord <= pos + len) {
      ScrollDragging_ = true;
      DragAxis_ = axis;
      // Remembers where on the thumb it was gripped, so the thumb does not jump to the pointer
      // when the drag starts.
      DragOffset_ = coord - pos;
    } else {
      // A press beside the thumb pages by one client extent towards the pointer.
      ScrollAxis(axis, coord >= pos ? ClientExtent(axis) : -ClientExtent(axis));
    }
    return;
  }
  if (Has(tboReadOnly)) return;

  uint8_t part = thpNone;
  int32_t pill = HitTest(X, Y, part);
  const int64_t now = Now();
  if (ClickPending_) {
    const int32_t tag = PillTag(pill);
    const bool onPendingTag = tag >= 0 && Tags_[tag].Id == PendingTagId_;
    // A press elsewhere, or one too late for a double click, settles the earlier click first. This
    // is the exact opposite of the time test for a double click further down.
    if (!onPendingTag || now - LastClickTime_ > kDoubleClickMs - 1) {
      CommitPendingClick();
      // The committed toggle may have hidden a pill or let a handler change the list, so the
      // earlier hit no longer holds.
      pill = HitTest(X, Y, part);
    }
  }
  PressedIndex_ = pill;
  if (pill < 0) {
    if (EditMode_ != 0) CommitEdit();
    Invalidate();
    return;
  }
  // This refers into Layouts_, which the actions below can rebuild; it must not be read after one
  // of them has run.
  const TLumoraTagPillLayout& L = Layouts_[pill];
  const int32_t tag = PillTag(pill);
  if (tag >= 0 && part == thpDismiss) {
    RequestDelete(tag);
  } else if (tag >= 0 && part == thpLead && Has(tboAllowEdit)) {
    CycleColor(tag);
  } else if (L.IsAddButton) {
    BeginEdit(1);
  } else if (tag >= 0) {
    if (Has(tboAllowEdit) && tag == LastClickTag_ && LastClickTime_ != 0 &&
        now - LastClickTime_ < kDoubleClickMs) {
      // The second press of a double click: rename instead of toggling.
      CancelPendingClick();
      BeginEdit(2, tag);
      // With no pressed pill the release after the double click toggles nothing, and the zero time
      // keeps a third press from counting as another double click.
      PressedIndex_ = -1;
      LastClickTime_ = 0;
      return;
    }
    LastClickTime_ = now;
    LastClickTag_ = tag;
    Invalidate();
    return;  // PressedIndex stays for MouseUp
  }
  PressedIndex_ = -1;
}

void TLumoraTagBarCore::MouseUp(bool LeftButton, int32_t X, int32_t Y) {
  if (!LeftButton) return;
  if (ScrollDragging_) {
    ScrollDragging_ = false;
    Invalidate();
    return;
  }
  uint8_t part = thpNone;
  const int32_t pill = HitTest(X, Y, part);
  const int32_t tag = PillTag(pill);
  // A toggle needs press and release on the body of the same pill, so dragging off a pill before
  // letting go abandons the click.
  if (pill >= 0 && pill == PressedIndex_ && part == thpBody && Has(tboAllowCheck) && EditMode_ == 0 &&
      tag >= 0 && !Layouts_[pill].IsAddButton) {
    // When tags can be renamed, the toggle waits, as this may be the first half of a double click.
    // CommitPendingClick applies it later, for instance on the next key or a press elsewhere;
    // without a timer hook it happens at once.
    if (Has(tboAllowEdit) && Hooks.ClickTimer && tag == LastClickTag_) {
      ClickPending_ = true;
      PendingTagId_ = Tags_[tag].Id;
      SetClickTimer(true);
    } else {
      ToggleChecked(tag);
    }
  }
  PressedIndex_ = -1;
  Invalidate();
}

void TLumoraTagBarCore::MouseMove(int32_t X, int32_t Y) {
  if (ScrollDragging_) {
    const int a = DragAxis_;
    const float track = ClientExtent(a) - 4;
    float pos = 0, len = 0;
    ScrollThumb(a, pos, len);
    float newPos = static_cast<float>(a == 1 ? Y : X) - DragOffset_;
    newPos = std::max(2.0f, std::min(newPos, 2 + track - len));
    const float denom = track - len;
    // The reverse of ScrollThumb: with a track of 296, a thumb of 148 and a range of 300, a thumb
    // at 76 gives 300 * 74 / 148 = 150. A thumb that fills the track would divide by zero, so it
    // gives 0.
    const float offset = denom > 0 ? ScrollRange(a) * (newPos - 2) / denom : 0;
    float& current = a == 0 ? ScrollX_ : ScrollY_;
    if (offset != current) {
      current = offset;
      ClampScroll();
      Invalidate();
    }
    return;
  }
  uint8_t part = thpNone;
  const int32_t pill = HitTest(X, Y, part);
  // Most pointer moves stay on the same part, and leaving here saves a repaint and a cursor change
  // for them.
  if (pill == HoverIndex_ && part == HoverPart_) return;
  HoverIndex_ = pill;
  HoverPart_ = part;
  uint8_t kind = 0;
  if (pill >= 0 &&
      (part == thpDismiss || (part == thpLead && Has(tboAllowEdit)) || Layouts_[pill].IsAddButton))
    kind = 1;
  if (Hooks.SetCursorKind) Hooks.SetCursorKind(kind);
  Invalidate();
}

void TLumoraTagBarCore::MouseLeave() {
  // Leaving the control also ends a thumb drag, even if nothing was hovered.
  ScrollDragging_ = false;
  if (HoverIndex_ == -1) return;
  HoverIndex_ = -1;
  HoverPart_ = thpNone;
  Invalidate();
}

bool TLumoraTagBarCore::MouseWheel(int32_t Delta, bool Shift) {
  const TLumoraTagBarScrollMode mode = EffectiveScrollMode();
  if (mode == smNone) return false;
  EnsureLayout();
  int axis = mode == smHorizontal ? 0 : 1;
  // Shift selects the other axis, whose range is 0 in either mode, so the wheel is then reported
  // as unused.
  if (Shift) axis = 1 - axis;
  if (ScrollRange(axis) <= 0) return false;
  // One notch is 120 units, and a positive delta moves towards the start: -120 scrolls by +40.
  ScrollAxis(axis, static_cast<float>(Delta) / 120.0f * -kScrollStep);
  return true;
}

// ---- Keyboard.

bool TLumoraTagBarCore::KeyDown(uint16_t Key, TShiftState) {
  // A waiting toggle is applied before the key acts, so that the key works on the settled state
  // and layout.
  CommitPendingClick();
  if (EditMode_ != 0) return EditKey(Key);
  EnsureLayout();
  if (Has(tboReadOnly) && (Key == vkSpace || Key == vkReturn || Key == vkDelete || Key == vkF2)) return false;
  return BrowseKey(Key);
}

bool TLumoraTagBarCore::EditKey(uint16_t Key) {
  // The caret runs from 1, before the first byte, to the text size plus 1, after the last.
  const size_t end = EditText_.size() + 1;
  switch (Key) {
    case vkBack:
      if (CaretPos_ >= 2) {
        size_t p = CaretPos_;
        Utf8StepBack(EditText_, p);
        // Removes a whole character, not one byte. In "aé", which is 3 bytes long, the caret at 4
        // steps back to 2, and erasing 2 bytes from offset 1 leaves "a".
        EditText_.erase(p - 1, CaretPos_ - p);
        CaretPos_ = p;
        ResetCaretBlink();
        Changed();
      } else {
        ResetCaretBlink();
      }
      return true;
    case vkReturn:
      CommitEdit();
      return true;
    case vkEscape:
      CancelEdit();
      return true;
    case vkEnd:
      CaretPos_ = end;
      break;
    case vkHome:
      CaretPos_ = 1;
      break;
    case vkLeft:
      if (CaretPos_ > 1) Utf8StepBack(EditText_, CaretPos_);
      break;
    case vkRight:
      if (CaretPos_ < end) Utf8NextCodePoint(EditText_, CaretPos_);
      break;
    case vkDelete:
      if (CaretPos_ < end) {
        size_t p = CaretPos_;
        Utf8NextCodePoint(EditText_, p);
        // The caret stays where it is, and the character after it goes with all its bytes.
        EditText_.erase(CaretPos_ - 1, p - CaretPos_);
        Changed();
      }
      return true;
    default:
      return false;
  }
  ResetCaretBlink();
  Invalidate();
  return true;
}

bool TLumoraTagBarCore::BrowseKey(uint16_t Key) {
  const TLumoraTagBarScrollMode mode = EffectiveScrollMode();
  const int32_t count = static_cast<int32_t>(Layouts_.size());
  const bool focused = FocusIndex_ >= 0 && FocusIndex_ < count;
  const int32_t focusedTag = focused ? PillTag(FocusIndex_) : -1;
  switch (Key) {
    case vkReturn:
    case vkSpace:
      if (!Has(tboAllowCheck) || !focused) return false;
      if (focusedTag >= 0) {
        ToggleChecked(focusedTag);
        Invalidate();
        return true;
      }
      if (Layouts_[FocusIndex_].IsAddButton) {
        BeginEdit(1);
        return true;
      }
      return false;
    case vkPrior:
    case vkNext: {
      if (mode == smNone) return false;
      const int axis = mode == smHorizontal ? 0 : 1;
      ScrollAxis(axis, Key == vkNext ? ClientExtent(axis) : -ClientExtent(axis));
      return true;
    }
    case vkEnd: {
      const float rx = ScrollRange(0), ry = ScrollRange(1);
      if (rx <= 0 && ry <= 0) return false;
      // ScrollBy takes distances, so the current offsets are subtracted from the far ends. The
      // axis that does not scroll contributes 0.
      ScrollBy(rx - ScrollX_, ry - ScrollY_);
      return true;
    }
    case vkHome:
      if (ScrollX_ == 0 && ScrollY_ == 0) return false;
      ScrollBy(-ScrollX_, -ScrollY_);
      return true;
    case vkLeft:
    case vkRight:
      if (mode == smHorizontal) {
        if (ScrollRange(0) <= 0) return false;
        ScrollAxis(0, Key == vkRight ? kScrollStep : -kScrollStep);
        return true;
      }
      if (count == 0) return false;
      // Without a focus the index is -1, and clamping sends either arrow key to the first pill.
      // The ends do not wrap round.
      FocusIndex_ = std::clamp(FocusIndex_ + (Key == vkRight ? 1 : -1), 0, count - 1);
      Invalidate();
      return true;
    case vkDelete:
      if (!Has(tboShowDismiss) || focusedTag < 0) return false;
      RequestDelete(focusedTag);
      return true;
    case vkF2:
      if (!Has(tboAllowEdit) || focusedTag < 0) return false;
      BeginEdit(2, focusedTag);
      return true;
    default:
      return false;
  }
}

bool TLumoraTagBarCore::TextInput(std::string_view Utf8) {
  if (EditMode_ == 0 || Utf8.empty()) return false;
  const uint8_t first = static_cast<uint8_t>(Utf8[0]);
  // Control characters arrive as text on some key presses and are refused here; EditKey handles
  // the editing keys. Lead bytes of multi-byte characters are above 127 and pass.
  if (first < 32 || first == 127) return false;
  // Only whole, well-formed characters enter the text, so the caret stays on character boundaries.
  const std::string text = Utf8Sanitize(Utf8);
  const size_t at = std::min(CaretPos_ - 1, EditText_.size());
  EditText_.insert(at, text);
  // Counts the cleaned text, whose length may differ from the input: 2 bytes inserted at offset 3
  // put the caret at 6.
  CaretPos_ = at + 1 + text.size();
  ResetCaretBlink();
  Changed();
  return true;
}

void TLumoraTagBarCore::FocusLost() {
  // Leaving the bar keeps the typed text, as Enter does; Escape is the key that discards it.
  if (EditMode_ != 0) CommitEdit();
}

void TLumoraTagBarCore::CaretTimerTick() {
  if (EditMode_ == 0) return;
  CaretVisible_ = !CaretVisible_;
  Invalidate();
}

// ---- Actions.

void TLumoraTagBarCore::ToggleChecked(int32_t TagIndex) {
  if (TagIndex < 0 || TagIndex >= GetCount()) return;
  const int32_t id = Tags_[TagIndex].Id;
  const bool checked = Checked_.count(id) == 0;
  if (checked)
    Checked_.insert(id);
  else
    Checked_.erase(id);
  // With all tags shown, checking changes just the colours, so a repaint is enough. Otherwise a
  // pill appears or vanishes and the rows must be placed again.
  if (Has(tboShowAll))
    Invalidate();
  else
    Changed();
  if (OnTagChecked) OnTagChecked(this, id, checked);
  if (OnChanged) OnChanged(this);
}

void TLumoraTagBarCore::CycleColor(int32_t TagIndex) {
  if (TagIndex < 0 || TagIndex >= GetCount()) return;
  if (Palette_.empty()) Palette_ = DefaultTagPalette();
  // A copy, because the handler below may change Tags_ and would leave a reference dangling.
  const TLumoraTagDef tag = Tags_[TagIndex];
  size_t nearest = 0;
  int64_t best = INT64_MAX;
  for (size_t i = 0; i < Palette_.size(); ++i) {
    const int64_t dr = Palette_[i].R - tag.Color.R, dg = Palette_[i].G - tag.Color.G,
                  db = Palette_[i].B - tag.Color.B;
    // The squared distance in red, green and blue finds the palette entry closest to the tag's
    // colour, so a colour from outside the palette has a successor too. On a tie the earlier entry
    // wins.
    const int64_t d = dr * dr + dg * dg + db * db;
    if (d < best) {
      best = d;
      nearest = i;
    }
  }
  // Wraps round at the end: with 3 entries and the nearest at index 2, the next is index 0.
  const TLumoraWebColor next = Palette_[(nearest + 1) % Palette_.size()];
  bool allow = true;
  if (OnTagChanging) OnTagChanging(this, tag.Id, tag.Name, next, allow);
  if (!allow) return;
  const int32_t idx = IndexOfId(tag.Id);  // the handler may have changed the list
  if (idx < 0) return;
  Tags_[idx].Color = next;
  if (OnChanged) OnChanged(this);
  Invalidate();
}

void TLumoraTagBarCore::RequestDelete(int32_t TagIndex) {
  if (TagIndex < 0 || TagIndex >= GetCount()) return;
  // The id is noted before the handler runs. If the handler removes the tag itself, DeleteTag no
  // longer finds the id and does nothing.
  const int32_t id = Tags_[TagIndex].Id;
  bool allow = true;
  if (OnTagDeleting) OnTagDeleting(this, id, allow);
  if (allow) DeleteTag(id);
}

// The position moves on when editing begins, so a new tag that is cancelled still uses up its
// colour.
TLumoraWebColor TLumoraTagBarCore::NextPaletteColor() {
  if (Palette_.empty()) Palette_ = DefaultTagPalette();
  const TLumoraWebColor c = Palette_[PaletteIndex_ % Palette_.size()];
  ++PaletteIndex_;
  return c;
}

// Mode 1 types a new tag and mode 2 renames the one at TagIndex. An edit already open is committed
// first, which can call handlers and move indexes, so the target is carried across by its id.
void TLumoraTagBarCore::BeginEdit(uint8_t Mode, int32_t TagIndex) {
  int32_t id = 0;
  if (Mode == 2) {
    if (TagIndex < 0 || TagIndex >= GetCount()) return;
    id = Tags_[TagIndex].Id;
  }
  if (EditMode_ != 0) {
    CommitEdit();
    if (Mode == 2) {
      TagIndex = IndexOfId(id);  // the commit's handlers may have changed the list
      if (TagIndex < 0) return;
    }
  }
  if (Mode == 1) {
    EditText_.clear();
    EditColor_ = NextPaletteColor();
    EditIndex_ = -1;
  } else {
    EditText_ = Tags_[TagIndex].Name;
    EditColor_ = Tags_[TagIndex].Color;
    EditIndex_ = TagIndex;
  }
  EditMode_ = Mode;
  CaretPos_ = EditText_.size() + 1;
  CaretVisible_ = true;
  SetCaretTimer(true);
  Changed();
}

// Copies all it needs and then closes the editor before calling a handler. A handler that causes a
// focus loss or another commit therefore finds no edit open, and the text is not committed twice.
void TLumoraTagBarCore::CommitEdit() {
  if (EditMode_ == 0) return;
  const std::string text(Trim(EditText_));
  const uint8_t mode = EditMode_;
  const TLumoraWebColor color = EditColor_;
  const int32_t id = mode == 2 && EditIndex_ >= 0 && EditIndex_ < GetCount() ? Tags_[EditIndex_].Id : 0;
  CancelEdit();
  // Blank text adds nothing and leaves a renamed tag with its old name.
  if (text.empty()) return;
  if (mode == 1) {
    bool allow = true;
    if (OnTagAdding) OnTagAdding(this, text, color, allow);
    if (allow) AddTag(text, color);
    return;
  }
  const int32_t idx = IndexOfId(id);
  if (id == 0 || idx < 0) return;
  bool allow = true;
  if (OnTagChanging) OnTagChanging(this, id, text, Tags_[idx].Color, allow);
  const int32_t now = IndexOfId(id);  // looked up again: the handler may have changed the list
  if (!allow || now < 0) return;
  Tags_[now].Name = text;
  Changed();
  if (OnChanged) OnChanged(this);
}

// Discards the text without calling a handler. The stale layout is needed because the editor pill
// vanishes or returns to the width of the tag's name.
void TLumoraTagBarCore::CancelEdit() {
  EditMode_ = 0;
  EditIndex_ = -1;
  EditText_.clear();
  CaretPos_ = 1;
  SetCaretTimer(false);
  CaretVisible_ = false;
  Changed();
}

// Shows the caret and restarts the timer, so the caret stays visible while the user types or moves
// it.
void TLumoraTagBarCore::ResetCaretBlink() {
  CaretVisible_ = true;
  SetCaretTimer(false);
  SetCaretTimer(true);
}

void TLumoraTagBarCore::CommitPendingClick() {
  if (!ClickPending_) return;
  // The flag is cleared before the toggle, because the handlers called from there may come back
  // here. PendingTagId_ survives the cancel; if its tag has gone, the index is -1 and
  // ToggleChecked ignores it.
  CancelPendingClick();
  ToggleChecked(IndexOfId(PendingTagId_));
}

void TLumoraTagBarCore::CancelPendingClick() {
  if (!ClickPending_) return;  // the click timer runs only while a click is pending
  ClickPending_ = false;
  SetClickTimer(false);
}
