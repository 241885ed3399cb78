// The native host: construction, addresses, local reads and fetches, fonts with @font-face, text.
#include "render/view/native_container.h"

#include "base/date_time.h"
#include "base/strings.h"
#include "render/css/font_face.h"
#include "render/dom/url.h"
#include "render/graphics/encoding.h"
#include "render/graphics/unicode_case.h"
#include "render/view/document.h"
#include "resources/resources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// fcfreetype.h wants fontconfig's and FreeType's own headers first.
// clang-format off
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fcfreetype.h>
// clang-format on

#include <cerrno>
#include <cstdlib>

// The canvas is not owned, since the destructor does not delete it, but it must outlive the
// container: the destructor frees its images through it.
TLumoraNativeContainer::TLumoraNativeContainer(TLumoraCanvas* Canvas) : Canvas_(Canvas) {}

TLumoraNativeContainer::~TLumoraNativeContainer() {
  PruneRetiredAnimations(/*Force=*/true);
  FailedLoads_.clear();
  // An animation holds one canvas image per frame, so each frame is freed before the map drops the
  // animations.
  for (auto& [key, animation] : Animations_)
    for (int32_t i = 0; i < animation->FrameCount(); ++i) Canvas_->FreeImage(animation->GetFrame(i).Image);
  Animations_.clear();
  for (auto& [key, image] : Images_) Canvas_->FreeImage(image);
  Images_.clear();
  PendingImages_.clear();
  CssCache_.clear();
}

uint64_t TLumoraNativeContainer::ClockMs() const { return GetTickCount64(); }

std::span<const uint8_t> TLumoraNativeContainer::ResourceBytes(std::string_view Name) const {
  return FindResource(Name);
}

// ---- Addresses

bool TLumoraNativeContainer::IsHttpUrl(std::string_view Text) {
  return Text.size() >= 8 && (Text.starts_with("http://") || Text.starts_with("https://"));
}

// Decides between fetching and reading a file. Apart from data, any parsed scheme of two or more
// letters counts as remote, not only http and https.
bool TLumoraNativeContainer::HasRemoteScheme(std::string_view Url) {
  TLumoraUrl u;
  ParseUrl(u, Url);
  return u.Scheme.size() >= 2 && !SameText(u.Scheme, "data");
}

namespace {

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

bool IsAsciiLetter(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }

}  // namespace

// Malformed escapes stay as they were written: "a%20b%zz" becomes "a b%zz". A plus sign is not
// turned into a space.
std::string TLumoraNativeContainer::DecodePercentEscapes(std::string_view Text) {
  if (Text.find('%') == std::string_view::npos) return std::string(Text);
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '%' && i + 2 < Text.size()) {
      const int hi = HexValue(Text[i + 1]), lo = HexValue(Text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // For "%2F", hi is 2 and lo is 15, which gives 47, the slash. The index then skips the two
        // digits, and the loop itself steps over the percent sign.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(Text[i]);
  }
  return out;
}

std::string TLumoraNativeContainer::ResolveResourceUrl(std::string_view Url, std::string_view Base) const {
  // Already absolute: a scheme followed by "://".
  size_t n = 0;
  while (n < Url.size() &&
         (IsAsciiLetter(Url[n]) ||
          (n > 0 && ((Url[n] >= '0' && Url[n] <= '9') || Url[n] == '+' || Url[n] == '-' || Url[n] == '.'))))
    ++n;
  if (n > 0 && Url.substr(n).starts_with("://")) return std::string(Url);

  const std::string_view base = Base.empty() ? std::string_view(BaseUrl_) : Base;
  if (IsHttpUrl(base)) {
    TLumoraUrl b, r, result;
    ParseUrl(b, base);
    ParseUrl(r, Url);
    ResolveUrl(result, b, r);
    return result.FullText;
  }
  // A local base is a folder; "/" is the only path delimiter and the only mark of an absolute path.
  if (Url.starts_with("//")) return "https:" + std::string(Url);
  // The "//" case has to come before this one, as such an address starts with a slash too. Escapes
  // are decoded for local paths because the file system knows only the plain names.
  if (Url.starts_with("/") || base.empty()) return DecodePercentEscapes(Url);
  std::string out(base);
  // With the base "/srv/docs", the address "img/a%20b.png" gives "/srv/docs/img/a b.png". The
  // parts are joined as text, so dot segments stay in the result.
  if (!out.ends_with('/')) out.push_back('/');
  out += DecodePercentEscapes(Url);
  return out;
}

