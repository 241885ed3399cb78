// The shared colour tokens and style sheets.
#include "gui/shared_style.h"

#include "resources/resources.h"

// Keeps the colour tokens in one table and turns them into CSS text, next to a reader for text
// resources. The rows stand in the order of TStyleToken, since StyleTokenColor indexes the table
// by enum value and BuildStyleVariables walks it by position; a token added or moved in one place
// has to change in the other, along with kStyleTokenCount. Each row gives the light colour first,
// then the dark one. The rules of DialogStyleSheet name these variables without declaring them, so
// a page that uses them also needs SharedStyleSheet.
const TStyleTokenDef StyleTokens[kStyleTokenCount] = {
    {"accent", 0x4f8a00, 0x8cc63f},    {"link", 0x0070a8, 0x52bce6},       {"track", 0xe2e2e2, 0x444444},
    {"orange", 0xd45c00, 0xff9a2e},    {"orange-ink", 0xa84b00, 0xffb066}, {"red", 0xb42318, 0xf2705f},
    {"fill-info", 0x0070a8, 0x1878a6}, {"fill-good", 0x3f7f00, 0x467a00},  {"fill-bad", 0xb42318, 0xb33a30},
    {"fill-dim", 0x5f5f5f, 0x6a6a6a},  {"chip", 0xe6e6e6, 0x3c3c3c},       {"note-ink", 0x1c1c1c, 0xe8e8e8},
    {"plain-bg", 0xf5f5f5, 0x333333},  {"plain-bd", 0xd6d6d6, 0x525252},   {"attn-bg", 0xfff3e6, 0x33302d},
    {"attn-bd", 0xf5bc85, 0x9a6430},   {"good-bg", 0xebf5dd, 0x27321c},    {"good-bd", 0xb5d68c, 0x5e8a26},
    {"bad-bg", 0xfceeec, 0x382a2a},    {"bad-bd", 0xefbbb4, 0xa85550},
};

uint32_t StyleTokenColor(TStyleToken Token, bool Dark) {
  // The index is not checked: Token has to be a declared enumerator below kStyleTokenCount.
  const TStyleTokenDef& def = StyleTokens[Token];
  return Dark ? def.Dark : def.Light;
}

std::string BuildStyleVariables(bool Dark) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "html{";
  for (size_t i = 0; i < kStyleTokenCount; ++i) {
    const uint32_t c = StyleTokenColor(static_cast<TStyleToken>(i), Dark);
    out += "--";
    out += StyleTokens[i].CssName;
    out += ":#";
    // Takes one hex digit per step, highest first, so leading zeros stay: 0x0070a8 gives "0070a8",
    // the six digits a CSS colour needs.
    for (int shift = 20; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 0xF]);
    out += ';';
  }
  out += '}';
  return out;
}

const std::string& SharedStyleSheet() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  // The dark block comes last because both blocks use the same selector and the later declaration
  // wins when the media query matches.
  static const std::string sheet =
      BuildStyleVariables(false) + "@media (prefers-color-scheme: dark){" + BuildStyleVariables(true) + "}";
  return sheet;
}

std::string_view DialogStyleSheet() {
  // The view points at a string literal and never dangles. Rule order matters: the border
  // shorthand in .note resets the border colour, so .plain, .attn, .good and .bad must follow it
  // to set theirs.
  return "body{margin:0}"
         "a{color:var(--link);text-decoration:none}"
         "a:hover{text-decoration:underline}"
         ".head{display:flex;align-items:center;gap:16px}"
         ".head>img{width:64px;height:64px;flex:none}"
         ".name,.title{font-size:1.15em;font-weight:600;margin-bottom:4px}"
         ".dim,.detail{opacity:.7}"
         ".detail{margin-top:6px}"
         ".row{display:flex;gap:14px;align-items:flex-start}"
         ".row>img{width:32px;height:32px;flex:none}"
         ".row>div{flex:1;min-width:0;overflow-wrap:anywhere}"
         ".links{margin-top:8px}"
         ".links a{margin-right:20px}"
         ".note{margin-top:14px;padding:10px 14px;border:1px solid;border-radius:8px;color:var(--note-ink)}"
         ".plain{background:var(--plain-bg);border-color:var(--plain-bd)}"
         ".attn{background:var(--attn-bg);border-color:var(--attn-bd)}"
         ".good{background:var(--good-bg);border-color:var(--good-bd)}"
         ".bad{background:var(--bad-bg);border-color:var(--bad-bd)}"
         ".text{margin-top:14px}"
         ".stat{display:flex;align-items:center;gap:6px;margin-top:6px}"
         ".stat svg{display:block;flex:none;width:18px;height:18px}"
         ".stat i{width:12px}"
         ".days{display:flex;justify-content:space-between;margin-top:14px;padding:0 6px}"
         ".bar{margin:4px 6px 0;height:10px;border-radius:5px;background:var(--track);overflow:hidden}"
         ".bar div{height:10px;border-radius:5px;background:var(--accent)}"
         ".bar.orange div{background:var(--orange)}"
         "code{font-family:Consolas,Menlo,\"DejaVu Sans Mono\",\"Liberation Mono\",monospace}";
}

std::string LoadResourceText(std::string_view Name) {
  if (!ResourceExists(Name)) return {};
  const auto bytes = FindResource(Name);
  // Looks at the resource's bytes without copying them. The trimming compares them as unsigned,
  // because UTF-8 bytes from 0x80 up could be negative as plain char and would be cut off as if
  // below 33.
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  while (!text.empty() && static_cast<uint8_t>(text.front()) < 33) text.remove_prefix(1);
  while (!text.empty() && static_cast<uint8_t>(text.back()) < 33) text.remove_suffix(1);
  return std::string(text);
}
