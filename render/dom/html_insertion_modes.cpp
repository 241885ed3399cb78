// The tree builder's insertion modes: how each token changes the tree in each mode, and the quirks-mode
// decision made from the DOCTYPE.
#include "base/strings.h"
#include "render/dom/html_parser.h"
#include "render/dom/internal/html_names.h"
#include "render/dom/internal/html_quirks.h"

#include <initializer_list>
#include <span>
#include <string_view>

using namespace std::string_view_literals;

namespace {

// Applies one token at a time to the document tree. ProcessMode picks a handler, which inserts
// nodes, closes open elements and either sets Mode_ for the next token or asks for the same token
// to be handled again. Handlers also call each other directly: row and table body fall back to
// ModeInTable, that to ModeInBody, and head tags go to ModeInHead. During such calls Mode_ still
// names the outer mode, and several branches rely on that. The open element stack, the active
// formatting list with its markers, and the template mode stack must be pushed and popped in step.
bool IsWhitespaceToken(const TLumoraToken& T) {
  return T.Kind == ttCharacter && IsHtmlWhitespace(T.CodePoint);
}

using TNames = std::span<const std::string_view>;
using TNameList = std::initializer_list<std::string_view>;

bool NameIn(std::string_view Name, TNames Names) {
  const std::string_view* names = Names.data();
  for (size_t i = 0, n = Names.size(); i < n; ++i)
    if (names[i] == Name) return true;
  return false;
}
bool NameIn(std::string_view Name, TNameList Names) {
  // The span points into the list's temporary array, which lives until the end of the caller's
  // full expression; it must not be stored.
  return NameIn(Name, TNames(Names.begin(), Names.size()));
}
bool IsStart(const TLumoraToken& T, TNames Names) { return T.Kind == ttStartTag && NameIn(T.Name, Names); }
bool IsStart(const TLumoraToken& T, TNameList Names) {
  return IsStart(T, TNames(Names.begin(), Names.size()));
}
bool IsEnd(const TLumoraToken& T, TNames Names) { return T.Kind == ttEndTag && NameIn(T.Name, Names); }
bool IsEnd(const TLumoraToken& T, TNameList Names) { return IsEnd(T, TNames(Names.begin(), Names.size())); }

bool IsStart(const TLumoraToken& T, std::string_view Name) { return T.Kind == ttStartTag && T.Name == Name; }
bool IsEnd(const TLumoraToken& T, std::string_view Name) { return T.Kind == ttEndTag && T.Name == Name; }

bool IsHidden(const TLumoraToken& T) {
  for (const TLumoraHtmlAttribute& a : T.Attributes)
    if (a.Name == "type"sv) return SameText(a.Value, "hidden");
  return false;
}

// The start tags that in-body and the other modes hand to in-head.
constexpr std::string_view kHeadStartTags[] = {"base",     "basefont", "bgsound", "link",     "meta",
                                               "noframes", "script",   "style",   "template", "title"};

constexpr std::string_view kBlockStartTags[] = {
    "address", "article",  "aside",      "blockquote", "center",  "details", "dialog", "dir",  "div",
    "dl",      "fieldset", "figcaption", "figure",     "footer",  "header",  "hgroup", "main", "menu",
    "nav",     "ol",       "p",          "search",     "section", "summary", "ul"};

// Unlike the start list this one has button, listing and pre, whose start tags need branches of
// their own, and lacks p, whose end tag does.
constexpr std::string_view kBlockEndTags[] = {
    "address", "article", "aside",    "blockquote", "button", "center", "details", "dialog",  "dir",
    "div",     "dl",      "fieldset", "figcaption", "figure", "footer", "header",  "hgroup",  "listing",
    "main",    "menu",    "nav",      "ol",         "pre",    "search", "section", "summary", "ul"};

constexpr std::string_view kHeadings[] = {"h1", "h2", "h3", "h4", "h5", "h6"};

// These are the names at which PopUntilOneOf stops. Having template and html in each list keeps a
// table tag from closing elements outside its template or the root.
constexpr std::string_view kTableContext[] = {"table", "template", "html"};
constexpr std::string_view kTableBodyContext[] = {"tbody", "tfoot", "thead", "template", "html"};
constexpr std::string_view kTableRowContext[] = {"tr", "template", "html"};

}  // namespace

// The mode comes as an argument, so a token can be run by the rules of a mode without Mode_ being
// changed first.
void TLumoraTreeBuilder::ProcessMode(TLumoraInsertionMode Mode, TLumoraToken& Token) {
  switch (Mode) {
    case imInitial:
      return ModeInitial(Token);
    case imBeforeHtml:
      return ModeBeforeHtml(Token);
    case imBeforeHead:
      return ModeBeforeHead(Token);
    case imInHead:
      return ModeInHead(Token);
    case imInHeadNoscript:
      return ModeInHeadNoscript(Token);
    case imAfterHead:
      return ModeAfterHead(Token);
    case imInBody:
      return ModeInBody(Token);
    case imText:
      return ModeText(Token);
    case imInTable:
      return ModeInTable(Token);
    case imInTableText:
      return ModeInTableText(Token);
    case imInCaption:
      return ModeInCaption(Token);
    case imInColumnGroup:
      return ModeInColumnGroup(Token);
    case imInTableBody:
      return ModeInTableBody(Token);
    case imInRow:
      return ModeInRow(Token);
    case imInCell:
      return ModeInCell(Token);
    case imInSelect:
      return ModeInSelect(Token);
    case imInSelectInTable:
      return ModeInSelectInTable(Token);
    case imInTemplate:
      return ModeInTemplate(Token);
    case imAfterBody:
      return ModeAfterBody(Token);
    case imInFrameset:
      return ModeInFrameset(Token);
    case imAfterFrameset:
      return ModeAfterFrameset(Token);
    case imAfterAfterBody:
      return ModeAfterAfterBody(Token);
    case imAfterAfterFrameset:
      return ModeAfterAfterFrameset(Token);
  }
}

void TLumoraTreeBuilder::StartGenericText(TLumoraToken& Token, TLumoraTokenizerState State) {
  InsertElementForToken(Token, nsHtml);
  Tokenizer_.SetState(State);
  // The mode is saved before it is overwritten, and ModeText restores it. A title met in the body
  // reaches this through ModeInHead, yet Mode_ is still imInBody, so parsing goes on in the body.
  ReturnMode_ = Mode_;
  Mode_ = imText;
}

