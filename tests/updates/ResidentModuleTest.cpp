// A worker left inside a call that cannot be interrupted returns into the module's code after the
// instance is gone, so the module must never be unmapped: both bundles are linked "nodelete".
#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Whether a 64-bit ELF shared object asks the loader to keep it mapped (DF_1_NODELETE).
bool staysLoaded(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const auto read = [&](std::size_t offset, auto& value) {
        if (offset + sizeof value > bytes.size()) return false;
        std::memcpy(&value, bytes.data() + offset, sizeof value);
        return true;
    };
    Elf64_Ehdr header{};
    if (!read(0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return false;
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        if (!read(header.e_phoff + static_cast<std::size_t>(i) * header.e_phentsize, segment)) return false;
        if (segment.p_type != PT_DYNAMIC) continue;
        for (std::size_t at = segment.p_offset; at + sizeof(Elf64_Dyn) <= segment.p_offset + segment.p_filesz;
             at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry{};
            read(at, entry);
            if (entry.d_tag == DT_NULL) break;
            if (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_NODELETE) != 0) return true;
        }
    }
    return false;
}

TEST(ResidentModule, BothBundlesStayLoadedOnceLoaded) {
    for (const char* module : {ORVALLINE_VST3_MODULE, ORVALLINE_LV2_MODULE})
        EXPECT_TRUE(staysLoaded(module)) << module;
}

}  // namespace
