// The widget-free engine of the tag bar: the tags, the checked set, the font, the placement of the pills,
// scrolling, painting on the canvas, and all mouse, keyboard and editing behaviour.
//
// The core knows nothing of the widget library. What it needs of its control (size, scale, colours, focus,
// invalidation, timers, a queued call, the clock) comes through TLumoraTagBarHooks; a missing hook answers
// a fixed default, so the core also works bare (300 × 36, scale 1, white, enabled, unfocused, layouts run at
// once, the monotonic clock).
//
// Coordinates: everything the core measures and places is in device pixels of the control: the font is made
// at FontSize × the scale factor, and padding and gaps are scaled the same way. The canvas is used at its own
// scale (1 for a control's own canvas). Pill positions are content coordinates; the visible area starts at
// (ScrollX, ScrollY).
//
// Layout: every change marks the layout invalid (Changed); painting, hit testing and keyboard handling
// rebuild it on demand (EnsureLayout → BuildLayout). With AutoHeight the control's height follows the
// content: Changed asks for a layout (RequestLayout), queued through the QueueLayout hook or run at once,
// and DoLayout sets the height in at most three rounds (a new height can change the width the pills see).
//
// Editing (EditMode):
//   0 none → 1 entering a new tag   BeginEdit(1): the "+" pill clicked, Enter or Space on it
//   0 none → 2 renaming a tag       BeginEdit(2): a double click, F2
//   1/2 → 0 committed               CommitEdit: Enter, a click outside the pills, focus lost, another edit
//   1/2 → 0 cancelled               CancelEdit: Escape, read-only turned on, the renamed tag deleted, Clear
//                                    during a rename
// While editing, EditText holds UTF-8 text and CaretPos (1-based byte position) always stands on a
// character boundary; the caret blinks with the caret timer.
//
// Delayed click (only with tboAllowEdit, so that a double click can rename instead of toggling twice):
//   idle → pending                  MouseUp on the body of the tag clicked last: the click timer starts
//   pending → toggled               ClickTimerTick (400 ms), any key, a click elsewhere or 400 ms later
//                                    (CommitPendingClick)
//   pending → idle                  a double click, Clear, SetTagChecked, SetOptions (CancelPendingClick)
// While a click is pending, the pending tag is painted with its checked state already inverted. Clicks are
// timed with the monotonic clock (NowMs), so a clock set back never turns a click into a double click.
//
// Indexes: a pill index names an entry of Layouts(); a tag index an entry of the tag list. Both are only
// meaningful for the layout they were taken from; every entry point rebuilds an invalid layout first.
#pragma once

#include "render/graphics/canvas.h"
#include "render/graphics/default_tag_palette.h"
#include "render/graphics/web_color.h"
#include "render/view/keys.h"
#include "render/view/tag_bar_render.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct TLumoraTagDef {
  int32_t Id = 0;
  std::string Name;
  TLumoraWebColor Color;
  std::string LeadIcon;   // a short text (a symbol) drawn before the name
  std::string TrailIcon;  // a short text drawn after the name
};

enum TLumoraTagBarOption : uint8_t {
  tboShowAll,          // every tag is placed; without it only the checked ones
  tboShowDismiss,      // pills carry a dismiss cross; Delete deletes the focused tag
  tboAllowCheck,       // a click, Space or Enter toggles a tag
  tboAllowCreate,      // a "+" pill follows the tags and opens the editor for a new tag
  tboAllowEdit,        // double click or F2 renames; a click on the swatch or leading icon cycles the colour
  tboReadOnly,         // no toggling, creating, editing or deleting; pills painted normal
  tboAlwaysChecked,    // every tag painted as checked
  tboShowColorSwatch,  // a colour swatch before the names of tags without a leading icon
};
using TLumoraTagBarOptions = TEnumSet<TLumoraTagBarOption, 8>;

enum TLumoraTagBarScrollMode : uint8_t { smNone, smVertical, smHorizontal, smAuto };

// One placed pill. TagIndex is -1 for the "+" pill and for the editor pill of a new tag.
struct TLumoraTagPillLayout {
  float X = 0;
  float Y = 0;
  int32_t TagIndex = -1;
  bool IsAddButton = false;
  TLumoraTagPillMetrics Metrics;
};

// What a tag's cached metrics were measured with.
struct TLumoraTagMetricsEntry {
  std::string Text;
  std::string LeadIcon;
  std::string TrailIcon;
  uint8_t Flags = 0;
  TLumoraTagPillMetrics Metrics;
};

