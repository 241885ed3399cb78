// Fuzz target for layout: any byte string, parsed as HTML and styled with the table, flex and grid rules,
// lays out at two widths and answers hit tests without crashing or hanging.
//
// Checked: every laid-out box has finite coordinates and sizes (no NaN or infinity leaks out of the column,
// row, flex or grid arithmetic).
#include "render/graphics/engine.h"
#include "render/layout/render_item.h"
#include "render/view/document.h"
#include "render/view/native_container.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr const char* kMaster =
    "html,body,div,p,section{display:block} head,style,script,title{display:none}"
    "table{display:table;border-collapse:separate;border-spacing:2px} table[border]{border-style:outset}"
    "thead{display:table-header-group} tbody{display:table-row-group} tfoot{display:table-footer-group}"
    "col{display:table-column} colgroup{display:table-column-group} caption{display:table-caption}"
    "tr{display:table-row} td,th{display:table-cell;padding:1px;border-width:1px}"
    "img{display:inline-block} br{display:inline-block}";

void Check(bool Ok, const char* What) {
  if (!Ok) {
    std::fprintf(stderr, "html layout: %s\n", What);
    std::abort();
  }
}

void CheckFinite(const TLumoraRenderItem* Root) {
  thread_local std::vector<const TLumoraRenderItem*> pending;  // its room is kept from input to input
  pending.assign(1, Root);
  while (!pending.empty()) {
    const TLumoraRenderItem* item = pending.back();
    pending.pop_back();
    const TLumoraPosition& p = item->Pos();
    Check(std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Width) && std::isfinite(p.Height),
          "a box that is not finite");
    for (size_t i = 0; i < item->ChildCount(); ++i) pending.push_back(item->Child(i));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 32768) return 0;
  const std::string html(reinterpret_cast<const char*>(Data), Size);
  TLumoraNativeContainer host(GetThreadCanvas());
  host.ClientWidth = 800;
  host.ClientHeight = 600;
  std::unique_ptr<TLumoraDocument> doc = TLumoraDocument::CreateFromString(html, &host, kMaster, "");
  Check(doc != nullptr, "no document");
  for (float width : {800.0f, 37.0f}) {
    doc->Render(width);
    if (const auto* root = static_cast<const TLumoraRenderItem*>(doc->GetRootRender())) CheckFinite(root);
    for (float y = 5; y < 400; y += 97) doc->HitTest(width / 3, y, width / 3, y);
  }
  return 0;
}
