// The document: one rendered HTML page. It owns every element of the page, the three style sheets, the font
// cache and the render tree, builds all of it from HTML text, keeps it styled, laid out and painted, and
// turns the view's pointer and key input into element events, focus, a text selection and scrolling of
// boxes inside the page.
//
// What the engine's lower libraries call on a document lives in TLumoraDocumentBase (render/dom/); this
// class adds what only the views drive.
//
// Building (CreateFromString): the parsed tree becomes elements through the tag factory (text cut into word
// and white-space runs), the master and user sheets are parsed, the first cascade runs (master sheet,
// presentational attributes, author sheet from the page's style and link elements, user sheet, computed
// styles) and the render tree is built with its anonymous table boxes.
//
// States and the functions behind each transition:
//   clean --Invalidate--> invalidation pending (OnChange called once) --Render--> rebuilt, laid out, clean.
//   Rebuilds (Render with a pending invalidation) and Restyle set Rendering; while it is set, Invalidate and
//   RequestRestyle do nothing.
//   Event operations (the mouse, key, wheel and focus operations below) run inside an event scope: a
//   RequestRestyle made while one runs only marks the restyle pending, and the outermost scope runs it once
//   as it ends. So an element an event is still being delivered to (the ::before triangle of a clicked
//   summary) is never freed under it. Outside a scope RequestRestyle restyles at once.
//   Restyle discards every render item, every anonymous and generated box, the author sheet and the
//   selection; the elements, their attributes and the master and user sheets survive. OnChange follows.
//
// Selection: from an anchor (text run, byte offset) to a focus (text run, byte offset) in the order of
// Elements(); Selected holds the runs inside it that may be highlighted and copied. Offsets count bytes of
// the run's GetText (always on a code-point boundary).
//
// Coordinates: document coordinates are CSS pixels from the page's top left (the view adds its scroll
// offset); client coordinates are relative to the view (fixed boxes are hit there). GUI thread only.
#pragma once

#include "render/css/font_face.h"
#include "render/css/stylesheet.h"
#include "render/dom/container.h"
#include "render/dom/document_base.h"
#include "render/dom/element.h"
#include "render/dom/html_attribute.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class TLumoraRenderItemBase;

// The element classes of the tag factory.
enum TLumoraElementKind : uint8_t {
  ekHtmlTag,  // every tag without a kind of its own
  ekBreak,
  ekPara,
  ekImage,
  ekVideo,
  ekTable,
  ekTd,
  ekLink,
  ekTitle,
  ekAnchor,
  ekTr,
  ekStyle,
  ekBase,
  ekBody,
  ekHr,
  ekSvg,
  ekDiv,
  ekScript,
  ekFont,
  ekOl,
  ekUl,
  ekDetails,
  ekSummary,
  ekLabel,
  ekButton,
  ekTextArea,
  ekProgress,
  ekMeter,
  ekCheckbox,
  ekRadio,
  ekRange,
  ekTextInput,
  ekInputButton,
};

class TLumoraDocument : public TLumoraDocumentBase {
 public:
  // An empty document: no root, empty sheets and caches, no-quirks mode, no selection.
  explicit TLumoraDocument(TLumoraContainer* Container);
  ~TLumoraDocument() override;

  // A styled document with its render tree from HTML text. MasterCss: the user-agent sheet, the built-in
  // one (DefaultStyleSheet) when absent; UserCss: the view's user sheet (may be empty). Any text gives a
  // document; an empty page gives one without a root.
  static std::unique_ptr<TLumoraDocument> CreateFromString(std::string_view Html, TLumoraContainer* Container,
                                                           std::optional<std::string_view> MasterCss,
                                                           std::string_view UserCss);

  // Called when the page needs a new layout and paint.
  std::function<void(TLumoraDocument& Sender)> OnChange;

  // ---- Elements
  // The element class of the tag table for a tag (ASCII lower case, as the parser gives it) with these
  // attributes; TitleSuppressed: a title element that is not the page's title (a second one, or one inside
  // svg), which stays plain. The element kinds' factory (CreateElementKind) makes the classes.
  static TLumoraElementKind ElementKindOf(std::string_view TagName,
                                          const std::vector<TLumoraHtmlAttribute>& Attributes,
                                          bool TitleSuppressed);
  // The tag factory: the host's own element when its CreateElement makes one, else the class for the tag;
  // the element gets its tag name and attributes (a repeated name keeps the later value) and is registered
  // with this document.
  TLumoraElement* CreateElement(std::string_view TagName,
                                const std::vector<TLumoraHtmlAttribute>& Attributes);
  void ForgetElement(TLumoraElement* Element) override;
  // Makes Text into text runs, registered and added to Runs: words and white-space runs cut by the host's
  // SplitText, or one run (a white-space run when Whitespace) when Split is off or there is no host.
  void MakeTextRuns(std::vector<TLumoraElement*>& Runs, std::string_view Text, bool Whitespace,
                    bool Split = true);
  // Appends Text to Parent as such text runs.
  void AppendTextNode(TLumoraElement* Parent, std::string_view Text, bool Whitespace, bool Split = true);
  // The page's title element (the first title outside svg); null when there is none.
  TLumoraElement* TitleElement() const { return TitleElement_; }

