// The editing model of the text controls: text, caret, selection, undo, clipboard, keys and mouse.
#include "render/dom/el_text_input.h"

#include "base/strings.h"
#include "render/css/css_properties.h"
#include "render/css/string_id.h"
#include "render/dom/container.h"
#include "render/dom/document_base.h"
#include "render/dom/el_input.h"
#include "render/dom/render_item_base.h"
#include "render/graphics/canvas.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// In UTF-8 the bytes after a character's first one have the bit pattern 10xxxxxx, that is 0x80 to
// 0xBF.
bool IsContinuation(unsigned char B) { return (B & 0xC0) == 0x80; }

std::string LowerAscii(std::string S) {
  // Bytes outside A to Z stay as they are, so multi-byte characters are not damaged.
  for (char& c : S)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return S;
}

// The byte offset after the first N characters of Text.
int32_t OffsetOfChars(std::string_view Text, int32_t N) {
  // An N larger than the text gives the text's size. For "aé", which is three bytes, N = 1 gives 1
  // and N = 2 gives 3.
  int32_t p = 0;
  for (int32_t i = 0; i < N && p < static_cast<int32_t>(Text.size()); ++i) p = Utf8NextPos(Text, p);
  return p;
}

// The content-box origin of Item in document coordinates: its own position and every ancestor's, as the
// painter adds them up (a table cell's box is kept relative to its row, the row's to its row group).
void ItemOrigin(const TLumoraRenderItemBase* Item, float& X, float& Y) {
  X = Y = 0;
  for (const TLumoraRenderItemBase* i = Item; i; i = i->Parent()) {
    X += i->Pos().X;
    Y += i->Pos().Y;
  }
}

}  // namespace

// One clipboard shared by all callers, made at the first call. Its SetText and GetText can be
// unset, so KeyDown tests them before calling.
TLumoraClipboard& LumoraClipboard() {
  static TLumoraClipboard clipboard;
  return clipboard;
}

// ---- Free routines

int32_t Utf8NextPos(std::string_view Text, int32_t Pos) {
  const int32_t n = static_cast<int32_t>(Text.size());
  if (Pos >= n) return n;
  if (Pos < 0) return 0;
  const unsigned char b = static_cast<unsigned char>(Text[Pos]);
  // The first byte tells the length: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3 and 0xF0 gives 4.
  // The minimum with n keeps a character cut off at the end from stepping past the text.
  const int32_t step = b < 128 ? 1 : b < 224 ? 2 : b >= 240 ? 4 : 3;
  return std::min(Pos + step, n);
}

int32_t Utf8PrevPos(std::string_view Text, int32_t Pos) {
  if (Pos < 1) return 0;
  // Starts at the byte before Pos and backs over continuation bytes to the character's first one.
  // In "aé" Pos 3 starts at byte 2 and ends at 1. A Pos inside a character gives that character's
  // start.
  int32_t i = std::min(Pos, static_cast<int32_t>(Text.size())) - 1;
  while (i > 0 && IsContinuation(static_cast<unsigned char>(Text[i]))) --i;
  return i;
}

int32_t Utf8Length(std::string_view Text) {
  int32_t count = 0;
  // Counts in the steps of Utf8NextPos, so the result agrees with the offsets from OffsetOfChars.
  for (int32_t p = 0; p < static_cast<int32_t>(Text.size()); p = Utf8NextPos(Text, p)) ++count;
  return count;
}

bool IsWordBreakChar(std::string_view Text, int32_t Pos) {
  // Positions outside the text count as breaks, so a word ends at the text's ends as well.
  if (Pos < 0 || Pos >= static_cast<int32_t>(Text.size())) return true;
  const unsigned char b = static_cast<unsigned char>(Text[Pos]);
  // Covers the space, tabs, newlines and other control characters. Bytes from 128 up fall through
  // as word characters, so accented letters do not split a word.
  if (b <= 32) return true;
  return std::string_view(",.!?;:\"'()/").find(static_cast<char>(b)) != std::string_view::npos;
}

