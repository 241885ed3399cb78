// The canvas on Cairo: text through Pango, HarfBuzz and fontconfig.
//
// Text is measured and laid out in a Pango context of the canvas's own with metric hinting off and glyph
// positions unrounded, so widths never depend on the target or its transform; drawing places those same
// layouts on the target. Surfaces and captures draw glyphs in greyscale without hinting. A window frame
// draws them as its context's font options say (the desktop's anti-aliasing, subpixel order and hinting
// where the caller put them on the context), from a second context with those options and the same
// unhinted metrics, so the glyphs sit where they were measured. Baseline text (the SVG renderer's) is
// filled as glyph outlines, so that every glyph lands at its exact, unrounded position. Face metrics
// (ascent, descent, line gap, x-height) come from the font's own tables.
#include "base/strings.h"
#include "base/threads.h"
#include "render/graphics/encoding.h"
#include "render/graphics/internal/cairo_canvas.h"

#include <dirent.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <hb-ot.h>
#include <hb.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

TLumoraCairoFont* AsFont(TLumoraFontHandle Font) { return dynamic_cast<TLumoraCairoFont*>(Font); }

// The largest font size in pixels: FreeType's sizes are 16-bit pixels to the em (larger ones fail, and put
// the Cairo target drawing them into an error state), Pango's stay below 2^31 / 1024. Requests above it
// get this size.
constexpr double kMaxFontPixels = 65535;