void TLumoraTreeBuilder::SwitchTemplateMode(TLumoraInsertionMode Mode) {
  // The top entry is replaced and not added to, so there stays one entry per open template and the
  // single pop at its end matches.
  if (!TemplateModes_.empty()) TemplateModes_.back() = Mode;
  Reprocess(Mode);
}

// ---- Before the body

void TLumoraTreeBuilder::ModeInitial(TLumoraToken& Token) {
  if (IsWhitespaceToken(Token)) return;
  if (Token.Kind == ttComment) {
    AppendComment(*Document_, Token.Data);
    return;
  }
  if (Token.Kind == ttDoctype) {
    Document_->QuirksMode = DetermineQuirksMode(Token.Name, Token.PublicId, Token.SystemId, Token.ForceQuirks,
                                                !Token.SystemId.empty());
    Mode_ = imBeforeHtml;
    return;
  }
  // Any other token means there was no DOCTYPE: the document gets quirks mode and the token is
  // tried again in the next mode.
  Document_->QuirksMode = qmQuirks;
  Reprocess(imBeforeHtml);
}

void TLumoraTreeBuilder::ModeBeforeHtml(TLumoraToken& Token) {
  if (Token.Kind == ttDoctype || IsWhitespaceToken(Token)) return;
  if (Token.Kind == ttComment) {
    AppendComment(*Document_, Token.Data);
    return;
  }
  if (IsStart(Token, "html")) {
    InsertElementForToken(Token, nsHtml);
    Mode_ = imBeforeHead;
    return;
  }
  // Stray end tags such as </div> are dropped, but these four count as content and bring the html
  // element into being.
  if (Token.Kind == ttEndTag && !IsEnd(Token, {"head", "body", "html", "br"})) return;
  // A missing html tag is made up here. For a document starting with <p>, this adds html, the next
  // mode adds head, and the token travels on until the body exists.
  InsertHtmlElement("html");
  Reprocess(imBeforeHead);
}

void TLumoraTreeBuilder::ModeBeforeHead(TLumoraToken& Token) {
  if (Token.Kind == ttDoctype || IsWhitespaceToken(Token)) return;
  if (Token.Kind == ttComment) {
    InsertComment(Token.Data);
    return;
  }
  // The html element is already open, so ModeInBody just merges in attributes it lacks.
  if (IsStart(Token, "html")) return ModeInBody(Token);
  if (IsStart(Token, "head")) {
    // The head is remembered because ModeAfterHead puts late head content into it after it has
    // been closed.
    HeadElement_ = InsertElementForToken(Token, nsHtml);
    Mode_ = imInHead;
    return;
  }
  if (Token.Kind == ttEndTag && !IsEnd(Token, {"head", "body", "html", "br"})) return;
  HeadElement_ = InsertHtmlElement("head");
  Reprocess(imInHead);
}

bool TLumoraTreeBuilder::TakeCommonToken(TLumoraToken& Token) {
  // True means the token is used up and the caller must return. White space is tested before the
  // switch, so other characters reach the default case and stay with the caller.
  if (IsWhitespaceToken(Token)) {
    InsertCharacters(Token.Data);
    return true;
  }
  switch (Token.Kind) {
    case ttComment:
      InsertComment(Token.Data);
      return true;
    case ttDoctype:
      return true;
    case ttStartTag:
      if (Token.Name != "html"sv) return false;
      ModeInBody(Token);
      return true;
    default:
      return false;
  }
}

void TLumoraTreeBuilder::ModeInHead(TLumoraToken& Token) {
  if (TakeCommonToken(Token)) return;
  switch (Token.Kind) {
    case ttStartTag:
      // These elements have no content: they are popped at once so that the next node does not
      // land inside them.
      if (NameIn(Token.Name, {"base", "basefont", "bgsound", "link", "meta"})) {
        InsertElementForToken(Token, nsHtml);
        PopElement();
        return;
      }
      if (Token.Name == "title"sv) return StartGenericText(Token, tsRcdata);
      if (Token.Name == "noframes"sv || Token.Name == "style"sv) return StartGenericText(Token, tsRawtext);
      // The content of noscript is parsed as markup, under a mode of its own, and not taken as raw
      // text.
      if (Token.Name == "noscript"sv) {
        InsertElementForToken(Token, nsHtml);
        Mode_ = imInHeadNoscript;
        return;
      }
      if (Token.Name == "script"sv) return StartGenericText(Token, tsScriptData);
      // Three things are opened together: the element, a formatting marker and a template mode.
      // The end tag below undoes all three, so a change to one side needs the same on the other.
      if (Token.Name == "template"sv) {
        InsertElementForToken(Token, nsHtml);
        PushMarker();
        FramesetOk_ = false;
        Mode_ = imInTemplate;
        TemplateModes_.push_back(imInTemplate);
        return;
      }
      if (Token.Name == "head"sv) return;
      break;
    case ttEndTag:
      if (Token.Name == "head"sv) {
        PopElement();
        Mode_ = imAfterHead;
        return;
      }
      if (Token.Name == "template"sv) {
        if (!HasElementOnStack("template")) return;
        // The element goes first, then the formatting entries down to its marker, then its mode.
        // ResetInsertionMode comes last because it must work from the state the template leaves
        // behind.
        PopUntilPopped("template");
        ClearActiveFormattingToMarker();
        if (!TemplateModes_.empty()) TemplateModes_.pop_back();
        ResetInsertionMode();
        return;
      }
      if (!NameIn(Token.Name, {"body", "html", "br"})) return;
      break;
    default:
      break;
  }
  // Anything else ends the head and is retried after it. Other modes that call this method pass
  // just tokens handled above; one that fell through to here would pop the caller's current
  // element.
  PopElement();
  Reprocess(imAfterHead);
}