std::string NormalizeNewlines(std::string_view Text, bool Multiline, std::string_view Replacement) {
  const bool hasCr = Text.find('\r') != std::string_view::npos;
  const bool hasLf = Text.find('\n') != std::string_view::npos;
  if (!hasCr && (Multiline || !hasLf)) return std::string(Text);
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    char c = Text[i];
    if (c == '\r') {
      // Skips the LF of a CR LF pair so that the pair counts as one break: "a\r\nb" becomes "a\nb"
      // in a multi-line control, and "a b" in a single-line one when Replacement is a space.
      if (i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
      c = '\n';
    }
    if (c == '\n' && !Multiline)
      out += Replacement;
    else
      out += c;
  }
  return out;
}

int32_t CaretIndexAtX(TLumoraCanvas& Canvas, TLumoraFontHandle Font, std::string_view Text, float X) {
  if (Text.empty() || X <= 0) return 0;
  // A binary search over character boundaries, which relies on a longer prefix not being narrower.
  // With "abc" at 10 px a letter and X = 14, lo goes to 1 (10 px) and hi to 2 (20 px); 14 is
  // nearer to 10, so the result is 1.
  int32_t lo = 0, hi = static_cast<int32_t>(Text.size());
  float loW = 0, hiW = Canvas.CachedTextWidth(Font, Text);
  for (;;) {
    // The start of the character that holds the middle byte, so no prefix is measured that ends
    // inside a character. When this falls back to lo, the next boundary is tried; if that is hi,
    // the two are neighbours and the search ends.
    int32_t mid = Utf8PrevPos(Text, (lo + hi) / 2 + 1);
    if (mid <= lo) mid = Utf8NextPos(Text, lo);
    if (mid >= hi) break;
    const float w = Canvas.CachedTextWidth(Font, Text.substr(0, mid));
    if (X >= w) {
      lo = mid;
      loW = w;
    } else {
      hi = mid;
      hiW = w;
    }
  }
  // The nearer edge wins, and a tie goes to the left one. An X beyond the text ends up at its last
  // boundary.
  return std::fabs(X - loW) <= std::fabs(X - hiW) ? lo : hi;
}

int32_t ParseSizeAttribute(std::string_view Text, int32_t Default) {
  int32_t v = 0;
  // Text that is no number, zero and negative numbers all give Default; larger values are capped
  // at 1000.
  if (!ParseIntAttribute(Text, v) || v <= 0) return Default;
  return std::min(v, 1000);
}

// ---- TLumoraElTextBase

TLumoraElTextBase::TLumoraElTextBase(TLumoraDocumentBase* Document) : TLumoraHtmlTag(Document) {}

bool TLumoraElTextBase::CanFocus() const { return !IsDisabled(); }

void TLumoraElTextBase::DoFocus() {
  // With no anchor set, focus puts the caret at the end of the text. MouseDown asks for the focus
  // first and places the caret afterwards, so a click's position wins over this one.
  if (SelAnchor_ < 0) CaretPos_ = static_cast<int32_t>(Text_.size());
  CaretMoved_ = true;
}

void TLumoraElTextBase::DoBlur() { ClearSelection(); }

void TLumoraElTextBase::ParseOwnAttributes() {
  // The kind's attributes (type, placeholder, rows, cols) every time; the text only the first time.
  LoadOwnState();
  // The flag goes up after LoadOwnState has run, because the controls load their initial text
  // there only while StateLoadedOnce() is false.
  if (!StateLoaded_) {
    StateLoaded_ = true;
    NormalizeText();
  }
  if (HasAttribute("disabled")) SetPseudoClass(lsid_disabled, true);
  ReadOnly_ = HasAttribute("readonly");
  int32_t max = -1;
  // A missing or invalid maxlength becomes -1, and a negative limit means no limit.
  if (!ParseIntAttribute(GetAttribute("maxlength", ""), max)) max = -1;
  MaxLength_ = max;
}

void TLumoraElTextBase::SetText(std::string_view Text) {
  // Text set from code is not cut to maxlength and is accepted by a read-only control; both rules
  // belong to InsertText.
  Text_ = NormalizeNewlines(Text, Multiline_, "");
  CaretPos_ = static_cast<int32_t>(Text_.size());
  ClearSelection();
  // The saved state belongs to the text just replaced, so undo must not bring it back.
  CanUndo_ = false;
  CaretMoved_ = true;
  // Keeps a later ParseOwnAttributes from loading the initial text over this one.
  StateLoaded_ = true;
}

