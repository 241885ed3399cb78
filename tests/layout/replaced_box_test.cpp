// Tests of the boxes of replaced elements (pictures) and form controls: sizes from the intrinsic size, the
// CSS sizes, their limits and box-sizing.
#include "render/css/css_properties.h"
#include "render/layout/render_replaced.h"
#include "tests/layout/layout_tree.h"

#include <gtest/gtest.h>

namespace {

// An element drawn by itself with a fixed intrinsic size, boxed as a picture or as a form control.
class TSizedElement : public TLumoraHtmlTag {
 public:
  // The size and the render item class are fixed for the element's life, so one element type
  // serves the picture tests and the form control tests alike.
  TSizedElement(TLumoraDocumentBase* Doc, float Width, float Height, TLumoraRenderItemClass Class)
      : TLumoraHtmlTag(Doc), Size_{Width, Height}, Class_(Class) {}
  // The second argument is ignored: the answer is the same however much room is offered, so a size
  // that differs from it comes from the layout code under test.
  void GetIntrinsicSize(TLumoraSize& Size, float) override { Size = Size_; }
  // With display:none no item is made, the case ContentSize reports as "none". Otherwise the class
  // id picks a factory, which is called with this element, and the parent is set before the item
  // is handed to the caller, who owns it.
  std::unique_ptr<TLumoraRenderItemBase> CreateRenderItem(TLumoraRenderItemBase* ParentItem) override {
    if (GetComputedCss().Display == ldNone) return nullptr;
    std::unique_ptr<TLumoraRenderItemBase> item = RenderItemClass(Class_)(this);
    item->SetParent(ParentItem);
    return item;
  }

 private:
  TLumoraSize Size_;
  TLumoraRenderItemClass Class_;
};

// Adds a sized element as the last child of Parent. The document takes ownership, so the returned
// pointer must not outlive T. The tag name is "img" even for ricInput, which is why the form
// control tests also style their elements through an img rule.
TSizedElement* Sized(TLayoutTree& T, TLumoraElement* Parent, float W, float H,
                     TLumoraRenderItemClass Class = ricImage) {
  auto* e =
      static_cast<TSizedElement*>(T.Doc.AddElement(std::make_unique<TSizedElement>(&T.Doc, W, H, Class)));
  e->SetTagName("img");
  Parent->AppendChild(e);
  return e;
}

// The size without padding and border, as text that a case table can state. %g drops trailing
// zeros, so 100.0 prints as "100".
std::string ContentSize(const TLumoraElement* E) {
  const TLumoraRenderItemBase* item = E->GetFirstRenderItem();
  if (!item) return "none";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%gx%g", item->Pos().Width, item->Pos().Height);
  return buf;
}

// With one size given the other follows the intrinsic ratio, and a limit on an auto size scales
// both: 200x100 under max-width 100 is 100x50, and max-height 20 then makes it 40x20. When both
// are given, each is cut by its own limit, as in 250x40. A height that is set stays when max-width
// cuts the width (50x80). With an intrinsic width of 0 there is no ratio, so the height stays 50.
TEST(TLumoraReplacedBox, PictureSizes) {
  const struct {
    float W, H;
    const char* Container;
    const char* Css;
    const char* Want;
  } cases[] = {
      {200, 100, "", "", "200x100"},
      {200, 100, "", "max-width:100px", "100x50"},
      {200, 100, "", "max-width:100px;max-height:20px", "40x20"},
      {200, 100, "", "height:50px", "100x50"},
      {200, 100, "width:300px", "width:50%", "150x75"},
      {200, 100, "", "width:0;height:0", "0x0"},
      // A resolved height of 0 is not taken when the width is auto: the intrinsic size stays.
      {200, 100, "", "height:0", "200x100"},
      {100, 50, "", "min-width:200px", "200x100"},
      {100, 50, "", "min-height:100px", "200x100"},
      // A percentage height in an auto-height block follows the intrinsic ratio.
      {200, 100, "width:400px", "width:100px;height:50%", "100x50"},
      // ... and resolves in a block of definite height, without the ratio.
      {200, 100, "width:400px;height:300px", "width:100px;height:50%", "100x150"},
      {200, 100, "", "width:100px;height:30px", "100x30"},
      {200, 100, "", "width:300px;height:90px;max-height:40px;max-width:250px", "250x40"},
      {200, 100, "", "width:100px;max-width:60px", "60x30"},
      {200, 100, "", "height:80px;max-height:40px", "80x40"},
      {200, 100, "", "height:80px;max-width:50px", "50x80"},
      {0, 0, "", "", "0x0"},
      {0, 50, "", "width:30px", "30x50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " {" << c.Container << "} {" << c.Css << "}");
    // A new tree for each case, so that no style or size carries over from the one before.
    TLayoutTree t;
    TLumoraHtmlTag* html = t.Tag("html");
    TLumoraHtmlTag* div = t.Tag("div", html);
    TSizedElement* img = Sized(t, div, c.W, c.H);
    t.Layout(std::string("img{display:block} div{") + c.Container + "} img{" + c.Css + "}");
    EXPECT_EQ(ContentSize(img), c.Want);
  }
}

// The line height is 40 + 5 + 5 = 50, although CSS makes the picture only 10 high. Its width
// follows the ratio: 60 * 10 / 40 = 15.
TEST(TLumoraReplacedBox, LineHeightCountsTheOuterIntrinsicHeight) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  TLumoraHtmlTag* p = t.Tag("p", html);
  TSizedElement* img = Sized(t, p, 60, 40);
  t.Layout("img{display:inline-block;margin:5px 0;height:10px}");
  EXPECT_FLOAT_EQ(img->GetComputedCss().LineHeightPx, 50);
  // Again at the next layout, from the intrinsic height (not the CSS one).
  t.Layout("img{display:inline-block;margin:5px 0;height:10px}");
  EXPECT_FLOAT_EQ(img->GetComputedCss().LineHeightPx, 50);
  EXPECT_EQ(ContentSize(img), "15x10");
}

TEST(TLumoraReplacedBox, PictureOffsetsAndOuterWidth) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  TLumoraHtmlTag* div = t.Tag("div", html);
  TSizedElement* img = Sized(t, div, 50, 20);
  t.Layout("img{display:block;margin:1px 2px 3px 4px;padding:5px;border:1px solid}");
  auto* item = static_cast<TLumoraRenderItem*>(img->GetFirstRenderItem());
  TLumoraBlockConstraints cb;
  cb.Init();
  cb.Width = TLumoraConstraintValue::Create(500, TLumoraConstraintValue::ckFixed);
  // Place returns the outer width: left and right margins 4 and 2, padding 2 * 5, border 2 * 1 and
  // content 50, 68 in all, not the 500 on offer.
  EXPECT_FLOAT_EQ(item->Place(3, 4, cb, nullptr, false), 4 + 2 + 10 + 2 + 50);
  // Pos is the corner of the content box, so the left (then the top) margin, padding and border
  // are added to the point given to Place: 13 and 11.
  EXPECT_FLOAT_EQ(item->Pos().X, 3 + 4 + 5 + 1);
  EXPECT_FLOAT_EQ(item->Pos().Y, 4 + 1 + 5 + 1);
}

