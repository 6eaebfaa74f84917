// The form base of both plug-in windows, and the class-level operations the plug-in's
// exports work through.
#pragma once

#include <QPoint>
#include <QWidget>

#include <cstdint>
#include <memory>

class QWindow;

class TTsxFormBase : public QWidget {
  Q_OBJECT

 public:
  explicit TTsxFormBase(QWidget* parent = nullptr);
  ~TTsxFormBase() override;

  // Shows the window, brings it to the front and activates it; returns 0.
  virtual int32_t ShowTool();
  virtual void HideTool();
  // Runs after the about box was shown; does nothing.
  virtual void AboutShown();

  // What the exports do, whatever class they are called on: FillToolData does nothing;
  // ActivateTool creates the one main form at first use and shows it (returns 0);
  // DeactivateTool hides it if it exists; ShowAboutBox creates the one about box at first
  // use, shows it and calls the main form's AboutShown.
  static void FillToolData(void* data, uint32_t hostValue);
  static int32_t ActivateTool();
  static void DeactivateTool();
  static void ShowAboutBox();

  // The window the tool window was last given as owner (nullptr: none).
  QWindow* OwnerWindow() const;

 protected:
  // After setupUi: fixed size, border with only the system menu and close box, the
  // button-face background, the designed pixel fonts, the designed place (in screen
  // pixels: where it would leave the screen, the window opens moved onto it).
  void FinishDesign(QPoint designedPosition);
  bool event(QEvent* event) override;
  // The first show puts the window at its designed place, or the nearest place wholly
  // on its screen, frame included; later ones leave it where the user put it.
  void setVisible(bool visible) override;

 private:
  // Makes the host's main view the owner of the native window; asked afresh every
  // time the native window is made.
  void TakeHostOwner();

  // A window of another process (or an unknown id) is wrapped; kept until replaced.
  std::unique_ptr<QWindow> foreignOwner_;
  QPoint designedPosition_;
  bool placed_ = false;
};