class TLumoraTagBarCore;
using TLumoraTagBarNotifyEvent = std::function<void(TLumoraTagBarCore* Sender)>;
using TLumoraTagCheckedEvent = std::function<void(TLumoraTagBarCore* Sender, int32_t ID, bool Checked)>;
// Allow starts true; a handler sets it false to refuse.
using TLumoraTagAddingEvent = std::function<void(TLumoraTagBarCore* Sender, const std::string& Text,
                                                 const TLumoraWebColor& Color, bool& Allow)>;
using TLumoraTagDeletingEvent = std::function<void(TLumoraTagBarCore* Sender, int32_t ID, bool& Allow)>;
using TLumoraTagChangingEvent =
    std::function<void(TLumoraTagBarCore* Sender, int32_t ID, const std::string& NewText,
                       const TLumoraWebColor& NewColor, bool& Allow)>;

// What the core asks of its control. Every hook may be empty; the default is given in brackets.
struct TLumoraTagBarHooks {
  std::function<void()> Invalidate;                     // [nothing]
  std::function<void(uint8_t Kind)> SetCursorKind;      // 0 default, 1 hand [nothing]
  std::function<int32_t()> ClientWidth;                 // [300]
  std::function<int32_t()> ClientHeight;                // [36]
  std::function<float()> ScaleFactor;                   // [1]
  std::function<TLumoraWebColor()> BackgroundColor;     // [white]
  std::function<TLumoraWebColor()> PaintBackground;     // [the background colour]
  std::function<void()> SetFocus;                       // [nothing]
  std::function<bool()> IsEnabled;                      // [true]
  std::function<bool()> IsFocused;                      // [false]
  std::function<void(int32_t Height)> SetClientHeight;  // [nothing]
  // Runs DeferredLayout later, after the current event [DoLayout at once].
  std::function<void()> QueueLayout;
  std::function<void(bool On)> CaretTimer;  // the 530 ms caret blink [nothing]
  std::function<void(bool On)> ClickTimer;  // the 400 ms delayed click [no delayed clicks]
  std::function<int64_t()> NowMs;           // a monotonic clock in ms [steady_clock]
};

class TLumoraTagBarCore {
 public:
  static constexpr int64_t kDoubleClickMs = 400;

  // Canvas is the control's; it is borrowed and must outlive the core.
  explicit TLumoraTagBarCore(TLumoraCanvas* Canvas);
  ~TLumoraTagBarCore();
  TLumoraTagBarCore(const TLumoraTagBarCore&) = delete;
  TLumoraTagBarCore& operator=(const TLumoraTagBarCore&) = delete;

  TLumoraTagBarHooks Hooks;

  TLumoraTagCheckedEvent OnTagChecked;
  TLumoraTagBarNotifyEvent OnChanged;
  TLumoraTagAddingEvent OnTagAdding;
  TLumoraTagDeletingEvent OnTagDeleting;
  TLumoraTagChangingEvent OnTagChanging;

  // ---- The tag list.
  // Appends a tag with the next id (ids count from 1 and are never reused until Clear); answers the id.
  int32_t AddTag(std::string_view Name, const TLumoraWebColor& Color, std::string_view LeadIcon = {},
                 std::string_view TrailIcon = {});
  // Removes every tag; the next id is 1 again and the palette starts over. A rename in progress is cancelled.
  void Clear();
  // Deletes the tag with that id (nothing for an unknown id), without asking OnTagDeleting.
  void DeleteTag(int32_t Id);
  // Tag is cleared first; false for an unknown id.
  bool FindTag(int32_t Id, TLumoraTagDef& Tag) const;
  int32_t GetCount() const { return static_cast<int32_t>(Tags_.size()); }
  // Throws std::out_of_range "TLumoraTagBarCore.GetTag: index I out of range (0..N-1)" outside the list.
  const TLumoraTagDef& GetTag(int32_t Index) const;
  // Checks or unchecks without firing an event; a pending click is dropped. Unknown ids are ignored.
  void SetTagChecked(int32_t Id, bool Checked);
  bool IsTagChecked(int32_t Id) const { return Checked_.count(Id) != 0; }
  // The ids of the checked tags in tag order.
  void GetCheckedIds(std::vector<int32_t>& Ids) const;
  int32_t IndexOfId(int32_t Id) const;

