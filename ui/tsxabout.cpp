/*
 * Builds the about box from its designed form, opens it at 714,334 screen pixels, and closes it
 * when OK is clicked.
 */
#include "tsxabout.hpp"

#include <QPushButton>

namespace {
constexpr QPoint kDesignedPosition(714, 334);
}  // namespace

TTsxAboutForm::TTsxAboutForm(QWidget* parent) : TTsxFormBase(parent) {
  setupUi(this);
  FinishDesign(kDesignedPosition);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

TTsxAboutForm::~TTsxAboutForm() = default;

// No close handler: closing hides the window.
void TTsxAboutForm::Button1Click() { close(); }
