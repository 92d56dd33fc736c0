#include "resources/Resources.h"

#include "framework/graphics/GraphicsResources.h"

#include <array>

// The files are placed into the module's read-only data at build time by the assembler; the
// build passes their absolute paths. The symbols are hidden (ELF) or never exported (PE, whose
// exports are named by the module), so nothing is exported. The macro's symbol argument is a
// name being declared, never an expression, so it takes no parentheses.
#ifdef _WIN32
#define ORVALLINE_EMBED_SECTION ".section .rdata,\"dr\"\n"
#define ORVALLINE_EMBED_HIDE(symbol) ""
#define ORVALLINE_EMBED_END ".text\n"
#else
#define ORVALLINE_EMBED_SECTION ".pushsection .rodata\n"
#define ORVALLINE_EMBED_HIDE(symbol) ".hidden " #symbol "\n"
#define ORVALLINE_EMBED_END ".popsection\n"
#endif
#define ORVALLINE_EMBED(symbol, path)                                                                                  \
    asm(ORVALLINE_EMBED_SECTION ".balign 16\n"                                                                         \
                                ".globl " #symbol "\n" ORVALLINE_EMBED_HIDE(symbol) #symbol                            \
        ":\n"                                                                                                          \
        ".incbin \"" path "\"\n"                                                                                       \
        ".globl " #symbol "_end\n" ORVALLINE_EMBED_HIDE(symbol##_end) #symbol "_end:\n"                                \
                                                                              ".byte 0\n" ORVALLINE_EMBED_END);        \
    extern "C" const unsigned char symbol[]; /* NOLINT(bugprone-macro-parentheses) */                                  \
    extern "C" const unsigned char symbol##_end[];

ORVALLINE_EMBED(orvalline_resource_roboto_regular, ORVALLINE_ROBOTO_REGULAR_PATH)
ORVALLINE_EMBED(orvalline_resource_roboto_condensed_bold, ORVALLINE_ROBOTO_CONDENSED_BOLD_PATH)
#ifdef ORVALLINE_LOGO_PATH
ORVALLINE_EMBED(orvalline_resource_logo, ORVALLINE_LOGO_PATH)
#endif

namespace resources {

namespace {

struct Entry {
    std::string_view name;
    const unsigned char* begin;
    const unsigned char* end;
};

const std::array entries{
    Entry{"Roboto-Regular.ttf", orvalline_resource_roboto_regular, orvalline_resource_roboto_regular_end},
    Entry{"RobotoCondensed-Bold.ttf", orvalline_resource_roboto_condensed_bold,
          orvalline_resource_roboto_condensed_bold_end},
#ifdef ORVALLINE_LOGO_PATH
    Entry{"orvalline-lockup.svg", orvalline_resource_logo, orvalline_resource_logo_end},
#endif
};

}  // namespace

std::span<const unsigned char> findResource(std::string_view name) {
    for (const Entry& entry : entries)
        if (entry.name == name) return {entry.begin, entry.end};
    return {};
}

void useInGraphics() { framework::SetResourceFinder(findResource, "Roboto-Regular.ttf"); }

}  // namespace resources
