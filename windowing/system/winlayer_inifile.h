#pragma once
// The profile-file cache behind the profile calls: 32 parsed files, reused by least recent use,
// each reloaded when the file on disk changed. Every function here expects the caller to hold
// the profile mutex (winlayer_ini.cpp); nothing here locks.

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "windowing/system/winlayer_assocarray.h"

using WinLayerIniKeys = UtilStringKeyedArray<std::string>;
using WinLayerIniSections = UtilStringKeyedArray<WinLayerIniKeys>;

// What identifies one version of a file on disk. A replaced file has a new inode; a file
// rewritten in place within the same second still differs in its nanoseconds or size.
struct WinLayerFileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  int64_t size = 0;
  int64_t modifiedSeconds = 0;
  long modifiedNanoseconds = 0;

  bool operator==(const WinLayerFileStamp&) const = default;
};

struct WinLayerIniFile {
  uint64_t lastUse = 0;
  bool isInUse = false;
  // Set when the cached sections may differ from the file (a failed write): the next use reloads.
  bool isStale = false;
  // Set when the file is there but could not be read as a profile: it is never overwritten.
  bool isUnreadable = false;
  // Why it could not be read (errno; EBADMSG for text that is no profile).
  int readError = 0;
  WinLayerFileStamp stamp;
  std::string fileName;  // the path as resolved from the caller's file argument
  WinLayerIniSections sections;
};

// The cached file for this path, loaded or reloaded as needed; never fails (a missing or
// unreadable file reads as empty). Paths compare exactly: Linux names are case-sensitive.
WinLayerIniFile& WINLAYER_Internal_IniFileFor(const std::string& path);

// Rewrites the whole file atomically; a symbolic link of the calling user keeps pointing at its
// rewritten target, which must be the user's too. False when the file could not be replaced,
// could not be read, or is another user's link; the cached copy is then marked stale so that
// no change is kept that is not on disk, and errno says why (readError for a file that could
// not be read, EPERM for another user's link).
bool WINLAYER_Internal_WriteBackIni(WinLayerIniFile& file);
