#include "pedal/FavoriteBounds.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace favoritebounds {

std::vector<std::string> Kept(const nlohmann::json& value) {
  std::vector<std::string> names;
  if (!value.is_array()) return names;
  for (const nlohmann::json& v : value) {
    if (names.size() >= kMaxFavorites) break;
    // Older versions stored any name a page request sent, and every copy of it.
    if (!v.is_string()) continue;
    const std::string& name = v.get_ref<const std::string&>();
    if (name.size() <= kMaxFavoriteNameBytes &&
        std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(name);
  }
  return names;
}

void Bound(nlohmann::json& value) {
  if (value.is_array()) value = Kept(value);
}

}  // namespace favoritebounds
