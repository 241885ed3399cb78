// PEM text: the "-----BEGIN LABEL-----" ... "-----END LABEL-----" blocks in which certificates and keys are
// kept in files and in the system's trust store.
#pragma once

#include "base/bytes.h"

#include <string>
#include <string_view>
#include <vector>

struct TPemBlock {
  std::string Label;  // "CERTIFICATE", "PRIVATE KEY", ...
  TBytes Data;        // the decoded octets
};

// Every well-formed block of Text in order. Text outside the blocks is ignored, as are header lines
// ("Name: value") at the start of a block. A block whose END line does not match its BEGIN line, that has no
// END line, or whose Base64 is broken is left out.
std::vector<TPemBlock> PemDecode(std::string_view Text);

// True when Text holds a BEGIN line (a file in PEM form rather than DER).
bool LooksLikePem(std::string_view Text);
