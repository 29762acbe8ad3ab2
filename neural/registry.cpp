/*
 * Keeps a single map from architecture name to parser function. Static helper objects fill it
 * through registerParser, and parse looks a name up and runs what it finds, so an exception thrown
 * by that parser reaches the caller unchanged.
 */
#include "neural/registry.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace neural {

ConfigParserRegistry& ConfigParserRegistry::instance() {
  // Built on first use, so a helper in another source file can register whatever order static
  // initialisation takes.
  static ConfigParserRegistry registry;
  return registry;
}

void ConfigParserRegistry::registerParser(const std::string& name, ConfigParser parser) {
  // Tested first because emplace would silently keep the old parser for a duplicate name.
  if (parsers_.count(name) != 0)
    throw std::runtime_error("Config parser already registered for: " + name);
  parsers_.emplace(name, std::move(parser));
}

std::unique_ptr<ModelConfig> ConfigParserRegistry::parse(const std::string& name,
                                                         const nlohmann::json& config,
                                                         double expectedSampleRate) const {
  const auto it = parsers_.find(name);
  if (it == parsers_.end())
    throw std::runtime_error("No config parser registered for architecture: " + name);
  return it->second(config, expectedSampleRate);
}

bool ConfigParserRegistry::has(const std::string& name) const {
  return parsers_.count(name) != 0;
}

std::vector<std::string> ConfigParserRegistry::names() const {
  std::vector<std::string> out;
  for (const auto& entry : parsers_) out.push_back(entry.first);
  // The map has no order of its own.
  std::sort(out.begin(), out.end());
  return out;
}

ConfigParserHelper::ConfigParserHelper(const std::string& name, ConfigParser parser) {
  ConfigParserRegistry::instance().registerParser(name, std::move(parser));
}

}  // namespace neural