  // ---- Style sheets
  // New master and user sheets from these texts, indexed (the master sheet with the table font-size rule in
  // quirks mode); for documents built element by element, before their first Restyle.
  void SetStylesheets(std::string_view MasterCss, std::string_view UserCss);
  const TLumoraStylesheet& MasterSheet() const { return *MasterSheet_; }
  const TLumoraStylesheet& AuthorSheet() const { return *AuthorSheet_; }
  const TLumoraStylesheet& UserSheet() const { return *UserSheet_; }
  TLumoraFontFaceRegistry& FontFaces() { return FontFaces_; }
  // The host's current media features would change the outcome of some media list of the author, master or
  // user sheet; the stored features stay as they are. False without a host.
  bool MediaChanged() const;

  // ---- Invalidation and restyles
  // Asks for a new layout and paint: sets the pending flag and calls OnChange, unless one is already
  // pending or a rebuild or restyle is running.
  void Invalidate() override;
  bool InvalidatePending() const { return InvalidatePending_; }
  // A rebuild or restyle is running.
  bool Rendering() const { return Rendering_; }
  // A full restyle: at once, pending inside an event scope, nothing while rendering.
  void RequestRestyle() override;
  bool RestylePending() const { return RestylePending_; }
  // The full restyle (see the file comment), then OnChange.
  void Restyle();
  // Event scopes nest; a restyle requested inside runs when the outermost one ends.
  // After a hover, active or focus change reported Changed: re-matches the recorded selectors from the root;
  // true when some element's style changed.
  bool UpdateDynamicStyles(bool Changed);
  void BeginUpdate() { ++UpdateDepth_; }
  void EndUpdate();
  int32_t UpdateDepth() const { return UpdateDepth_; }

  // ---- Layout and painting
  // Lays the page out at MaxWidth CSS pixels (the viewport height is the host's client height), rebuilding
  // the render tree first when an invalidation is pending; answers the root item's layout result, 0 without
  // a root or render tree. Fills ContentWidth/ContentHeight and FixedBoxes().
  float Render(float MaxWidth);
  float ContentWidth() const { return ContentWidth_; }
  float ContentHeight() const { return ContentHeight_; }
  float GetHeight() const { return ContentHeight_; }
  // Paints the page with its origin at (X, Y) (the view passes Y = -scroll offset): the root's canvas
  // background, then the render tree in stacking order. Clip is the area to paint, in CSS pixels.
  void Paint(TLumoraDrawContext Context, float X, float Y, const TLumoraPosition& Clip);
  // The element under a document point (ClientX, ClientY: the same point in the view); null when none.
  TLumoraElement* HitTest(float X, float Y, float ClientX, float ClientY) const;

  // ---- Pointer, keys and wheel (each an event scope)
  // Hover moves to the element under the point (hover and active cleared on the part of the old chain the
  // new one does not share, hover set on the new part, the host told of leaving and entering); the host's
  // cursor follows. True when a pseudo-class changed.
  bool MouseMove(float X, float Y, float ClientX, float ClientY);
  // The press goes to the element under the point (which becomes the pressed element); the focus is removed
  // when that element cannot take it. True when the element reported a change.
  bool MouseDown(float X, float Y, float ClientX, float ClientY);
  // The release goes to the element under the point (a click when it is the pressed element, an ancestor or
  // a descendant of it) and, as outside, to the pressed element when that is another one.
  bool MouseUp(float X, float Y, float ClientX, float ClientY);
  // The pointer left the view: hover and the press end, the cursor becomes "auto".
  bool MouseLeave();
  // The press ends without a release on the page (it became a text selection): the pressed element is
  // released as outside, so it is no click and its active state ends. True when that changed something.
  bool CancelPress();
  // Delta: 120 per notch, positive away from the user. The element under the point first, then the nearest
  // enclosing box that can still scroll (40 CSS pixels per notch); false when nothing took it, so that the
  // view scrolls the page.
  bool MouseWheel(float X, float Y, int32_t Delta) { return MouseWheel(X, Y, X, Y, Delta); }
  // The same with the point in the view (Client), where fixed-position boxes are found.
  bool MouseWheel(float X, float Y, float ClientX, float ClientY, int32_t Delta);
  // Keys and characters for the focused element; false without one or when it did not use them.
  bool KeyDown(int32_t Key, TLumoraShiftState Shift);
  bool KeyPress(std::string_view Character);
  // The caret of a focused text input in document coordinates; false when there is none.
  bool GetCaretRect(float& X, float& Y, float& Height) const;
  bool DoubleClickFocused();
  // A held-button move for the focused element (dragging inside a text input).
  bool MouseMoveFocused(float X, float Y);

