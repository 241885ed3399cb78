// The SVG renderer: one loaded SVG document, everything derived from it, and the drawing of it through
// twenty abstract drawing operations.
//
// TLumoraSvgRendererBase holds the document (read by the XML reader of simple_xml.h), its index (ids, style
// rules, paint servers, animations), the value parsers every attribute read goes through, the computation of
// each element's drawing state, and the walk that turns elements into drawing operations. It never draws
// itself: a back end implements the drawing operations (svg_canvas_renderer.h draws on the engine's
// canvas). The renderer is also the canvas's SVG image renderer (svg_image.h).
//
// States (the renderer owns one document at a time):
//   empty  — after construction or Clear: no Document, Root nullptr; drawing does nothing.
//   loaded — after a successful LoadSvg; another LoadSvg clears first, an empty text changes nothing.
// Animated documents: AnimationsDirty is set by PrepareAnimations and by every SetAnimationTime that changes
// the clock, and cleared by the next DrawDocument (ApplyAnimations).
//
// Nothing here raises: text that cannot be read gives 0, an empty list or false, and every parsed number is
// held within ±1e15 so that later geometry never meets infinities. GUI thread only; no locks.
//
// The operations are grouped by source file: values and references (svg_values.cpp), styling
// (svg_styling.cpp), style sheets and the document index (svg_stylesheet.cpp), loading and animation hooks
// (svg_loader.cpp), sniffing and DOCTYPE entities (svg_sniff.cpp), transforms (svg_transform.cpp), shapes
// and path data (svg_shapes.cpp), the element walk (svg_walk.cpp), text (svg_text.cpp), clipping paths and
// masks (svg_clip.cpp), markers (svg_markers.cpp) and paint servers (svg_paint_servers.cpp). The back end
// on the canvas is svg_renderer_canvas.h (painting with paint servers: svg_paint_canvas.cpp).
#pragma once

#include "render/graphics/svg_image.h"
#include "render/graphics/types.h"
#include "render/graphics/web_color.h"
#include "render/svg/simple_xml.h"
#include "render/svg/svg_animation.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

using TLumoraSingleArray = std::vector<float>;

// Every parsed number and length is held within ±MaxSvgNumber.
inline constexpr float MaxSvgNumber = 1e15f;

// Text decoration bits of TLumoraSvgState::Decorations.
enum : uint8_t { sdUnderline = 1, sdOverline = 2, sdLineThrough = 4 };

// The drawing state of one element. A child's state starts as a copy of its parent's, so every field is
// inherited except Opacity and BlendMode, which each element resets before applying its own values. The
// initial values are the document defaults.
struct TLumoraSvgState {
  TLumoraWebColor FillColor = TLumoraWebColor::Black();
  TLumoraWebColor StrokeColor = TLumoraWebColor::Black();
  TLumoraWebColor CurrentColor = TLumoraWebColor::Black();  // the color property, used by currentColor
  float StrokeWidth = 1;
  float MiterLimit = 4;          // ratio of a miter's length to the stroke width
  uint8_t LineCap = 0;           // 0 butt, 1 round, 2 square
  uint8_t LineJoin = 0;          // 0 miter, 1 round, 2 bevel
  TLumoraSingleArray DashArray;  // empty: solid
  float DashOffset = 0;
  float Opacity = 1;  // group opacity; not inherited
  bool Hidden = false;
  float FillOpacity = 1;
  float StrokeOpacity = 1;
  bool HasFill = true;
  bool HasStroke = false;
  bool EvenOdd = false;
  std::string FontFamily = "sans-serif";
  float FontSize = 16;
  int32_t FontWeight = 400;
  bool Italic = false;
  float LetterSpacing = 0;
  uint8_t TextAnchor = 0;   // 0 start, 1 end, 2 middle
  uint8_t Decorations = 0;  // sdUnderline, sdOverline, sdLineThrough
  std::string FillRef;      // id of the fill's paint server
  std::string StrokeRef;    // id of the stroke's paint server
  // mix-blend-mode: 0 normal, 1 multiply, 2 screen, 3 overlay, 4 darken, 5 lighten, 6 color-dodge,
  // 7 color-burn, 8 hard-light, 9 soft-light, 10 difference, 11 exclusion, 12 hue, 13 saturation, 14 color,
  // 15 luminosity. Not inherited.
  uint8_t BlendMode = 0;
  bool PreserveSpace = false;  // xml:space="preserve"
  bool StrokeFirst = false;    // paint-order puts the stroke before the fill
  float BaselineShift = 0;     // user units, positive downwards
  // 0 auto, 1 hanging, 2 middle, 3 central, 4 mathematical, 5 ideographic, 6 text-before-edge or text-top,
  // 7 text-after-edge or text-bottom.
  uint8_t DominantBaseline = 0;
  std::string MarkerStart;  // the marker property as written (url(#id)); empty for none
  std::string MarkerMid;
  std::string MarkerEnd;
};