// Addresses starting with # or @ and data addresses are their own key, whatever the base. The
// others are resolved first, so one resource reached from different bases gets one key.
std::string TLumoraNativeContainer::MakeResourceKey(std::string_view Url, std::string_view Base) const {
  if (Url.size() >= 2 && (Url[0] == '#' || Url[0] == '@')) return std::string(Url);
  if (Url.size() >= 6 && Url.starts_with("data:")) return std::string(Url);
  return ResolveResourceUrl(Url, Base);
}

// Data is empty whenever the result is false. A hook that throws a standard exception, reports
// failure or succeeds without any bytes counts as a failed fetch.
bool TLumoraNativeContainer::FetchViaHook(const std::string& Url, TBytes& Data) {
  Data.clear();
  if (!FetchUrlHook) return false;
  bool success = false;
  try {
    FetchUrlHook(*this, Url, Data, success);
  } catch (const std::exception&) {
    success = false;
  }
  if (!success || Data.empty()) {
    Data.clear();
    return false;
  }
  return true;
}

bool ReadLocalResourceFile(const std::string& Path, TBytes& Data, int64_t MaxBytes) {
  Data.clear();
  // c_str() would end at an embedded NUL and name a different file; a decoded "%00" can put one
  // into the path.
  if (Path.empty() || Path.find('\0') != std::string::npos) return false;
  // Non-blocking, so that opening a FIFO without a writer returns at once; only regular files are read.
  const int fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  // The checks use the open descriptor and not the path, so they hold for the very file that is
  // read.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= MaxBytes;
  if (ok) {
    Data.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    // The reported size is only a first guess. For 100 bytes the first read fills the buffer, it
    // then grows by up to 65536, the next read returns 0, and the final resize brings it back to
    // 100.
    while (ok) {
      // One byte more than the size said, so a file that grew past the limit is noticed.
      if (done == Data.size()) {
        if (static_cast<int64_t>(done) >= MaxBytes) {
          // At the limit the buffer may not grow, so a single spare byte probes for the end:
          // reading nothing means the file fits, anything else fails.
          uint8_t extra;
          const ssize_t r = read(fd, &extra, 1);
          ok = r == 0;
          break;
        }
        Data.resize(std::min<size_t>(static_cast<size_t>(MaxBytes), done + 65536));
      }
      const ssize_t r = read(fd, Data.data() + done, Data.size() - done);
      // A read interrupted by a signal has transferred nothing and is simply repeated.
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) ok = false;
      if (r <= 0) break;
      done += static_cast<size_t>(r);
    }
    Data.resize(ok ? done : 0);
  }
  close(fd);
  return ok;
}

namespace {

void AppendUtf16(std::string& Out, std::span<const uint8_t> Data, bool BigEndian) {
  auto unit = [&](size_t I) -> uint32_t {
    return BigEndian ? (Data[I] << 8) | Data[I + 1] : Data[I] | (Data[I + 1] << 8);
  };
  for (size_t i = 0; i + 1 < Data.size(); i += 2) {
    uint32_t c = unit(i);
    // The low half must be fully present, hence i + 3. The pair D83D DE00 gives 0x10000 + 0xF400 +
    // 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < Data.size()) {
      const uint32_t lo = unit(i + 2);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
    }
    // A surrogate still in c here had no partner and becomes the replacement character, as does an
    // odd byte left at the end.
    Utf8AppendCodePoint(Out, c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c);
  }
  if (Data.size() % 2) Utf8AppendCodePoint(Out, 0xFFFD);
}

}  // namespace

// The byte order mark alone picks the encoding, and UTF-8 is assumed without one. The result is
// UTF-8 text with plain newlines as its only line ends.
std::string StylesheetTextFromBytes(std::span<const uint8_t> Data) {
  std::string text;
  if (Data.size() >= 2 && Data[0] == 0xFF && Data[1] == 0xFE) {
    AppendUtf16(text, Data.subspan(2), false);
  } else if (Data.size() >= 2 && Data[0] == 0xFE && Data[1] == 0xFF) {
    AppendUtf16(text, Data.subspan(2), true);
  } else {
    size_t skip = Data.size() >= 3 && Data[0] == 0xEF && Data[1] == 0xBB && Data[2] == 0xBF ? 3 : 0;
    text =
        Utf8Sanitize(std::string_view(reinterpret_cast<const char*>(Data.data()) + skip, Data.size() - skip));
  }
  std::string out;
  out.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    // Both a CR LF pair and a lone CR become one newline, so later code has one line end to
    // handle.
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  // Non-empty text always ends with a newline; empty text stays empty.
  if (!out.empty() && out.back() != '\n') out.push_back('\n');
  return out;
}