void TLumoraElTextBase::NormalizeText() {
  Text_ = NormalizeNewlines(Text_, Multiline_, "");
  const int32_t n = static_cast<int32_t>(Text_.size());
  // The caret may now lie past the end or inside a character. Stepping back and forward again
  // leaves a caret on a boundary where it was and moves one inside a character to that character's
  // end: in "aé" 1 stays 1 and 2 becomes 3.
  if (CaretPos_ >= n)
    CaretPos_ = n;
  else if (CaretPos_ > 0)
    CaretPos_ = Utf8NextPos(Text_, Utf8PrevPos(Text_, CaretPos_));
  ClearSelection();
  CanUndo_ = false;
  CaretMoved_ = true;
}

void TLumoraElTextBase::SaveUndo() {
  // There is one level of undo, so each call replaces the state saved before. It has to be called
  // before the text changes.
  UndoText_ = Text_;
  UndoCaret_ = CaretPos_;
  CanUndo_ = true;
}

bool TLumoraElTextBase::Undo() {
  if (!CanUndo_) return false;
  Text_ = UndoText_;
  CaretPos_ = UndoCaret_;
  CaretMoved_ = true;
  // The saved state is used up: a second undo does nothing until another edit saves one, and there
  // is no redo.
  CanUndo_ = false;
  ClearSelection();
  return true;
}

void TLumoraElTextBase::InsertText(std::string_view S) {
  if (ReadOnly_ || IsDisabled()) return;
  // Line breaks become spaces in a single-line control, so pasted lines do not run together;
  // SetText removes them instead.
  std::string t = NormalizeNewlines(S, Multiline_, " ");
  // Goes on when there is a selection to replace, even by nothing, or when there is text and room
  // for it. Testing before SaveUndo keeps an insertion without effect from overwriting the undo
  // state.
  if (!(HasSelection() || (!t.empty() && (MaxLength_ < 0 || Utf8Length(Text_) < MaxLength_)))) return;
  SaveUndo();
  if (HasSelection()) DeleteSelection();
  if (MaxLength_ >= 0) {
    // The room is counted in characters after the selection has gone. With a limit of 5, "abcde"
    // with "bc" selected and "xyz" inserted, 3 characters remain, the room is 2 and the result is
    // "axyde". The cut falls between characters, not inside one.
    const int32_t room = MaxLength_ - Utf8Length(Text_);
    t.resize(room < 1 ? 0 : static_cast<size_t>(OffsetOfChars(t, std::min(Utf8Length(t), room))));
  }
  Text_.insert(static_cast<size_t>(CaretPos_), t);
  CaretPos_ += static_cast<int32_t>(t.size());
  CaretMoved_ = true;
  ClearSelection();
}

// Neither saves the undo state nor checks for read-only; callers must have done both.
void TLumoraElTextBase::DeleteSelection() {
  if (!HasSelection()) return;
  // The anchor lies behind the end when the selection was made backwards, so the two are put in
  // order first.
  const int32_t a = std::min(SelAnchor_, SelEnd_), b = std::max(SelAnchor_, SelEnd_);
  Text_.erase(static_cast<size_t>(a), static_cast<size_t>(b - a));
  CaretPos_ = a;
  CaretMoved_ = true;
  ClearSelection();
}

void TLumoraElTextBase::DeleteChar(bool Forward) {
  if (ReadOnly_ || IsDisabled()) return;
  const int32_t n = static_cast<int32_t>(Text_.size());
  // With nothing to delete, return before SaveUndo so that the earlier undo state survives.
  if (!HasSelection() && ((Forward && CaretPos_ >= n) || (!Forward && CaretPos_ < 1))) return;
  SaveUndo();
  if (HasSelection()) {
    DeleteSelection();
  } else if (Forward) {
    Text_.erase(static_cast<size_t>(CaretPos_),
                static_cast<size_t>(Utf8NextPos(Text_, CaretPos_) - CaretPos_));
  } else {
    const int32_t p = Utf8PrevPos(Text_, CaretPos_);
    Text_.erase(static_cast<size_t>(p), static_cast<size_t>(CaretPos_ - p));
    CaretPos_ = p;
  }
  CaretMoved_ = true;
  ClearSelection();
}

void TLumoraElTextBase::PlaceCaret(int32_t NewPos, bool Extend) {
  if (Extend) {
    // The anchor takes the old caret position, so this has to happen before the caret moves. Later
    // extending moves find the anchor set and shift only the other end.
    if (SelAnchor_ < 0) SelAnchor_ = CaretPos_;
    SelEnd_ = NewPos;
  } else {
    ClearSelection();
  }
  CaretPos_ = NewPos;
  CaretMoved_ = true;
}

