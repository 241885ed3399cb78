// pulsarin-dev render-html FILE OUT.png [--boxes] [--select-all] [--reset CSS] [--width N] [--height N]: an
// HTML file styled, laid out and painted by the engine through the document and the native host into a PNG
// (white background; the picture is as tall as the page, at least the viewport). The master sheet is the
// engine's built-in one; --reset appends a sheet of the caller's to it. --boxes prints, as JSON, the border
// box of every element with an id (an inline box: the union of its pieces; a sticky box where it was
// painted), in CSS pixels of the page. --select-all selects all text, paints the selection and prints the
// selected text. Relative references (images, fonts, stylesheets) are read from the file's folder; http and
// https references are fetched (a certificate that does not verify gives nothing).
#include "netlib/http/tls.h"
#include "render/css/string_id.h"
#include "render/graphics/engine.h"
#include "render/layout/render_item.h"
#include "render/svg/svg_renderer_canvas.h"
#include "render/view/default_style_sheet.h"
#include "render/view/document.h"
#include "render/view/native_container.h"
#include "tools/commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

namespace {

bool ReadFile(const char* Path, std::string& Text) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) return false;
  Text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The border box of an element's render items in page coordinates; false without items.
bool ElementBox(const TLumoraElement* E, TLumoraPosition& Box) {
  bool any = false;
  auto add = [&](const TLumoraPosition& P) {
    if (!any) {
      Box = P;
      any = true;
      return;
    }
    const float l = std::min(Box.X, P.X), t = std::min(Box.Y, P.Y);
    const float r = std::max(Box.Right(), P.Right()), b = std::max(Box.Bottom(), P.Bottom());
    Box = TLumoraPosition::Create(l, t, r - l, b - t);
  };
  for (TLumoraRenderItemBase* base : E->GetRenderItems()) {
    auto* item = static_cast<TLumoraRenderItem*>(base);
    if (E->GetComputedCss().Display == ldInline) {
      // Pieces are in the coordinates of the block that holds the lines. Each covers the box's margins
      // too: above and below it, before the first piece and after the last one, which the border box
      // leaves out.
      const TLumoraRenderItem* block = item->ParentItem();
      while (block && block->Element() && block->Css().Display == ldInline) block = block->ParentItem();
      const TLumoraPosition origin = block ? block->GetAbsolutePosition() : TLumoraPosition{};
      const TLumoraMargins& margins = item->Margins();
      std::vector<TLumoraPosition> pieces;
      item->GetBoxes(pieces);
      for (size_t i = 0; i < pieces.size(); ++i) {
        TLumoraPosition p = pieces[i];
        TLumoraMargins outside;
        outside.Top = margins.Top;
        outside.Bottom = margins.Bottom;
        if (i == 0) outside.Left = margins.Left;
        if (i + 1 == pieces.size()) outside.Right = margins.Right;
        p.Deflate(outside);
        p.X += origin.X;
        p.Y += origin.Y;
        add(p);
      }
      continue;
    }
    TLumoraPosition p = item->GetAbsolutePosition();
    p.X += item->StickyX();  // where the last paint put a sticky box
    p.Y += item->StickyY();
    p.Inflate(item->Paddings());
    p.Inflate(item->Borders());
    add(p);
  }
  return any;
}

// A JSON string's body.
std::string Escaped(std::string_view Text) {
  std::string out;
  for (char c : Text) {
    if (c == '"' || c == '\\')
      out += '\\', out += c;
    else if (static_cast<unsigned char>(c) < 0x20)
      out += ' ';
    else
      out += c;
  }
  return out;
}

std::string Number(float V) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", V);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

}  // namespace

