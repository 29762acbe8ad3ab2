#include "neural/model_text.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace neural {
namespace {

// Large enough that reading costs little beside parsing, small beside any model.
constexpr std::uintmax_t kChunkBytes = 64 << 10;

}  // namespace

ModelText::ModelText(std::istream& text, std::uintmax_t byteCount, const std::string& name)
    : text_(text), remaining_(byteCount), name_(name) {
  text_.clear();
  text_.seekg(0, std::ios::beg);
  if (!text_) throw std::runtime_error("Cannot read model file " + name_ + ".");
}

bool ModelText::Refill() {
  chunkStart_ += chunk_.size();
  position_ = 0;
  chunk_.resize(static_cast<size_t>(std::min(remaining_, kChunkBytes)));
  if (chunk_.empty()) return false;
  text_.read(chunk_.data(), static_cast<std::streamsize>(chunk_.size()));
  const auto got = static_cast<size_t>(text_.gcount());
  // A read error, unlike a file cut short since it was measured, is no end of the text.
  if (text_.bad()) throw std::runtime_error("Cannot read model file " + name_ + ".");
  chunk_.resize(got);
  remaining_ = got == 0 ? 0 : remaining_ - got;
  return got != 0;
}

void ModelText::RefuseNul() const {
  throw nlohmann::json::parse_error::create(101, static_cast<size_t>(chunkStart_ + position_ + 1),
                                            "a NUL byte", nullptr);
}

}  // namespace neural
