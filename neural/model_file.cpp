#include "neural/model_file.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/JsonText.h"
#include "neural/model_text.h"

namespace neural {
namespace {

using json = nlohmann::json;

// What becomes of the value after a key of the top-level object.
enum class RootValue { kKeep, kWeights, kSkip };

RootValue ForRootKey(const std::string& key) {
  if (key == "weights") return RootValue::kWeights;
  for (const char* read : {"version", "architecture", "config", "metadata", "sample_rate"})
    if (key == read) return RootValue::kKeep;
  return RootValue::kSkip;
}

// The parser's events, built into a tree the way the JSON library builds one, except for the
// top-level weights, which are only counted, and the skipped keys.
class ModelTreeReader {
 public:
  ModelTreeReader(ModelFileContents& out, const std::string& name) : out_(out), name_(name) {}

  bool IsOverBudget() const { return overBudget_; }

  bool null() { return Scalar(json(nullptr)); }
  bool boolean(bool value) { return Number(static_cast<float>(value), json(value)); }
  bool number_integer(json::number_integer_t value) {
    return Number(static_cast<float>(value), json(value));
  }
  bool number_unsigned(json::number_unsigned_t value) {
    return Number(static_cast<float>(value), json(value));
  }
  bool number_float(json::number_float_t value, const std::string&) {
    return Number(static_cast<float>(value), json(value));
  }
  bool string(std::string& value) { return Scalar(json(std::move(value))); }
  bool binary(json::binary_t& value) { return Scalar(json(value)); }
  bool start_object(std::size_t) { return Start(json::value_t::object); }
  bool start_array(std::size_t) { return Start(json::value_t::array); }
  bool end_object() { return End(); }
  bool end_array() { return End(); }

  bool key(std::string& name) {
    if (skipDepth_ > 0) return true;
    if (depth_ == 1) {
      next_ = ForRootKey(name);
      if (next_ == RootValue::kWeights) ++weightKeys_;
      if (next_ != RootValue::kKeep) return true;
    }
    slot_ = &(*stack_.back())[name];
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;
  }

 private:
  bool IsWeightEntry() const { return skipDepth_ == 0 && isInWeights_ && depth_ == 2; }

  // The library refuses a weight list at its first entry that is no number; that entry's type
  // alone names the refusal, so an empty value of its type stands in for the list.
  void RefuseWeights(json::value_t type) {
    if (!out_.weights) return;
    out_.weights.reset();
    out_.file["weights"] = json::array({json(type)});
  }

  static void Count(ModelFileWeights& weights, float weight) {
    if (!std::isfinite(weight)) weights.isFinite = false;
    if (++weights.count <= kMaxWeightsOfFirstPass)
      weights.values.push_back(weight);
    else if (weights.count == kMaxWeightsOfFirstPass + 1)
      std::vector<float>().swap(weights.values);
  }

  bool Number(float weight, json&& value) {
    if (IsWeightEntry()) {
      if (out_.weights) Count(*out_.weights, weight);
      return true;
    }
    return Scalar(std::move(value));
  }

  bool Scalar(json&& value) {
    if (skipDepth_ > 0) return true;
    if (depth_ == 0) {
      out_.file = std::move(value);
      return true;
    }
    if (IsWeightEntry()) {
      RefuseWeights(value.type());
      return true;
    }
    if (depth_ == 1) {
      if (!isRootObject_ || next_ == RootValue::kSkip) return true;
      if (next_ == RootValue::kWeights) {
        out_.weights.reset();
        out_.file["weights"] = json(value.type());
        return true;
      }
    }
    return Place(std::move(value)) != nullptr;
  }

  bool Start(json::value_t type) {
    // The text is never scanned ahead, so the bound on nesting is kept here; skipped values
    // count too, as their text would nest as deep in any other reader.
    if (++nesting_ > basetext::kMaxJsonDepth)
      throw std::runtime_error("Model file " + name_ + " nests deeper than " +
                               std::to_string(basetext::kMaxJsonDepth) + " levels.");
    if (skipDepth_ > 0) {
      ++skipDepth_;
      return true;
    }
    if (depth_ == 0) {
      out_.file = json(type);
      if (type != json::value_t::object) {
        skipDepth_ = 1;  // not a model file: only whether it parses matters
        return true;
      }
      isRootObject_ = true;
      stack_.push_back(&out_.file);
      depth_ = 1;
      return true;
    }
    if (IsWeightEntry()) {
      RefuseWeights(type);
      skipDepth_ = 1;
      return true;
    }
    if (depth_ == 1 && next_ == RootValue::kSkip) {
      skipDepth_ = 1;
      return true;
    }
    if (depth_ == 1 && next_ == RootValue::kWeights) {
      if (type == json::value_t::array) {
        out_.weights = ModelFileWeights{0, true, weightKeys_, {}};
        out_.file["weights"] = json::array();
        isInWeights_ = true;
        depth_ = 2;
      } else {
        out_.weights.reset();
        out_.file["weights"] = json(type);
        skipDepth_ = 1;
      }
      return true;
    }
    json* made = Place(json(type));
    if (!made) return false;
    stack_.push_back(made);
    ++depth_;
    return true;
  }