int DevRenderHtml(std::span<char*> Args) {
  if (Args.size() < 2) {
    std::fprintf(stderr,
                 "usage: pulsarin-dev render-html FILE OUT.png [--boxes] [--select-all] [--reset CSS] "
                 "[--width N] [--height N]\n");
    return 2;
  }
  bool boxes = false, selectAll = false;
  std::string reset;
  long width = 800, height = 600;
  for (size_t i = 2; i < Args.size(); ++i) {
    if (std::strcmp(Args[i], "--boxes") == 0) {
      boxes = true;
    } else if (std::strcmp(Args[i], "--select-all") == 0) {
      selectAll = true;
    } else if (std::strcmp(Args[i], "--reset") == 0 && i + 1 < Args.size()) {
      if (!ReadFile(Args[++i], reset)) {
        std::fprintf(stderr, "render-html: cannot open %s\n", Args[i]);
        return 1;
      }
    } else if ((std::strcmp(Args[i], "--width") == 0 || std::strcmp(Args[i], "--height") == 0) &&
               i + 1 < Args.size()) {
      long& target = Args[i][2] == 'w' ? width : height;
      char* end = nullptr;
      target = std::strtol(Args[++i], &end, 10);
      if (!end || *end || target < 1 || target > 8192) {
        std::fprintf(stderr, "render-html: sizes are whole pixels from 1 to 8192\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "render-html: unknown option %s\n", Args[i]);
      return 2;
    }
  }
  std::string html;
  if (!ReadFile(Args[0], html)) {
    std::fprintf(stderr, "render-html: cannot open %s\n", Args[0]);
    return 1;
  }
  RegisterSvgImageRenderer();
  TLumoraCanvas& canvas = *GetThreadCanvas();
  TLumoraNativeContainer host(&canvas);
  host.ClientWidth = static_cast<float>(width);
  host.ClientHeight = static_cast<float>(height);
  std::error_code error;
  const std::filesystem::path page = std::filesystem::absolute(Args[0], error);
  host.SetBaseUrl(error ? std::string(".") : page.parent_path().string());
  host.FetchUrlHook = [](TLumoraNativeContainer&, const std::string& Url, TBytes& Data, bool& Success) {
    if (!Url.starts_with("http://") && !Url.starts_with("https://")) return;
    TVantroHttpsClient client;
    Success = client.Request("GET", Url) && client.StatusCode() == 200;
    if (Success) Data = std::move(client.Body());
  };
  std::unique_ptr<TLumoraDocument> doc =
      TLumoraDocument::CreateFromString(html, &host, DefaultStyleSheet() + reset, "");
  doc->Render(static_cast<float>(width));
  if (selectAll) doc->SelectAll();
  // Clamped while still a floating-point number: a page may be taller than any int.
  const double tall = std::ceil(std::max<double>(doc->ContentHeight(), height));
  const int pictureHeight = static_cast<int>(std::isnan(tall) ? 1.0 : std::clamp(tall, 1.0, 16384.0));
  canvas.BeginPixelCapture(static_cast<int32_t>(width), pictureHeight, TLumoraWebColor::White());
  doc->Paint(nullptr, 0, 0, TLumoraPosition{});
  if (canvas.DrawingFailed()) {
    canvas.EndPixelCapture();
    std::fprintf(stderr, "render-html: painting %s failed; no picture written\n", Args[0]);
    return 1;
  }
  canvas.SaveCapturePngFile(Args[1]);
  canvas.EndPixelCapture();
  if (boxes) {
    std::string json = "{";
    for (const TLumoraElement* e : doc->Elements()) {
      const std::string id = e->GetAttribute("id", "");
      TLumoraPosition box;
      if (id.empty() || !ElementBox(e, box)) continue;
      if (json.size() > 1) json += ",\n";
      json += "\"" + Escaped(id) + "\": [" + Number(box.X) + ", " + Number(box.Y) + ", " + Number(box.Width) +
              ", " + Number(box.Height) + "]";
    }
    json += "}\n";
    std::fputs(json.c_str(), stdout);
  }
  if (selectAll) {
    const std::string text = doc->GetSelectedText();
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (!text.empty() && text.back() != '\n') std::fputc('\n', stdout);
  }
  return 0;
}
