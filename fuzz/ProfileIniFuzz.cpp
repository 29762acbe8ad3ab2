// A profile file ("settings.ini") through the windowing layer's profile functions: every
// section and key it lists is read back in each way, then one value is written and must read
// back as written.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/FuzzSupport.h"
#include "windowing/system/winlayer_ini.h"

namespace {

// NUL-ended names of a listing as GetPrivateProfileString gives them.
std::vector<std::string> Names(const char* section, const char* file) {
  // A null section lists the section names, a named one its keys; 4096 bytes bound either listing.
  std::vector<char> buffer(4096);
  const int n = GetPrivateProfileString(section, nullptr, "", buffer.data(),
                                        static_cast<int>(buffer.size()), file);
  if (n < 0 || n > static_cast<int>(buffer.size())) __builtin_trap();
  std::vector<std::string> names;
  // The empty name after the last one ends the list. For "a\0bc\0\0" the step of strlen + 1 goes
  // from 0 to 2 to 5, where it stops.
  for (const char* p = buffer.data(); *p != '\0' && p < buffer.data() + n; p += std::strlen(p) + 1)
    names.emplace_back(p);
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file = (fuzzsupport::Scratch() / "settings.ini").string();
  fuzzsupport::WriteBytes(file, data, size);
  const char* path = file.c_str();

  const std::vector<std::string> sections = Names(nullptr, path);
  for (size_t s = 0; s < sections.size() && s < 16; ++s) {
    const char* section = sections[s].c_str();
    // Room for six characters and the NUL, so a value such as "0102ABFF" has to be cut to fit.
    char small[7];
    std::vector<char> whole(4096);
    GetPrivateProfileSection(section, small, sizeof small, path);
    GetPrivateProfileSection(section, whole.data(), static_cast<unsigned>(whole.size()), path);
    const std::vector<std::string> keys = Names(section, path);
    for (size_t k = 0; k < keys.size() && k < 16; ++k) {
      const char* key = keys[k].c_str();
      const int n = GetPrivateProfileString(section, key, "none", small, sizeof small, path);
      // The count leaves out the NUL: it is at most 6 here, and small[n] must be that NUL for a
      // cut value too.
      if (n < 0 || n >= static_cast<int>(sizeof small) || small[n] != '\0') __builtin_trap();
      GetPrivateProfileString(section, key, nullptr, whole.data(), static_cast<int>(whole.size()),
                              path);
      GetPrivateProfileInt(section, key, -7, path);
      unsigned char bytes[4];
      GetPrivateProfileStruct(section, key, bytes, sizeof bytes, path);
    }
  }

  // Written only after the reads, so that they see the input as it came. The input may already
  // hold this section and key, even twice; the new value must still be the one read back.
  if (!WritePrivateProfileString("Fuzz", "Written", "value 1", path)) __builtin_trap();
  char back[32];
  GetPrivateProfileString("Fuzz", "Written", "", back, sizeof back, path);
  if (std::strcmp(back, "value 1") != 0) __builtin_trap();
  return 0;
}
