// TsxAbout: the about box, a picture and an OK button.
#pragma once

#include "tsxformbase.hpp"
#include "ui_TTSXABOUTFORM.h"

class TTsxAboutForm : public TTsxFormBase, public Ui::TTSXABOUTFORM {
  Q_OBJECT

 public:
  explicit TTsxAboutForm(QWidget* parent = nullptr);
  ~TTsxAboutForm() override;

  void Button1Click();  // "OK"
};

// The one about box, created at the first right click; never emptied.
inline TTsxAboutForm* TsxAboutForm = nullptr;