void TLumoraTreeBuilder::ModeInHeadNoscript(TLumoraToken& Token) {
  if (Token.Kind == ttDoctype) return;
  if (IsEnd(Token, "noscript")) {
    PopElement();
    Mode_ = imInHead;
    return;
  }
  // These tokens behave as in the head, and each has a branch there that returns before the head
  // would be closed.
  if (IsWhitespaceToken(Token) || Token.Kind == ttComment ||
      IsStart(Token, {"basefont", "bgsound", "link", "meta", "noframes", "style"}))
    return ModeInHead(Token);
  if (IsStart(Token, {"head", "noscript"})) return;
  if (Token.Kind == ttEndTag && Token.Name != "br"sv) return;
  // Content that does not belong here closes noscript and is retried in the head. A <p> then
  // closes the head as well and ends up in the body.
  PopElement();
  Reprocess(imInHead);
}

void TLumoraTreeBuilder::ModeAfterHead(TLumoraToken& Token) {
  if (TakeCommonToken(Token)) return;
  switch (Token.Kind) {
    case ttStartTag:
      if (Token.Name == "body"sv) {
        InsertElementForToken(Token, nsHtml);
        // An explicit body tag rules out a later frameset. The implied body at the end of this
        // method leaves the flag alone, so a frameset may still replace it.
        FramesetOk_ = false;
        Mode_ = imInBody;
        return;
      }
      if (Token.Name == "frameset"sv) {
        InsertElementForToken(Token, nsHtml);
        Mode_ = imInFrameset;
        return;
      }
      if (NameIn(Token.Name, kHeadStartTags)) {
        if (HeadElement_ == nullptr) break;
        // The closed head goes back on the stack for one token, so that a late link or style
        // becomes its child.
        OpenElements_.push_back(HeadElement_);
        ModeInHead(Token);
        // The head is searched for and not popped, since a title, style, script or template may
        // have been left open above it. Erasing just the head keeps that element current.
        const int at = StackIndexOf(HeadElement_);
        if (at >= 0) OpenElements_.Erase(static_cast<size_t>(at));
        return;
      }
      if (Token.Name == "head"sv) return;
      break;
    case ttEndTag:
      if (Token.Name == "template"sv) return ModeInHead(Token);
      if (!NameIn(Token.Name, {"body", "html", "br"})) return;
      break;
    default:
      break;
  }
  InsertHtmlElement("body");
  Reprocess(imInBody);
}

// ---- In body

void TLumoraTreeBuilder::ModeInBody(TLumoraToken& Token) {
  switch (Token.Kind) {
    case ttCharacter:
      // Null characters are dropped in the body.
      if (Token.CodePoint == 0) return;
      ReconstructActiveFormatting();
      InsertCharacters(Token.Data);
      // White space between tags does not count as content, so a frameset stays possible after it.
      if (!IsHtmlWhitespace(Token.CodePoint)) FramesetOk_ = false;
      return;
    case ttComment:
      InsertComment(Token.Data);
      return;
    case ttDoctype:
      return;
    case ttStartTag:
      return InBodyStartTag(Token);
    case ttEndTag:
      return InBodyEndTag(Token);
    case ttEndOfFile:
      FlushPendingText();
      return;
  }
}