// The measuring context's font options: metrics unhinted, outlines unhinted, greyscale.
void SetMeasuringOptions(cairo_font_options_t* Options) {
  cairo_font_options_set_hint_metrics(Options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(Options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(Options, CAIRO_ANTIALIAS_GRAY);
}

// A face's vertical metrics in design units: ascent above the baseline, descent below it (positive) and
// the line gap.
struct TFaceVerticalMetrics {
  int32_t Ascent = 0;
  int32_t Descent = 0;
  int32_t LineGap = 0;
};

int16_t ReadInt16(const char* P) {
  return static_cast<int16_t>((static_cast<uint16_t>(static_cast<uint8_t>(P[0])) << 8) |
                              static_cast<uint8_t>(P[1]));
}

// The vertical metrics every line of text in the face uses: the OS/2 table's typographic ascender,
// descender and line gap when the face asks for them (fsSelection bit 7, USE_TYPO_METRICS), else the hhea
// table's. False when the face has neither table in a usable form.
bool GetFaceVerticalMetrics(hb_face_t* Face, TFaceVerticalMetrics& Out) {
  const THbBlobPtr os2(hb_face_reference_table(Face, HB_TAG('O', 'S', '/', '2')));
  unsigned len = 0;
  const char* data = os2 ? hb_blob_get_data(os2.get(), &len) : nullptr;
  // fsSelection at offset 62, sTypoAscender 68, sTypoDescender 70, sTypoLineGap 72.
  if (data && len >= 74 && (static_cast<uint8_t>(data[63]) & 0x80)) {
    const int32_t ascent = ReadInt16(data + 68), descent = -ReadInt16(data + 70), gap = ReadInt16(data + 72);
    if (ascent + descent > 0) {
      Out = {ascent, descent, std::max(gap, 0)};
      return true;
    }
  }
  const THbBlobPtr hhea(hb_face_reference_table(Face, HB_TAG('h', 'h', 'e', 'a')));
  len = 0;
  data = hhea ? hb_blob_get_data(hhea.get(), &len) : nullptr;
  // ascender at offset 4, descender 6, lineGap 8.
  if (data && len >= 10) {
    const int32_t ascent = ReadInt16(data + 4), descent = -ReadInt16(data + 6), gap = ReadInt16(data + 8);
    if (ascent + descent > 0) {
      Out = {ascent, descent, std::max(gap, 0)};
      return true;
    }
  }
  return false;
}

// Fonts loaded from memory are process-wide, like the platform's own: each is written to a file of a private
// folder (0700) and handed to fontconfig as an application font. The folder exists while the process holds
// memory fonts; it is named for the program and holds a lock file that the process keeps locked, so that a
// later run can tell the folders of processes that ended without cleaning up (a crash, a kill) and remove
// them. The files go when their font is removed or, at the latest, when the process exits.
class TMemoryFontStore {
 public:
  struct TFont {
    uintptr_t Handle;
    std::string Path;
  };

  ~TMemoryFontStore() {
    TLockGuard lock(Lock);
    for (const TFont& f : Fonts) unlink(f.Path.c_str());
    Fonts.clear();
    DropFolderIfEmpty();
  }

  // The folder, made (after clearing stale ones) when the first font arrives; empty when it cannot be made.
  const std::string& Folder() REQUIRES(Lock) {
    if (Dir.empty()) {
      const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      const std::string base = runtime && *runtime ? runtime : "/tmp";
      RemoveStaleFolders(base);
      std::string tmpl = base + "/" + kPrefix + "XXXXXX";
      if (mkdtemp(tmpl.data())) {
        const std::string lock = tmpl + "/" + kLockName;
        LockFd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (LockFd >= 0 && flock(LockFd, LOCK_EX | LOCK_NB) == 0) {
          Dir = tmpl;
        } else {
          if (LockFd >= 0) close(LockFd), unlink(lock.c_str());
          LockFd = -1;
          rmdir(tmpl.c_str());
        }
      }
    }
    return Dir;
  }

  void DropFolderIfEmpty() REQUIRES(Lock) {
    if (!Fonts.empty() || Dir.empty()) return;
    unlink((Dir + "/" + kLockName).c_str());
    if (LockFd >= 0) close(LockFd);
    LockFd = -1;
    rmdir(Dir.c_str());
    Dir.clear();
  }

  TMutex Lock;
  std::vector<TFont> Fonts GUARDED_BY(Lock);
  uintptr_t Next GUARDED_BY(Lock) = 1;

 private:
  static constexpr const char* kPrefix = "pulsarin-fonts-";
  static constexpr const char* kLockName = ".lock";

  // Removes this user's folders of earlier processes: their lock can be taken, so no process holds it. A
  // folder without a lock file is left alone unless it is more than a minute old (a process may be making
  // it right now).
  static void RemoveStaleFolders(const std::string& Base) {
    DIR* d = opendir(Base.c_str());
    if (!d) return;
    const std::string prefix = kPrefix;
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string folder = Base + "/" + name;
      struct stat st;
      if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
      const int fd = open((folder + "/" + kLockName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      bool stale;
      if (fd >= 0) {
        stale = flock(fd, LOCK_EX | LOCK_NB) == 0;
        close(fd);
      } else {
        stale = errno == ENOENT && time(nullptr) - st.st_mtime > 60;
      }
      if (stale) RemoveFolder(folder);
    }
    closedir(d);
  }

  // The folder's plain files, then the folder; nothing is followed.
  static void RemoveFolder(const std::string& Folder) {
    if (DIR* d = opendir(Folder.c_str())) {
      while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") unlink((Folder + "/" + name).c_str());
      }
      closedir(d);
    }
    rmdir(Folder.c_str());
  }

  std::string Dir GUARDED_BY(Lock);
  int LockFd GUARDED_BY(Lock) = -1;
};

TMemoryFontStore& MemoryFonts() {
  static TMemoryFontStore store;
  return store;
}

std::atomic<int> gFontGeneration{0};

}  // namespace

void SmallCapsText(std::string_view Text, std::string& Upper,
                   std::vector<std::pair<size_t, size_t>>& Lowered) {
  Upper.clear();
  Lowered.clear();
  size_t pos = 1;
  while (pos <= Text.size()) {
    const uint32_t c = Utf8NextCodePoint(Text, pos);
    const auto u = static_cast<uint32_t>(g_unichar_toupper(c));
    const size_t start = Upper.size();
    Utf8AppendCodePoint(Upper, u);
    if (u != c) {
      if (!Lowered.empty() && Lowered.back().second == start)
        Lowered.back().second = Upper.size();
      else
        Lowered.emplace_back(start, Upper.size());
    }
  }
}

void TLumoraCairoCanvas::EnsureText() {
  if (FontMap_) {
    const int generation = gFontGeneration.load();
    if (generation != FontGeneration_) {
      FontGeneration_ = generation;
      pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(FontMap_.get()));
      RefreshFamilies();
    }
    return;
  }
  FontGeneration_ = gFontGeneration.load();
  FontMap_.reset(pango_cairo_font_map_new());
  pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(FontMap_.get()), 96);
  TextContext_.reset(pango_font_map_create_context(FontMap_.get()));
  const TCairoFontOptionsPtr opts(cairo_font_options_create());
  SetMeasuringOptions(opts.get());
  pango_cairo_context_set_font_options(TextContext_.get(), opts.get());
  pango_context_set_round_glyph_positions(TextContext_.get(), FALSE);
  PangoLanguage* language = pango_context_get_language(TextContext_.get());
  ShapeLanguage_ = hb_language_from_string(pango_language_to_string(language), -1);
  LatinLanguage_ = pango_language_includes_script(language, PANGO_SCRIPT_LATIN);
  RefreshFamilies();
}