  bool End() {
    --nesting_;
    if (skipDepth_ > 0) {
      --skipDepth_;
      return true;
    }
    if (isInWeights_ && depth_ == 2) {
      isInWeights_ = false;
    } else {
      stack_.pop_back();
    }
    --depth_;
    return true;
  }

  // Adds a value to the open array or at the last key of the open object; null when the tree
  // would pass its bound.
  json* Place(json&& value) {
    if (++values_ > kMaxModelTreeValues) {
      overBudget_ = true;
      return nullptr;
    }
    json& open = *stack_.back();
    if (open.is_array()) {
      open.push_back(std::move(value));
      return &open.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }

  ModelFileContents& out_;
  const std::string& name_;
  std::vector<json*> stack_;  // the kept containers still open, the file's object first
  json* slot_ = nullptr;      // where the open object's next value goes
  size_t nesting_ = 0;        // every open container, skipped ones included
  int depth_ = 0;             // open containers outside skipped values, the weight list included
  int skipDepth_ = 0;         // open containers of a skipped value
  bool isRootObject_ = false;
  bool isInWeights_ = false;
  RootValue next_ = RootValue::kSkip;
  int weightKeys_ = 0;  // top-level "weights" keys met so far
  int64_t values_ = 0;
  bool overBudget_ = false;
};

// The second pass's events: only the entries of the one weight list the first pass counted.
// Anything else where that list stood means the text changed since.
class WeightCollector {
 public:
  WeightCollector(const ModelFileWeights& expected, std::vector<float>& out)
      : expected_(expected), out_(out) {
    out_.reserve(static_cast<size_t>(expected.count));
  }

  bool IsComplete() const {
    return isDone_ && static_cast<int64_t>(out_.size()) == expected_.count;
  }

  bool null() { return Other(); }
  bool boolean(bool value) { return Number(static_cast<float>(value)); }
  bool number_integer(json::number_integer_t value) { return Number(static_cast<float>(value)); }
  bool number_unsigned(json::number_unsigned_t value) { return Number(static_cast<float>(value)); }
  bool number_float(json::number_float_t value, const std::string&) {
    return Number(static_cast<float>(value));
  }
  bool string(std::string&) { return Other(); }
  bool binary(json::binary_t&) { return Other(); }
  bool start_object(std::size_t) { return Start(false); }
  bool start_array(std::size_t) { return Start(true); }
  bool end_object() { return End(); }
  bool end_array() { return End(); }

  bool key(std::string& name) {
    if (depth_ == 1) {
      isAtWeights_ = name == "weights" && ++weightKeys_ == expected_.occurrence;
    }
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    return false;
  }

 private:
  bool IsCollecting() const { return isCollecting_ && depth_ == 2; }

  bool Number(float weight) {
    if (!IsCollecting()) return true;
    // Never more than counted, nor one the first pass would have refused.
    if (static_cast<int64_t>(out_.size()) == expected_.count || !std::isfinite(weight))
      return false;
    out_.push_back(weight);
    return true;
  }

  bool Other() { return !IsCollecting(); }

  bool Start(bool isArray) {
    if (IsCollecting()) return false;
    ++depth_;
    if (depth_ == 2 && isAtWeights_) {
      if (!isArray) return false;
      isCollecting_ = true;
    }
    return true;
  }

  bool End() {
    if (IsCollecting()) {
      isDone_ = true;
      return false;  // the rest of the text is the first pass's business
    }
    --depth_;
    return true;
  }

  const ModelFileWeights& expected_;
  std::vector<float>& out_;
  int depth_ = 0;
  int weightKeys_ = 0;
  bool isAtWeights_ = false;
  bool isCollecting_ = false;
  bool isDone_ = false;
};

}  // namespace

ModelFileContents ReadModelFileTree(std::istream& text, std::uintmax_t byteCount,
                                    const std::string& name) {
  ModelFileContents contents;
  ModelTreeReader reader(contents, name);
  ModelText source(text, byteCount, name);
  const bool parsed = json::sax_parse(source.begin(), source.end(), &reader);
  if (reader.IsOverBudget())
    throw std::runtime_error("Model file " + name + " holds more than " +
                             std::to_string(kMaxModelTreeValues) + " values besides its weights.");
  if (!parsed) throw std::runtime_error("Cannot read model file " + name + ".");
  return contents;
}

std::vector<float> ReadModelFileWeights(std::istream& text, std::uintmax_t byteCount,
                                        const std::string& name, const ModelFileWeights& expected) {
  std::vector<float> weights;
  WeightCollector collector(expected, weights);
  ModelText source(text, byteCount, name);
  try {
    json::sax_parse(source.begin(), source.end(), &collector);
  } catch (const json::parse_error&) {
    // A NUL byte: refused below like any other change.
  }
  if (!collector.IsComplete())
    throw std::runtime_error("Model file " + name + " changed while it was read.");
  return weights;
}

}  // namespace neural