void TLumoraTreeBuilder::InBodyStartTag(TLumoraToken& Token) {
  const std::string& name = Token.Name;
  auto addMissingAttributes = [&](TLumoraHtmlNode* Element) {
    for (const TLumoraHtmlAttribute& a : Token.Attributes)
      if (!Element->HasAttribute(a.Name)) Element->Attributes.push_back(a);
  };
  auto closePInButtonScope = [&] {
    if (HasElementInScope("p", scButton)) ClosePElement();
  };

  if (name == "html"sv) {
    if (!OpenElements_.empty()) addMissingAttributes(OpenElements_.front());
    return;
  }
  if (NameIn(name, kHeadStartTags)) return ModeInHead(Token);
  if (name == "body"sv) {
    // The body is expected as the second open element, right above html. If something else is
    // there, the tag is ignored.
    if (OpenElements_.size() < 2 || OpenElements_[1]->Name != "body"sv) return;
    FramesetOk_ = false;
    addMissingAttributes(OpenElements_[1]);
    return;
  }
  if (name == "frameset"sv) {
    // A frameset may replace the body as long as nothing has cleared FramesetOk_, as visible text
    // or an image does.
    if (!FramesetOk_ || OpenElements_.size() < 2 || OpenElements_[1]->Name != "body"sv) return;
    TLumoraHtmlNode* body = OpenElements_[1];
    // Just html stays open. The stack, the formatting list and the form pointer may refer to nodes
    // under the body, so they are cleared before RemoveChild frees that subtree.
    OpenElements_.resize(1);
    ActiveFormatting_.clear();
    FormElement_ = nullptr;
    if (body->Parent() != nullptr) body->Parent()->RemoveChild(body);  // freed with its subtree
    InsertElementForToken(Token, nsHtml);
    Mode_ = imInFrameset;
    return;
  }
  if (NameIn(name, kBlockStartTags)) {
    // An open p cannot hold a block, so <p>a<div> makes the div a sibling of the p.
    closePInButtonScope();
    InsertElementForToken(Token, nsHtml);
    return;
  }
  if (NameIn(name, kHeadings)) {
    closePInButtonScope();
    // Headings do not nest directly: <h1>a<h2> closes the h1 first.
    if (NameIn(CurrentNode()->Name, kHeadings)) PopElement();
    InsertElementForToken(Token, nsHtml);
    return;
  }
  if (name == "pre"sv || name == "listing"sv) {
    closePInButtonScope();
    InsertElementForToken(Token, nsHtml);
    // A line break right after the tag is not part of the content.
    SkipNextLineFeed_ = true;
    FramesetOk_ = false;
    return;
  }
  if (name == "form"sv) {
    const bool inTemplate = HasElementOnStack("template");
    // Outside templates one form can be open at a time, and a nested form tag is ignored. Inside a
    // template FormElement_ is neither consulted nor set.
    if (FormElement_ != nullptr && !inTemplate) return;
    closePInButtonScope();
    TLumoraHtmlNode* form = InsertElementForToken(Token, nsHtml);
    if (!inTemplate) FormElement_ = form;
    return;
  }
  if (name == "li"sv || name == "dd"sv || name == "dt"sv) {
    FramesetOk_ = false;
    // Searches from the innermost element outward for an item to close. In <li><div><li> the div
    // is passed and the first li closes; in <li><ul><li> the ul stops the search and the new item
    // nests. For dd and dt either name matches.
    for (size_t i = OpenElements_.size(); i-- > 0;) {
      const TLumoraHtmlNode& node = *OpenElements_[i];
      const bool match = name == "li"sv ? node.Name == "li"sv : (node.Name == "dd"sv || node.Name == "dt"sv);
      if (match && node.Namespace == nsHtml) {
        const std::string closing = node.Name;
        GenerateImpliedEndTags(closing);
        PopUntilPopped(closing);
        break;
      }
      const bool stops = node.Namespace == nsHtml
                             ? IsSpecialName(node.Name) && !NameIn(node.Name, {"address", "div", "p"})
                             : IsScopeBoundary(node);
      if (stops) break;
    }
    closePInButtonScope();
    InsertElementForToken(Token, nsHtml);
    return;
  }
  if (name == "plaintext"sv) {
    closePInButtonScope();
    InsertElementForToken(Token, nsHtml);
    Tokenizer_.SetState(tsPlaintext);
    return;
  }
  if (name == "button"sv) {
    // Buttons do not nest: an open one is closed before the new one is inserted.
    if (HasElementInScope("button")) {
      GenerateImpliedEndTags();
      PopUntilPopped("button");
    }
    ReconstructActiveFormatting();
    InsertElementForToken(Token, nsHtml);
    FramesetOk_ = false;
    return;
  }
  if (name == "a"sv) {
    TLumoraHtmlNode* open = nullptr;
    // Links do not nest either. The search ends at the last marker, so a link outside the current
    // table cell or object is left alone.
    for (size_t i = ActiveFormatting_.size(); i-- > 0;) {
      TLumoraHtmlNode* entry = ActiveFormatting_[i];
      if (IsMarker(entry)) break;
      if (entry->Name == "a"sv) {
        open = entry;
        break;
      }
    }
    if (open != nullptr) {
      RunAdoptionAgency("a");
      // The adoption run may leave the element in either list, so it is taken out of both; a
      // negative index means it is already off the stack. Otherwise the reconstruction below could
      // open the old link again.
      RemoveFromActiveFormatting(open);
      const int at = StackIndexOf(open);
      if (at >= 0) OpenElements_.Erase(static_cast<size_t>(at));
    }
    ReconstructActiveFormatting();
    PushActiveFormatting(InsertElementForToken(Token, nsHtml));
    return;
  }
  if (name == "nobr"sv) {
    ReconstructActiveFormatting();
    if (HasElementInScope("nobr")) {
      RunAdoptionAgency("nobr");
      // The adoption run can close other formatting elements too, so they are reopened before the
      // new nobr goes in.
      ReconstructActiveFormatting();
    }
    PushActiveFormatting(InsertElementForToken(Token, nsHtml));
    return;
  }
  if (IsFormattingName(name)) {
    ReconstructActiveFormatting();
    PushActiveFormatting(InsertElementForToken(Token, nsHtml));
    return;
  }
  if (name == "applet"sv || name == "marquee"sv || name == "object"sv) {
    ReconstructActiveFormatting();
    InsertElementForToken(Token, nsHtml);
    // The marker shuts in formatting opened inside this element; the matching end tag clears the
    // list back to it.
    PushMarker();
    FramesetOk_ = false;
    return;
  }
  if (name == "table"sv) {
    // In quirks mode a table may stay inside an open p; in the other modes it closes the p.
    if (Document_->QuirksMode != qmQuirks) closePInButtonScope();
    InsertElementForToken(Token, nsHtml);
    FramesetOk_ = false;
    Mode_ = imInTable;
    return;
  }
  if (NameIn(name, {"area", "br", "embed", "img", "keygen", "wbr", "input"})) {
    ReconstructActiveFormatting();
    InsertElementForToken(Token, nsHtml);
    PopElement();
    // A hidden input shows nothing and so does not rule out a frameset; every other tag in this
    // group does.
    if (name != "input"sv || !IsHidden(Token)) FramesetOk_ = false;
    return;
  }
  if (NameIn(name, {"param", "source", "track"})) {
    InsertElementForToken(Token, nsHtml);
    PopElement();
    return;
  }
  if (name == "hr"sv) {
    closePInButtonScope();
    InsertElementForToken(Token, nsHtml);
    PopElement();
    FramesetOk_ = false;
    return;
  }
  if (name == "image"sv) {
    Token.Name = "img";
    // The token is renamed and handled again as img, with the mode unchanged.
    Reprocess_ = true;
    return;
  }
  if (name == "textarea"sv) {
    InsertElementForToken(Token, nsHtml);
    // Same steps as StartGenericText, plus dropping a first line break. Mode_ has to be saved in
    // ReturnMode_ before imText replaces it.
    SkipNextLineFeed_ = true;
    Tokenizer_.SetState(tsRcdata);
    ReturnMode_ = Mode_;
    FramesetOk_ = false;
    Mode_ = imText;
    return;
  }
  if (name == "xmp"sv) {
    closePInButtonScope();
    ReconstructActiveFormatting();
    FramesetOk_ = false;
    return StartGenericText(Token, tsRawtext);
  }
  if (name == "iframe"sv) {
    FramesetOk_ = false;
    return StartGenericText(Token, tsRawtext);
  }
  if (name == "noembed"sv) return StartGenericText(Token, tsRawtext);
  if (name == "select"sv) {
    ReconstructActiveFormatting();
    InsertElementForToken(Token, nsHtml);
    FramesetOk_ = false;
    // Mode_ is still the table mode when the tag came through ModeInCell or ModeInTable. It
    // selects the variant in which table tags close the select.
    const bool inTable = Mode_ == imInTable || Mode_ == imInCaption || Mode_ == imInTableBody ||
                         Mode_ == imInRow || Mode_ == imInCell;
    Mode_ = inTable ? imInSelectInTable : imInSelect;
    return;
  }
  if (name == "optgroup"sv || name == "option"sv) {
    if (CurrentNode()->Name == "option"sv) PopElement();
    ReconstructActiveFormatting();
    InsertElementForToken(Token, nsHtml);
    return;
  }
  if (name == "rb"sv || name == "rtc"sv) {
    if (HasElementInScope("ruby")) GenerateImpliedEndTags();
    InsertElementForToken(Token, nsHtml);
    return;
  }
  if (name == "rp"sv || name == "rt"sv) {
    // An open rtc is kept, so that rp and rt can become its children; rb and rtc above close it.
    if (HasElementInScope("ruby")) GenerateImpliedEndTags("rtc");
    InsertElementForToken(Token, nsHtml);
    return;
  }
  if (name == "math"sv || name == "svg"sv) {
    ReconstructActiveFormatting();
    // The attribute names are adjusted on the token first, because the element is made from it.
    if (name == "math"sv)
      AdjustMathMlAttributes(Token.Attributes);
    else
      AdjustSvgAttributes(Token.Attributes);
    InsertElementForToken(Token, name == "math"sv ? nsMathMl : nsSvg);
    if (Token.SelfClosing) PopElement();
    return;
  }
  // Table parts and head or frame tags mean nothing at this place; the tag is dropped while its
  // content is still parsed.
  if (NameIn(name,
             {"caption", "col", "colgroup", "frame", "head", "tbody", "td", "tfoot", "th", "thead", "tr"}))
    return;
  ReconstructActiveFormatting();
  InsertElementForToken(Token, nsHtml);
}