void TLumoraCairoCanvas::ReleaseText() {
  WindowTextContext_.reset();
  TextContext_.reset();
  FontMap_.reset();
}

void TLumoraCairoCanvas::ReadWindowTextOptions(cairo_t* DC) {
  TCairoFontOptionsPtr options(cairo_font_options_create());
  cairo_surface_get_font_options(cairo_get_target(DC), options.get());
  const TCairoFontOptionsPtr own(cairo_font_options_create());
  cairo_get_font_options(DC, own.get());
  cairo_font_options_merge(options.get(), own.get());
  // Glyph positions and widths stay those of the measuring context.
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
  if (cairo_font_options_get_antialias(options.get()) == CAIRO_ANTIALIAS_DEFAULT)
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
  if (cairo_font_options_get_hint_style(options.get()) == CAIRO_HINT_STYLE_DEFAULT)
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
  if (WindowTextOptions_ && cairo_font_options_equal(WindowTextOptions_.get(), options.get())) return;
  WindowTextContext_.reset();
  WindowTextOptions_ = std::move(options);
}

PangoContext* TLumoraCairoCanvas::DrawingContext() {
  if (Current_ != &Window_ || !WindowTextOptions_) return TextContext_.get();
  if (!WindowTextContext_) {
    const TCairoFontOptionsPtr measuring(cairo_font_options_create());
    SetMeasuringOptions(measuring.get());
    if (cairo_font_options_equal(measuring.get(), WindowTextOptions_.get())) return TextContext_.get();
    WindowTextContext_.reset(pango_font_map_create_context(FontMap_.get()));
    pango_cairo_context_set_font_options(WindowTextContext_.get(), WindowTextOptions_.get());
    pango_context_set_round_glyph_positions(WindowTextContext_.get(), FALSE);
    pango_context_set_language(WindowTextContext_.get(), pango_context_get_language(TextContext_.get()));
  }
  return WindowTextContext_.get();
}

bool TLumoraCairoCanvas::TextFits(const TLumoraCairoFont& Font) {
  // The device size of the em: the font size times the longer axis of the current transform (its larger
  // singular value) and the target's own device scale.
  cairo_t* cr = Current_->Cr.get();
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  double dsx = 1, dsy = 1;
  cairo_surface_get_device_scale(cairo_get_target(cr), &dsx, &dsy);
  const double a = m.xx * dsx, b = m.yx * dsy, c = m.xy * dsx, d = m.yy * dsy;
  const double sum = a * a + b * b + c * c + d * d, det = a * d - b * c;
  const double axis = std::sqrt(0.5 * (sum + std::sqrt(std::max(0.0, sum * sum - 4 * det * det))));
  if (static_cast<double>(Font.Metrics.FontSize) * axis <= kMaxFontPixels) return true;
  Refuse("a text");
  return false;
}

