// Help, About: a small modal dialog with the program's logo, its full name and version, the ownership line,
// an invitation to send feedback and a link to the maker's web site, which opens in the web browser.
//
// GUI thread only.
#pragma once

#include <string>

class wxWindow;

// The product data the box shows.
extern const char* const kProductFullName;
extern const char* const kProductCopyright;
extern const char* const kProductWebsite;

// Creates the box over Owner (centred on it), shows it modally and frees it.
void ShowAboutBox(wxWindow* Owner);