void TLumoraTreeBuilder::InBodyEndTag(TLumoraToken& Token) {
  const std::string& name = Token.Name;
  if (name == "template"sv) return ModeInHead(Token);
  if (name == "body"sv || name == "html"sv) {
    if (!HasElementInScope("body")) return;
    // The body is not popped: later content may still go into it. For </html> the token is run
    // again, so that ModeAfterBody can move on one more step.
    if (name == "body"sv)
      Mode_ = imAfterBody;
    else
      Reprocess(imAfterBody);
    return;
  }
  if (NameIn(name, kBlockEndTags)) {
    if (!HasElementInScope(name)) return;
    // Elements with optional end tags are closed first, then everything up to and including the
    // named one. Without such an element in scope the tag has no effect.
    GenerateImpliedEndTags();
    PopUntilPopped(name);
    return;
  }
  if (name == "form"sv) {
    if (!HasElementOnStack("template")) {
      TLumoraHtmlNode* form = FormElement_;
      // The pointer is cleared even when the form is not in scope, so a later form tag can open a
      // new one.
      FormElement_ = nullptr;
      if (form == nullptr || !HasElementInScope("form")) return;
      GenerateImpliedEndTags();
      const int at = StackIndexOf(form);
      // Only the form leaves the stack. In <form><div></form>x the div stays open and takes the x.
      if (at >= 0) OpenElements_.Erase(static_cast<size_t>(at));
      return;
    }
    if (!HasElementInScope("form")) return;
    GenerateImpliedEndTags();
    PopUntilPopped("form");
    return;
  }
  if (name == "p"sv) {
    // A </p> with no open p leaves an empty paragraph, because one is inserted just to be closed.
    if (!HasElementInScope("p", scButton)) InsertHtmlElement("p");
    ClosePElement();
    return;
  }
  if (name == "li"sv) {
    if (!HasElementInScope("li", scListItem)) return;
    GenerateImpliedEndTags("li");
    PopUntilPopped("li");
    return;
  }
  if (name == "dd"sv || name == "dt"sv) {
    if (!HasElementInScope(name)) return;
    GenerateImpliedEndTags(name);
    PopUntilPopped(name);
    return;
  }
  if (NameIn(name, kHeadings)) {
    // Any heading end tag closes any open heading: </h2> ends an h1.
    if (!HasElementInScope(kHeadings, scDefault)) return;
    GenerateImpliedEndTags();
    PopUntilPopped(kHeadings);
    return;
  }
  if (IsFormattingName(name)) {
    RunAdoptionAgency(name);
    return;
  }
  if (name == "applet"sv || name == "marquee"sv || name == "object"sv) {
    if (!HasElementInScope(name)) return;
    GenerateImpliedEndTags();
    PopUntilPopped(name);
    // Drops the formatting entries made since the start tag, together with the marker it pushed.
    ClearActiveFormattingToMarker();
    return;
  }
  if (name == "br"sv) {
    // An end tag </br> acts like <br>, without attributes.
    Token.Attributes.clear();
    ReconstructActiveFormatting();
    InsertHtmlElement("br");
    PopElement();
    FramesetOk_ = false;
    return;
  }
  // Looks outward for an element of this name and closes it with all that is open inside it. A
  // special element met first ends the search, so in <section><x></y> the </y> reaches section and
  // is ignored.
  for (size_t i = OpenElements_.size(); i-- > 0;) {
    TLumoraHtmlNode* node = OpenElements_[i];
    if (node->Name == name) {
      GenerateImpliedEndTags(name);
      PopUntilNodePopped(node);
      return;
    }
    if (IsSpecialName(node->Name)) return;
  }
}

void TLumoraTreeBuilder::ModeText(TLumoraToken& Token) {
  if (Token.Kind == ttCharacter) {
    InsertCharacters(Token.Data);
    return;
  }
  if (Token.Kind == ttEndTag || Token.Kind == ttEndOfFile) {
    // Text goes into the tree before the pop, while its element is still the current one.
    FlushPendingText();
    PopElement();
    Mode_ = ReturnMode_;
    // End of file closes just this element here; the restored mode must see the token too in order
    // to finish.
    if (Token.Kind == ttEndOfFile) Reprocess_ = true;
  }
}

// ---- Tables

