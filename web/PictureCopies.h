#pragma once
// Whether a pedal's thumbnail is a byte copy of one of its pictures (the stand-in quick setup
// and import leave), decided once per pair of files: the answer is kept while neither file's
// identity, size or times change, so a whole state does not read every imported pedal's
// pictures again (they may be megabytes each). Any thread.

#include <filesystem>

namespace webbridge {

bool IsByteCopy(const std::filesystem::path& thumb, const std::filesystem::path& picture);

}  // namespace webbridge
