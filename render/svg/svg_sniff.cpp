// Telling SVG text from other text, and applying the entities a DOCTYPE declares.
#include "render/svg/svg_chars.h"
#include "render/svg/svg_renderer.h"

#include <algorithm>

namespace {

using svg_chars::IsBlank;

// Both views point into the text given to ReadEntities, which must outlive the entries.
struct TEntity {
  std::string_view Name;
  std::string_view Value;
};

// The general entities with a quoted value that the internal subset declares, in declaration order.
std::vector<TEntity> ReadEntities(std::string_view Subset) {
  std::vector<TEntity> entities;
  size_t i = 0;
  for (;;) {
    const size_t decl = Subset.find("<!ENTITY", i);
    if (decl == std::string_view::npos) break;
    i = decl + 8;
    while (i < Subset.size() && IsBlank(Subset[i])) ++i;
    const size_t nameStart = i;
    while (i < Subset.size() && !IsBlank(Subset[i]) && Subset[i] != '"' && Subset[i] != '\'') ++i;
    const std::string_view name = Subset.substr(nameStart, i - nameStart);
    while (i < Subset.size() && IsBlank(Subset[i])) ++i;
    if (i >= Subset.size()) break;
    const char q = Subset[i];
    // In <!ENTITY % x "y"> the name read is "%" and the next character is x, not a quote, so the
    // declaration is passed over.
    if (q != '"' && q != '\'') {
      ++i;  // SYSTEM or PUBLIC, or a parameter entity: ignored
      continue;
    }
    const size_t valueStart = i + 1;
    size_t close = Subset.find(q, valueStart);
    // An unclosed value runs to the end of the subset; the next search then starts past the end
    // and finds nothing, which ends the loop.
    if (close == std::string_view::npos) close = Subset.size();
    if (!name.empty()) entities.push_back({name, Subset.substr(valueStart, close - valueStart)});
    i = close + 1;
  }
  return entities;
}

}  // namespace

// Skips a byte order mark, blanks, processing instructions, comments and declarations; the first
// element decides. Anything unterminated moves i to the end, and the answer is false.
bool IsSvgText(std::string_view Text) {
  if (Text.size() < 4) return false;
  size_t i = Text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  const size_t n = Text.size();
  while (i < n) {
    while (i < n && IsBlank(Text[i])) ++i;
    if (i >= n) break;
    // Setting bit 0x20 folds the letters to lower case, so <SVG matches too.
    if (i + 4 <= n && Text[i] == '<' && (Text[i + 1] | 0x20) == 's' && (Text[i + 2] | 0x20) == 'v' &&
        (Text[i + 3] | 0x20) == 'g')
      return true;
    if (n - i < 2 || Text[i] != '<') return false;
    if (Text.compare(i, 2, "<?") == 0) {
      const size_t e = Text.find("?>", i + 2);
      i = e == std::string_view::npos ? n : e + 2;
    } else if (Text.compare(i, 4, "<!--") == 0) {
      const size_t e = Text.find("-->", i + 4);
      i = e == std::string_view::npos ? n : e + 3;
    } else if (Text.compare(i, 2, "<!") == 0) {
      i += 2;
      // A ">" ends the declaration only outside brackets, quotes and comments. In <!DOCTYPE svg
      // [<!ENTITY a "x>">]> the quoted one is skipped, the next is at depth 1, and the last one
      // ends it.
      int depth = 0;
      while (i < n) {
        const char c = Text[i];
        if (c == '>' && depth == 0) break;
        if (c == '"' || c == '\'') {
          const size_t e = Text.find(c, i + 1);
          i = e == std::string_view::npos ? n : e + 1;
          continue;
        }
        if (Text.compare(i, 4, "<!--") == 0) {
          const size_t e = Text.find("-->", i + 4);
          i = e == std::string_view::npos ? n : e + 3;
          continue;
        }
        if (c == '[')
          ++depth;
        else if (c == ']' && depth > 0)
          --depth;
        ++i;
      }
      if (i < n) ++i;  // the ">"
    } else {
      return false;  // an element that is not svg
    }
  }
  return false;
}

// Looks at no more than the first 4096 bytes, so an svg element that begins later is not
// recognised.
bool IsSvgData(const void* Buffer, int64_t Size) {
  if (!Buffer || Size <= 0) return false;
  return IsSvgText(
      std::string_view(static_cast<const char*>(Buffer), static_cast<size_t>(std::min<int64_t>(Size, 4096))));
}

// DoctypeEnd is the index of the closing ">". Replacements happen only after it, so the offset
// stays valid while the text changes from one entity to the next.
void ExpandDoctypeEntities(std::string& Text, size_t DoctypeStart, size_t DoctypeEnd) {
  const size_t open = Text.find('[', DoctypeStart);
  if (open == std::string::npos) return;
  const size_t close = Text.find(']', open + 1);
  // Brackets beyond the DOCTYPE belong to the document's content and declare nothing.
  if (close == std::string::npos || open > DoctypeEnd || close > DoctypeEnd) return;
  // A copy: the names and values point into it while the text is rebuilt.
  const std::string subset = Text.substr(open + 1, close - open - 1);
  const std::vector<TEntity> entities = ReadEntities(subset);
  // One allowance for all entities together, charged with the bytes inserted: a value of 10 bytes
  // referenced 3 times costs 30. This bounds the growth when values contain further references.
  int64_t budget = MaxEntityExpansion;
  for (const TEntity& e : entities) {
    std::string ref = "&";
    ref += e.Name;
    ref += ';';
    // One pass per entity: the text after the DOCTYPE is rebuilt once, not once per reference.
    size_t from = DoctypeEnd + 1;
    size_t hit = Text.find(ref, from);
    if (hit == std::string::npos) continue;
    std::string out(Text, 0, from);
    bool exhausted = false;
    // The search runs over the old text while the result grows in out, so an inserted value is not
    // searched again in the same pass and an entity naming itself cannot loop.
    while (hit != std::string::npos) {
      budget -= static_cast<int64_t>(e.Value.size());
      if (budget < 0) {
        exhausted = true;
        break;
      }
      out.append(Text, from, hit - from);
      out.append(e.Value);
      from = hit + ref.size();
      hit = Text.find(ref, from);
    }
    // Also runs when the allowance is spent: the remaining text is kept with its references
    // unexpanded, and later entities are not applied.
    out.append(Text, from, std::string::npos);
    Text = std::move(out);
    if (exhausted) return;
  }
}
