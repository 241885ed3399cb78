// Editable text controls: one-line inputs (text, password shown as bullets, search, email, url, tel, number)
// and multi-line text areas.
//
// TLumoraElTextBase holds the editing model: the UTF-8 text, the caret and the selection as byte offsets
// that always stand on a character boundary, one undo step, the clipboard, keys, mouse selection by
// characters and (after a double click) by words, and a text area's scrollbar thumb. Sizes, scrolling the
// caret into view and painting (frame, focus ring, placeholder, selection band, caret) are in
// el_text_input_paint.cpp.
//
// Keys arrive as Windows virtual-key numbers (the views translate theirs). The clipboard is a pair of text
// hooks the views fill (LumoraClipboard); without them copying goes nowhere and pasting inserts nothing.
//
// The text, caret, selection and undo step come from the attributes (or the text area's children) once, at
// the first reading of the attributes: later restyles keep what the user typed.
#pragma once

#include "render/dom/html_tag.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class TLumoraCanvas;

// The system clipboard's text, as the views reach it.
struct TLumoraClipboard {
  std::function<std::string()> GetText;
  std::function<void(std::string_view Text)> SetText;
};
// Process-wide (GUI thread).
TLumoraClipboard& LumoraClipboard();

// Windows virtual-key numbers the controls handle.
enum : int32_t {
  lvkBack = 8,
  lvkReturn = 13,
  lvkPrior = 33,
  lvkNext = 34,
  lvkEnd = 35,
  lvkHome = 36,
  lvkLeft = 37,
  lvkUp = 38,
  lvkRight = 39,
  lvkDown = 40,
  lvkDelete = 46,
};

// UTF-8 steps over byte offsets: the next character's start (at most the length), the previous
// character's start (0 at the start), and the number of characters.
int32_t Utf8NextPos(std::string_view Text, int32_t Pos);
int32_t Utf8PrevPos(std::string_view Text, int32_t Pos);
int32_t Utf8Length(std::string_view Text);
// Outside the text, a byte of 32 or below, or one of , . ! ? ; : " ' ( ) /.
bool IsWordBreakChar(std::string_view Text, int32_t Pos);
// CR LF and lone CR become LF; in a one-line text every LF then becomes Replacement. Text without CR (and,
// one-line, without LF) comes back unchanged.
std::string NormalizeNewlines(std::string_view Text, bool Multiline, std::string_view Replacement);
// The caret offset nearest to X (from the text's start) by bisection over prefix widths; ties go left.
int32_t CaretIndexAtX(TLumoraCanvas& Canvas, TLumoraFontHandle Font, std::string_view Text, float X);
// A positive integer capped at 1000; Default for anything else.
int32_t ParseSizeAttribute(std::string_view Text, int32_t Default);

class TLumoraElTextBase : public TLumoraHtmlTag {
 public:
  explicit TLumoraElTextBase(TLumoraDocumentBase* Document);

  bool IsReplaced() const override { return true; }
  bool CanFocus() const override;
  // The caret goes to the end unless a selection is anchored.
  void DoFocus() override;
  void DoBlur() override;
  bool KeyDown(int32_t Key, TLumoraShiftState Shift) override;
  bool KeyPress(std::string_view Character) override;
  // Takes the focus; on the scrollbar starts a thumb drag, else places the caret and anchors a selection.
  bool MouseDown() override;
  // Selects the word at the caret; a drag then extends by whole words.
  bool DoubleClick() override;
  // With the button held: drags the thumb, or extends the selection (by words after a double click).
  bool MouseMove(float X, float Y) override;
  std::string GetCursor(float X, float Y) const override;
  void ParseOwnAttributes() override;
  void Draw(TLumoraDrawContext Context, float X, float Y, const TLumoraPosition& Clip,
            TLumoraRenderItemBase* Item) override;
  std::unique_ptr<TLumoraRenderItemBase> CreateRenderItem(TLumoraRenderItemBase* ParentItem) override;

  // ---- The model
  const std::string& Text() const { return Text_; }
  // Replaces the text as a program would (no undo step, no limit); the caret goes to the end.
  void SetText(std::string_view Text);
  int32_t CaretPos() const { return CaretPos_; }
  int32_t SelAnchor() const { return SelAnchor_; }
  int32_t SelEnd() const { return SelEnd_; }
  bool Password() const { return Password_; }
  bool Multiline() const { return Multiline_; }
  bool ReadOnly() const { return ReadOnly_; }
  int32_t MaxLength() const { return MaxLength_; }
  const std::string& Placeholder() const { return Placeholder_; }
  bool CanUndo() const { return CanUndo_; }
  float ScrollX() const { return ScrollX_; }
  float ScrollY() const { return ScrollY_; }
  void SetScrollY(float Value) { ScrollY_ = Value; }
  bool CaretMoved() const { return CaretMoved_; }