void TLumoraCairoCanvas::RefreshFamilies() {
  Families_.clear();
  PangoFontFamily** families = nullptr;
  int n = 0;
  pango_font_map_list_families(FontMap_.get(), &families, &n);
  for (int i = 0; i < n; ++i) Families_.insert(LowerCase(pango_font_family_get_name(families[i])));
  g_free(families);
}

bool TLumoraCairoCanvas::FamilyExists(const std::string& Family) {
  EnsureText();
  return !Family.empty() && Families_.count(LowerCase(Family)) > 0;
}

TLumoraFontHandle TLumoraCairoCanvas::CreateFont(const TLumoraFontDescription& Desc,
                                                 TLumoraFontMetrics& Metrics) {
  if (!(Desc.Size > 0) || std::isnan(Desc.Size)) return nullptr;
  const double size = std::min(static_cast<double>(Desc.Size), kMaxFontPixels);
  EnsureText();
  const int weight = std::clamp(Desc.Weight, 1, 950);
  const std::string family =
      ResolveFontFamily(Desc.Family, [this](const std::string& F) { return FamilyExists(F); });
  auto font = std::make_unique<TLumoraCairoFont>();
  font->Decoration = Desc.DecorationLine;
  font->SmallCaps = Desc.Variant == 1;
  font->Family = family;
  font->Desc.reset(pango_font_description_new());
  PangoFontDescription* desc = font->Desc.get();
  pango_font_description_set_family(desc, family.c_str());
  pango_font_description_set_weight(desc, static_cast<PangoWeight>(weight));
  pango_font_description_set_style(desc, Desc.Style == 1 ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);

  TLumoraFontMetrics m;
  bool haveFace = false;
  if (FamilyExists(family)) {
    TGObjectPtr<PangoFont> pf(pango_font_map_load_font(FontMap_.get(), TextContext_.get(), desc));
    hb_font_t* scaled = pf ? pango_font_get_hb_font(pf.get()) : nullptr;
    if (scaled) {
      hb_feature_t features[32];
      unsigned count = 0;
      pango_font_get_features(pf.get(), features, 32, &count);
      font->Features.assign(features, features + std::min(count, 32u));
      for (hb_codepoint_t c = 0x20; c <= 0x7e; ++c) {
        hb_codepoint_t glyph = 0;
        if (hb_font_get_nominal_glyph(scaled, c, &glyph))
          font->AsciiGlyphs[(c - 0x20) / 64] |= uint64_t{1} << ((c - 0x20) % 64);
      }
      font->Generation = FontGeneration_;
      font->Face = std::move(pf);
      hb_face_t* face = hb_font_get_face(scaled);
      const unsigned upem = hb_face_get_upem(face);
      const THbFontPtr design(hb_font_create(face));  // scaled to design units
      TFaceVerticalMetrics v;
      if (upem > 0 && GetFaceVerticalMetrics(face, v)) {
        hb_position_t xh = 0;
        hb_ot_metrics_get_position_with_fallback(design.get(), HB_OT_METRICS_TAG_X_HEIGHT, &xh);
        const double k = size / upem;
        // The line gap is leading, half above and half below the glyphs, so that the baseline a line
        // box computes from the height and descent is the one the text is drawn on.
        const double halfGap = v.LineGap * 0.5;
        m.Ascent = static_cast<float>((v.Ascent + halfGap) * k);
        m.Descent = static_cast<float>((v.Descent + halfGap) * k);
        m.Height = static_cast<float>((v.Ascent + v.Descent + v.LineGap) * k);
        m.LineGap = static_cast<float>(v.LineGap * k);
        m.XHeight = static_cast<float>(xh * k);
        haveFace = true;
      }
    }
  }
  if (!haveFace) {
    m.Height = static_cast<float>(1.2 * size);
    m.Ascent = static_cast<float>(0.8 * size);
    m.Descent = m.Height - m.Ascent;
    m.XHeight = static_cast<float>(0.5 * size);
  }
  m.FontSize = static_cast<float>(size);
  m.ChWidth = static_cast<float>(0.6 * size);
  m.Valid = true;
  m.ComputeScriptShifts();
  font->Metrics = m;
  Metrics = m;
  return font.release();
}

