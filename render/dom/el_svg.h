// Inline svg: the svg element's subtree, which the HTML parser made into ordinary elements, written back
// as SVG text once and drawn from then on as a picture by the SVG renderer on the host's canvas, with the
// element's text colour as currentColor and the host's clock driving its animations.
//
// A replaced element with one image box sized by the SVG's own size; its children get no boxes. The text
// is built at the first size query or paint and never again: later changes to the subtree do not show.
#pragma once

#include "render/dom/container.h"
#include "render/dom/html_tag.h"

#include <memory>
#include <string>
#include <string_view>

class TLumoraSvgCanvasRenderer;

// &, <, > and " escaped; every other byte (the apostrophe too) as it is.
std::string XmlEscape(std::string_view Text);

class TLumoraElSvg : public TLumoraHtmlTag {
 public:
  explicit TLumoraElSvg(TLumoraDocumentBase* Document);
  ~TLumoraElSvg() override;

  bool IsReplaced() const override { return true; }
  // The SVG's size (0 × 0 when it cannot be read).
  void GetIntrinsicSize(TLumoraSize& Size, float AvailableWidth) override;
  void Draw(TLumoraDrawContext Context, float X, float Y, const TLumoraPosition& Clip,
            TLumoraRenderItemBase* Item) override;
  std::unique_ptr<TLumoraRenderItemBase> CreateRenderItem(TLumoraRenderItemBase* ParentItem) override;

  // Serialises and loads the subtree, the first time only.
  void EnsureLoaded();
  // Appends the SVG text of Node (a tag with its attributes, its declared fill and stroke properties and
  // its children; any other node as escaped text).
  static void SerializeNode(const TLumoraElement* Node, std::string& Text);
  static void SerializeChildren(const TLumoraElement* Node, std::string& Text);

  // The text the subtree was written as at loading (kept for diagnosis).
  const std::string& SvgText() const { return SvgText_; }
  bool Loaded() const { return Renderer_ != nullptr; }
  float SvgWidth() const { return SvgWidth_; }
  float SvgHeight() const { return SvgHeight_; }
  TLumoraAnimationHandle Animation() const { return Animation_; }

 private:
  std::unique_ptr<TLumoraSvgCanvasRenderer> Renderer_;
  float SvgWidth_ = 0;
  float SvgHeight_ = 0;
  bool LoadTried_ = false;
  TLumoraAnimationHandle Animation_ = 0;
  std::string SvgText_;
};