// Unlike pictures, controls don't scale by a ratio: 50% of 400 gives 200 wide and the height stays
// 20. With border-box, padding and border come off the CSS size, 100 - 2 * 4 = 92 and 30 - 2 * 2 -
// 2 * 1 = 24, but not off an intrinsic one.
TEST(TLumoraReplacedBox, FormControlSizes) {
  const struct {
    float W, H;
    const char* Css;
    const char* Want;
  } cases[] = {
      {16, 16, "", "16x16"},
      {160, 16, "", "160x16"},
      {100, 20, "width:100px;box-sizing:border-box;padding:0 4px;border:0", "92x20"},
      {100, 20, "height:30px;box-sizing:border-box;padding:2px 0;border:1px solid", "100x24"},
      {100, 20, "width:50px;height:30px", "50x30"},
      // Limits come only through the constraints' width; a zero height keeps the intrinsic one.
      {100, 20, "height:0", "100x20"},
      {100, 20, "width:50%", "200x20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    TLayoutTree t;
    TLumoraHtmlTag* html = t.Tag("html");
    TLumoraHtmlTag* div = t.Tag("div", html);
    TSizedElement* input = Sized(t, div, c.W, c.H, ricInput);
    t.Layout(std::string("div{width:400px} img{display:block;") + c.Css + "}");
    EXPECT_EQ(ContentSize(input), c.Want);
  }
}

TEST(TLumoraReplacedBox, ClonesAreChildlessItemsOfTheSameKind) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  TSizedElement* img = Sized(t, html, 10, 10);
  TSizedElement* input = Sized(t, html, 10, 10, ricInput);
  t.Layout("");
  auto* a = static_cast<TLumoraRenderItem*>(img->GetFirstRenderItem());
  auto* b = static_cast<TLumoraRenderItem*>(input->GetFirstRenderItem());
  // The clones are declared after the tree, so they are destroyed before the elements they point
  // to.
  std::unique_ptr<TLumoraRenderItem> ca = a->Clone(), cb = b->Clone();
  EXPECT_NE(dynamic_cast<TLumoraRenderImage*>(ca.get()), nullptr);
  EXPECT_NE(dynamic_cast<TLumoraRenderInput*>(cb.get()), nullptr);
  EXPECT_EQ(ca->Element(), img);
  EXPECT_EQ(cb->ChildCount(), 0u);
}

}  // namespace
