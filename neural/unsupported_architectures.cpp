// Architectures a ".nam" file may name that this build cannot play yet: registered so that
// loading one fails with a clear message rather than "no parser".

#include <stdexcept>

#include "neural/registry.h"

namespace neural {
namespace {

ConfigParser Refuse(const std::string& name) {
  return [name](const nlohmann::json&, double) -> std::unique_ptr<ModelConfig> {
    throw std::runtime_error(name + " models are not supported by this version of Stompforge.");
  };
}

const ConfigParserHelper _register_SlimmableContainer("SlimmableContainer",
                                                      Refuse("SlimmableContainer"));

}  // namespace
}  // namespace neural
