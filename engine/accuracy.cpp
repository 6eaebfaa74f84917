#include "accuracy.hpp"

#include <cmath>
#include <limits>

#include "convert.hpp"
#include "numtext.hpp"

namespace meldra {
namespace {

constexpr int32_t kArrowMin = 0;
constexpr int32_t kArrowMax = 1000;  // the arrow counts thousandths up to 1 scene unit
constexpr double kDefaultAccuracy = 0.01;

// Accuracy narrowed to single precision for ToMilli. A double beyond the float range
// becomes an infinity (which ToMilli refuses) rather than an undefined conversion.
float AsSingle(double value) {
  if (std::fabs(value) > std::numeric_limits<float>::max())
    return value < 0 ? -std::numeric_limits<float>::infinity()
                     : std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

int32_t AccuracyMilli(double accuracy) { return ToMilli(AsSingle(accuracy)); }

}  // namespace

void OnFieldChange(AccuracyControls& controls) {
  const std::string text = controls.FieldText();
  if (text.empty()) return;
  double& accuracy = controls.AccuracyValue();
  accuracy = TextToFloat(text);
  controls.SetArrowPosition(AccuracyMilli(accuracy));
}

void OnArrowChange(AccuracyControls& controls) {
  double& accuracy = controls.AccuracyValue();
  accuracy = static_cast<double>(controls.ArrowPosition()) / 1000.0;
  controls.SetFieldText(FloatToText(accuracy));
}

void ResetAccuracy(AccuracyControls& controls) {
  double& accuracy = controls.AccuracyValue();
  accuracy = kDefaultAccuracy;
  controls.SetArrowPosition(AccuracyMilli(accuracy));
  controls.SetFieldText(FloatToText(accuracy));
}

void InitAccuracy(AccuracyControls& controls) {
  double& accuracy = controls.AccuracyValue();
  accuracy = kDefaultAccuracy;
  controls.SetFieldText(FloatToText(accuracy));
  controls.SetArrowPosition(10);
}

char16_t FilterAccuracyKey(char16_t key, const std::u16string& fieldText) {
  const bool digit = key >= u'0' && key <= u'9';
  if (key != u'\b' && key != u'.' && !digit) return 0;
  if (key == u'.' && fieldText.find(u'.') != std::u16string::npos) return 0;
  return key;
}

void AccuracyModel::SetFieldText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  OnFieldChange(*this);
}

// The spin arrow's SetPosition: the equality test sees the value asked for, before
// clamping, and a clamped value notifies even when it equals the old one.
void AccuracyModel::SetArrowPosition(int32_t position) {
  if (position == position_) return;
  position_ = position;
  if (position_ > kArrowMax) position_ = kArrowMax;
  if (position_ < kArrowMin) position_ = kArrowMin;
  OnArrowChange(*this);
}

double AccuracyFromText(const std::string& text) {
  AccuracyModel model;
  InitAccuracy(model);
  model.PasteText(text);
  return model.AccuracyValue();
}

}  // namespace meldra