void TLumoraElTextBase::MoveCaretTo(int32_t Pos, bool Extend) {
  // Clamps to the text but does not look for a character boundary, so Pos has to be on one.
  PlaceCaret(std::clamp(Pos, 0, static_cast<int32_t>(Text_.size())), Extend);
}

void TLumoraElTextBase::MoveCaretChar(int32_t Dir, bool Extend) {
  PlaceCaret(Dir < 0 ? Utf8PrevPos(Text_, CaretPos_) : Utf8NextPos(Text_, CaretPos_), Extend);
}

void TLumoraElTextBase::MoveCaretWord(int32_t Dir, bool Extend) {
  const int32_t n = static_cast<int32_t>(Text_.size());
  // A password moves to its ends instead, so that the caret does not give away where its words
  // begin.
  if (Password_) return PlaceCaret(Dir < 0 ? 0 : n, Extend);
  int32_t p = CaretPos_;
  // Leftwards the breaks are skipped first and then the word; rightwards the word first and then
  // the breaks. Both ways the caret stops at the start of a word or at the text's end: in "foo,
  // bar" it goes from 8 to 5 to 0, and from 0 to 5.
  if (Dir < 0) {
    while (p > 0 && IsWordBreakChar(Text_, Utf8PrevPos(Text_, p))) p = Utf8PrevPos(Text_, p);
    while (p > 0 && !IsWordBreakChar(Text_, Utf8PrevPos(Text_, p))) p = Utf8PrevPos(Text_, p);
  } else {
    while (p < n && !IsWordBreakChar(Text_, p)) p = Utf8NextPos(Text_, p);
    while (p < n && IsWordBreakChar(Text_, p)) p = Utf8NextPos(Text_, p);
  }
  PlaceCaret(p, Extend);
}

void TLumoraElTextBase::MoveHome(bool Extend) {
  int32_t line = 0, col = 0;
  GetCaretLineCol(line, col);
  PlaceCaret(Multiline_ ? LineStart(line) : 0, Extend);
}

void TLumoraElTextBase::MoveEnd(bool Extend) {
  int32_t line = 0, col = 0;
  GetCaretLineCol(line, col);
  PlaceCaret(Multiline_ ? LineEnd(line) : static_cast<int32_t>(Text_.size()), Extend);
}

void TLumoraElTextBase::SelectAllText() {
  // The caret stays where it is; only the two ends of the selection change.
  SelAnchor_ = 0;
  SelEnd_ = static_cast<int32_t>(Text_.size());
}

bool TLumoraElTextBase::WordAt(int32_t Pos, int32_t& S, int32_t& E) const {
  if (Text_.empty()) return false;
  const int32_t n = static_cast<int32_t>(Text_.size());
  if (Password_) {
    S = 0;
    E = n;
    return true;
  }
  S = E = std::clamp(Pos, 0, n);
  // On a break the word that ends just before it is taken. In "foo bar" position 3 is the space,
  // so the search steps back to 2 and finds 0 to 3. With another break before it there is no word,
  // and S and E mean nothing.
  if (IsWordBreakChar(Text_, S)) {
    if (S <= 0) return false;
    S = Utf8PrevPos(Text_, S);
    if (IsWordBreakChar(Text_, S)) return false;
    E = S;
  }
  while (S > 0 && !IsWordBreakChar(Text_, Utf8PrevPos(Text_, S))) S = Utf8PrevPos(Text_, S);
  while (E < n && !IsWordBreakChar(Text_, E)) E = Utf8NextPos(Text_, E);
  return S != E;
}

void TLumoraElTextBase::SelectWordAtCaret() {
  int32_t s = 0, e = 0;
  if (!WordAt(CaretPos_, s, e)) return;
  SelAnchor_ = s;
  SelEnd_ = e;
  CaretPos_ = e;
  CaretMoved_ = true;
}

std::string TLumoraElTextBase::GetSelectedText() const {
  if (!HasSelection()) return {};
  const int32_t a = std::min(SelAnchor_, SelEnd_), b = std::max(SelAnchor_, SelEnd_);
  return Text_.substr(static_cast<size_t>(a), static_cast<size_t>(b - a));
}