void TLumoraTreeBuilder::ModeInTable(TLumoraToken& Token) {
  auto anythingElse = [&] {
    // Content not allowed in a table is run by the body rules with foster parenting on, which
    // places it before the table. The flag covers this one token and must be off again for proper
    // table content.
    FosterParenting_ = true;
    ModeInBody(Token);
    FosterParenting_ = false;
  };
  switch (Token.Kind) {
    case ttCharacter:
      // Text directly in table structure is collected first, since its place depends on whether
      // the whole run is white space. Mode_ may be a row or table body mode here, and ReturnMode_
      // brings parsing back to it.
      if (NameIn(CurrentNode()->Name, {"table", "tbody", "tfoot", "thead", "tr"})) {
        PendingTableText_.clear();
        PendingTableTextHasNonSpace_ = false;
        ReturnMode_ = Mode_;
        Reprocess(imInTableText);
        return;
      }
      return anythingElse();
    case ttComment:
      InsertComment(Token.Data);
      return;
    case ttDoctype:
      return;
    case ttEndOfFile:
      return ModeInBody(Token);
    case ttStartTag: {
      const std::string& name = Token.Name;
      if (name == "caption"sv) {
        PopUntilOneOf(kTableContext);
        // The marker keeps formatting inside the caption; closing the caption clears the list back
        // to it.
        PushMarker();
        InsertElementForToken(Token, nsHtml);
        Mode_ = imInCaption;
        return;
      }
      if (name == "colgroup"sv) {
        PopUntilOneOf(kTableContext);
        InsertElementForToken(Token, nsHtml);
        Mode_ = imInColumnGroup;
        return;
      }
      if (name == "col"sv) {
        PopUntilOneOf(kTableContext);
        // A col without a colgroup gets one, and the token is then handled inside it.
        InsertHtmlElement("colgroup");
        Reprocess(imInColumnGroup);
        return;
      }
      if (NameIn(name, {"tbody", "tfoot", "thead"})) {
        PopUntilOneOf(kTableContext);
        InsertElementForToken(Token, nsHtml);
        Mode_ = imInTableBody;
        return;
      }
      if (NameIn(name, {"td", "th", "tr"})) {
        PopUntilOneOf(kTableContext);
        // Missing levels are filled in one by one: for a <td> right in a table, tbody is added
        // here, tr in ModeInTableBody, and ModeInRow inserts the cell.
        InsertHtmlElement("tbody");
        Reprocess(imInTableBody);
        return;
      }
      if (name == "table"sv) {
        if (!HasElementInScope("table", scTable)) return;
        // A table tag straight inside a table ends the open one and is retried, so the two become
        // siblings.
        PopUntilPopped("table");
        ResetInsertionMode();
        Reprocess_ = true;
        return;
      }
      if (NameIn(name, {"style", "script", "template"})) return ModeInHead(Token);
      if (name == "input"sv && IsHidden(Token)) {
        InsertElementForToken(Token, nsHtml);
        PopElement();
        return;
      }
      if (name == "form"sv) {
        if (HasElementOnStack("template") || FormElement_ != nullptr) return;
        // The form is popped at once and holds no children, but FormElement_ keeps pointing to it
        // and so blocks a second form.
        FormElement_ = InsertElementForToken(Token, nsHtml);
        PopElement();
        return;
      }
      return anythingElse();
    }
    case ttEndTag: {
      const std::string& name = Token.Name;
      if (name == "table"sv) {
        if (!HasElementInScope("table", scTable)) return;
        PopUntilPopped("table");
        ResetInsertionMode();
        return;
      }
      // End tags of table parts not open at this level are ignored and not run by the body rules.
      if (NameIn(name,
                 {"body", "caption", "col", "colgroup", "html", "tbody", "td", "tfoot", "th", "thead", "tr"}))
        return;
      if (name == "template"sv) return ModeInHead(Token);
      return anythingElse();
    }
  }
}

void TLumoraTreeBuilder::ModeInTableText(TLumoraToken& Token) {
  if (Token.Kind == ttCharacter) {
    // Nulls are left out, so a run of nothing else stays empty and inserts nothing.
    if (Token.CodePoint == 0) return;
    PendingTableText_ += Token.Data;
    if (!IsHtmlWhitespace(Token.CodePoint)) PendingTableTextHasNonSpace_ = true;
    return;
  }
  if (!PendingTableText_.empty()) {
    // One visible character moves the whole run, spaces included, out of the table; "\n  " alone
    // stays in it.
    if (PendingTableTextHasNonSpace_) {
      FosterParenting_ = true;
      InsertCharacters(PendingTableText_);
      // Flushed while the flag is still set, so that the text is placed under foster parenting.
      FlushPendingText();
      FosterParenting_ = false;
    } else {
      InsertCharacters(PendingTableText_);
    }
  }
  PendingTableText_.clear();
  // The token that ended the run has not been used yet; it is handled in the mode the text
  // interrupted.
  Reprocess(ReturnMode_);
}

void TLumoraTreeBuilder::ModeInCaption(TLumoraToken& Token) {
  const bool closes =
      IsEnd(Token, "caption") ||
      IsStart(Token, {"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"}) ||
      IsEnd(Token, "table");
  if (closes) {
    // Without a caption in table scope the token is ignored.
    if (!HasElementInScope("caption", scTable)) return;
    GenerateImpliedEndTags();
    PopUntilPopped("caption");
    ClearActiveFormattingToMarker();
    // The caption's own end tag is used up; a table tag that merely implies it still has work to
    // do in ModeInTable.
    if (IsEnd(Token, "caption"))
      Mode_ = imInTable;
    else
      Reprocess(imInTable);
    return;
  }
  if (IsEnd(Token, {"body", "col", "colgroup", "html", "tbody", "td", "tfoot", "th", "thead", "tr"})) return;
  ModeInBody(Token);
}

void TLumoraTreeBuilder::ModeInColumnGroup(TLumoraToken& Token) {
  if (TakeCommonToken(Token)) return;
  switch (Token.Kind) {
    case ttStartTag:
      if (Token.Name == "col"sv) {
        InsertElementForToken(Token, nsHtml);
        PopElement();
        return;
      }
      if (Token.Name == "template"sv) return ModeInHead(Token);
      break;
    case ttEndTag:
      if (Token.Name == "colgroup"sv) {
        if (CurrentNode()->Name != "colgroup"sv) return;
        PopElement();
        Mode_ = imInTable;
        return;
      }
      if (Token.Name == "col"sv) return;
      if (Token.Name == "template"sv) return ModeInHead(Token);
      break;
    case ttEndOfFile:
      return ModeInBody(Token);
    default:
      break;
  }
  // If the current node is not a colgroup there is nothing to close, and the token is dropped.
  // Otherwise the group ends and the table handles the token.
  if (CurrentNode()->Name != "colgroup"sv) return;
  PopElement();
  Reprocess(imInTable);
}

