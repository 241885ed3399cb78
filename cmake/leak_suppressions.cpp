// Linked into every program of an address-sanitizer build. Leaks the leak checker reports there that are not
// ours:
// - the font stack's and the toolkit's process-wide allocations (font sets, the display connection, the
//   message bus, the accessibility bridge's bus connection), made the first time a program measures or draws
//   text or opens a window, some on threads of the libraries' own, and kept until the process ends;
// - the C library's locale path lists: it keeps each one it is given (LOCPATH, which the locale tests set to
//   folders of their own) for the rest of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpangoft2\nleak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\n"
         "leak:libdbus-1.so\n"
         "leak:__argz_add_sep\n";
}