std::string TLumoraElTextBase::DisplayText() const {
  if (!Password_) return Text_;
  std::string out;
  const int32_t n = Utf8Length(Text_);
  // The mask character takes three bytes. IndexAtPoint and GetCaretOffset convert with the same 3,
  // so another mask character would need all three places changed.
  out.reserve(static_cast<size_t>(n) * 3);
  for (int32_t i = 0; i < n; ++i) out += "\xE2\x80\xA2";
  return out;
}

int32_t TLumoraElTextBase::LineCount() const {
  // Empty text is one line, and a newline at the end opens an empty last line.
  return 1 + static_cast<int32_t>(std::count(Text_.begin(), Text_.end(), '\n'));
}

int32_t TLumoraElTextBase::LineStart(int32_t Line) const {
  if (Line <= 0) return 0;
  size_t p = 0;
  for (int32_t i = 0; i < Line; ++i) {
    p = Text_.find('\n', p);
    if (p == std::string::npos) return static_cast<int32_t>(Text_.size());
    ++p;
  }
  return static_cast<int32_t>(p);
}

int32_t TLumoraElTextBase::LineEnd(int32_t Line) const {
  const int32_t start = LineStart(Line);
  // The end is the position of the newline itself, so the caret placed there stays on this line.
  const size_t p = Text_.find('\n', static_cast<size_t>(start));
  return p == std::string::npos ? static_cast<int32_t>(Text_.size()) : static_cast<int32_t>(p);
}

std::string TLumoraElTextBase::LineText(int32_t Line) const {
  const int32_t s = LineStart(Line), e = LineEnd(Line);
  return e > s ? Text_.substr(static_cast<size_t>(s), static_cast<size_t>(e - s)) : std::string();
}

void TLumoraElTextBase::GetCaretLineCol(int32_t& Line, int32_t& Col) const {
  const int32_t caret = std::clamp(CaretPos_, 0, static_cast<int32_t>(Text_.size()));
  Line = static_cast<int32_t>(std::count(Text_.begin(), Text_.begin() + caret, '\n'));
  const size_t lf = caret > 0 ? Text_.rfind('\n', static_cast<size_t>(caret - 1)) : std::string::npos;
  Col = caret - (lf == std::string::npos ? 0 : static_cast<int32_t>(lf) + 1);
}

float TLumoraElTextBase::TextLineHeight() const {
  return Css->LineHeightPx > 0 ? Css->LineHeightPx : Css->FontMetrics.Height;
}

bool TLumoraElTextBase::ContentSize(float& W, float& H) const {
  // False as long as the element has no box, for example with display none or before it is laid
  // out.
  if (RenderItems.empty() || !RenderItems.front()) return false;
  W = RenderItems.front()->Pos().Width;
  H = RenderItems.front()->Pos().Height;
  return true;
}

float TLumoraElTextBase::AlignOffset(std::string_view Text) const {
  const uint8_t align = Css->TextAlign;
  const bool right = align == 1 || align == 6, center = align == 2 || align == 4;
  if (!right && !center) return 0;
  TLumoraCanvas* canvas = GetNativeCanvas(this);
  float w = 0, h = 0;
  if (!canvas || !Css->Font || !ContentSize(w, h)) return 0;
  const float t = canvas->CachedTextWidth(Css->Font, Text);
  // Text as wide as the box or wider starts at the left edge. In a 100 px box, text of 40 px is
  // shifted by 60 when right-aligned and by 30 when centred.
  if (!(w > t)) return 0;
  return right ? w - t : (w - t) * 0.5f;
}

bool TLumoraElTextBase::DocToLocal(float X, float Y, float& LX, float& LY) const {
  // Without a box the point is handed back unchanged in document coordinates along with false.
  LX = X;
  LY = Y;
  if (RenderItems.empty() || !RenderItems.front()) return false;
  float ox = 0, oy = 0;
  ItemOrigin(RenderItems.front(), ox, oy);
  LX = X - ox;
  LY = Y - oy;
  return true;
}

