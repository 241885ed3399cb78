// SMIL animations of an SVG document (animate, animateTransform, set): the per-document animation set that
// the renderer's loader fills and prepares, and that the renderer asks for animated attribute values.
//
// The renderer's side of the contract, in the order it runs:
//   loading   — AddAnimation for every animation element (raw attribute texts in a TLumoraSvgAnimSource),
//               with the target element, or only the target id when the element names one by href;
//   binding   — the loader sets the target element of every animation that has a target id
//               (SetTargetElement), then calls Prepare once with a colour parser and a base-value reader;
//               when Prepare filed nothing into a group, the loader drops the set;
//   drawing   — Evaluate(time) before a drawing whose time changed; attribute reads ask GetAnimatedValue,
//               state computation CopyAnimatedValues; HasAnimatedAttributes tells whether an element is a
//               target at all;
//   clocking  — CreateTimeline hands the view a timeline that says when the picture next changes.
//
// Until the animation model is built, Prepare files nothing, so every document counts as not animated.
#pragma once

#include "render/graphics/animated_image.h"
#include "render/graphics/web_color.h"
#include "render/svg/simple_xml.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Property name (lower case) to value text: the declarations of one element while its state is computed.
using TLumoraSvgPropertyMap = std::unordered_map<std::string, std::string>;

// The raw attributes of one animation element, as written in the document (missing ones empty).
struct TLumoraSvgAnimSource {
  uint8_t Kind = 0;  // 0 animate, 1 animateTransform, 2 set
  std::string AttributeName;
  std::string Type;
  std::string Values;
  std::string From;
  std::string To;
  std::string By;
  std::string Dur;
  std::string Begin;
  std::string End;
  std::string RepeatCount;
  std::string RepeatDur;
  std::string Fill;
  std::string CalcMode;
  std::string KeyTimes;
  std::string KeySplines;
  std::string Additive;
  std::string Accumulate;
};

// SVG colour text to a colour; false when the text is not a colour.
using TLumoraSvgColorParser = std::function<bool(std::string_view Text, TLumoraWebColor& Color)>;
// The value of an attribute or property of an element without animation (possibly empty).
using TLumoraSvgBaseValueReader =
    std::function<std::string(const TDOMElement* Element, std::string_view AttributeName)>;

// One animation element.
class TLumoraSvgAnimation {
 public:
  TLumoraSvgAnimation(TDOMElement* Target, std::string TargetId, TLumoraSvgAnimSource Source);

  // The animated element; nullptr until bound.
  TDOMElement* TargetElement() const { return TargetElement_; }
  void SetTargetElement(TDOMElement* Element) { TargetElement_ = Element; }
  // The id named by the element's href ("" when it animates its parent).
  const std::string& TargetId() const { return TargetId_; }
  const TLumoraSvgAnimSource& Source() const { return Source_; }

 private:
  TDOMElement* TargetElement_;
  std::string TargetId_;
  TLumoraSvgAnimSource Source_;
};

// The animations acting on one attribute of one element.
class TLumoraSvgAnimGroup {
 public:
  TLumoraSvgAnimGroup(TDOMElement* Target, std::string AttributeName);

  TDOMElement* TargetElement() const { return TargetElement_; }
  const std::string& AttributeName() const { return AttributeName_; }

 private:
  TDOMElement* TargetElement_;
  std::string AttributeName_;
};

// The animations of one document. Owned by the renderer; GUI thread only.
class TLumoraSvgAnimationSet {
 public:
  // At most this many animations per document; further ones are refused.
  static constexpr size_t MaxAnimations = 4096;

  TLumoraSvgAnimationSet();
  ~TLumoraSvgAnimationSet();
  TLumoraSvgAnimationSet(const TLumoraSvgAnimationSet&) = delete;
  TLumoraSvgAnimationSet& operator=(const TLumoraSvgAnimationSet&) = delete;

  // A new animation appended to the set (owned by it), or nullptr when the set is full.
  TLumoraSvgAnimation* AddAnimation(TDOMElement* Target, const std::string& TargetId,
                                    const TLumoraSvgAnimSource& Source);
  // Parses every animation and files those that parse into groups; called once after binding.
  void Prepare(TLumoraSvgColorParser ColorParser, TLumoraSvgBaseValueReader BaseValueReader);

  // Computes every group's value at T seconds.
  void Evaluate(double T);
  // True when the element has at least one group.
  bool HasAnimatedAttributes(const TDOMElement* Element) const;
  // The current value text of the element's group for exactly that attribute name, when the group is
  // active and its text is not empty; otherwise false and an empty Text.
  bool GetAnimatedValue(const TDOMElement* Element, std::string_view AttributeName, std::string& Text) const;
  // Sets the entries of the element's active groups in Declarations (lower-case names), replacing what
  // was there.
  void CopyAnimatedValues(const TDOMElement* Element, TLumoraSvgPropertyMap& Declarations) const;
  // A timeline of the prepared animations, owned by the caller; nullptr when there is nothing to clock.
  std::unique_ptr<TLumoraSvgAnimTimeline> CreateTimeline() const;

  // In creation order.
  const std::vector<std::unique_ptr<TLumoraSvgAnimation>>& Animations() const { return Animations_; }
  const std::vector<std::unique_ptr<TLumoraSvgAnimGroup>>& Groups() const { return Groups_; }

 private:
  std::vector<std::unique_ptr<TLumoraSvgAnimation>> Animations_;
  std::vector<std::unique_ptr<TLumoraSvgAnimGroup>> Groups_;
};
