#pragma once
// Parsed architecture configurations and the process-wide registry that maps an
// architecture name ("LSTM", "ConvNet", ...) to the parser of its "config" object.
// Filled during static initialisation, read-only afterwards: no lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "neural/dsp.h"

namespace neural {

// A parsed, validated configuration that builds one model from the file's weights.
class ModelConfig {
 public:
  virtual ~ModelConfig() = default;
  // Consumes the weights; throws when their count does not fit the configuration.
  virtual std::unique_ptr<DSP> create(std::vector<float> weights, double expectedSampleRate) = 0;
  // How many of `provided` top-level weights create() keeps. Throws what create() would throw
  // for a list of that length, so a file's weights can be refused by their count before they are
  // read. Containers keep none: their submodels carry their own weights.
  virtual int64_t KeptWeightCount(int64_t provided) const = 0;
};

using ConfigParser = std::function<std::unique_ptr<ModelConfig>(const nlohmann::json& config,
                                                                double expectedSampleRate)>;

class ConfigParserRegistry {
 public:
  static ConfigParserRegistry& instance();
  // Throws "Config parser already registered for: <name>".
  void registerParser(const std::string& name, ConfigParser parser);
  // Throws "No config parser registered for architecture: <name>".
  std::unique_ptr<ModelConfig> parse(const std::string& name, const nlohmann::json& config,
                                     double expectedSampleRate) const;
  bool has(const std::string& name) const;
  std::vector<std::string> names() const;

 private:
  std::unordered_map<std::string, ConfigParser> parsers_;
};

// One static instance per architecture registers its parser before main runs.
struct ConfigParserHelper {
  ConfigParserHelper(const std::string& name, ConfigParser parser);
};

}  // namespace neural
