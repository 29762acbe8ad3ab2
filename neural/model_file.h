#pragma once
// Reading a ".nam" file's text in two passes, holding neither the text nor a weight the model
// will not keep. A tree node per weight took over 16 bytes, and even as floats a file of 10^8
// weights took 400 MB before its count could be refused. The first pass builds the tree without
// the top-level "weights", which it only counts (keeping a short list whole), and skips top-level
// keys the loader never reads; once the configuration says how many weights it keeps, the second
// pass reads a longer list again.
// Loader or control thread.

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace neural {

// Values the tree outside the top-level weights may hold: nested models (a container's
// submodels, a condition model) keep their weights there. Real captures hold far fewer.
inline constexpr int64_t kMaxModelTreeValues = int64_t{1} << 22;

// Weights the first pass keeps as floats (256 KB): a small capture, the most common kind, needs
// no second pass, and a list longer than this is dropped as soon as it passes the bound.
inline constexpr int64_t kMaxWeightsOfFirstPass = int64_t{1} << 16;

// What the first pass learnt of a top-level weight list of numbers (and booleans).
struct ModelFileWeights {
  int64_t count = 0;
  bool isFinite = true;  // every entry within float's range
  // Which "weights" key of the file's object holds the list (1 for the first): a later key
  // replaces an earlier one, as in the parsed document.
  int occurrence = 0;
  // All of them as the JSON library converts them to float, when there are at most
  // kMaxWeightsOfFirstPass; else empty.
  std::vector<float> values;
};

struct ModelFileContents {
  // The file's object without its weights and without keys the loader does not read. When
  // `weights` is set, "weights" holds an empty array; otherwise it holds a value of the file's
  // type that the JSON library refuses as a weight list in the same words as the original.
  nlohmann::json file;
  std::optional<ModelFileWeights> weights;
};

// The first pass, over the first `byteCount` bytes of `text` from its start. Throws the JSON
// library's parse error for text that does not parse or holds a NUL byte (the library alone
// would take a NUL for the end), "Model file <name> nests deeper than <N> levels." beyond
// basetext::kMaxJsonDepth, and a one-line error naming `name` when the tree outside the weights
// passes kMaxModelTreeValues.
ModelFileContents ReadModelFileTree(std::istream& text, std::uintmax_t byteCount,
                                    const std::string& name);

// The second pass: the weights the first pass found, as floats, read from the start of the same
// text again. Holds at most `expected.count` of them, and throws "Model file <name> changed
// while it was read." when the text no longer holds that list.
std::vector<float> ReadModelFileWeights(std::istream& text, std::uintmax_t byteCount,
                                        const std::string& name, const ModelFileWeights& expected);

}  // namespace neural