void TLumoraTreeBuilder::ModeInTableBody(TLumoraToken& Token) {
  if (IsStart(Token, "tr")) {
    PopUntilOneOf(kTableBodyContext);
    InsertElementForToken(Token, nsHtml);
    Mode_ = imInRow;
    return;
  }
  if (IsStart(Token, {"th", "td"})) {
    PopUntilOneOf(kTableBodyContext);
    // A cell without a row gets one; the retried token then enters it.
    InsertHtmlElement("tr");
    Reprocess(imInRow);
    return;
  }
  if (IsEnd(Token, {"tbody", "tfoot", "thead"})) {
    if (!HasElementInScope(Token.Name, scTable)) return;
    // Popping stops at the open section, and the extra PopElement removes the section itself.
    PopUntilOneOf(kTableBodyContext);
    PopElement();
    Mode_ = imInTable;
    return;
  }
  if (IsStart(Token, {"caption", "col", "colgroup", "tbody", "tfoot", "thead"}) || IsEnd(Token, "table")) {
    // The token does not name the open section, so any of the three will do; with none open it is
    // ignored.
    if (!HasElementInScope({"tbody", "thead", "tfoot"}, scTable)) return;
    PopUntilOneOf(kTableBodyContext);
    PopElement();
    Reprocess(imInTable);
    return;
  }
  if (IsEnd(Token, {"body", "caption", "col", "colgroup", "html", "td", "th", "tr"})) return;
  ModeInTable(Token);
}

void TLumoraTreeBuilder::ModeInRow(TLumoraToken& Token) {
  if (IsStart(Token, {"th", "td"})) {
    PopUntilOneOf(kTableRowContext);
    InsertElementForToken(Token, nsHtml);
    Mode_ = imInCell;
    // The marker separates the cell's formatting from that around the table. It has to be cleared
    // when the cell closes, as the td and th end tags do.
    PushMarker();
    return;
  }
  if (IsEnd(Token, "tr")) {
    if (!HasElementInScope("tr", scTable)) return;
    PopUntilOneOf(kTableRowContext);
    PopElement();
    Mode_ = imInTableBody;
    return;
  }
  if (IsStart(Token, {"caption", "col", "colgroup", "tbody", "tfoot", "thead", "tr"}) ||
      IsEnd(Token, "table")) {
    if (!HasElementInScope("tr", scTable)) return;
    PopUntilOneOf(kTableRowContext);
    PopElement();
    // The row is closed and the token retried one level up, where a <tr> opens the next row and
    // </table> goes on closing outward.
    Reprocess(imInTableBody);
    return;
  }
  if (IsEnd(Token, {"tbody", "tfoot", "thead"})) {
    // Both must be open: the section named by the tag and a row to close. The tag is then retried
    // to close the section.
    if (!HasElementInScope(Token.Name, scTable) || !HasElementInScope("tr", scTable)) return;
    PopUntilOneOf(kTableRowContext);
    PopElement();
    Reprocess(imInTableBody);
    return;
  }
  if (IsEnd(Token, {"body", "caption", "col", "colgroup", "html", "td", "th"})) return;
  ModeInTable(Token);
}

void TLumoraTreeBuilder::ModeInCell(TLumoraToken& Token) {
  if (IsEnd(Token, {"td", "th"})) {
    if (!HasElementInScope(Token.Name, scTable)) return;
    GenerateImpliedEndTags();
    PopUntilPopped(Token.Name);
    ClearActiveFormattingToMarker();
    Mode_ = imInRow;
    return;
  }
  const bool closingStart =
      IsStart(Token, {"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"});
  // An end tag for a table part that is not open fails this test and is dropped below, leaving the
  // cell open.
  const bool closingEnd =
      IsEnd(Token, {"table", "tbody", "tfoot", "thead", "tr"}) && HasElementInScope(Token.Name, scTable);
  if (closingStart || closingEnd) {
    if (HasElementInScope({"td", "th"}, scTable)) {
      // After the cell is closed the same token runs in the new mode: a <td> following a <td>
      // becomes its sibling.
      CloseCell();
      Reprocess_ = true;
    } else {
      ResetInsertionMode();
      // No cell is open, so the mode is worked out again. Retrying while it stayed imInCell would
      // bring the token back here endlessly.
      if (Mode_ != imInCell) Reprocess_ = true;
    }
    return;
  }
  if (IsEnd(Token, {"body", "caption", "col", "colgroup", "html", "table", "tbody", "tfoot", "thead", "tr"}))
    return;
  ModeInBody(Token);
}

// ---- Select

void TLumoraTreeBuilder::ModeInSelect(TLumoraToken& Token) {
  switch (Token.Kind) {
    case ttCharacter:
      if (Token.CodePoint != 0) InsertCharacters(Token.Data);
      return;
    case ttComment:
      InsertComment(Token.Data);
      return;
    case ttDoctype:
      return;
    case ttEndOfFile:
      return ModeInBody(Token);
    case ttStartTag: {
      const std::string& name = Token.Name;
      if (name == "html"sv) return ModeInBody(Token);
      if (name == "option"sv) {
        // Options do not nest, so a new one ends the one before it; optgroup and hr below end an
        // open group as well.
        if (CurrentNode()->Name == "option"sv) PopElement();
        InsertElementForToken(Token, nsHtml);
        return;
      }
      if (name == "optgroup"sv || name == "hr"sv) {
        if (CurrentNode()->Name == "option"sv) PopElement();
        if (CurrentNode()->Name == "optgroup"sv) PopElement();
        InsertElementForToken(Token, nsHtml);
        if (name == "hr"sv) PopElement();
        return;
      }
      if (name == "select"sv) {
        // A second select tag acts as an end tag: it closes the open one and is used up.
        if (!HasElementInSelectScope("select")) return;
        PopUntilPopped("select");
        ResetInsertionMode();
        return;
      }
      if (name == "input"sv || name == "keygen"sv || name == "textarea"sv) {
        if (!HasElementInSelectScope("select")) return;
        PopUntilPopped("select");
        ResetInsertionMode();
        // These controls cannot be inside a select, so it is closed and the tag handled again
        // after it.
        Reprocess_ = true;
        return;
      }
      if (name == "script"sv || name == "template"sv) return ModeInHead(Token);
      // Other tags are dropped but their text is kept: <div>a</div> leaves just "a".
      return;
    }
    case ttEndTag: {
      const std::string& name = Token.Name;
      if (name == "optgroup"sv) {
        const size_t n = OpenElements_.size();
        // An option directly inside the group is popped first, so that the group becomes current
        // and the next line can close it.
        if (CurrentNode()->Name == "option"sv && n >= 2 && OpenElements_[n - 2]->Name == "optgroup"sv)
          PopElement();
        if (CurrentNode()->Name == "optgroup"sv) PopElement();
        return;
      }
      if (name == "option"sv) {
        if (CurrentNode()->Name == "option"sv) PopElement();
        return;
      }
      if (name == "select"sv) {
        if (!HasElementInSelectScope("select")) return;
        PopUntilPopped("select");
        ResetInsertionMode();
        return;
      }
      if (name == "template"sv) return ModeInHead(Token);
      return;
    }
  }
}

