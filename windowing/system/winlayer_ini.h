#pragma once
// Win32 profile files: ini-style text of [section] headers and key=value lines. Section and key
// names compare without regard to case. Reads come from a cache of 32 parsed files that reloads
// a file whose identity, size or modification time (to the nanosecond) changed; every change is
// written back at once, whole, through a temporary file and one rename.
//
// Any thread: all calls serialise on one process-wide mutex, file access included.
//
// The file argument, always last:
//   - a path (it contains '/') is used as given; a symbolic link stays one, its target is
//     rewritten;
//   - null or "" means the default profile: the path set with WINLAYER_ExtendedAPI("INIFILE"),
//     else "$HOME/.libWinLayer.ini" ("/tmp" when HOME is unset or empty);
//   - a bare name derives a file beside the default profile: "foo" gives ".libWinLayer_foo.ini".

#include "windowing/system/winlayer_types.h"

// With section and key: the value, trimmed of blanks and of one pair of enclosing quotes, or
// the default (null: "") when there is none; returns its length. A null section lists the
// section names, a null key the section's key names: each name NUL-ended, one more NUL after
// the last, at most size - 2 bytes of names (the last may be cut); returns the bytes of names.
int GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                            char* buffer, int size, const char* file);

// The value as a decimal number; the default for a missing or empty value or one that is not a
// number ("abc", "-0"). A value beginning with '0' reads as its number ("0x10" gives 0).
int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* file);

// The section's pairs as NUL-ended "key=value" strings (values trimmed as above) and a final
// NUL. Returns the bytes before the final NUL; size - 2 when the text did not fit.
int GetPrivateProfileSection(const char* section, char* buffer, unsigned size, const char* file);

// Decodes a value written by WritePrivateProfileStruct with the same count into `out`: TRUE
// when its length and checksum match. On a bad digit or checksum the decoded bytes stay in out.
BOOL GetPrivateProfileStruct(const char* section, const char* key, void* out, int count,
                             const char* file);

// Stores the value (null key: deletes the section; null value: deletes the key). FALSE for a
// null section or an empty key, for a line break in section, key or value (it would add lines
// of its own to the file), and when the file could not be written: the change is then dropped
// from the cache as well, so reads keep showing what is on disk.
//
// After FALSE from a write, errno says why: EINVAL for the arguments above; for a file that is
// there but is never written over because it could not be read, the error of that read
// (EISDIR for a folder, EINVAL for anything else that is no regular file, EBADMSG for text that
// is no profile); EPERM for another user's link; else the error of the replacement.
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file);

// Replaces the section's contents with the "key=value" strings of a list ended by an empty
// string. FALSE for a null section, a line break in any string (nothing is changed), and when
// the file could not be written.
BOOL WritePrivateProfileSection(const char* section, const char* keyValues, const char* file);

// Stores the bytes as upper-case hexadecimal with a one-byte checksum (sum modulo 256) at the
// end. Null key or data deletes as WritePrivateProfileString does.
BOOL WritePrivateProfileStruct(const char* section, const char* key, const void* data, int count,
                               const char* file);

// Replaces the default profile path (null: back to the one in HOME). WINLAYER_ExtendedAPI's
// "INIFILE" key lands here.
void WINLAYER_Internal_SetDefaultProfile(const char* path);