// ---- Fonts

TLumoraFontHandle TLumoraNativeContainer::CreateFont(const TLumoraFontDescription& Description,
                                                     TLumoraDocumentBase* Document,
                                                     TLumoraFontMetrics& Metrics) {
  // A document's own web fonts make its fonts its own; the others come from the canvas's pool, shared
  // with every document drawn through it.
  auto* document = dynamic_cast<TLumoraDocument*>(Document);
  if (!document || document->FontFaces().Entries.empty()) return Canvas_->AcquireFont(Description, Metrics);
  TLumoraFontDescription desc = Description;
  SubstituteFontFaces(desc, document->FontFaces());
  return Canvas_->CreateFont(desc, Metrics);
}

namespace {

// A face not tried yet is not a failed one; ChooseFontFace may still offer it for loading.
bool FontFaceFailed(const TLumoraFontFaceEntry& Entry) { return Entry.LoadAttempted && !Entry.Loaded; }

}  // namespace

TLumoraFontFaceEntry* TLumoraNativeContainer::ChooseFontFace(TLumoraFontFaceRegistry& Registry,
                                                             std::string_view Family,
                                                             const TLumoraFontDescription& Description) {
  TLumoraFontFaceEntry* best = nullptr;
  int64_t bestDistance = 0;
  const bool italic = Description.Style != 0;
  for (const auto& entry : Registry.Entries) {
    if (entry->Family.size() != Family.size() || !SameText(entry->Family, Family)) continue;
    // A face that loaded without a family name is skipped as well, because SubstituteFontFaces
    // would have no name to put in the list.
    if (FontFaceFailed(*entry) || (entry->Loaded && entry->LoadedFamily.empty())) continue;
    // The slant outweighs the weight. For italic 700, an italic face of weight 400 is at distance
    // 300 and an upright one of 700 at 10000, so the italic one is taken.
    const int64_t distance = std::abs(static_cast<int64_t>(entry->Weight) - Description.Weight) +
                             (entry->Italic != italic ? 10000 : 0);
    if (!best || distance < bestDistance) {  // a tie keeps the earlier face
      best = entry.get();
      bestDistance = distance;
    }
  }
  return best;
}

void TLumoraNativeContainer::SubstituteFontFaces(TLumoraFontDescription& Description,
                                                 TLumoraFontFaceRegistry& Registry) {
  std::string families;
  bool used = false;
  // Each family is looked up on its own and keeps its place in the list, so the page's fallback
  // order survives the substitution.
  for (const std::string& piece : SplitString(Description.Family, ',')) {
    std::string part(Trim(piece));
    if (part.size() > 1 && (part[0] == '"' || part[0] == '\'')) part = part.substr(1, part.size() - 2);
    if (part.empty()) continue;
    TLumoraFontFaceEntry* face = ChooseFontFace(Registry, part, Description);
    // Faces load only when a font needs them. The loop ends because LoadFontFace marks each face
    // as tried: a failed one is not chosen again, and the next nearest gets its turn.
    while (face && !face->Loaded) {
      LoadFontFace(*face);
      face = ChooseFontFace(Registry, part, Description);
    }
    std::string name = part;
    if (face) {
      name = face->LoadedFamily;
      used = true;
    }
    // The quotes were stripped for the lookup, so names with spaces get them back.
    if (name.find(' ') != std::string::npos) name = '"' + name + '"';
    if (!families.empty()) families += ", ";
    families += name;
  }
  // When no web font took part, the original family string is kept exactly as it was.
  if (used) Description.Family = families;
}

namespace {

// The family fontconfig reports for font data, so that the text stack finds the font by it: the English
// name when the font has one, else the first. Empty when fontconfig cannot read the data.
std::string FontconfigFamilyName(const TBytes& Data) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return {};
  std::string family;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, Data.data(), static_cast<FT_Long>(Data.size()), 0, &face) == 0) {
    if (FcPattern* pattern = FcFreeTypeQueryFace(face, reinterpret_cast<const FcChar8*>(""), 0, nullptr)) {
      FcChar8* name = nullptr;
      FcChar8* lang = nullptr;
      for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        // The family names and their languages are parallel lists, so the same index reads both.
        const bool english = FcPatternGetString(pattern, FC_FAMILYLANG, i, &lang) == FcResultMatch &&
                             std::string_view(reinterpret_cast<const char*>(lang)).starts_with("en");
        // The name belongs to the pattern and has to be copied before the pattern is destroyed.
        // The first name is kept until an English one replaces it and ends the search.
        if (family.empty() || english) family = reinterpret_cast<const char*>(name);
        if (english) break;
      }
      FcPatternDestroy(pattern);
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return family;
}

}  // namespace

