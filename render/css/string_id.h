// Interned names: every tag, attribute, property, keyword, pseudo-class, at-rule and media word the engine
// meets, as a 32-bit identifier.
//
// The rendering engine is four libraries, each using only those below it:
//   lumora_css    (render/css/)    what reads only CSS text and CSS values: names, tokens, rules, selectors,
//                                  media queries, declaration blocks, lengths, the computed-style record.
//   lumora_dom    (render/dom/)    the element tree, the host interface, the HTML parser, and every CSS step
//                                  that reads elements, the document or render items (matching, the cascade,
//                                  style computation).
//   lumora_layout (render/layout/) render items and layout.
//   lumora_view   (render/view/)   the document, the native host and the views.
// What a lower library calls on the document or on a render item is declared in that lower library, as
// fields and inline or virtual members of a base class (TLumoraDocumentBase, TLumoraRenderItemBase in
// render/dom/); the document and the render items above derive from them and are constructed only above.
// No header includes one of a library above it, and no CMake target names one.
//
// Identifiers 0 to 380 are fixed (TLumoraStringId); every other name is added when first met. Identifiers
// are compared as integers; a stored identifier is an int32_t because run-time ones are not members of the
// enumeration. The table is built on first use and belongs to the GUI thread (no lock).
//
// Which names last: a page brings names of its own (class and id values, unknown tags, attributes and
// properties), and a program that shows page after page must not keep them all. A name first met while a
// document lives (between RetainDocumentStringIds and the matching ReleaseDocumentStringIds, which every
// document calls from its constructor and destructor) is a document name, with an identifier from
// kFirstDocumentStringId up; when the last living document goes, every document name goes with it, and its
// identifier is never handed out again (a stale one names nothing). Names met while no document lives, and
// names asked for inside a TLumoraLastingStringIds scope (what outlives the documents that parsed it, such
// as the shared master sheet), last for the rest of the process, with identifiers below
// kFirstDocumentStringId.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum TLumoraStringId : int32_t {
#define LUMORA_STRING_ID(Name) lsid_##Name,
#include "render/css/string_id_names.inc"
#undef LUMORA_STRING_ID
};

// The number of fixed identifiers (0 .. kFixedStringIdCount - 1).
inline constexpr int32_t kFixedStringIdCount = 381;
static_assert(lsid_monochrome == kFixedStringIdCount - 1);

// The first identifier of a document name.
inline constexpr int32_t kFirstDocumentStringId = 1 << 30;

// The first and last CSS property identifier.
inline constexpr int32_t kFirstPropertyStringId = lsid_background;
inline constexpr int32_t kLastPropertyStringId = lsid_counter_increment;

// Builds the tables when they do not exist yet (every other function does so too).
void InitStringIds();
// The name of fixed identifier Id (0 .. 380): the member name without "lsid_", each "_" as "-"; empty for
// any other Id.
std::string StringIdEnumName(int32_t Id);
// The identifier of Name exactly as written (no case folding), added when new.
int32_t InternStringId(std::string_view Name);
// The identifier of a name as CSS and HTML see it: a custom property name ("--" and at least one more byte)
// as written, every other name with A-Z lowered (no other byte changes); added when new.
int32_t NameToStringId(std::string_view Name);
// The name of Id; the empty text for an identifier never handed out or no longer in use (negative ones
// included). The reference stays valid as long as the name does: for the life of the process below
// kFirstDocumentStringId, until the last living document goes from it up.
const std::string& StringIdToName(int32_t Id);
// True for a custom property name ("--" and at least one more byte) and for the ASCII-lowered name of a
// fixed property (178 .. 338). Never appends a name.
bool IsPropertyName(std::string_view Name);
// One more (or one fewer) living document; the last one gone drops every document name.
void RetainDocumentStringIds();
void ReleaseDocumentStringIds();
// The number of document names that go with the last document (for tests).
size_t DocumentStringIdCount();
// While one lives, every name asked for lasts, a document name included.
class TLumoraLastingStringIds {
 public:
  TLumoraLastingStringIds();
  ~TLumoraLastingStringIds();
  TLumoraLastingStringIds(const TLumoraLastingStringIds&) = delete;
  TLumoraLastingStringIds& operator=(const TLumoraLastingStringIds&) = delete;
};
// The identifiers of the empty name (no name given) and of "*" (the universal selector): 381 and 382.
int32_t EmptyStringId();
int32_t StarStringId();
