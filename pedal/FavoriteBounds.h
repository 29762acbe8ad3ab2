#pragma once
// The bounds of the stored favourites: the pedal library's rule, apart from the library so that
// the settings store can keep a file's favourites within it at every write without knowing the
// library. Any thread.

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace favoritebounds {

// Favourites are pedal names, read at every start: at most this many, each at most this long
// (a pedal name whose folder name fits, with room for the trailing dots and blanks the folder
// name drops), no two alike.
inline constexpr size_t kMaxFavorites = 1000;
inline constexpr size_t kMaxFavoriteNameBytes = 1024;

// The names of a stored "favorites" value in order: a name too long or seen before is left
// out, and so is every name after the first kMaxFavorites (none when it is no list).
std::vector<std::string> Kept(const nlohmann::json& value);
// A stored "favorites" list cut to what Kept keeps; any other value left as it is.
void Bound(nlohmann::json& value);

}  // namespace favoritebounds
