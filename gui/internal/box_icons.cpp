// The message box's built-in icons: a gradient-filled shape of the kind's colour with a white symbol.
#include "gui/internal/box_icons.h"

#include "gui/message_box.h"

namespace {

// Builds the message box icons as SVG text from a fixed table with one row per kind. ArtOf is the
// single way into the table, so BoxIconName and BoxIconSvg agree on which kinds have an icon.
// BoxIconSvg wraps a row's shape and symbol in a document that defines the gradient the shape
// refers to by the id "g". The rows are views of string literals, so nothing is allocated until an
// SVG text is put together.
struct TIconArt {
  // Empty in a row that only holds a place; ArtOf reports such a kind as having no icon.
  std::string_view Name;
  std::string_view Top;  // gradient colours, top to bottom
  // The password, save and settings symbols repeat this colour as a plain fill, so that the detail
  // looks cut out of the white. Change both together.
  std::string_view Bottom;
  std::string_view Shape;   // the filled shape (url(#g) is its fill)
  std::string_view Symbol;  // drawn over it
};

// Centre 256 and radius 240 leave a margin of 16 units on each side of the 512 view box.
constexpr std::string_view kCircle = "<circle cx=\"256\" cy=\"256\" r=\"240\" fill=\"url(#g)\"/>";
// 24 + 464 = 488, so the margin is 24 units on each side.
constexpr std::string_view kSquare =
    "<rect x=\"24\" y=\"24\" width=\"464\" height=\"464\" rx=\"96\" fill=\"url(#g)\"/>";

// Looks a kind up by position. The result points into a static table and stays valid for the whole
// run; it is null for a kind without icon, which both callers check before use.
const TIconArt* ArtOf(int Kind) {
  // The index is the kind's number, so rows must not be reordered, and a new one belongs at the
  // end. The empty row keeps place 5, without which every later kind would show its neighbour's
  // icon. In the settings row the dashes make the teeth of the wheel: a circle of radius 124 is
  // about 779 units long, and 779 / (49 + 48) gives eight of them.
  static const TIconArt kArt[] = {
      {"msgbox-information", "#5aa9ee", "#1f5fa8", kCircle,
       "<circle cx=\"256\" cy=\"150\" r=\"38\" fill=\"#fff\"/><rect x=\"220\" y=\"216\" width=\"72\" "
       "height=\"190\" rx=\"24\" fill=\"#fff\"/>"},
      {"msgbox-warning", "#ffc35a", "#e07b00",
       "<path d=\"M256 28 L500 468 H12 Z\" fill=\"url(#g)\" "
       "stroke=\"url(#g)\" stroke-width=\"24\" stroke-linejoin=\"round\"/>",
       "<rect x=\"226\" y=\"160\" width=\"60\" height=\"180\" rx=\"24\" fill=\"#3a2600\"/><circle cx=\"256\" "
       "cy=\"400\" r=\"34\" fill=\"#3a2600\"/>"},
      {"msgbox-error", "#f47a72", "#b3261e", kCircle,
       "<g fill=\"#fff\"><rect x=\"222\" y=\"116\" width=\"68\" height=\"280\" rx=\"26\" "
       "transform=\"rotate(45 "
       "256 256)\"/><rect x=\"222\" y=\"116\" width=\"68\" height=\"280\" rx=\"26\" transform=\"rotate(-45 "
       "256 "
       "256)\"/></g>"},
      {"msgbox-question", "#7e9bf7", "#3c4fc4", kCircle,
       "<path d=\"M178 196 C178 140 214 104 260 104 C308 104 342 138 342 184 C342 236 298 250 282 272 C274 "
       "284 274 296 274 318\" fill=\"none\" stroke=\"#fff\" stroke-width=\"58\" stroke-linecap=\"round\"/>"
       "<circle cx=\"274\" cy=\"396\" r=\"36\" fill=\"#fff\"/>"},
      {"msgbox-success", "#6fd07e", "#2e8b3e", kCircle,
       "<path d=\"M148 262 L226 340 L368 186\" fill=\"none\" stroke=\"#fff\" stroke-width=\"62\" "
       "stroke-linecap=\"round\" stroke-linejoin=\"round\"/>"},
      {},
      {"msgbox-security", "#5cb0ea", "#1e5f9e",
       "<path d=\"M256 28 L448 100 V236 C448 362 366 444 256 484 C146 444 64 362 64 236 V100 Z\" "
       "fill=\"url(#g)\"/>",
       "<path d=\"M170 262 L232 324 L346 200\" fill=\"none\" stroke=\"#fff\" stroke-width=\"56\" "
       "stroke-linecap=\"round\" stroke-linejoin=\"round\"/>"},
      {"msgbox-password", "#ffd866", "#d39b00", kCircle,
       "<circle cx=\"256\" cy=\"200\" r=\"74\" fill=\"#fff\"/><rect x=\"226\" y=\"230\" width=\"60\" "
       "height=\"170\" rx=\"18\" fill=\"#fff\"/><rect x=\"270\" y=\"330\" width=\"64\" height=\"40\" "
       "rx=\"12\" "
       "fill=\"#fff\"/><circle cx=\"256\" cy=\"196\" r=\"26\" fill=\"#d39b00\"/>"},
      {"msgbox-delete", "#f47a72", "#b3261e", kSquare,
       "<g fill=\"#fff\"><rect x=\"146\" y=\"138\" width=\"220\" height=\"40\" rx=\"14\"/><rect x=\"214\" "
       "y=\"104\" width=\"84\" height=\"48\" rx=\"14\"/><path d=\"M170 200 H342 L326 404 C325 418 314 426 "
       "300 "
       "426 H212 C198 426 187 418 186 404 Z\"/></g>"},
      {"msgbox-update", "#5aa9ee", "#1f5fa8", kCircle,
       "<path d=\"M256 112 V340 M168 262 L256 352 L344 262\" fill=\"none\" stroke=\"#fff\" "
       "stroke-width=\"58\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/><rect x=\"148\" y=\"390\" "
       "width=\"216\" height=\"40\" rx=\"18\" fill=\"#fff\"/>"},
      {"msgbox-stop", "#f47a72", "#b3261e",
       "<path d=\"M164 24 H348 L488 164 V348 L348 488 H164 L24 348 V164 Z\" fill=\"url(#g)\"/>",
       "<rect x=\"120\" y=\"222\" width=\"272\" height=\"68\" rx=\"24\" fill=\"#fff\"/>"},
      {"msgbox-tip", "#ffe070", "#e0a800", kCircle,
       "<circle cx=\"256\" cy=\"214\" r=\"96\" fill=\"#fff\"/><rect x=\"212\" y=\"290\" width=\"88\" "
       "height=\"80\" rx=\"14\" fill=\"#fff\"/><rect x=\"222\" y=\"384\" width=\"68\" height=\"30\" "
       "rx=\"12\" "
       "fill=\"#fff\"/>"},
      {"msgbox-notification", "#a98af5", "#6440c8", kCircle,
       "<path d=\"M256 112 C194 112 158 160 158 222 V318 L124 362 H388 L354 318 V222 C354 160 318 112 256 "
       "112 "
       "Z\" fill=\"#fff\"/><circle cx=\"256\" cy=\"394\" r=\"32\" fill=\"#fff\"/>"},
      {"msgbox-save", "#5aa9ee", "#1f5fa8", kSquare,
       "<g fill=\"#fff\"><rect x=\"152\" y=\"104\" width=\"208\" height=\"120\" rx=\"14\"/><rect x=\"152\" "
       "y=\"290\" width=\"208\" height=\"120\" rx=\"14\"/></g><rect x=\"300\" y=\"122\" width=\"36\" "
       "height=\"84\" rx=\"8\" fill=\"#1f5fa8\"/>"},
      {"msgbox-settings", "#9aa5b1", "#56616e", kCircle,
       "<circle cx=\"256\" cy=\"256\" r=\"124\" fill=\"none\" stroke=\"#fff\" stroke-width=\"64\" "
       "stroke-dasharray=\"49 48\"/><circle cx=\"256\" cy=\"256\" r=\"100\" fill=\"#fff\"/><circle "
       "cx=\"256\" "
       "cy=\"256\" r=\"42\" fill=\"#56616e\"/>"},
      {"msgbox-add", "#6fd07e", "#2e8b3e", kCircle,
       "<g fill=\"#fff\"><rect x=\"222\" y=\"112\" width=\"68\" height=\"288\" rx=\"26\"/><rect x=\"112\" "
       "y=\"222\" width=\"288\" height=\"68\" rx=\"26\"/></g>"},
  };
  // Kind is a plain int from the caller, so both ends are checked before indexing; with sixteen
  // rows, 0 to 15 pass.
  if (Kind < 0 || Kind >= static_cast<int>(std::size(kArt))) return nullptr;
  const TIconArt& art = kArt[Kind];
  // Kind 5 is within the range but ends here as null.
  return art.Name.empty() ? nullptr : &art;
}

}  // namespace

std::string_view BoxIconName(int Kind) {
  const TIconArt* art = ArtOf(Kind);
  // The view refers to a literal, so the caller may keep it without copying.
  return art ? art->Name : std::string_view();
}

std::string BoxIconSvg(int Kind) {
  const TIconArt* art = ArtOf(Kind);
  if (!art) return {};
  // The gradient runs straight down, from y 0 to y 1. SVG measures these by default in the box of
  // the filled shape, so the colours span the shape's own height and not the whole picture.
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"512\" height=\"512\" viewBox=\"0 0 512 512\"><defs>"
      "<linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\"><stop offset=\"0\" stop-color=\"";
  // The table's texts are inserted as they stand, without escaping, so each must already be valid
  // SVG at its place.
  svg += art->Top;
  svg += "\"/><stop offset=\"1\" stop-color=\"";
  svg += art->Bottom;
  svg += "\"/></linearGradient></defs>";
  // SVG paints in document order: the symbol has to follow the shape or it would be covered.
  svg += art->Shape;
  svg += art->Symbol;
  svg += "</svg>";
  return svg;
}
