// Host names: IDNA conversion and the Public Suffix List.
#include "netlib/tls/host_name.h"

#include "netlib/tls/messages.h"
#include "netlib/tls/protocol_numbers.h"

#include <idn2.h>
#include <libpsl.h>

#include <algorithm>
#include <memory>

namespace {

struct TPslFree {
  void operator()(psl_ctx_t* Psl) const { psl_free(Psl); }
};

// The newest list on the system (the distribution's data file, or the one built into the library when that
// is newer); loaded once per process.
const psl_ctx_t* PublicSuffixList() {
  static const std::unique_ptr<psl_ctx_t, TPslFree> latest(psl_latest(nullptr));
  return latest ? latest.get() : psl_builtin();
}

}  // namespace

std::string AsciiHostName(const std::string& Name) {
  if (std::all_of(Name.begin(), Name.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; }))
    return Name;
  char* out = nullptr;
  const int rc = idn2_to_ascii_8z(Name.c_str(), &out, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  if (rc == IDN2_ENCODING_ERROR) RaiseTls("The host name is not valid UTF-8", adInternalError);
  if (rc != IDN2_OK) {
    idn2_free(out);
    RaiseTls("The host name '" + Name + "' is not a valid internationalized domain name (" +
                 idn2_strerror(rc) + ")",
             adInternalError);
  }
  std::string ascii = out;
  idn2_free(out);
  return ascii;
}

bool IsPublicSuffix(const std::string& Name) {
  const psl_ctx_t* psl = PublicSuffixList();
  return psl == nullptr || psl_is_public_suffix2(psl, Name.c_str(), PSL_TYPE_ANY) != 0;
}
