// Tests of ::before and ::after boxes: content strings, attributes, counters and images, escapes, keywords,
// keeping and retiring children.
#include "render/dom/el_before_after.h"
#include "render/dom/el_image.h"
#include "render/dom/text_element.h"
#include "tests/dom/kind_tree.h"

#include <gtest/gtest.h>

namespace {

// The children of a box as "word", "_" for a space run, and "img:SRC".
std::string Children(const TLumoraElement* Box) {
  std::string s;
  if (!Box) return "(no box)";
  for (const TLumoraElement* c : Box->GetChildren()) {
    if (!s.empty()) s += " ";
    if (c->IsSpace())
      s += "_";
    else if (c->IsText())
      s += c->GetTextContent();
    else
      s += "img:" + c->GetAttribute("src", "");
  }
  return s;
}

// Counts invalidations.
class TCountingDocument : public TLumoraDocumentBase {
 public:
  using TLumoraDocumentBase::TLumoraDocumentBase;
  void Invalidate() override { ++Invalidations; }
  int32_t Invalidations = 0;
};

TEST(ReadCssString, Escapes) {
  const struct {
    const char* Text;
    const char* Out;
    size_t End;
  } cases[] = {
      {"\"abc\"", "abc", 5},
      {"\"\\41 B\"", "AB", 7},               // the space after the escape is consumed
      {"\"\\41\r\nB\"", "AB", 8},            // and so is CR LF
      {"\"\\110000\"", "\xEF\xBF\xBD", 9},   // beyond U+10FFFF
      {"\"\\0\"", "\xEF\xBF\xBD", 4},        // zero
      {"\"\\d800 x\"", "\xEF\xBF\xBDx", 9},  // a surrogate
      {"\"\\\"q\\\"\"", "\"q\"", 7},         // escaped quotes
      {"'a\"b'", "a\"b", 5},                 // the other quote is plain text
      {"\"line\\\ncont\"", "linecont", 12},  // a continued line
      {"\"open", "open", 5},                 // unclosed: to the end
      {"\"end\\", "end", 5},                 // a backslash at the very end ends the string
      {"\"\\1F600!\"", "\xF0\x9F\x98\x80!", 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    size_t pos = 0;
    const std::string_view text = c.Text;
    EXPECT_EQ(ReadCssString(text, pos, text[0]), c.Out);
    EXPECT_EQ(pos, c.End);
  }
}

TEST(BeforeAfter, ContentMakesChildren) {
  const struct {
    const char* Content;
    const char* Before;
  } cases[] = {
      {"\"a b\"", "a _ b"},
      {"\"x\" attr(title) \"y\"", "x y"},  // an empty attribute adds nothing
      {"\"[\" attr(DATA-n) \"]\"", "[ 7 ]"},
      {"url(icon.png)", "img:icon.png"},
      {"url('q.png') \"!\"", "img:q.png !"},
      {"url('')", ""},
      {"\"\\41 B\"", "AB"},
      {"counter(none) \" \" nonsense(1) \"z\"", "0 _ z"},  // unknown functions and stray words add nothing
      {"normal", ""},
      {"open-quote", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Content);
    TKindTree t;
    auto* p = t.Kind("p", t.Kind("html"), {{"title", ""}, {"data-n", "7"}});
    t.SetCss("", std::string("p::before { content: ") + c.Content + " }");
    t.Restyle();
    TLumoraElement* box = p->GetBeforeBox(false);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->GetTagId(), lsid__tag_before);
    EXPECT_EQ(Children(box), c.Before);
  }
}

TEST(BeforeAfter, ImageChildIsAnInlineBlockImg) {
  TKindTree t;
  auto* p = t.Kind("p", t.Kind("html"));
  t.SetCss("", "p::after { content: url(icon.png) }");
  t.Restyle();
  TLumoraElement* box = p->GetAfterBox(false);
  ASSERT_TRUE(box);
  ASSERT_EQ(box->GetChildren().size(), 1u);
  auto* image = dynamic_cast<TLumoraElImage*>(box->GetChildren()[0]);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Src(), "icon.png");
  EXPECT_EQ(image->GetTagName(), "img");
  EXPECT_EQ(image->GetComputedCss().Display, ldInlineBlock);
  EXPECT_FALSE(t.Doc.OwnsElement(image));  // the box owns it
}

TEST(BeforeAfter, AttrContentFollowsTheAttribute) {
  TKindTree t;
  auto* p = t.Kind("p", t.Kind("html"), {{"title", ""}});
  t.SetCss("", "p::before { content: \"x\" attr(title) \"y\" }");
  t.Restyle();
  EXPECT_EQ(Children(p->GetBeforeBox(false)), "x y");
  p->SetAttribute("title", "T");
  t.Restyle();  // the same content text, yet the children are made again
  EXPECT_EQ(Children(p->GetBeforeBox(false)), "x T y");
}

TEST(BeforeAfter, SameContentKeepsChildrenAndChangedContentRetiresThem) {
  TFakeHost host;
  TCountingDocument doc(&host);
  RegisterElementKinds();
  auto* p = static_cast<TLumoraHtmlTag*>(doc.AddElement(CreateElementKind("p", {}, &doc)));
  doc.SetRoot(p);
  TLumoraElement* box = p->CreateBeforeBox();
  ASSERT_TRUE(box);
  auto* b = static_cast<TLumoraElBeforeAfterBase*>(box);
  TLumoraStyle one;
  one.Parse("content: \"a\"", "");
  b->MergeStyle(one);
  ASSERT_EQ(Children(b), "a");
  const TLumoraElement* first = b->GetChildren()[0];
  // The same string again: the children stay, nothing to rebuild.
  b->MergeStyle(one);
  EXPECT_EQ(b->GetChildren()[0], first);
  EXPECT_EQ(doc.Invalidations, 0);
  // A keyword keeps them too.
  TLumoraStyle normal;
  normal.Parse("content: normal", "");
  b->MergeStyle(normal);
  EXPECT_EQ(b->GetChildren()[0], first);
  // A changed string retires them until the next rebuild and asks for one.
  TLumoraStyle two;
  two.Parse("content: \"b c\"", "");
  b->MergeStyle(two);
  EXPECT_EQ(Children(b), "b _ c");
  EXPECT_EQ(b->RetiredCount(), 1u);
  EXPECT_EQ(doc.Invalidations, 1);
  EXPECT_EQ(b->Data(), "\"b c\"");
  // A later empty string makes the box empty (the old children are not put back).
  TLumoraStyle empty;
  empty.Parse("content: \"\"", "");
  b->MergeStyle(empty);
  EXPECT_EQ(Children(b), "");
  EXPECT_EQ(b->RetiredCount(), 4u);
  b->FreeRetiredChildren();
  EXPECT_EQ(b->RetiredCount(), 0u);
  CreatePseudoElementHook = nullptr;
}

TEST(BeforeAfter, ContentNoneDetachesTheBox) {
  TKindTree t;
  auto* p = t.Kind("p", t.Kind("html"), {{"class", "x"}});
  t.SetCss("", "p::before { content: \"a\" } p.x::before { content: none }");
  t.Restyle();
  EXPECT_EQ(p->GetBeforeBox(false), nullptr);
}

TEST(BeforeAfter, VarInContent) {
  TKindTree t;
  auto* p = t.Kind("p", t.Kind("html"));
  t.SetCss("", "p { --label: \"v\" } p::before { content: var(--label) \"!\" }");
  t.Restyle();
  EXPECT_EQ(Children(p->GetBeforeBox(false)), "v !");  // two words, no space run between them
}

}  // namespace
