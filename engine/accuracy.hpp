// The "Accuracy :" field, the spin arrow and Accuracy kept in step. The tool window and
// the command line drive the same chain through this interface.
#pragma once

#include <cstdint>
#include <string>

namespace meldra {

// The two controls and the value they set, as the chain sees them. The window binds its
// widgets and its state's Accuracy; the command line uses a plain model (AccuracyModel).
class AccuracyControls {
 public:
  virtual ~AccuracyControls() = default;
  // The Accuracy the chain keeps in step with the controls.
  virtual double& AccuracyValue() = 0;
  virtual std::string FieldText() const = 0;
  // Sets the field's text; a text that differs must run OnFieldChange (as the field's
  // change event does), an equal text nothing.
  virtual void SetFieldText(const std::string& text) = 0;
  virtual int32_t ArrowPosition() const = 0;
  // The arrow's SetPosition: returns at once on an equal value, clamps, then runs
  // OnArrowChange.
  virtual void SetArrowPosition(int32_t position) = 0;
};

// Edit1Change: empty text does nothing; else Accuracy = TextToFloat(text) and the arrow
// goes to ToMilli(Accuracy). Conversion errors pass out.
void OnFieldChange(AccuracyControls& controls);
// TSArrow1Change: Accuracy = position / 1000, field = FloatToText(Accuracy).
void OnArrowChange(AccuracyControls& controls);
// "Default": Accuracy 0.01, arrow ToMilli(Accuracy), field FloatToText(Accuracy).
void ResetAccuracy(AccuracyControls& controls);
// FormCreate's steps 3 to 5: Accuracy 0.01, field "0.01", arrow 10.
void InitAccuracy(AccuracyControls& controls);
// Edit1keypress: returns key, or 0 when the field must discard it. fieldText is the
// whole text before the key takes effect.
char16_t FilterAccuracyKey(char16_t key, const std::u16string& fieldText);

// A plain field and arrow (range 0 to 1000) for the command line and tests.
class AccuracyModel : public AccuracyControls {
 public:
  double& AccuracyValue() override { return accuracy_; }
  std::string FieldText() const override { return text_; }
  void SetFieldText(const std::string& text) override;
  int32_t ArrowPosition() const override { return position_; }
  void SetArrowPosition(int32_t position) override;
  // Types text into the field as a paste does (no key filter): one change event.
  void PasteText(const std::string& text) { SetFieldText(text); }

 private:
  std::string text_;
  int32_t position_ = 0;
  double accuracy_ = 0.01;
};

// Accuracy as a user typing text into a freshly created window's field leaves it:
// InitAccuracy, then the text replaces the field's (one change). Throws ConversionError.
double AccuracyFromText(const std::string& text);

}  // namespace meldra
