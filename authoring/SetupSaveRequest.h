#pragma once
// The type check of a save request, before the save reads or touches anything: every member
// the save reads must have the JSON type it is read as, also those read only later or only
// for some pedals. A wrong type throws the JSON library's type error. Any thread.

#include <nlohmann/json.hpp>

namespace authoring {

void CheckSaveRequestTypes(const nlohmann::json& request);

}  // namespace authoring
