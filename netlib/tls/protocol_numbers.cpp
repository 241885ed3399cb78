// Names of the TLS alert descriptions.
#include "netlib/tls/protocol_numbers.h"

// Turns alert numbers into text: the switch generated from the VANTRO_TLS_ALERTS list yields a
// name or an empty string, and in the latter case TlsAlertText shows just the number.
const char* TlsAlertName(uint8_t Description) {
  switch (Description) {
#define VANTRO_TLS_ALERT_NAME(Member, Code, Name) \
  case Code:                                      \
    return Name;
    VANTRO_TLS_ALERTS(VANTRO_TLS_ALERT_NAME)
#undef VANTRO_TLS_ALERT_NAME
  }
  return "";
}

std::string TlsAlertText(uint8_t Description) {
  const char* name = TlsAlertName(Description);
  const std::string number = std::to_string(Description);
  return *name ? std::string(name) + " (" + number + ")" : number;
}
