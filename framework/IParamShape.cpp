/*
 * Converts between plain and normalized values. The linear and power shapes read the range on each
 * call, while the exponential one uses constants from Init, which must run again after a range
 * change.
 */
#include "framework/IParam.h"

#include <cmath>

namespace plugin {

double IParam::ShapeLinear::NormalizedToValue(double normalized, const IParam& param) const {
  return param.GetMin() + normalized * (param.GetMax() - param.GetMin());
}

double IParam::ShapeLinear::ValueToNormalized(double value, const IParam& param) const {
  return (value - param.GetMin()) / (param.GetMax() - param.GetMin());
}

// The lower limits are the reciprocals of the upper ones, 1 / 2.5 and 1 / 1.5. Outer limits are
// tested first, so exponent 3 gives 6, not 4.
int IParam::ShapePowCurve::GetDisplayType() const {
  if (mExponent > 2.5) return 6;
  if (mExponent > 1.5) return 4;
  if (mExponent < 0.4) return 5;
  if (mExponent < 2.0 / 3.0) return 3;
  return 0;
}

// With exponent 2 on 0..100, 0.5 gives 25.
double IParam::ShapePowCurve::NormalizedToValue(double normalized, const IParam& param) const {
  return param.GetMin() + (param.GetMax() - param.GetMin()) * std::pow(normalized, mExponent);
}

double IParam::ShapePowCurve::ValueToNormalized(double value, const IParam& param) const {
  return std::pow((value - param.GetMin()) / (param.GetMax() - param.GetMin()), 1.0 / mExponent);
}

void IParam::ShapeExp::Init(const IParam& param) {
  // A range starting at or below zero starts the curve just above zero instead.
  const double lo = param.GetMin() > 0.0 ? param.GetMin() : 1e-8;
  mAdd = std::log(lo);
  // For 20..20000 this is ln 1000, so 0.5 maps to 20 * sqrt(1000), about 632.
  mMul = std::log(param.GetMax() / lo);
}

double IParam::ShapeExp::NormalizedToValue(double normalized, const IParam&) const {
  return std::exp(mAdd + normalized * mMul);
}

double IParam::ShapeExp::ValueToNormalized(double value, const IParam&) const {
  return (std::log(value) - mAdd) / mMul;
}

}  // namespace plugin
