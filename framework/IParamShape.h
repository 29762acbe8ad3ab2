#pragma once
// Shapes of a parameter: the mapping between its plain value and a normalized value in 0..1.

// Included at the end of IParam.h; the shapes are nested classes of IParam.

#include "framework/IParam.h"

#include <memory>

namespace plugin {

class IParam::Shape {
 public:
  virtual ~Shape() = default;
  virtual std::unique_ptr<Shape> Clone() const = 0;
  // Precomputes constants from the owning parameter's range; called after every InitDouble.
  virtual void Init(const IParam& param) { (void)param; }
  // The display-type code reported in the parameter's JSON description.
  virtual int GetDisplayType() const = 0;
  virtual double NormalizedToValue(double normalized, const IParam& param) const = 0;
  virtual double ValueToNormalized(double value, const IParam& param) const = 0;
};

class IParam::ShapeLinear : public IParam::Shape {
 public:
  std::unique_ptr<Shape> Clone() const override { return std::make_unique<ShapeLinear>(*this); }
  int GetDisplayType() const override { return 0; }
  double NormalizedToValue(double normalized, const IParam& param) const override;
  double ValueToNormalized(double value, const IParam& param) const override;
};

// value = min + (max - min) * normalized^exponent
class IParam::ShapePowCurve : public IParam::Shape {
 public:
  explicit ShapePowCurve(double exponent) : mExponent(exponent) {}
  std::unique_ptr<Shape> Clone() const override { return std::make_unique<ShapePowCurve>(*this); }
  int GetDisplayType() const override;
  double NormalizedToValue(double normalized, const IParam& param) const override;
  double ValueToNormalized(double value, const IParam& param) const override;
  double GetExponent() const { return mExponent; }

 private:
  double mExponent;
};

// value = exp(add + normalized * mul), spanning max(min, 1e-8) to max geometrically.
class IParam::ShapeExp : public IParam::Shape {
 public:
  std::unique_ptr<Shape> Clone() const override { return std::make_unique<ShapeExp>(*this); }
  void Init(const IParam& param) override;
  int GetDisplayType() const override { return 1; }
  double NormalizedToValue(double normalized, const IParam& param) const override;
  double ValueToNormalized(double value, const IParam& param) const override;

 private:
  double mMul = 1.0;
  double mAdd = 1.0;
};

}  // namespace plugin