void TLumoraNativeContainer::LoadFontFace(TLumoraFontFaceEntry& Entry) {
  // Set before anything is tried, so that a face whose sources all fail is not tried again for
  // each new font.
  Entry.LoadAttempted = true;
  for (const TLumoraFontFaceSrc& src : Entry.Sources) {
    // A source without a format is tried as well; any other format than truetype is passed over
    // without reading it.
    if (!src.Format.empty() && src.Format != "truetype") continue;
    const std::string url = ResolveResourceUrl(src.Url, Entry.BaseUrl);
    TBytes data;
    // A remote address is only ever fetched, never taken for a file name.
    const bool fetched =
        HasRemoteScheme(url) ? FetchViaHook(url, data) : ReadLocalResourceFile(url, data) && !data.empty();
    // The canvas takes the size as a 32-bit signed number, so larger data is skipped and not cut
    // short by the cast.
    if (!fetched || data.size() > static_cast<size_t>(INT32_MAX)) continue;
    uintptr_t handle = 0;
    if (!Canvas_->AddMemoryFont(data.data(), static_cast<int32_t>(data.size()), handle)) continue;
    std::string family = FontconfigFamilyName(data);
    if (family.empty()) family = ReadFontFamilyName(data.data(), data.size());
    // The first source the canvas accepts ends the search, and the ones after it are never
    // fetched.
    Entry.Loaded = true;
    Entry.FontHandle = handle;
    Entry.LoadedFamily = family;
    return;
  }
}

void TLumoraNativeContainer::DeleteFont(TLumoraFontHandle Font) { Canvas_->ReleaseFont(Font); }

void TLumoraNativeContainer::RemoveMemoryFont(TLumoraMemoryFontHandle Handle) {
  Canvas_->RemoveMemoryFont(Handle);
}

// ---- Text

float TLumoraNativeContainer::TextWidth(std::string_view Text, TLumoraFontHandle Font) {
  // Empty text or a missing font measures as zero and never reaches the canvas's width cache.
  if (Text.empty() || !Font) return 0;
  return Canvas_->CachedTextWidth(Font, Text);
}

void TLumoraNativeContainer::DrawText(TLumoraDrawContext, std::string_view Text, TLumoraFontHandle Font,
                                      const TLumoraWebColor& Color, const TLumoraPosition& Pos) {
  Canvas_->DrawText(Text, Font, Color, Pos.X, Pos.Y, Pos.Width, Pos.Height);
}

float TLumoraNativeContainer::PtToPx(float Points) { return Canvas_->PointsToPixels(Points); }

namespace {

// Only white space separates words, so a hyphen starts no new one: "well-known" becomes
// "Well-known".
bool IsWordSeparator(uint32_t C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\f'; }

}  // namespace

void TLumoraNativeContainer::TransformText(std::string& Text, uint8_t Transform) {
  switch (Transform) {
    // Transform 1 raises the first letter of each word, 2 the whole text, and 3 lowers it; any
    // other value leaves the text alone.
    case 1: {
      std::string out;
      out.reserve(Text.size());
      bool wordStart = true;
      // Only the first character of each word changes; every other byte is kept as it is.
      for (size_t pos = 1; pos <= Text.size();) {
        // Positions count from 1 here, hence start - 1 in the copy. A two-byte character at the
        // beginning moves pos from 1 to 3, so two bytes are copied from index 0.
        const size_t start = pos;
        const uint32_t c = Utf8NextCodePoint(Text, pos);
        const uint32_t upper = wordStart && c > 32 ? UnicodeToUpper(c) : c;
        if (upper != c)
          Utf8AppendCodePoint(out, upper);
        else
          out.append(Text, start - 1, pos - start);
        wordStart = IsWordSeparator(c);
      }
      Text = std::move(out);
      break;
    }
    case 2:
      Text = Utf8ToUpper(Text);
      break;
    case 3:
      Text = Utf8ToLower(Text);
      break;
    default:
      break;
  }
}
