// The compatibility mode from the DOCTYPE.
#include "render/dom/internal/html_quirks.h"

#include "base/strings.h"

#include <string>

namespace {

// Sorts a DOCTYPE into a mode by a chain of tests in which the first match wins. Forced quirks and
// a name other than html are settled before the identifiers are looked at, then come the
// full-quirks lists, then the limited-quirks prefixes, and what is left gets no quirks. The
// identifiers are lower-cased once up front, so an entry added to these lists must be in lower
// case or it will never match.
constexpr std::string_view kQuirkyPublicPrefixes[] = {
    "+//silmaril//dtd html pro v0r11 19970101//",
    "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
    "-//as//dtd html 3.0 aswedit + extensions//",
    "-//ietf//dtd html 2.0",
    "-//ietf//dtd html 3.",
    "-//ietf//dtd html level",
    "-//ietf//dtd html strict",
    "-//ietf//dtd html//",
    "-//metrius//dtd metrius presentational//",
    "-//microsoft//dtd internet explorer",
    "-//netscape comm. corp.//dtd",
    "-//o'reilly and associates//dtd html",
    "-//softquad software//dtd hotmetal pro",
    "-//softquad//dtd hotmetal pro",
    "-//spyglass//dtd html 2.0 extended//",
    "-//sq//dtd html 2.0 hotmetal + extensions//",
    "-//sun microsystems corp.//dtd hotjava",
    "-//w3c//dtd html 3 1995-03-24//",
    "-//w3c//dtd html 3.2 draft//",
    "-//w3c//dtd html 3.2 final//",
    "-//w3c//dtd html 3.2//",
    "-//w3c//dtd html 3.2s draft//",
    "-//w3c//dtd html 4.0 frameset//",
    "-//w3c//dtd html 4.0 transitional//",
    "-//w3c//dtd html experimental 19960712//",
    "-//w3c//dtd html experimental 970421//",
    "-//w3c//dtd w3 html//",
    "-//w3o//dtd w3 html 3.0//",
    "-//webtechs//dtd mozilla html",
};
static_assert(std::size(kQuirkyPublicPrefixes) == 29);

constexpr std::string_view kQuirkySystemId = "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd";

}  // namespace

TLumoraQuirksMode DetermineQuirksMode(std::string_view Name, std::string_view PublicId,
                                      std::string_view SystemId, bool ForceQuirks, bool HasSystemId) {
  if (ForceQuirks) return qmQuirks;
  if (LowerCase(Name) != "html") return qmQuirks;
  const std::string publicId = LowerCase(PublicId);
  const std::string systemId = LowerCase(SystemId);
  // Prefixes leave the tail open, such as the language: "-//w3c//dtd html 3.2 final//" also covers
  // the form ending in "en".
  for (std::string_view prefix : kQuirkyPublicPrefixes)
    if (publicId.starts_with(prefix)) return qmQuirks;
  // These are compared whole. As a prefix, "html" would catch every identifier that merely begins
  // with it.
  if (publicId == "-//w3o//dtd w3 html strict 3.0//en//" ||
      publicId == "-/w3c/dtd html 4.0 transitional/en" || publicId == "html")
    return qmQuirks;
  if (systemId == kQuirkySystemId) return qmQuirks;
  if (publicId.starts_with("-//w3c//dtd xhtml 1.0 frameset//") ||
      publicId.starts_with("-//w3c//dtd xhtml 1.0 transitional//"))
    return qmLimitedQuirks;
  // Presence is passed separately because an empty system identifier still counts as one. HTML
  // 4.01 strict matches none of the tests and falls through to no quirks.
  if (publicId.starts_with("-//w3c//dtd html 4.01 frameset//") ||
      publicId.starts_with("-//w3c//dtd html 4.01 transitional//"))
    return HasSystemId ? qmLimitedQuirks : qmQuirks;
  return qmNoQuirks;
}
