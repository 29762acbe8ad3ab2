#pragma once
// Reading a ".nam" file's text without building the whole JSON tree. A tree node per weight
// took over 16 bytes, and a file of 10^8 weights needed gigabytes before it could be refused,
// then more still to free its tree. Here the top-level "weights" go straight into floats,
// top-level keys the loader never reads are skipped, and the tree of the rest is bounded.
// Loader or control thread.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace neural {

// Values the tree outside the top-level weights may hold: nested models (a container's
// submodels, a condition model) keep their weights there. Real captures hold far fewer.
inline constexpr int64_t kMaxModelTreeValues = int64_t{1} << 22;

struct ModelFileContents {
  // The file's object without its weights and without keys the loader does not read. When
  // `weights` is set, "weights" holds an empty array; otherwise it holds a value of the file's
  // type that the JSON library refuses as a weight list in the same words as the original.
  nlohmann::json file;
  // The top-level weights as the JSON library converts them to float, when they are a list of
  // numbers (and booleans).
  std::optional<std::vector<float>> weights;
};

// Throws the JSON library's parse error for text that does not parse, and a one-line error
// naming `name` when the tree outside the weights passes kMaxModelTreeValues. The text must
// hold no NUL byte (the parser takes one for the end).
ModelFileContents ParseModelFileText(std::string_view text, const std::string& name);

}  // namespace neural
