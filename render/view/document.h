// The document: one rendered HTML page, owning its elements, stylesheets and render tree, and driving
// parsing, restyles, layout and painting.
//
// What the engine's lower libraries call on a document lives in TLumoraDocumentBase (render/dom/); this
// class adds what only the views drive. It grows with the engine: building from HTML text and restyling
// come with the cascade, rendering, painting and hit testing with layout, input routing with the form
// controls.
//
// States: idle → (Invalidate) invalidation pending, OnChange called once → the view renders, which clears
// the pending flag (ClearInvalidatePending). Invalidate is ignored while rendering or while one is pending.
// A restyle asked for while rendering or inside an update (BeginUpdate/EndUpdate) is remembered
// (RestylePending) and runs when the update ends; otherwise RequestRestyle restyles at once.
//
// Full restyle (Restyle), in this order: render items emptied, ::before/::after boxes taken out and freed,
// every element's records, declarations and counters reset, the collected author texts emptied, :root set,
// the master sheet applied, the presentational attributes parsed (which collects the author texts again),
// the author sheet rebuilt from them, the media features read and every sheet's media lists evaluated, the
// author and user sheets applied, the styles computed, the render tree rebuilt, OnRestyle called.
#pragma once

#include "render/css/font_face.h"
#include "render/css/stylesheet.h"
#include "render/dom/container.h"
#include "render/dom/document_base.h"
#include "render/dom/html_attribute.h"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class TLumoraDocument : public TLumoraDocumentBase {
 public:
  explicit TLumoraDocument(TLumoraContainer* Container);
  ~TLumoraDocument() override;

  // A document from HTML text: the parsed tree made into elements (tag factory, text cut into runs), the
  // master and user sheets parsed, then a full restyle. Never fails: any text gives a document.
  static std::unique_ptr<TLumoraDocument> CreateFromString(std::string_view Html, TLumoraContainer* Container,
                                                           std::string_view MasterCss,
                                                           std::string_view UserCss);

  // Called when the page needs a new layout and paint.
  std::function<void(TLumoraDocument& Sender)> OnChange;
  // Called at the end of every full restyle.
  std::function<void(TLumoraDocument& Sender)> OnRestyle;

  // Marks the render tree for a rebuild and calls OnChange, at most once until the pending flag is cleared,
  // and never while rendering.
  void Invalidate() override;
  bool InvalidatePending() const { return InvalidatePending_; }
  void ClearInvalidatePending() { InvalidatePending_ = false; }
  // Set by the view while it renders (re-entrance guard of rebuilds and restyles).
  bool Rendering() const { return Rendering_; }
  void SetRendering(bool Value);
  // An update groups changes; a restyle asked for inside one runs when the outermost one ends.
  void BeginUpdate() { ++UpdateCount_; }
  void EndUpdate();
  // A full restyle now, or pending while rendering or inside an update (RestylePending).
  void RequestRestyle() override;
  bool RestylePending() const { return RestylePending_; }
  // The full restyle (see the file comment).
  void Restyle();

  // ---- Stylesheets
  // Parses the master text (plus the quirks-mode table rule in quirks mode) and the user text into their
  // sheets, indexes them and evaluates their media lists against the host's features.
  void SetStylesheets(std::string_view MasterCss, std::string_view UserCss);
  const TLumoraStylesheet& MasterSheet() const { return *Master_; }
  const TLumoraStylesheet& AuthorSheet() const { return *Author_; }
  const TLumoraStylesheet& UserSheet() const { return *User_; }
  TLumoraFontFaceRegistry& FontFaces() { return FontFaces_; }
  // Fresh features from the host differ, for some media list, from the ones in force (author, master, user).
  bool MediaChanged() const;

  // ---- Elements
  // The element for a tag: the host's own kind when it makes one, else the document's kind for the name
  // (every tag without a kind of its own is a plain element with a tag); registered with this document, its
  // attributes set. SvgTitle: a title inside an svg element (a plain element).
  TLumoraElement* CreateElementFor(std::string_view TagName,
                                   const std::vector<TLumoraHtmlAttribute>& Attributes,
                                   bool SvgTitle = false);
  // Appends Text to Parent as text runs (words and white-space runs by the host's SplitText; one run when
  // the parent keeps its text whole or there is no host). Whitespace: the text is white space only.
  void AppendTextNode(TLumoraElement* Parent, std::string_view Text, bool Whitespace);

  // ---- Layout and painting
  // Lays the tree out for a viewport of Width × Height: the root placed at (0, 0), then the absolutely and
  // fixed positioned boxes, then the scrollable overflow (ContentWidth/ContentHeight).
  void Render(float Width, float Height);
  float ContentWidth() const { return ContentWidth_; }
  float ContentHeight() const { return ContentHeight_; }
  // Paints in stacking order with the page scrolled by (ScrollX, ScrollY); Clip is the area to paint in
  // document coordinates (empty: everything).
  void Paint(TLumoraDrawContext Context, float ScrollX, float ScrollY, const TLumoraPosition& Clip);
  // The element under a point in document coordinates (ClientX, ClientY: the same point in the viewport).
  TLumoraElement* HitTest(float X, float Y, float ClientX, float ClientY);

  // ---- Dynamic restyle
  // After a hover, active or focus change reported Changed: re-matches the recorded selectors from the root
  // and answers whether any element's style changed.
  bool UpdateDynamicStyles(bool Changed);
  // Moves the focus and re-matches the dynamic styles.
  void SetFocusedElement(TLumoraElement* Element) override;

  // The page's title element.
  TLumoraElement* TitleElement() const { return TitleElement_; }
  void SetTitleElement(TLumoraElement* Element) { TitleElement_ = Element; }
  void ForgetElement(TLumoraElement* Element) override;

 private:
  void RebuildRenderTree();

  bool InvalidatePending_ = false;
  bool Rendering_ = false;
  bool RestylePending_ = false;
  int32_t UpdateCount_ = 0;
  TLumoraElement* TitleElement_ = nullptr;
  float ContentWidth_ = 0;
  float ContentHeight_ = 0;
  TLumoraFontFaceRegistry FontFaces_;
  std::unique_ptr<TLumoraStylesheet> Master_;
  std::unique_ptr<TLumoraStylesheet> Author_;
  std::unique_ptr<TLumoraStylesheet> User_;
};