int32_t TLumoraElTextBase::IndexAtPoint(float LX, float LY) const {
  TLumoraCanvas* canvas = GetNativeCanvas(this);
  if (!canvas || !Css->Font) return 0;
  std::string text;
  int32_t base = 0;
  if (Multiline_) {
    const float lh = TextLineHeight();
    int32_t line = lh > 0 ? static_cast<int32_t>(std::trunc((ScrollY_ + LY) / lh)) : 0;
    line = std::clamp(line, 0, LineCount() - 1);
    text = LineText(line);
    base = LineStart(line);
  } else {
    text = DisplayText();
  }
  // Adding the scroll and taking off the alignment turns the point into a distance from the start
  // of the text, which is what CaretIndexAtX measures.
  const int32_t idx = CaretIndexAtX(*canvas, Css->Font, text, ScrollX_ + LX - AlignOffset(text));
  // The index counts bytes of the mask, so it is turned into characters and then into bytes of the
  // real text: 6 means two characters, which may be more than two bytes.
  if (Password_) return OffsetOfChars(Text_, idx / 3);
  return base + idx;
}

bool TLumoraElTextBase::GetCaretOffset(float& DX, float& DY) const {
  DX = DY = 0;
  TLumoraCanvas* canvas = GetNativeCanvas(this);
  if (!canvas || !Css->Font) return false;
  if (Multiline_) {
    int32_t line = 0, col = 0;
    GetCaretLineCol(line, col);
    // The view points into the temporary string from LineText, which lives until the end of this
    // statement, so the view must not be kept in a variable.
    DX = canvas->CachedTextWidth(Css->Font, std::string_view(LineText(line)).substr(0, col)) - ScrollX_;
    DY = static_cast<float>(line) * TextLineHeight() - ScrollY_;
  } else if (Password_) {
    // The caret counts bytes of the real text, so the characters before it are counted and that
    // many mask characters are measured.
    const int32_t chars = Utf8Length(std::string_view(Text_).substr(0, static_cast<size_t>(CaretPos_)));
    DX = canvas->CachedTextWidth(Css->Font, DisplayText().substr(0, static_cast<size_t>(chars) * 3)) -
         ScrollX_;
  } else {
    DX = canvas->CachedTextWidth(Css->Font,
                                 std::string_view(Text_).substr(0, static_cast<size_t>(CaretPos_))) -
         ScrollX_;
  }
  return true;
}

bool TLumoraElTextBase::GetCaretRect(float& X, float& Y, float& Height) const {
  float dx = 0, dy = 0;
  if (!GetCaretOffset(dx, dy) || RenderItems.empty() || !RenderItems.front()) return false;
  float ox = 0, oy = 0;
  ItemOrigin(RenderItems.front(), ox, oy);
  X = dx + ox;
  Y = dy + oy;
  // The font's height and not the line height, so the caret does not grow with the line spacing.
  Height = Css->FontMetrics.Height;
  return true;
}

bool TLumoraElTextBase::KeyDown(int32_t Key, TLumoraShiftState Shift) {
  if (IsDisabled()) return false;
  // Windows reports AltGr as Ctrl with Alt. Leaving that out keeps characters typed with AltGr
  // from running shortcuts.
  const bool ctrl = Shift.Contains(lskCtrl) && !Shift.Contains(lskAlt);
  const bool extend = Shift.Contains(lskShift);
  switch (Key) {
    case lvkBack:
      DeleteChar(false);
      return true;
    case lvkEnd:
      MoveEnd(extend);
      return true;
    case lvkHome:
      MoveHome(extend);
      return true;
    case lvkLeft:
    case lvkRight: {
      const int32_t dir = Key == lvkLeft ? -1 : 1;
      if (Shift.Contains(lskCtrl))
        MoveCaretWord(dir, extend);
      else
        MoveCaretChar(dir, extend);
      return true;
    }
    case lvkDelete:
      DeleteChar(true);
      return true;
    case 'A':
      // Without Ctrl the key is left unhandled, so that the letter can arrive through KeyPress.
      if (!ctrl) return false;
      SelectAllText();
      return true;
    case 'C':
      // A password is not copied, and the cut below refuses it for the same reason.
      if (!ctrl || !HasSelection() || Password_) return false;
      if (LumoraClipboard().SetText) LumoraClipboard().SetText(GetSelectedText());
      return true;
    case 'V':
      if (!ctrl || ReadOnly_) return false;
      // InsertText saves the undo state and applies maxlength, so neither is done here.
      if (LumoraClipboard().GetText) InsertText(LumoraClipboard().GetText());
      return true;
    case 'X':
      if (!ctrl || !HasSelection() || ReadOnly_ || Password_) return false;
      if (LumoraClipboard().SetText) LumoraClipboard().SetText(GetSelectedText());
      // DeleteSelection does not save the undo state, so it is saved here while the text is still
      // whole.
      SaveUndo();
      DeleteSelection();
      return true;
    case 'Z':
      if (!ctrl || !CanUndo_) return false;
      return Undo();
    default:
      return false;
  }
}