void TLumoraCairoCanvas::FreeFont(TLumoraFontHandle Font) { std::unique_ptr<TLumoraFontObject>{Font}; }

int32_t TLumoraCairoCanvas::FontSetGeneration() const { return gFontGeneration.load(); }

TGObjectPtr<PangoLayout> TLumoraCairoCanvas::MakeLayout(std::string_view Text, const TLumoraCairoFont& Font,
                                                        bool SmallCaps, PangoContext* Context) {
  TGObjectPtr<PangoLayout> owned(pango_layout_new(Context ? Context : TextContext_.get()));
  PangoLayout* layout = owned.get();
  pango_layout_set_font_description(layout, Font.Desc.get());
  const std::string clean = Utf8Sanitize(Text);
  if (SmallCaps) {
    std::string upper;
    std::vector<std::pair<size_t, size_t>> lowered;
    SmallCapsText(clean, upper, lowered);
    pango_layout_set_text(layout, upper.data(), static_cast<int>(upper.size()));
    const TPangoAttrListPtr list(pango_attr_list_new());
    PangoAttrList* attrs = list.get();
    for (const auto& [from, to] : lowered) {
      PangoAttribute* a =
          pango_attr_size_new_absolute(static_cast<int>(0.8 * Font.Metrics.FontSize * PANGO_SCALE));
      a->start_index = static_cast<guint>(from);
      a->end_index = static_cast<guint>(to);
      pango_attr_list_insert(attrs, a);
    }
    pango_layout_set_attributes(layout, attrs);  // the layout takes a reference of its own
  } else {
    pango_layout_set_text(layout, clean.data(), static_cast<int>(clean.size()));
  }
  return owned;
}

// A layout lays printable ASCII out as one run of the first face of its font that covers every character,
// left to right, and shapes it in the context's language when that language is written in Latin script
// (another language gets one chosen for the script). Shaping such text in that face with the layout's
// features and language gives the layout's width to the unit, without the dozens of blocks a layout
// allocates for each text measured. A word's worth of text at most: the shaping buffer is kept for the next
// text, and a long one would keep it large.
bool TLumoraCairoCanvas::ShapesDirectly(const TLumoraCairoFont& Font, std::string_view Text) const {
  constexpr size_t kMaxDirectText = 4096;
  if (Font.SmallCaps || !Font.Face || Font.Generation != FontGeneration_ || !LatinLanguage_ ||
      Text.size() > kMaxDirectText)
    return false;
  for (const char ch : Text) {
    const unsigned c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7e || !((Font.AsciiGlyphs[(c - 0x20) / 64] >> ((c - 0x20) % 64)) & 1)) return false;
  }
  return true;
}

float TLumoraCairoCanvas::ShapedWidth(const TLumoraCairoFont& Font, std::string_view Text) {
  if (!ShapeBuffer_) ShapeBuffer_.reset(hb_buffer_create());
  hb_buffer_t* buffer = ShapeBuffer_.get();
  hb_buffer_clear_contents(buffer);
  const int size = static_cast<int>(Text.size());
  hb_buffer_add_utf8(buffer, Text.data(), size, 0, size);
  hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
  hb_buffer_set_script(buffer, HB_SCRIPT_LATIN);
  hb_buffer_set_language(buffer, ShapeLanguage_);
  hb_buffer_set_flags(buffer, static_cast<hb_buffer_flags_t>(HB_BUFFER_FLAG_BOT | HB_BUFFER_FLAG_EOT));
  hb_shape(pango_font_get_hb_font(Font.Face.get()), buffer, Font.Features.data(),
           static_cast<unsigned>(Font.Features.size()));
  unsigned count = 0;
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
  int64_t width = 0;  // Pango units, as the layout sums them
  for (unsigned i = 0; i < count; ++i) width += positions[i].x_advance;
  return static_cast<float>(width) / PANGO_SCALE;
}