void TLumoraTreeBuilder::ModeInSelectInTable(TLumoraToken& Token) {
  static constexpr std::string_view kTableTags[] = {"caption", "table", "tbody", "tfoot",
                                                    "thead",   "tr",    "td",    "th"};
  if (IsStart(Token, kTableTags)) {
    // Table structure takes priority over an open select, which is closed so that the tag can act
    // on the table.
    PopUntilPopped("select");
    ResetInsertionMode();
    Reprocess_ = true;
    return;
  }
  if (IsEnd(Token, kTableTags)) {
    // If the named element is not open, the tag is ignored and the select stays open.
    if (!HasElementInScope(Token.Name, scTable)) return;
    PopUntilPopped("select");
    ResetInsertionMode();
    Reprocess_ = true;
    return;
  }
  ModeInSelect(Token);
}

// ---- Templates

void TLumoraTreeBuilder::ModeInTemplate(TLumoraToken& Token) {
  switch (Token.Kind) {
    case ttCharacter:
    case ttComment:
    case ttDoctype:
      return ModeInBody(Token);
    case ttStartTag: {
      const std::string& name = Token.Name;
      if (NameIn(name, kHeadStartTags)) return ModeInHead(Token);
      // The first start tag shows what the template holds and sets the mode that can parse it; a
      // tr, for example, needs the table body mode though no table is open.
      if (NameIn(name, {"caption", "colgroup", "tbody", "tfoot", "thead"}))
        return SwitchTemplateMode(imInTable);
      if (name == "col"sv) return SwitchTemplateMode(imInColumnGroup);
      if (name == "tr"sv) return SwitchTemplateMode(imInTableBody);
      if (name == "td"sv || name == "th"sv) return SwitchTemplateMode(imInRow);
      return SwitchTemplateMode(imInBody);
    }
    case ttEndTag:
      if (Token.Name == "template"sv) return ModeInHead(Token);
      return;
    case ttEndOfFile:
      // Each pass closes one open template and retries the end of file, so nested templates unwind
      // one after another until none is left.
      if (!HasElementOnStack("template")) return;
      PopUntilPopped("template");
      ClearActiveFormattingToMarker();
      if (!TemplateModes_.empty()) TemplateModes_.pop_back();
      ResetInsertionMode();
      Reprocess_ = true;
      return;
  }
}

// ---- After the body

void TLumoraTreeBuilder::ModeAfterBody(TLumoraToken& Token) {
  if (IsWhitespaceToken(Token)) return ModeInBody(Token);
  switch (Token.Kind) {
    case ttComment:
      // The first open element is html, so the comment lands after the body and not in it.
      if (!OpenElements_.empty()) AppendComment(*OpenElements_.front(), Token.Data);
      return;
    case ttDoctype:
      return;
    case ttEndOfFile:
      FlushPendingText();
      return;
    default:
      break;
  }
  if (IsStart(Token, "html")) return ModeInBody(Token);
  if (IsEnd(Token, "html")) {
    Mode_ = imAfterAfterBody;
    return;
  }
  // Content after </body> goes back into the body, which is still on the stack.
  Reprocess(imInBody);
}

void TLumoraTreeBuilder::ModeInFrameset(TLumoraToken& Token) {
  if (TakeCommonToken(Token)) return;
  switch (Token.Kind) {
    case ttStartTag:
      if (Token.Name == "frameset"sv) {
        InsertElementForToken(Token, nsHtml);
      } else if (Token.Name == "frame"sv) {
        InsertElementForToken(Token, nsHtml);
        PopElement();
      } else if (Token.Name == "noframes"sv) {
        ModeInHead(Token);
      }
      return;
    case ttEndTag:
      // The size test keeps the root element from being popped.
      if (Token.Name == "frameset"sv && OpenElements_.size() > 1) {
        PopElement();
        // Nested framesets stay in this mode; closing the outermost one leaves it.
        if (CurrentNode()->Name != "frameset"sv) Mode_ = imAfterFrameset;
      }
      return;
    case ttEndOfFile:
      FlushPendingText();
      return;
    default:
      return;
  }
}

void TLumoraTreeBuilder::ModeAfterFrameset(TLumoraToken& Token) {
  if (TakeCommonToken(Token)) return;
  if (IsEnd(Token, "html")) {
    Mode_ = imAfterAfterFrameset;
    return;
  }
  if (IsStart(Token, "noframes")) return ModeInHead(Token);
  // Tokens not taken above are dropped; end of file just writes out pending text.
  if (Token.Kind == ttEndOfFile) FlushPendingText();
}

void TLumoraTreeBuilder::ModeAfterAfterBody(TLumoraToken& Token) {
  if (Token.Kind == ttComment) {
    // Both html and body have ended by now, so the comment becomes a child of the document itself.
    AppendComment(*Document_, Token.Data);
    return;
  }
  if (Token.Kind == ttDoctype || IsWhitespaceToken(Token) || IsStart(Token, "html")) return ModeInBody(Token);
  if (Token.Kind == ttEndOfFile) {
    FlushPendingText();
    return;
  }
  Reprocess(imInBody);
}

void TLumoraTreeBuilder::ModeAfterAfterFrameset(TLumoraToken& Token) {
  if (Token.Kind == ttComment) {
    AppendComment(*Document_, Token.Data);
    return;
  }
  // These go by the body rules, so a late html tag can still add missing attributes.
  if (Token.Kind == ttDoctype || IsWhitespaceToken(Token) || IsStart(Token, "html")) return ModeInBody(Token);
  if (IsStart(Token, "noframes")) return ModeInHead(Token);
  if (Token.Kind == ttEndOfFile) FlushPendingText();
}
