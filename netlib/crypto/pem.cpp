// PEM blocks.
#include "netlib/crypto/pem.h"

#include "netlib/crypto/base64.h"

namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";

// The line starting at Pos (without its line break); Pos moves to the start of the next line.
std::string_view NextLine(std::string_view Text, size_t& Pos) {
  const size_t start = Pos;
  size_t end = Text.find('\n', Pos);
  if (end == std::string_view::npos) {
    Pos = Text.size();
    end = Text.size();
  } else {
    Pos = end + 1;
  }
  std::string_view line = Text.substr(start, end - start);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  return line;
}

// The label of a "-----BEGIN LABEL-----" or "-----END LABEL-----" line; false when the line is not one.
bool LabelOf(std::string_view Line, std::string_view Prefix, std::string_view& Label) {
  if (Line.substr(0, Prefix.size()) != Prefix) return false;
  Line.remove_prefix(Prefix.size());
  if (Line.size() < kDashes.size() || Line.substr(Line.size() - kDashes.size()) != kDashes) return false;
  Label = Line.substr(0, Line.size() - kDashes.size());
  return true;
}

}  // namespace

std::vector<TPemBlock> PemDecode(std::string_view Text) {
  std::vector<TPemBlock> blocks;
  size_t pos = 0;
  while (pos < Text.size()) {
    std::string_view label;
    if (!LabelOf(NextLine(Text, pos), kBegin, label)) continue;
    std::string body;
    bool closed = false, inHeaders = true;
    while (pos < Text.size()) {
      const size_t lineStart = pos;
      const std::string_view line = NextLine(Text, pos);
      std::string_view endLabel;
      if (LabelOf(line, kEnd, endLabel)) {
        closed = endLabel == label;
        break;
      }
      std::string_view other;
      if (LabelOf(line, kBegin, other)) {
        pos = lineStart;  // an unterminated block: start again at this BEGIN line
        break;
      }
      if (inHeaders && line.find(':') != std::string_view::npos) continue;
      if (!line.empty()) inHeaders = false;
      body.append(line);
    }
    if (!closed) continue;
    TPemBlock block;
    block.Label.assign(label);
    if (Base64Decode(body, block.Data, /*SkipLineBreaks=*/true) == b64Ok) blocks.push_back(std::move(block));
  }
  return blocks;
}

bool LooksLikePem(std::string_view Text) { return Text.find(kBegin) != std::string_view::npos; }
