// Names of the TLS alert descriptions.
#include "netlib/tls/protocol_numbers.h"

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
