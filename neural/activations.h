#pragma once
// Element-wise nonlinearities applied in place to float data, shared between layers.
//
// Layers fetch their activation once, at construction (loader thread). The registry and the
// fast-tanh / lookup-table switches are plain process-wide data: switch them on one control
// thread and never while models are being built. apply() is audio-thread safe: no allocation,
// and the objects are immutable once built.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <nlohmann/json_fwd.hpp>

#include "neural/dsp_flags.h"

namespace neural::activations {

enum class ActivationType {
  Tanh,
  Hardtanh,
  Fasttanh,
  ReLU,
  LeakyReLU,
  PReLU,
  Sigmoid,
  SiLU,
  Hardswish,
  LeakyHardtanh,
  Softsign,
};

struct ActivationConfig {
  ActivationType type = ActivationType::Tanh;
  std::optional<float> negative_slope;
  std::optional<std::vector<float>> negative_slopes;
  std::optional<float> min_val;
  std::optional<float> max_val;
  std::optional<float> min_slope;
  std::optional<float> max_slope;

  static ActivationConfig simple(ActivationType type);
  // A name string or an object {"type": name, parameters...}.
  static ActivationConfig from_json(const nlohmann::json& value);
};

class Activation {
 public:
  using Ptr = std::shared_ptr<Activation>;
  virtual ~Activation() = default;

  // audio thread
  virtual void apply(Eigen::MatrixXf& matrix) noexcept {
    apply(matrix.data(), matrix.rows() * matrix.cols());
  }
  virtual void apply(Eigen::Block<Eigen::MatrixXf> block) noexcept { ApplyColumns(block); }
  virtual void apply(Eigen::Block<Eigen::MatrixXf, -1, -1, true> block) noexcept {
    ApplyColumns(block);
  }
  virtual void apply(float* data, long size) noexcept = 0;

  // The registry entry for a name; empty when the name is unknown.
  static Ptr get_activation(const std::string& name);
  static Ptr get_activation(const ActivationConfig& config);

  static void enable_fast_tanh();
  static void disable_fast_tanh();
  // name is "Tanh", "Sigmoid" or "SiLU"; size must be at least 2 and min below max.
  static void enable_lut(const std::string& name, float min, float max, unsigned long size);
  static void disable_lut(const std::string& name);

  // Read by the LSTM on the audio thread while a control thread may switch it.
  static std::atomic<bool> using_fast_tanh;

 private:
  template <class Block>
  void ApplyColumns(Block& block) noexcept {
    if (block.rows() == block.outerStride()) {
      apply(block.data(), block.rows() * block.cols());
      return;
    }
    for (Eigen::Index c = 0; c < block.cols(); c++) apply(&block.coeffRef(0, c), block.rows());
  }
};

class ActivationTanh : public Activation {
 public:
  void apply(float* data, long size) noexcept override;
  using Activation::apply;
};

class ActivationFastTanh : public Activation {
 public:
  void apply(float* data, long size) noexcept override;
  using Activation::apply;
};

class ActivationHardTanh : public Activation {
 public:
  void apply(float* data, long size) noexcept override;
  using Activation::apply;
};

class ActivationReLU : public Activation {
 public:
  void apply(float* data, long size) noexcept override;
  using Activation::apply;
};

class ActivationLeakyReLU : public Activation {
 public:
  explicit ActivationLeakyReLU(float slope) : slope_(slope) {}
  void apply(float* data, long size) noexcept override;
  using Activation::apply;
  float slope() const { return slope_; }

 private:
  float slope_;
};

class ActivationPReLU : public Activation {
 public:
  explicit ActivationPReLU(float slope) : slopes_{slope} {}
  // Throws when the list is empty.
  explicit ActivationPReLU(std::vector<float> slopes);
  void apply(float* data, long size) noexcept override;
  // One slope per row when the counts match; a single slope applies everywhere.
  void apply(Eigen::MatrixXf& matrix) noexcept override;
  using Activation::apply;
  const std::vector<float>& slopes() const { return slopes_; }

 private:
  std::vector<float> slopes_;
};

class ActivationSigmoid : public Activation {
 public:
  void apply(float* data, long size) noexcept override;
  using Activation::apply;
};

class ActivationSwish : public Activation {
 public:
  void apply(float* data, long size) noexcept override;
  using Activation::apply;
};

class ActivationHardSwish : public Activation {
 public:
  void apply(float* data, long size) noexcept override;
  using Activation::apply;
};

class ActivationLeakyHardTanh : public Activation {
 public:
  ActivationLeakyHardTanh(float minValue, float maxValue, float minSlope, float maxSlope)
      : min_(minValue), max_(maxValue), minSlope_(minSlope), maxSlope_(maxSlope) {}
  void apply(float* data, long size) noexcept override;
  using Activation::apply;

 private:
  float min_, max_, minSlope_, maxSlope_;
};

class ActivationSoftsign : public Activation {
 public:
  void apply(float* data, long size) noexcept override;
  using Activation::apply;
};

// Linear interpolation in a table of f over [min, max]; inputs outside (and NaN) clamp to
// the table's ends.
class FastLUTActivation : public Activation {
 public:
  // Throws when size is below 2 or min is not below max.
  FastLUTActivation(float min, float max, unsigned long size, float (*f)(float));
  void apply(float* data, long size) noexcept override;
  using Activation::apply;
  float lookup(float x) const noexcept;

 private:
  float min_, max_, step_, inverseStep_;
  unsigned long size_;
  std::vector<float> table_;
};

float sigmoid(float x);
float swish(float x);
// The rational tanh approximation the fast-tanh switch selects.
float fast_tanh(float x);

}  // namespace neural::activations
