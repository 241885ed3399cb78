// Host names as the TLS client sends and matches them: internationalized names in their ASCII form, and the
// public suffixes that a certificate's wildcard may never stand directly under.
#pragma once

#include <string>

// The ASCII form of a host name: a name of ASCII characters as it stands; a name with other characters
// (UTF-8 U-labels, "bücher.example") converted label by label to A-labels ("xn--bcher-kva.example") by
// IDNA 2008 with the UTS 46 mapping, non-transitional ("faß.de" keeps its sharp s). Raises EVantroTlsError
// (alert 80) "The host name '...' is not a valid internationalized domain name (why)" for a name that IDNA
// 2008 does not allow (a disallowed character, a leading combining mark, ...), and "The host name is not
// valid UTF-8" for bytes that are no UTF-8 text.
std::string AsciiHostName(const std::string& Name);

// Whether a lower-case ASCII DNS name (no trailing dot) is a public suffix: a name under which anybody may
// register names ("com", "co.uk", "github.io"), by the Public Suffix List's ICANN and private rules and its
// implicit rule that every top-level name is one. When the list cannot be loaded, every name counts as a
// public suffix, so that no wildcard matches.
bool IsPublicSuffix(const std::string& Name);