bool TLumoraElTextBase::KeyPress(std::string_view Character) {
  if (IsDisabled() || ReadOnly_ || Character.empty()) return false;
  if (Character.size() == 1) {
    const unsigned char b = static_cast<unsigned char>(Character[0]);
    // Control characters such as Backspace and Enter are turned away here; KeyDown is where those
    // keys edit the text. A multi-byte character skips the test.
    if (b < 32 || b == 127) return false;
  }
  InsertText(Character);
  return true;
}

bool TLumoraElTextBase::MouseDown() {
  const bool r = TLumoraHtmlTag::MouseDown();
  if (IsDisabled()) return r;
  // Ends a drag left over from an earlier press, or the next MouseMove would go on with it.
  WordDrag_ = false;
  ThumbDrag_ = false;
  if (Document) Document->SetFocusedElement(this);
  const TLumoraPointF point = Document ? Document->MouseDownPoint() : TLumoraPointF{};
  float lx = 0, ly = 0;
  const bool local = DocToLocal(point.X, point.Y, lx, ly);
  float w = 0, h = 0, sx = 0, sw = 0, top = 0, th = 0, max = 0;
  if (local && ContentSize(w, h) && GetScrollbar(w, h, sx, sw, top, th, max) && lx >= sx) {
    ThumbDrag_ = true;
    // Pressed on the thumb, the grip stays where it was taken; on the track, the thumb's middle
    // jumps to the pointer. With top 40 and height 20, a press at 45 keeps the thumb at 40, and
    // one at 90 asks for 80.
    ThumbGrab_ = ly >= top && ly < top + th ? ly - top : th * 0.5f;
    ScrollToThumb(ly - ThumbGrab_, w, h);
  } else {
    CaretPos_ = IndexAtPoint(lx, ly);
    CaretMoved_ = true;
    ClearSelection();
    // Set after ClearSelection, which would wipe it. A drag then selects from here, as MouseMove
    // shifts only the other end.
    SelAnchor_ = CaretPos_;
  }
  return true;
}

bool TLumoraElTextBase::DoubleClick() {
  if (IsDisabled()) return false;
  SelectWordAtCaret();
  if (HasSelection()) {
    // The double-clicked word is remembered so that a drag from here grows by whole words and
    // keeps this one selected.
    WordDrag_ = true;
    WordStart_ = SelAnchor_;
    WordEnd_ = SelEnd_;
  }
  return HasSelection();
}

bool TLumoraElTextBase::MouseMove(float X, float Y) {
  if (IsDisabled()) return false;
  float lx = 0, ly = 0;
  DocToLocal(X, Y, lx, ly);
  if (ThumbDrag_) {
    float w = 0, h = 0;
    if (ContentSize(w, h)) ScrollToThumb(ly - ThumbGrab_, w, h);
    return true;
  }
  const int32_t idx = IndexAtPoint(lx, ly);
  int32_t end = idx;
  if (WordDrag_) {
    int32_t s = 0, e = 0;
    // The anchor goes to the far side of the first word. In "one two three" with "two" (4 to 7)
    // double-clicked, dragging to 9 selects 4 to 13, and dragging to 1 selects from 7 back to 0.
    if (WordAt(idx, s, e)) {
      if (idx >= WordStart_) {
        SelAnchor_ = WordStart_;
        end = e;
      } else {
        SelAnchor_ = WordEnd_;
        end = s;
      }
    } else {
      // Between words the selection ends at the pointer itself, with the anchor still on the side
      // that keeps the first word in.
      SelAnchor_ = idx < WordStart_ ? WordEnd_ : WordStart_;
    }
  } else if (idx == CaretPos_) {
    // The pointer has not left the caret's position, so nothing changed.
    return false;
  }
  SelEnd_ = CaretPos_ = end;
  CaretMoved_ = true;
  return true;
}

