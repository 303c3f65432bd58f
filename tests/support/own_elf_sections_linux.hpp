#pragma once
// Whether the running test executable carries a given ELF section, read from
// the file's own section headers: what a test may expect of a stack trace
// depends on the debug information the build left in it.

#include <elf.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace programmer::testing {

inline bool OwnExecutableHasSection(const std::string& name) {
  std::ifstream file("/proc/self/exe", std::ios::binary);
  Elf64_Ehdr header{};
  if (!file.read(reinterpret_cast<char*>(&header), sizeof header)) return false;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum) {
    return false;
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  file.seekg(static_cast<std::streamoff>(header.e_shoff));
  if (!file.read(reinterpret_cast<char*>(sections.data()),
                 static_cast<std::streamsize>(sections.size() * sizeof(Elf64_Shdr)))) {
    return false;
  }
  const Elf64_Shdr& names = sections[header.e_shstrndx];
  std::string table(names.sh_size, '\0');
  file.seekg(static_cast<std::streamoff>(names.sh_offset));
  if (!file.read(table.data(), static_cast<std::streamsize>(table.size()))) return false;
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_name < table.size() && name == table.c_str() + section.sh_name) return true;
  }
  return false;
}

}  // namespace programmer::testing
