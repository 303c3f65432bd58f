#pragma once
// A fresh folder below the temporary folder, with a name of any characters
// and of any length (past the 260 characters of a plain Windows path), for
// tests of file names. Removed with everything in it at the end.

#include <cstdint>
#include <string>
#include <vector>

namespace programmer::testing {

class ScratchFolder {
 public:
  // name: one or more folder names joined by "\", as UTF-8.
  explicit ScratchFolder(const std::string& name);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  bool made() const { return made_; }
  // The folder's full path in the plain form a user would type.
  const std::string& path() const { return path_; }
  // Writes a file into the folder; returns its plain full path, or an empty
  // text when it could not be written.
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;

 private:
  std::string top_;   // the folder made directly below the temporary folder
  std::string path_;
  bool made_ = false;
};

// A folder name outside any ANSI code page: Cyrillic, CJK and accented
// Latin ("Прошивка 固件 Jürgen"), and a file name with an accent ("fw é.pkg").
inline const std::string kUnicodeFolderName =
    "\xd0\x9f\xd1\x80\xd0\xbe\xd1\x88\xd0\xb8\xd0\xb2\xd0\xba\xd0\xb0 \xe5\x9b\xba\xe4\xbb\xb6 J\xc3\xbcrgen";
inline const std::string kUnicodeFileName = "fw \xc3\xa9.pkg";

// A folder name of the given length, of letters and digits only.
std::string LongName(std::size_t length, char first);

}  // namespace programmer::testing