// One stop of a gradient; the colour's alpha already carries the stop opacity. A stop-color of currentColor
// follows the document's current colour: such a stop is given the new colour whenever that changes.
struct TLumoraSvgGradientStop {
  float Offset = 0;
  TLumoraWebColor Color;
  bool FollowsCurrentColor = false;
  float Opacity = 1;  // stop-opacity, 0 to 1
};

// A linear or radial gradient as read from its element; what it does not set itself it may take from the
// gradient its href names (ResolveGradient).
class TLumoraSvgGradient {
 public:
  std::string Id;
  bool IsRadial = false;
  float X1 = 0, Y1 = 0, X2 = 1, Y2 = 0;
  float Cx = 0.5f, Cy = 0.5f, R = 0.5f;
  float Fx = 0.5f, Fy = 0.5f, Fr = 0;  // the focal circle; Fx and Fy follow Cx and Cy unless HasFocus
  bool HasFocus = false;
  std::vector<TLumoraSvgGradientStop> Stops;
  bool UserSpaceUnits = false;  // gradientUnits="userSpaceOnUse"
  std::string Href;             // id of the gradient inherited from
  std::string TransformText;    // gradientTransform as written
  bool HasUnits = false;
  bool HasCoords = false;
  bool HasTransform = false;
  uint8_t Spread = 0;  // 0 pad, 1 repeat, 2 reflect
  bool HasSpread = false;
};

// A resolved pattern.
struct TLumoraSvgPatternInfo {
  std::string ImageHref;
  float X = 0, Y = 0, Width = 0, Height = 0;
  bool HasViewBox = false;
  float ViewBoxX = 0, ViewBoxY = 0, ViewBoxWidth = 0, ViewBoxHeight = 0;
  float ImageX = 0, ImageY = 0, ImageWidth = 0, ImageHeight = 0;
  bool UserSpaceUnits = false;      // patternUnits="userSpaceOnUse"
  bool ContentBoundingBox = false;  // patternContentUnits="objectBoundingBox"
  const TDOMElement* ContentElement = nullptr;
  bool HasContent = false;
  bool HasTransform = false;
  TLumoraMatrix Transform;
};

// One parsed path command: its letter (one of MmLlHhVvCcSsQqTtAaZz) and exactly the numbers read for it.
struct TLumoraSvgPathCmd {
  char Command = 0;
  TLumoraSingleArray Numbers;
};
using TLumoraSvgPathCmdList = std::vector<TLumoraSvgPathCmd>;
// The numbers one group of a path command consumes (either letter case): 2 for M, L and T, 1 for H and V,
// 6 for C, 4 for S and Q, 7 for A; 0 for Z and anything else.
size_t SvgPathGroupSize(char Command);

// Where a path starts and ends and which way it points there (for markers).
struct TLumoraSvgPathEnds {
  float StartX = 0, StartY = 0;
  float EndX = 0, EndY = 0;
  float FirstDirX = 0, FirstDirY = 0;  // the point the first segment heads for
  float LastDirX = 0, LastDirY = 0;    // the point the last segment comes from
  bool HasDirection = false;
};