float TLumoraCairoCanvas::MeasureText(std::string_view Text, TLumoraFontHandle Font) {
  TLumoraCairoFont* f = AsFont(Font);
  if (!f) return 0;
  EnsureText();
  if (ShapesDirectly(*f, Text)) return ShapedWidth(*f, Text);
  const TGObjectPtr<PangoLayout> layout = MakeLayout(Text, *f, f->SmallCaps);
  PangoRectangle logical;
  pango_layout_get_extents(layout.get(), nullptr, &logical);
  return static_cast<float>(logical.width) / PANGO_SCALE;
}

// Draws Layout with its first baseline at Top + the font's ascent (the layout's own baseline is moved there).
void TLumoraCairoCanvas::ShowLayout(PangoLayout* Layout, const TLumoraWebColor& Color, double X,
                                    double Baseline) {
  cairo_t* cr = Current_->Cr.get();
  cairo_new_path(cr);
  cairo_move_to(cr, X, Baseline - static_cast<double>(pango_layout_get_baseline(Layout)) / PANGO_SCALE);
  SetColor(Color);
  pango_cairo_show_layout(cr, Layout);
  cairo_new_path(cr);
}

void TLumoraCairoCanvas::DrawText(std::string_view Text, TLumoraFontHandle Font, const TLumoraWebColor& Color,
                                  float X, float Y, float, float) {
  TLumoraCairoFont* f = AsFont(Font);
  if (!f || !Ready()) return;
  EnsureText();
  if (!TextFits(*f)) return;
  const TGObjectPtr<PangoLayout> layout = MakeLayout(Text, *f, f->SmallCaps, DrawingContext());
  ShowLayout(layout.get(), Color, X, static_cast<double>(Y) + f->Metrics.Ascent);
}

void TLumoraCairoCanvas::DrawTextLine(std::string_view Text, TLumoraFontHandle Font,
                                      const TLumoraWebColor& Color, float X, float Y, bool RightToLeft) {
  TLumoraCairoFont* f = AsFont(Font);
  if (!f || !Ready()) return;
  if (f->SmallCaps || !RightToLeft) {
    DrawTextAt(Text, Font, Color, X, Y);
    return;
  }
  EnsureText();
  if (!TextFits(*f)) return;
  // A right-to-left mark first makes the paragraph right to left; the text still starts at X.
  const TGObjectPtr<PangoLayout> layout =
      MakeLayout("\xE2\x80\x8F" + std::string(Text), *f, false, DrawingContext());
  ShowLayout(layout.get(), Color, X, static_cast<double>(Y) + f->Metrics.Ascent);
}

bool TLumoraCairoCanvas::TextOutline(std::string_view Text, TLumoraFontHandle Font, float X,
                                     float BaselineY) {
  TLumoraCairoFont* f = AsFont(Font);
  if (!f || !Ready() || Text.empty()) return false;
  EnsureText();
  if (!TextFits(*f)) return false;
  const TGObjectPtr<PangoLayout> layout = MakeLayout(Text, *f, false);
  cairo_t* cr = Current_->Cr.get();
  cairo_new_path(cr);
  cairo_move_to(cr, X,
                BaselineY - static_cast<double>(pango_layout_get_baseline(layout.get())) / PANGO_SCALE);
  pango_cairo_layout_path(cr, layout.get());
  return true;
}

void TLumoraCairoCanvas::DrawTextBaseline(std::string_view Text, TLumoraFontHandle Font,
                                          const TLumoraFontMetrics&, const TLumoraWebColor& Color, float X,
                                          float BaselineY) {
  // The glyphs' outlines, unhinted, filled where the layout puts them: no glyph snaps to a whole pixel.
  if (!TextOutline(Text, Font, X, BaselineY)) return;
  cairo_t* cr = Current_->Cr.get();
  SetColor(Color);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr);
}

void TLumoraCairoCanvas::StrokeText(std::string_view Text, TLumoraFontHandle Font, const TLumoraFontMetrics&,
                                    const TLumoraWebColor& Color, float StrokeWidth, float X,
                                    float BaselineY) {
  if (!(StrokeWidth > 0) || !TextOutline(Text, Font, X, BaselineY)) return;
  cairo_t* cr = Current_->Cr.get();
  SetColor(Color);
  cairo_set_line_width(cr, StrokeWidth);
  SetSolidStroke(cr, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER);
  cairo_stroke(cr);
}