  // ---- Settings; each setter does nothing for an unchanged value and ends with Changed.
  TLumoraTagBarOptions Options() const { return Options_; }
  void SetOptions(TLumoraTagBarOptions Value);
  TLumoraTagShape TagShape() const { return TagShape_; }
  void SetTagShape(TLumoraTagShape Value);
  bool AutoHeight() const { return AutoHeight_; }
  void SetAutoHeight(bool Value);
  TLumoraTagBarScrollMode ScrollMode() const { return ScrollMode_; }
  // Also scrolls back to the origin.
  void SetScrollMode(TLumoraTagBarScrollMode Value);
  const std::string& EmptyMessage() const { return EmptyMessage_; }
  void SetEmptyMessage(std::string_view Value);
  // Empty means the default family ("Segoe UI", resolved to an installed stand-in by the canvas).
  const std::string& FontFamily() const { return FontFamily_; }
  void SetFontFamily(std::string_view Value);
  float FontSize() const { return FontSize_; }
  void SetFontSize(float Value);
  bool ShowBorder() const { return ShowBorder_; }
  // Repaints; the layout is unchanged.
  void SetShowBorder(bool Value);
  const TLumoraTagPaletteArray& Palette() const { return Palette_; }
  // The colours new tags and colour cycling take, in turn; an empty palette means the default one.
  void SetPalette(const TLumoraTagPaletteArray& Value);

  // ---- Life-cycle calls from the control.
  // Marks the layout invalid, asks for an auto-height layout, repaints.
  void Changed();
  void Loaded() { Changed(); }
  void Resize();
  // Paints the whole client area on a window context (BeginDraw … EndDraw on the canvas).
  void Paint(TLumoraDeviceContext DC);
  // The queued layout; runs only while one is still pending.
  void DeferredLayout();
  // Makes the font and layout current and settles the auto height.
  void DoLayout();

  // ---- Input, in client coordinates of the control.
  void MouseDown(bool LeftButton, int32_t X, int32_t Y);
  void MouseUp(bool LeftButton, int32_t X, int32_t Y);
  void MouseMove(int32_t X, int32_t Y);
  void MouseLeave();
  // Delta in wheel units (120 per notch, positive away from the user); true when the bar scrolled.
  bool MouseWheel(int32_t Delta, bool Shift);
  // True when the key was used (the control then swallows it).
  bool KeyDown(uint16_t Key, TShiftState Shift);
  // One typed character (or an input method's composed text) as UTF-8; true when the editor took it.
  bool TextInput(std::string_view Utf8);
  void FocusLost();
  void CaretTimerTick();
  void ClickTimerTick() { CommitPendingClick(); }

  // ---- State, read by the control and by tests.
  const std::vector<TLumoraTagPillLayout>& Layouts() const { return Layouts_; }
  bool LayoutValid() const { return LayoutValid_; }
  bool LayoutPending() const { return LayoutPending_; }
  float ContentWidth() const { return ContentWidth_; }
  float ContentHeight() const { return ContentHeight_; }
  int32_t AutoHeightValue() const { return AutoHeightValue_; }
  float ScrollX() const { return ScrollX_; }
  float ScrollY() const { return ScrollY_; }
  int32_t HoverIndex() const { return HoverIndex_; }
  uint8_t HoverPart() const { return HoverPart_; }
  int32_t PressedIndex() const { return PressedIndex_; }
  int32_t FocusIndex() const { return FocusIndex_; }
  uint8_t EditMode() const { return EditMode_; }
  int32_t EditIndex() const { return EditIndex_; }
  const std::string& EditText() const { return EditText_; }
  size_t CaretPos() const { return CaretPos_; }
  bool CaretVisible() const { return CaretVisible_; }
  bool ClickPending() const { return ClickPending_; }
  bool ScrollDragging() const { return ScrollDragging_; }
  TLumoraFontHandle Font() const { return Font_; }
  const TLumoraFontMetrics& FontMetrics() const { return FontMetrics_; }
  // round(line height × 1.7); 0 without a font.
  float RowHeight() const;
  TLumoraTagBarScrollMode EffectiveScrollMode() const;
  // Axis 0 horizontal, 1 vertical: how far the content of the current layout can scroll; a bar shows when it
  // exceeds 0.5.
  float ScrollRange(int Axis) const;
  // The thumb of a scroll bar in client coordinates along its axis.
  void ScrollThumb(int Axis, float& Position, float& Length) const;
  // Adds to the offsets, held within 0 .. range; repaints when one changed.
  void ScrollBy(float DX, float DY);
  // The pill under a client point and its part (thp*); -1 and thpNone when none.
  int32_t HitTest(int32_t X, int32_t Y, uint8_t& Part);
  // The visual state (tps*) of the pill of a tag.
  uint8_t GetPillState(int32_t TagIndex, int32_t PillIndex) const;

