#include "neural/model_file.h"

#include <stdexcept>
#include <string>
#include <utility>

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
// top-level weights and the skipped keys. Nesting is bounded by the caller's depth scan.
class ModelFileReader {
 public:
  explicit ModelFileReader(ModelFileContents& out) : out_(out) {}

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

  bool Number(float weight, json&& value) {
    if (IsWeightEntry()) {
      if (out_.weights) out_.weights->push_back(weight);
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
        out_.weights.emplace();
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
  std::vector<json*> stack_;  // the kept containers still open, the file's object first
  json* slot_ = nullptr;      // where the open object's next value goes
  int depth_ = 0;             // open containers outside skipped values, the weight list included
  int skipDepth_ = 0;         // open containers of a skipped value
  bool isRootObject_ = false;
  bool isInWeights_ = false;
  RootValue next_ = RootValue::kSkip;
  int64_t values_ = 0;
  bool overBudget_ = false;
};

}  // namespace

ModelFileContents ParseModelFileText(std::string_view text, const std::string& name) {
  ModelFileContents contents;
  ModelFileReader reader(contents);
  const bool parsed = json::sax_parse(text, &reader);
  if (reader.IsOverBudget())
    throw std::runtime_error("Model file " + name + " holds more than " +
                             std::to_string(kMaxModelTreeValues) +
                             " values besides its weights.");
  if (!parsed) throw std::runtime_error("Cannot read model file " + name + ".");
  return contents;
}

}  // namespace neural
