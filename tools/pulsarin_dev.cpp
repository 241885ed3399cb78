// pulsarin-dev: a developer driver that runs one capability of the program from the command line, for
// diagnosis and for tests that need a whole program.
#include "tools/commands.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <span>

namespace {

// One row per command: name, argument synopsis, help sentence and handler, in that order. Both the
// lookup in main and the listing of PrintUsage walk this table, so a new row makes a command
// runnable and listed at once. The first row with a matching name wins, so a second row of the
// same name would be listed but never run.
const TDevCommand kCommands[] = {
    {"version", "", "print the program's version", DevVersion},
    {"json", "[--pretty] [--checks] FILE",
     "parse a JSON file strictly and write it back, or read it as probe settings", DevJson},
    {"tcp-connect", "HOST PORT [--timeout MS]",
     "connect once over TCP; reports connected, refused or timed out", DevTcpConnect},
    {"fetch", "URL [--head] [--timeout MS] [--insecure] [--blocking]",
     "GET (or HEAD) an HTTP or HTTPS URL (the certificate verified unless --insecure); prints the status, "
     "headers "
     "and body length",
     DevFetch},
    {"cert", "FILE", "print the subject, issuer, validity and key of a PEM or DER certificate", DevCert},
    {"tls", "HOST PORT [--verify] [--servername NAME] [--timeout MS]",
     "run a TLS handshake and print what was negotiated", DevTls},
    {"ping", "ADDR [--ttl N] [--timeout MS]", "send one ICMP echo (or one hop probe with --ttl)", DevPing},
    {"trace", "ADDR [--max-hops N] [--timeout MS] [--passes N] [--pause MS]",
     "trace the route to an address, printing each hop as it is found", DevTrace},
    {"monitor", "--db FILE [--seconds N]",
     "monitor the hosts of a database and run their probes, printing them once a second", DevMonitor},
    {"adapters", "", "list the network adapters and the neighbour tables", DevAdapters},
    {"resolve", "NAME", "look a name up (IPv4, then IPv6), or an address's registered name", DevResolve},
    {"digest", "ALG FILE|- [--hmac-key HEX] [--portable] [--kernels]",
     "the MD5/SHA digest or HMAC of a file; --kernels also lists the processor kernels in use", DevDigest},
    {"draw-demo", "OUT.png [--16]",
     "draw a sheet of shapes, gradients, borders, text and images with the canvas", DevDrawDemo},
    {"graph-demo", "OUT.png",
     "draw a sheet of latency graphs, sparklines, heat strips and state switches in every colour scheme",
     DevGraphDemo},
    {"tree-demo", "OUT.png | --window",
     "draw a populated host tree with a header (or open it in a live window)", DevTreeDemo},
    {"views-demo", "[--hosts FILE] [--quit-after MS]",
     "open the table, tile and route pages and the detail panel fed by a live host manager in a temporary "
     "home (hosts: one address and an optional name a line)",
     DevViewsDemo},
    {"decode", "FILE OUT.pam [--frame N]",
     "decode an image (GIF, PNG/APNG, WebP, ...) and write one frame as PAM", DevDecode},
    {"svg2png", "FILE|@RESOURCE OUT.png [--size N] [--time T]",
     "draw an SVG document (or a resource of the program) with the SVG renderer into a PNG, animations at T "
     "s",
     DevSvg2Png},
    {"svg-view", "FILE|@RESOURCE [--quit-after MS]",
     "open a live, animated SVG view of a document (P pauses, I/O zoom, C checkers, A aligns)", DevSvgView},
    {"parse-html", "FILE|- [--quirks-mode]",
     "parse an HTML file with the engine's parser and print its tree in the tree-construction tests' layout",
     DevParseHtml},
    {"render-html", "FILE OUT.png [--boxes] [--select-all] [--reset CSS] [--width N] [--height N]",
     "style, lay out and paint an HTML file with the engine into a PNG; --boxes prints the boxes of the "
     "elements with an id as JSON",
     DevRenderHtml},
    {"mail",
     "--host H --port P --security none|starttls|tls --from A --to B --subject S [--user U] [--ca FILE]",
     "send a test message over SMTP (password from PULSARIN_SMTP_PASSWORD)", DevMail},
    {"html-view", "FILE [--zoom Z] [--quit-after MS]",
     "open a live HTML view of a page to scroll, select, copy and zoom in (links are printed; Ctrl+T "
     "switches "
     "the theme)",
     DevHtmlView},
    {"msgbox",
     "[--kind KIND] [--title T] [--html] [--button C]... [--option C]... [--input C[=V]]... [--password "
     "C]... "
     "[--check C] [--dark|--light] TEXT",
     "show one message box and print how it was closed (button, option, check box, the inputs' values)",
     DevMsgBox},
    {"paint-box-demo", "[--quit-after MS]",
     "open direct and buffered paint boxes on panels of several colours (Ctrl+T switches the theme)",
     DevPaintBoxDemo},
    {"tag-bar-demo", "[--quit-after MS]",
     "open a filter bar, a tag editor and a read-only tag bar, logging their events (Ctrl+T switches the "
     "theme)",
     DevTagBarDemo},
    {"notify-demo", "[--language NAME] [--quit-after MS]",
     "show alert notifications beside the desktop's panel (on a temporary home), one at start and more by "
     "button",
     DevNotifyDemo},
    {"dialog", "host|probes|tags|settings [--language NAME]",
     "open the host, probes, bulk tags or settings dialog on a temporary home with sample tags; prints the "
     "answer",
     DevDialog},
};

// The caller picks the stream because the same text serves as requested help and as part of an
// error report.
void PrintUsage(FILE* Out) {
  std::fprintf(Out, "usage: pulsarin-dev COMMAND [ARGS...]\n\ncommands:\n");
  for (const TDevCommand& c : kCommands) {
    // The fields are passed as pointer and length, so printing does not rely on a terminating
    // zero. The casts are needed because printf takes a "*" precision as an int, not a size_t. An
    // empty synopsis, as for version, just leaves a trailing space after the name.
    std::fprintf(Out, "  %.*s %.*s\n      %.*s\n", static_cast<int>(c.Name.size()), c.Name.data(),
                 static_cast<int>(c.Usage.size()), c.Usage.data(), static_cast<int>(c.Help.size()),
                 c.Help.data());
  }
}

}  // namespace