bool TLumoraCairoCanvas::GetTextEnds(std::string_view Text, TLumoraFontHandle Font, float MaxWidth,
                                     bool RightToLeft, TLumoraTextEnds& Ends) {
  Ends.clear();
  TLumoraCairoFont* f = AsFont(Font);
  if (!f || f->SmallCaps) return false;
  EnsureText();
  const std::string clean = Utf8Sanitize(Text);
  const std::string prefix = RightToLeft ? "\xE2\x80\x8F" : "";
  const TGObjectPtr<PangoLayout> layout = MakeLayout(prefix + clean, *f, false);
  pango_layout_set_width(
      layout.get(), static_cast<int>(std::clamp(static_cast<double>(MaxWidth), 0.0, 1.0e6) * PANGO_SCALE));
  pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);  // words longer than the width are broken
  const int count = pango_layout_get_line_count(layout.get());
  if (count > 0) {
    for (int i = 1; i < count; ++i) {
      PangoLayoutLine* line = pango_layout_get_line_readonly(layout.get(), i);
      Ends.push_back(std::max(0, line->start_index - static_cast<int>(prefix.size())));
    }
    Ends.push_back(static_cast<int32_t>(clean.size()));
    // The ends are positions in the caller's text: where it was malformed, each replacement character of the
    // laid-out copy stands for the bytes it replaced.
    if (clean.size() != Text.size()) {
      size_t inClean = 1, inText = 1;
      for (int32_t& end : Ends) {
        while (inClean <= static_cast<size_t>(end) && inClean <= clean.size()) {
          Utf8NextCodePoint(clean, inClean);
          Utf8NextCodePoint(Text, inText);
        }
        end = static_cast<int32_t>(inText - 1);
      }
    }
  }
  return count > 0;
}

float TLumoraCairoCanvas::PointsToPixels(float Points) {
  return static_cast<float>(std::trunc(static_cast<double>(Points) * 96 / 72));
}

bool TLumoraCairoCanvas::AddMemoryFont(const void* Data, int32_t Size, uintptr_t& Handle) {
  Handle = 0;
  if (!Data || Size <= 0) return false;
  TMemoryFontStore& store = MemoryFonts();
  TLockGuard lock(store.Lock);
  const std::string dir = store.Folder();
  if (dir.empty()) return false;
  const std::string path = dir + "/font-" + std::to_string(store.Next) + ".bin";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  bool added = false;
  if (fd >= 0) {
    const bool written = write(fd, Data, static_cast<size_t>(Size)) == Size;
    close(fd);
    int faces = 0;
    FcPattern* probe =
        written ? FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(path.c_str()), 0, nullptr, &faces)
                : nullptr;
    added = probe && FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str()));
    if (probe) FcPatternDestroy(probe);
    if (!added) unlink(path.c_str());
  }
  if (!added) {
    store.DropFolderIfEmpty();
    return false;
  }
  Handle = store.Next++;
  store.Fonts.push_back({Handle, path});
  ++gFontGeneration;
  return true;
}

void TLumoraCairoCanvas::RemoveMemoryFont(uintptr_t Handle) {
  TMemoryFontStore& store = MemoryFonts();
  TLockGuard lock(store.Lock);
  const auto it = std::find_if(store.Fonts.begin(), store.Fonts.end(),
                               [Handle](const TMemoryFontStore::TFont& F) { return F.Handle == Handle; });
  if (Handle == 0 || it == store.Fonts.end()) return;
  unlink(it->Path.c_str());
  store.Fonts.erase(it);
  // Fontconfig removes application fonts only all at once: the others are added again.
  FcConfigAppFontClear(nullptr);
  for (const TMemoryFontStore::TFont& f : store.Fonts)
    FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(f.Path.c_str()));
  store.DropFolderIfEmpty();
  ++gFontGeneration;
}
