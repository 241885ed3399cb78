// Linked into every fuzz and replay program: the font stack's process-wide allocations (fontconfig's font
// sets, made the first time a target measures or draws text) live until the process ends and are not leaks
// of the input.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpangoft2\nleak:libglib-2.0.so\n";
}