 private:
  // Hook answers with their defaults.
  void Invalidate();
  int32_t ClientW() const;
  int32_t ClientH() const;
  float Scale() const;
  TLumoraWebColor Background() const;
  TLumoraWebColor PaintBackground() const;
  bool Enabled() const;
  bool Focused() const;
  int64_t Now() const;
  void SetCaretTimer(bool On);
  void SetClickTimer(bool On);

  bool Has(TLumoraTagBarOption O) const { return Options_.Contains(O); }
  uint8_t PillFlags() const;
  bool ShowsEmptyMessage() const;
  void EnsureFont();
  void RecreateFont();
  void EnsureLayout();
  void BuildLayout();
  void RequestLayout();
  // True when the height hook was asked for a new height.
  bool ApplyAutoHeight();
  bool HeightChangeNeeded() const;
  void ClampScroll();
  void ScrollAxis(int Axis, float Delta);
  float ClientExtent(int Axis) const;
  // The tag index of a placed tag pill, or -1 (the "+" pill, the editor pill, a bad index).
  int32_t PillTag(int32_t PillIndex) const;

  void ToggleChecked(int32_t TagIndex);
  void CycleColor(int32_t TagIndex);
  // Asks OnTagDeleting, then deletes.
  void RequestDelete(int32_t TagIndex);
  void BeginEdit(uint8_t Mode, int32_t TagIndex = -1);
  void CommitEdit();
  void CancelEdit();
  void ResetCaretBlink();
  void CommitPendingClick();
  void CancelPendingClick();
  TLumoraWebColor NextPaletteColor();
  bool EditKey(uint16_t Key);
  bool BrowseKey(uint16_t Key);
  void PaintPills(float W, float H);
  void PaintScrollBars(float W, float H);

  TLumoraCanvas* Canvas_;
  TLumoraFontHandle Font_ = nullptr;
  TLumoraFontMetrics FontMetrics_;
  float FontScale_ = 0;

  std::vector<TLumoraTagDef> Tags_;
  std::unordered_set<int32_t> Checked_;
  int32_t NextId_ = 1;
  size_t PaletteIndex_ = 0;
  TLumoraTagPaletteArray Palette_;

  TLumoraTagBarOptions Options_{tboShowAll, tboAllowCheck};
  TLumoraTagShape TagShape_ = tsPill;
  bool AutoHeight_ = true;
  std::string FontFamily_;
  float FontSize_ = 13.0f;
  float GapX_ = 6.0f, GapY_ = 6.0f, Padding_ = 4.0f;
  bool ShowBorder_ = false;
  TLumoraWebColor BorderColor_ = TLumoraWebColor::Create(128, 128, 128, 255);
  std::string EmptyMessage_;

  std::vector<TLumoraTagPillLayout> Layouts_;
  bool LayoutValid_ = false;
  bool LayoutPending_ = false;
  bool ChangingHeight_ = false;   // DoLayout is setting the control's height
  bool HeightUnsettled_ = false;  // the last DoLayout found no stable height
  std::unordered_map<int32_t, TLumoraTagMetricsEntry> MetricsCache_;
  float ContentWidth_ = 0, ContentHeight_ = 0;
  int32_t LayoutClientWidth_ = 0, LayoutClientHeight_ = 0;
  int32_t AutoHeightValue_ = 0;
  TLumoraTagBarScrollMode ScrollMode_ = smAuto;
  float ScrollX_ = 0, ScrollY_ = 0;
  int32_t HoverIndex_ = -1;
  uint8_t HoverPart_ = thpNone;
  int32_t PressedIndex_ = -1;
  int32_t FocusIndex_ = -1;

  uint8_t EditMode_ = 0;
  int32_t EditIndex_ = -1;
  std::string EditText_;
  size_t CaretPos_ = 1;
  bool CaretVisible_ = false;
  TLumoraWebColor EditColor_;

  bool ClickPending_ = false;
  int32_t PendingTagId_ = 0;
  int64_t LastClickTime_ = 0;  // 0: no click to pair with
  int32_t LastClickTag_ = -1;

  bool ScrollDragging_ = false;
  int DragAxis_ = 1;
  float DragOffset_ = 0;
};