// A matrix counts as the identity when none of its six values is further than this from the identity's.
inline constexpr float IdentityTolerance = 1e-4f;
// use elements followed inside each other, by the walk and by the clip outlines.
inline constexpr int32_t MaxUseDepth = 10;
// Links of a gradient's or pattern's href chain that are followed.
inline constexpr int32_t MaxHrefChain = 10;
// How deep the search for a pattern's image goes (groups and uses), and how many elements one search visits.
inline constexpr int32_t MaxImageSearchDepth = 10;
inline constexpr int32_t ImageSearchBudgetStart = 10000;
// The control-point factor of a cubic quarter arc in clip outlines: 4(√2 − 1)/3.
inline constexpr float OutlineKappa = 0.5522848f;
// Elements drawn in all SVG images inside one outermost drawing, and how deep such images nest.
inline constexpr int32_t NestedImageElementBudget = 100000;
inline constexpr int32_t MaxNestedImageDepth = 8;

// A row of the table of properties whose base value an animation may need.
struct TLumoraSvgPropertyDefault {
  const char* Name;
  bool Inherited;
  const char* Initial;  // nullptr for color (the document's current colour)
};
extern const TLumoraSvgPropertyDefault SvgPropertyDefaults[16];

// True when the text is an SVG document: after an optional byte order mark, white space, XML
// declarations, comments and other declarations (a DOCTYPE with its internal subset), the first element is
// "<svg" in any letter case.
bool IsSvgText(std::string_view Text);
// IsSvgText on the first min(Size, 4096) bytes; false for no data.
bool IsSvgData(const void* Buffer, int64_t Size);
// Applies the general entities that a DOCTYPE's internal subset declares to the text after the DOCTYPE.
// DoctypeStart is the 0-based index of "<!DOCTYPE", DoctypeEnd that of the ">" ending it. Each entity, in
// declaration order, replaces its references "&name;" after the DOCTYPE by its value as written (markup
// included); at most MaxEntityExpansion characters are inserted in all, after which the remaining
// references stay as written. The DOCTYPE itself is left for the caller to remove.
inline constexpr int64_t MaxEntityExpansion = 1048576;
void ExpandDoctypeEntities(std::string& Text, size_t DoctypeStart, size_t DoctypeEnd);

// Gives a field back the value it had when the scope began, however the scope ends (a drawing that fails
// half-way leaves no depth counter, viewport or context colour behind for the next one).
template <typename T>
class TSvgRestoreOnExit {
 public:
  explicit TSvgRestoreOnExit(T& Field) : Field_(Field), Saved_(Field) {}
  ~TSvgRestoreOnExit() { Field_ = Saved_; }
  TSvgRestoreOnExit(const TSvgRestoreOnExit&) = delete;
  TSvgRestoreOnExit& operator=(const TSvgRestoreOnExit&) = delete;

 private:
  T& Field_;
  T Saved_;
};

class TLumoraSvgRendererBase : public TLumoraSvgImageRenderer {
 public:
  TLumoraSvgRendererBase();
  ~TLumoraSvgRendererBase() override;
  TLumoraSvgRendererBase(const TLumoraSvgRendererBase&) = delete;
  TLumoraSvgRendererBase& operator=(const TLumoraSvgRendererBase&) = delete;