std::string TLumoraElTextBase::GetCursor(float X, float Y) const {
  float lx = 0, ly = 0, w = 0, h = 0, sx = 0, sw = 0, top = 0, th = 0, max = 0;
  if (DocToLocal(X, Y, lx, ly) && ContentSize(w, h) && GetScrollbar(w, h, sx, sw, top, th, max) && lx >= sx)
    return "default";
  return TLumoraHtmlTag::GetCursor(X, Y);
}

std::unique_ptr<TLumoraRenderItemBase> TLumoraElTextBase::CreateRenderItem(
    TLumoraRenderItemBase* ParentItem) {
  return CreateControlItem(this, ParentItem);
}

// ---- TLumoraElTextInput

void TLumoraElTextInput::LoadOwnState() {
  // Read at each restyle, so a changed type takes effect while the text stays. Any type but
  // "password" behaves as plain text.
  const std::string type = LowerAscii(GetAttribute("type", "text"));
  Password_ = type == "password";
  Multiline_ = false;
  Placeholder_ = GetAttribute("placeholder", "");
  if (!StateLoadedOnce()) Text_ = GetAttribute("value", "");
}

std::string TLumoraElTextInput::DebugDescription() const {
  return std::string("input type=\"") + (Password_ ? "password" : "text") + "\"";
}

// ---- TLumoraElTextArea

TLumoraElTextArea::TLumoraElTextArea(TLumoraDocumentBase* Document) : TLumoraElTextBase(Document) {
  Multiline_ = true;
}

void TLumoraElTextArea::LoadOwnState() {
  // A missing or invalid rows gives 2 and cols 20, the defaults HTML defines.
  Rows_ = HasAttribute("rows") ? ParseSizeAttribute(GetAttribute("rows", ""), 2) : 2;
  Cols_ = HasAttribute("cols") ? ParseSizeAttribute(GetAttribute("cols", ""), 20) : 20;
  Placeholder_ = GetAttribute("placeholder", "");
  if (!StateLoadedOnce()) {
    // AppendTextContent adds to the string, so it starts empty. The base class normalises the
    // newlines once this returns.
    Text_.clear();
    for (const TLumoraElement* child : Children) child->AppendTextContent(Text_);
  }
}

bool TLumoraElTextArea::KeyDown(int32_t Key, TLumoraShiftState Shift) {
  if (IsDisabled()) return false;
  const bool ctrl = Shift.Contains(lskCtrl);
  const bool extend = Shift.Contains(lskShift);
  switch (Key) {
    case lvkReturn:
      if (ReadOnly_) return false;
      // Goes through InsertText, so a newline counts towards maxlength and can be undone.
      InsertText("\n");
      return true;
    case lvkEnd:
      if (ctrl)
        MoveCaretTo(static_cast<int32_t>(Text_.size()), extend);
      else
        MoveEnd(extend);
      return true;
    case lvkHome:
      if (ctrl)
        MoveCaretTo(0, extend);
      else
        MoveHome(extend);
      return true;
    case lvkUp:
    case lvkDown: {
      int32_t line = 0, col = 0;
      GetCaretLineCol(line, col);
      const int32_t target = Key == lvkUp ? line - 1 : line + 1;
      TLumoraCanvas* canvas = GetNativeCanvas(this);
      // On the first or last line the key counts as handled although the caret stays.
      if (target < 0 || target >= LineCount() || !canvas || !Css->Font) return true;
      const float x = canvas->CachedTextWidth(Css->Font, std::string_view(LineText(line)).substr(0, col));
      MoveCaretTo(LineStart(target) + CaretIndexAtX(*canvas, Css->Font, LineText(target), x), extend);
      return true;
    }
    default:
      return TLumoraElTextBase::KeyDown(Key, Shift);
  }
}

bool TLumoraElTextArea::MouseWheel(int32_t Delta) {
  float w = 0, h = 0, sx = 0, sw = 0, top = 0, th = 0, max = 0;
  if (!ContentSize(w, h) || !GetScrollbar(w, h, sx, sw, top, th, max)) return false;
  // Three lines a call whatever the size of Delta; a positive one scrolls up. With 20 px lines and
  // a scroll of 50, that gives -10, which is clamped to 0.
  ScrollY_ += (Delta > 0 ? -3 : 3) * TextLineHeight();
  ScrollY_ = std::clamp(ScrollY_, 0.0f, max);
  return true;
}