  // ---- Focus
  // Moves the focus (and the focus pseudo-class) and re-matches the dynamic styles; an event scope.
  void SetFocusedElement(TLumoraElement* Element) override;
  TLumoraElement* GetFocusedElement() const { return FocusedElement(); }
  // The next (previous) element in document order after (before) the focused one that can take the focus
  // and is not hidden takes it. No wrapping: false, with nothing changed, when there is none.
  bool FocusNext();
  bool FocusPrevious();

  // ---- Selection
  void BeginSelection(float X, float Y, float ClientX, float ClientY);
  // True when the focus of the selection moved.
  bool ExtendSelection(float X, float Y, float ClientX, float ClientY);
  // Selects the word run under the point (not a white-space run); true when one was selected.
  bool SelectWordAt(float X, float Y);
  // Extends a word selection by whole runs from the double-clicked run to the run under the point.
  bool ExtendWordSelection(float X, float Y, float ClientX, float ClientY);
  void EndSelection() { Selecting_ = false; }
  void SelectAll();
  void ClearSelection();
  // True when some text is selected: a selection whose ends meet (a press and a small move inside one
  // character) selects nothing and leaves clicks and copying as they are without one.
  bool HasSelection() const;
  bool Selecting() const { return Selecting_; }
  // The selected byte range of a run; true when a non-empty part of it is selected.
  bool GetSelectionRange(const TLumoraElement* TextElement, int32_t& Start, int32_t& End) const override;
  // The selected text, lines separated by "\n" alone.
  std::string GetSelectedText() const;
  TLumoraElement* SelAnchor() const { return SelAnchor_; }
  TLumoraElement* SelFocus() const { return SelFocus_; }
  int32_t SelAnchorOffset() const { return SelAnchorOffset_; }
  int32_t SelFocusOffset() const { return SelFocusOffset_; }

  // ---- Lookup
  // By id, else the first element whose "name" attribute is Name exactly (anonymous and generated boxes
  // left out); null when none.
  TLumoraElement* FindAnchor(std::string_view Name) const;

 private:
  // Building.
  void BuildElements(const class TLumoraHtmlNode& Document);
  void ParseAuthorSheet(bool RegisterFontFaces);
  void BuildRenderTree();
  void FixAnonymousTableBoxes();
  void RebuildRenderTree();
  void DeleteAnonymousBoxes(bool Generated);

  // Selection helpers.
  void ResetSelection();
  void RebuildSelected();
  TLumoraElement* TextRunAt(float X, float Y) const;
  int32_t CharIndexAt(const TLumoraElement* Run, float X) const;
  bool IsHidden(const TLumoraElement* Element) const;
  bool CanTakeFocus(const TLumoraElement* Element) const;

  std::unique_ptr<TLumoraStylesheet> AuthorSheet_;
  // Shared with the other documents of the same master text and mode (never changed once parsed).
  std::shared_ptr<TLumoraStylesheet> MasterSheet_;
  std::unique_ptr<TLumoraStylesheet> UserSheet_;
  TLumoraFontFaceRegistry FontFaces_;
  float ContentWidth_ = 0;
  float ContentHeight_ = 0;
  bool Rendering_ = false;
  bool InvalidatePending_ = false;
  bool RestylePending_ = false;
  int32_t UpdateDepth_ = 0;
  TLumoraElement* TitleElement_ = nullptr;
  bool TitleSuppressed_ = false;
  TLumoraElement* SelAnchor_ = nullptr;
  TLumoraElement* SelFocus_ = nullptr;
  int32_t SelAnchorOffset_ = 0;
  int32_t SelFocusOffset_ = 0;
  int32_t SelAnchorIndex_ = -1;
  int32_t SelFocusIndex_ = -1;
  bool Selecting_ = false;
  std::unordered_set<const TLumoraElement*> Selected_;
  TLumoraElement* WordOrigin_ = nullptr;
};