  void InsertText(std::string_view S);
  void DeleteSelection();
  void DeleteChar(bool Forward);
  void SaveUndo();
  bool Undo();
  void MoveCaretChar(int32_t Dir, bool Extend);
  void MoveCaretWord(int32_t Dir, bool Extend);
  void MoveHome(bool Extend);
  void MoveEnd(bool Extend);
  // Moves the caret to Pos, extending the selection (anchored at the old caret) or clearing it.
  void MoveCaretTo(int32_t Pos, bool Extend);
  void SelectAllText();
  bool WordAt(int32_t Pos, int32_t& S, int32_t& E) const;
  void SelectWordAtCaret();
  void ClearSelection() { SelAnchor_ = SelEnd_ = -1; }
  bool HasSelection() const { return SelAnchor_ >= 0 && SelEnd_ >= 0 && SelAnchor_ != SelEnd_; }
  std::string GetSelectedText() const;
  // The text a password input shows: one bullet per character.
  std::string DisplayText() const;
  int32_t LineCount() const;
  int32_t LineStart(int32_t Line) const;
  int32_t LineEnd(int32_t Line) const;
  std::string LineText(int32_t Line) const;
  void GetCaretLineCol(int32_t& Line, int32_t& Col) const;
  // The computed line height in pixels, else the font's height.
  float TextLineHeight() const;
  // How far right- or centre-aligned Text starts inside the content box (0 for left).
  float AlignOffset(std::string_view Text) const;
  // A document point in the coordinates of the content box; false without a render item.
  bool DocToLocal(float X, float Y, float& LX, float& LY) const;
  int32_t IndexAtPoint(float LX, float LY) const;
  // The caret's offset from the visible text origin; false without the host's canvas.
  bool GetCaretOffset(float& DX, float& DY) const;
  // The caret's top in document coordinates and its height.
  bool GetCaretRect(float& X, float& Y, float& Height) const;

  // ---- Scrolling (W, H: the content box's size; positions relative to it)
  void ScrollCaretIntoView(float W, float H);
  bool GetScrollbar(float W, float H, float& X, float& Width, float& ThumbTop, float& ThumbHeight,
                    float& MaxScroll) const;
  void ScrollToThumb(float Y, float W, float H);

 protected:
  // The control's own attributes (type, value, rows ...) once; the caller then runs the common steps.
  virtual void LoadOwnState() = 0;
  // Paints frame, text, selection, caret and thumb on the canvas (C: content box in paint coordinates).
  void PaintControl(TLumoraCanvas& Canvas, const TLumoraPosition& C, const TLumoraMargins& Paddings,
                    bool Focused);
  void NormalizeText();
  // The text has been taken from the attributes (or set): later readings of the attributes keep it.
  bool StateLoadedOnce() const { return StateLoaded_; }
  // The first render item's content size.
  bool ContentSize(float& W, float& H) const;

  std::string Text_;
  int32_t CaretPos_ = 0;
  int32_t SelAnchor_ = -1;
  int32_t SelEnd_ = -1;
  float ScrollX_ = 0;
  bool Password_ = false;
  std::string Placeholder_;
  bool ReadOnly_ = false;
  int32_t MaxLength_ = -1;
  bool Multiline_ = false;
  float ScrollY_ = 0;
  bool CaretMoved_ = false;
  std::string UndoText_;
  int32_t UndoCaret_ = 0;
  bool CanUndo_ = false;
  bool WordDrag_ = false;
  int32_t WordStart_ = 0;
  int32_t WordEnd_ = 0;
  bool ThumbDrag_ = false;
  float ThumbGrab_ = 0;

 private:
  bool StateLoaded_ = false;
  // Sets the caret after a movement: extends or clears the selection.
  void PlaceCaret(int32_t NewPos, bool Extend);
};

// input with a text-like type; type=password shows bullets.
class TLumoraElTextInput : public TLumoraElTextBase {
 public:
  using TLumoraElTextBase::TLumoraElTextBase;
  // size characters of digit zero wide (20 by default), one line high.
  void GetIntrinsicSize(TLumoraSize& Size, float AvailableWidth) override;
  std::string DebugDescription() const override;

 protected:
  void LoadOwnState() override;
};

// textarea: rows × cols, lines separated by LF, a scrollbar thumb when the text is taller than the box.
class TLumoraElTextArea : public TLumoraElTextBase {
 public:
  explicit TLumoraElTextArea(TLumoraDocumentBase* Document);
  // Enter, Ctrl+Home/End, Up and Down, then the common keys.
  bool KeyDown(int32_t Key, TLumoraShiftState Shift) override;
  bool MouseWheel(int32_t Delta) override;
  void GetIntrinsicSize(TLumoraSize& Size, float AvailableWidth) override;
  std::string DebugDescription() const override { return "textarea"; }
  int32_t Rows() const { return Rows_; }
  int32_t Cols() const { return Cols_; }

 protected:
  void LoadOwnState() override;

 private:
  int32_t Rows_ = 2;
  int32_t Cols_ = 20;
};