// Defined outside the unnamed namespace because the table above already refers to it through its
// declaration in the header. The arguments are ignored, so "version extra" still prints the
// version and returns 0.
int DevVersion(std::span<char*>) {
  std::printf("pulsarin-dev %s\n", PULSARIN_VERSION);
  return 0;
}

int main(int argc, char** argv) {
  // The argc test comes first so that argv[1] is not compared when no command was given. Only the
  // first argument is checked here: "fetch --help" goes on to DevFetch with "--help" as its
  // argument.
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0) {
    // A missing command is a usage error (standard error, exit code 2), while requested help is a
    // normal result (standard output, exit code 0) that can be piped.
    PrintUsage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  for (const TDevCommand& c : kCommands) {
    // Compares the text, not the pointers; the match is exact and case-sensitive, with no
    // abbreviations.
    if (c.Name == argv[1]) {
      try {
        // The handler sees only what follows the command name: "pulsarin-dev json --pretty a.json"
        // has argc 4 and yields a span of 2 starting at "--pretty". argc is at least 2 here, so
        // the subtraction cannot go negative, and a bare command gets an empty span. The handler's
        // result becomes the exit code unchanged.
        return c.Run(std::span<char*>(argv + 2, static_cast<size_t>(argc - 2)));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "pulsarin-dev %s: %s\n", argv[1], e.what());
        // A command that threw exits with 1, which keeps it apart from the 2 main returns for a
        // missing or unknown command.
        return 1;
      }
    }
  }
  // Reached only when no row matched, since a match returns from inside the loop whether its
  // handler returns or throws a std::exception.
  std::fprintf(stderr, "pulsarin-dev: unknown command '%s'\n\n", argv[1]);
  PrintUsage(stderr);
  return 2;
}