  // ---- The drawing operations, in their fixed order. A path is built with MoveTo .. ClosePath and used by
  // the next PaintPath or ClipToPath, which consume it. SaveState/RestoreState, PushOpacity/PopOpacity and
  // PushImageMask/PopImageMask are always called in matched pairs.
  virtual void MoveTo(float X, float Y) = 0;
  virtual void LineTo(float X, float Y) = 0;
  virtual void CurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) = 0;
  virtual void ClosePath() = 0;
  virtual void SaveState() = 0;
  virtual void RestoreState() = 0;
  // Multiplies the current transform (the given matrix applies first).
  virtual void Transform(const TLumoraMatrix& M) = 0;
  // Fills and strokes the path as the state says.
  virtual void PaintPath(const TLumoraSvgState& State) = 0;
  virtual void PushOpacity(float Opacity) = 0;
  virtual void PopOpacity() = 0;
  // Intersects the clip with the path until the matching RestoreState.
  virtual void ClipToPath(bool EvenOdd) = 0;
  virtual void PushImageMask(const std::string& Href, float X, float Y, float W, float H) = 0;
  virtual void PopImageMask() = 0;
  // Text whose baseline starts at (X, Y). The base class draws nothing.
  virtual void DrawText(std::string_view Text, float X, float Y, const TLumoraSvgState& State);
  // Calls DrawText.
  virtual void DrawTextAt(std::string_view Text, float X, float Y, const TLumoraSvgState& State);
  // The advance width of the text.
  virtual float MeasureText(std::string_view Text, const TLumoraSvgState& State) = 0;
  // The image the reference names, stretched into the rectangle. The base class draws nothing.
  virtual void DrawImage(const std::string& Href, float X, float Y, float W, float H);
  // Frees every cached image. The base class has none.
  virtual void ReleaseImages();
  // The intrinsic size of the image the reference names; false when unknown (the base class knows none).
  virtual bool GetImageSize(const std::string& Href, float& W, float& H);
  // The bounding box of the path built since the last paint, which is dropped; false when nothing was built
  // or the back end keeps no record (the base class).
  virtual bool TakePathBounds(float& X, float& Y, float& W, float& H);
  // A mask layer: BeginMaskLayer true starts it (the mask's content is then drawn with the other operations);
  // EndMaskLayer makes it the mask of what is drawn until the matching PopImageMask. False: the back end has
  // no layers (nothing to end; the base class).
  virtual bool BeginMaskLayer();
  virtual void EndMaskLayer();
  // Draws a text element through the other operations.
  virtual void RenderText(const TDOMElement* Element, const TLumoraSvgState& State);
  // Releases the loaded document and everything derived from it (ReleaseImages first).
  virtual void Clear();
  // A layer of group opacity for drawing known to stay inside Area, a box in device pixels that
  // MeasurePaintedArea found. The base class pushes an ordinary layer (PushOpacity).
  virtual void PushOpacityInDeviceBox(float Opacity, const TLumoraPosition& Area);
  // Measuring: from BeginMeasure (true: the back end measures) to EndMeasure the operations draw nothing;
  // they collect the device-pixel box of everything they would paint, which EndMeasure gives (false:
  // nothing would be painted). The base class does not measure.
  virtual bool BeginMeasure();
  virtual bool EndMeasure(TLumoraPosition& Area);

  // ---- Loading and entry points.
  // Loads a document, replacing the previous one. Width and Height receive the intrinsic size (300 × 150
  // when nothing gives one), or 0 × 0 on failure (the renderer is then empty). An empty text changes
  // nothing and gives false.
  bool LoadSvg(std::string_view Text, float& Width, float& Height);
  bool LoadSvgFromBuffer(const void* Data, int32_t Size, float& Width, float& Height) override;
  bool HasIntrinsicSize() const override { return IntrinsicSize_; }
  float GetAspectRatio() const override;
  // The colour currentColor stands for; a change recomputes the root's state.
  void SetCurrentColor(const TLumoraWebColor& Color);
  // Draws the loaded document in its own user space (the caller has set the fitting transform). A document
  // drawn while another is being drawn on the same thread (an SVG image inside an SVG document) shares one
  // budget of NestedImageElementBudget elements with every other such document of that drawing, and is
  // not drawn at all below MaxNestedImageDepth documents.
  void DrawDocument();
  // Seconds; NaN or negative gives 0, more than 10,000,000 gives 10,000,000.
  void SetAnimationTime(double Seconds);
  bool HasAnimations() const { return AnimationSet_ != nullptr; }
  std::unique_ptr<TLumoraSvgAnimTimeline> CreateTimeline() const;

  // ---- Values and references. All attribute reads go through GetAttr.
  // The current animated value of the attribute, else the attribute; Default when that is empty or the
  // element is nullptr.
  std::string GetAttr(const TDOMElement* Element, std::string_view Name, std::string_view Default = {}) const;
  std::string GetHref(const TDOMElement* Element) const { return GetAttr(Element, "href"); }
  // √((ViewportWidth² + ViewportHeight²) / 2): the reference for lengths that are neither horizontal nor
  // vertical.
  float ViewportDiagonal() const;
  static float ParseSvgNumber(std::string_view Text);
  // In user units; a percentage gives its fraction (50% → 0.5).
  static float ParseLength(std::string_view Text);
  // A percentage gives that share of Reference.
  static float ParseLengthRef(std::string_view Text, float Reference);
  // False (Value 0) unless the text starts, after blanks, with a sign, "." or a digit.
  static bool TryParseLength(std::string_view Text, float& Value);
  // em, rem and percentages relative to Base.
  static float ParseFontRelativeLength(std::string_view Text, float Base);
  static bool IsRelativeLength(std::string_view Text);
  static void ParseViewBox(std::string_view Text, float& X, float& Y, float& W, float& H);
  // The transform that shows the viewBox (VX, VY, VW, VH) in the viewport (X, Y, W, H) as a
  // preserveAspectRatio value says (default xMidYMid meet); Slice tells whether it overflows the viewport.
  static TLumoraMatrix FitViewBox(float VX, float VY, float VW, float VH, float X, float Y, float W, float H,
                                  std::string_view AspectRatio, bool& Slice);
  static TLumoraSingleArray ParseNumberList(std::string_view Text);
  // Empty for a solid line; an odd count is repeated once.
  static TLumoraSingleArray ParseDashArray(std::string_view Text);
  // Colour names, hexadecimal forms, currentcolor (the current-colour marker), rgb()/rgba(), hsl()/hsla()
  // and var() with a fallback. Color is set only on success.
  static bool ParseSvgColor(std::string_view Text, TLumoraWebColor& Color);
  // The id of a reference: url(#id), url( #id ), #id, url(#'id'), url('#id').
  static std::string ExtractUrlId(std::string_view Text);
  // The key under which a loaded image is cached: long data: URIs are shortened to a hash.
  static std::string SvgImageCacheKey(std::string_view Href);

  // ---- Styling.
  // The element's state from its parent's.
  void ComputeState(TLumoraSvgState& State, const TDOMElement* Element, const TLumoraSvgState& Parent);
  // A layer of group opacity when the state's opacity is below 1 (or not a number): bounded to Area when
  // one is given (PushOpacityInDeviceBox), else PushOpacity. Pushed tells the caller to pop.
  void BeginGroupOpacity(const TLumoraSvgState& State, const TLumoraPosition* Area, bool& Pushed);
  // The device-pixel box of everything the element would paint where it is drawn now (its transform, clip
  // outlines, markers, text and images included, strokes with their joins and caps): the element walked
  // with the back end measuring. Area has no size when nothing would be painted. False when the back end
  // does not measure, or is measuring already. Draws nothing and leaves every budget as it was.
  bool MeasurePaintedArea(const TDOMElement* Element, const TLumoraSvgState& State, TLumoraPosition& Area);
  static void ParseFontShorthand(std::string_view Font, TLumoraSvgState& State);
  static std::string CleanFontFamily(std::string_view Text);

  // ---- Style sheets and the document index.
  void ParseStyleSheet(std::string_view Css);
  // The declarations that apply to the element, in ascending precedence, joined with ";".
  std::string GetElementStyleText(const TDOMElement* Element) const;
  static void ParseDeclarations(TLumoraSvgPropertyMap& Map, std::string_view Declarations);
  static std::string LookupProperty(const TLumoraSvgPropertyMap& Map, std::string_view Name);
  // The value of the last declaration of the property; empty when there is none.
  static std::string GetDeclarationValue(std::string_view Declarations, std::string_view Name);
  void IndexDocument(TDOMElement* Element);

  // ---- Animation hooks.
  void ReadAnimationElement(TDOMElement* Animation, TDOMElement* Parent, uint8_t Kind);
  // The value of the property without animation: declarations, then the attribute, then (for inherited
  // properties) the ancestors, then the initial value.
  std::string ResolveBaseValue(const TDOMElement* Element, std::string_view Name) const;
  void PrepareAnimations();
  void ApplyAnimations();

  // ---- Transforms.
  // The product of a transform list (translate, scale, rotate, skewX, skewY, matrix); the identity for an
  // empty or unreadable text. Unknown names and short matrix lists are skipped.
  static TLumoraMatrix ParseTransform(std::string_view Text);
  // The element's transform attribute; false when it counts as the identity.
  bool GetElementTransform(const TDOMElement* Element, TLumoraMatrix& Matrix) const;
  void ApplyTransform(const TDOMElement* Element);

  // ---- Shapes and path data. Each draws nothing (and touches no state) when its geometry fails its test.
  void DrawRect(const TDOMElement* Element, const TLumoraSvgState& State);
  void DrawCircle(const TDOMElement* Element, const TLumoraSvgState& State);
  void DrawEllipse(const TDOMElement* Element, const TLumoraSvgState& State);
  void DrawLine(const TDOMElement* Element, const TLumoraSvgState& State);
  // Closed for polygon, open for polyline.
  void DrawPoly(const TDOMElement* Element, const TLumoraSvgState& State, bool Closed);
  void DrawPath(const TDOMElement* Element, const TLumoraSvgState& State);
  // The commands of path data; text without commands gives an empty list.
  static TLumoraSvgPathCmdList ParsePathData(std::string_view Text);
  // MoveTo, LineTo, CurveTo and ClosePath for the commands, in order. With Outline, every point is
  // transformed by it first (an arc's radii stay as written) and a MoveTo sets PathStarted.
  void EmitPathCommands(const TLumoraSvgPathCmdList& Commands, const TLumoraMatrix* Outline = nullptr);
  // The LineTo or CurveTo calls of one elliptical arc from (X0, Y0) to (X, Y) (no MoveTo).
  void AppendArc(float X0, float Y0, float RX, float RY, float Rotation, bool LargeArc, bool Sweep, float X,
                 float Y);

  // ---- Clipping paths and masks.
  void ApplyClipPath(const TDOMElement* Element);
  // Pushed tells the caller to call PopImageMask after drawing the element.
  void ApplyMask(const TDOMElement* Element, bool& Pushed);
  // The element's bounding box in its own user space (shapes, groups and uses); false when it has none.
  bool ElementBounds(const TDOMElement* Element, float& X, float& Y, float& W, float& H);
  // MoveTo the top point and four cubic quarter arcs clockwise, back to the top; no ClosePath.
  void AppendEllipseOutline(float CX, float CY, float RX, float RY);
  // The geometry of a shape, a group or a use reference, every point transformed by Matrix.
  void AppendShapeOutline(const TDOMElement* Element, const TLumoraMatrix& Matrix);

  // ---- Markers.
  void MeasurePathEnds(const TLumoraSvgPathCmdList& Commands, TLumoraSvgPathEnds& Ends) const;
  // Angles in degrees.
  void DrawMarkers(const TDOMElement* Element, const TLumoraSvgState& State, float StartX, float StartY,
                   float EndX, float EndY, float StartAngle, float EndAngle);
  // One marker element in its own coordinate system at (X, Y), turned by Angle when it orients itself,
  // scaled by the stroke width in strokeWidth units; its content inherits from the root, and context-fill
  // and context-stroke stand for the referencing element's plain colours.
  void DrawMarker(const std::string& Id, float X, float Y, float Angle, float StrokeWidth,
                  const TLumoraSvgState& State, bool IsStart);

  // ---- The element walk.
  // Each element child with its state computed from State.
  void WalkChildren(const TDOMElement* Element, const TLumoraSvgState& State);
  // One element with its own computed state: display, the element budget, visibility, then by name.
  void WalkElement(const TDOMElement* Element, const TLumoraSvgState& State);
  void DrawUse(const TDOMElement* Element, const TLumoraSvgState& State);
  void DrawSwitch(const TDOMElement* Element, const TLumoraSvgState& State);
  void DrawNestedSvg(const TDOMElement* Element, const TLumoraSvgState& State);
  void DrawImageElement(const TDOMElement* Element, const TLumoraSvgState& State);
  // A systemLanguage list (spaces or commas) against Language: "en" matches "en" and "en-us".
  bool MatchesSystemLanguage(std::string_view List) const;

  // ---- Text. The text position (X, Y) moves on by every run's advance.
  // The text of all descendant text nodes, each trimmed of bytes up to 32, joined without separator; the
  // subtrees of desc, title and metadata are left out.
  std::string CollectText(const TDOMElement* Element) const;
  // One text node's white space: preserve turns TAB, LF and CR into spaces; otherwise LF and CR go, TAB
  // becomes a space and runs of spaces become one.
  static std::string CollapseSpaces(std::string_view Text, bool Preserve);
  // The text to draw for a text node, with the leading and trailing spaces the neighbouring runs decide.
  std::string NormalizeTextNode(const TDOMNode* Node, bool Preserve) const;
  // Whether a trailing space of the node ends the text (nothing but white space follows up to the end of
  // the text element, or a tspan with its own x follows a single space).
  static bool TrailingSpaceEndsText(const TDOMNode* Node, bool SingleSpace);
  // A text position (x, dx on Reference = the viewport's width, y, dy on its height): a percentage is that
  // share of Reference, em and rem are font sizes, anything else a length in user units.
  float ParseTextPosition(std::string_view Text, float FontSize, float Reference) const;
  // A list of text positions (a tspan's x or y): each item as ParseTextPosition reads it; items without a
  // unit as ParseNumberList reads them.
  TLumoraSingleArray ParseTextPositionList(std::string_view Text, float FontSize, float Reference) const;
  float MeasureTextSpan(const TDOMElement* Element, const TLumoraSvgState& State);
  void DrawAnchoredText(const TDOMElement* Element, const TLumoraSvgState& State, float& X, float& Y);
  void DrawTextChildren(const TDOMElement* Element, const TLumoraSvgState& State, float& X, float& Y);
  void DrawCharPositions(const TDOMElement* Span, const TLumoraSvgState& State, const TLumoraSingleArray& Xs,
                         const TLumoraSingleArray& Ys, float DX, float DY, float& X, float& Y);

  // ---- Paint servers.
  void ParseGradient(const TDOMElement* Element, bool Radial);
  void CollectGradients(const TDOMElement* Element);
  bool GetGradient(const std::string& Id, TLumoraSvgGradient*& Gradient);
  // The gradient with its href chain merged in; nullptr when there is none or it has no stops.
  TLumoraSvgGradient* ResolveGradient(const std::string& Id);
  // The resolved pattern; false when it cannot be painted.
  bool GetPattern(const std::string& Id, TLumoraSvgPatternInfo& Info);
  // The id names a pattern element.
  bool IsPatternReference(const std::string& Id) const;
  // The image element a pattern's content reaches (directly, in groups, or through use), within a budget
  // of 10,000 elements and 10 levels.
  const TDOMElement* FindPatternImage(const TDOMElement* Element, int32_t Depth);
  // The attributes the pattern element sets, over what Info already holds.
  void ReadPatternAttributes(TLumoraSvgPatternInfo& Info, const TDOMElement* Pattern);

  // ---- What the loaded document says.
  const TXMLDocument* Document() const { return Document_.get(); }
  const TDOMElement* Root() const { return Root_; }
  const TLumoraSvgState& RootState() const { return RootState_; }
  const TLumoraSvgState& DefaultState() const { return DefaultState_; }
  float ViewBoxX() const { return ViewBoxX_; }
  float ViewBoxY() const { return ViewBoxY_; }
  float ViewBoxWidth() const { return ViewBoxWidth_; }
  float ViewBoxHeight() const { return ViewBoxHeight_; }
  bool RootOverflowVisible() const { return RootOverflowVisible_; }
  // The element with this id (the last of duplicates); nullptr when none.
  TDOMElement* FindById(std::string_view Id) const;
  const std::unordered_map<std::string, TDOMElement*>& IdMap() const { return IdMap_; }
  const std::unordered_map<std::string, std::string>& StyleRules() const { return StyleRules_; }
  const TLumoraSvgAnimationSet* AnimationSet() const { return AnimationSet_.get(); }
  double AnimationTime() const { return AnimationTime_; }
  bool AnimationsDirty() const { return AnimationsDirty_; }
  bool PaintServersAnimated() const { return PaintServersAnimated_; }

  // ---- Drawing context shared by the walk, markers, clips and patterns.
  float ViewportWidth() const { return ViewportWidth_; }
  float ViewportHeight() const { return ViewportHeight_; }
  void SetViewport(float Width, float Height) {
    ViewportWidth_ = Width;
    ViewportHeight_ = Height;
  }
  const std::string& Language() const { return Language_; }
  void SetLanguage(std::string Value) { Language_ = std::move(Value); }
  int32_t ElementBudget() const { return ElementBudget_; }

 protected:
  std::unique_ptr<TXMLDocument> Document_;
  TDOMElement* Root_ = nullptr;
  TLumoraSvgState RootState_;
  float ViewBoxX_ = 0, ViewBoxY_ = 0, ViewBoxWidth_ = 0, ViewBoxHeight_ = 0;
  bool IntrinsicSize_ = false;
  bool RootOverflowVisible_ = true;
  std::unordered_map<std::string, std::unique_ptr<TLumoraSvgGradient>> GradientMap_;
  std::unordered_map<std::string, TLumoraSvgPatternInfo> PatternMap_;
  std::unordered_map<std::string, TDOMElement*> IdMap_;
  std::unordered_map<std::string, std::string> StyleRules_;
  TLumoraSvgPropertyMap PropertyMap_;
  int32_t UseDepth_ = 0;
  int32_t ElementBudget_ = 0;
  int32_t MarkerDepth_ = 0;
  int32_t OutlineUseDepth_ = 0;
  bool PathStarted_ = false;
  float ViewportWidth_ = 0, ViewportHeight_ = 0;
  int32_t ImageSearchBudget_ = 0;
  int32_t PatternDepth_ = 0;  // pattern contents being drawn inside each other (the back end's)
  int32_t MaskDepth_ = 0;     // mask contents being drawn inside each other
  std::string Language_;
  TLumoraWebColor ContextFill_, ContextStroke_;
  bool HasContextFill_ = false, HasContextStroke_ = false;
  std::unique_ptr<TLumoraSvgAnimationSet> AnimationSet_;
  double AnimationTime_ = 0;
  bool AnimationsDirty_ = false;
  bool PaintServersAnimated_ = false;
  TLumoraSvgState DefaultState_;

 private:
  // The documents being drawn on this thread, outermost first: how many, and the budget the inner ones
  // share.
  struct TNestedDrawing {
    int32_t Depth = 0;
    int32_t Budget = 0;
  };
  static thread_local TNestedDrawing NestedDrawing_;

  void StoreStyleRule(const std::string& Key, std::string_view Declarations);
  void EmitEllipse(float CX, float CY, float RX, float RY, const TLumoraMatrix& M);
  void AddStyleRule(std::string_view Selector, std::string_view Declarations);
  void ApplyPaint(TLumoraSvgState& State, std::string_view Value, bool Fill) const;
  // A stop's colour with its alpha times the stop opacity (rounded half to even).
  static TLumoraWebColor StopColor(const TLumoraWebColor& Color, float Opacity);
};

// The frame an element draws in: SaveState, the element's transform, clip path, mask (unless WithMask is
// false) and group opacity, all undone in reverse order when the frame closes. The group opacity of an
// element that paints once (SinglePaint: one fill or one stroke and nothing else) goes into that paint:
// Paint() is then the element's state with the opacity moved into its fill or stroke opacity. Any other
// group opacity is a layer, no larger than the element's painted area where the back end measures it.
class TLumoraSvgElementFrame {
 public:
  TLumoraSvgElementFrame(TLumoraSvgRendererBase& R, const TDOMElement* E, const TLumoraSvgState& S,
                         bool WithMask, bool SinglePaint = false);
  ~TLumoraSvgElementFrame();
  TLumoraSvgElementFrame(const TLumoraSvgElementFrame&) = delete;
  TLumoraSvgElementFrame& operator=(const TLumoraSvgElementFrame&) = delete;
  // The state the element paints with.
  const TLumoraSvgState& Paint() const { return Folded_ ? *Folded_ : State_; }

 private:
  TLumoraSvgRendererBase& R_;
  const TLumoraSvgState& State_;
  std::unique_ptr<TLumoraSvgState> Folded_;
  bool Mask_ = false;
  bool Opacity_ = false;
};
