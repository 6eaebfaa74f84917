// TSArrow: a 16x16 drag control for an integer value. Holding the left button on it
// and moving sideways changes Position by one per pixel, right up, left down.
#pragma once

#include <QPixmap>
#include <QWidget>

#include <cstdint>
#include <functional>

class QMouseEvent;
class QPaintEvent;

class TTSArrow : public QWidget {
  Q_OBJECT
  // Written through the setters below, so a form description gets their clamping.
  Q_PROPERTY(int Position READ Position WRITE SetPosition)
  Q_PROPERTY(int Min READ Min WRITE SetMin)
  Q_PROPERTY(int Max READ Max WRITE SetMax)
  Q_PROPERTY(int Increment READ Increment WRITE SetIncrement)

 public:
  using TNotifyEvent = std::function<void(TTSArrow* sender)>;
  using TMouseEvent = std::function<void(TTSArrow* sender, Qt::MouseButton button,
                                         Qt::KeyboardModifiers shift, int x, int y)>;
  using TMouseMoveEvent =
      std::function<void(TTSArrow* sender, Qt::KeyboardModifiers shift, int x, int y)>;

  explicit TTSArrow(QWidget* parent = nullptr);
  ~TTSArrow() override;

  int32_t Position() const { return FPosition; }
  int32_t Min() const { return FMin; }
  int32_t Max() const { return FMax; }
  int32_t Increment() const { return FIncrement; }
  bool Dragging() const { return FDragging; }
  // The image painted now: a copy of the up or of the down image.
  const QPixmap& ShownBitmap() const { return FShownBitmap; }
  const QPixmap& UpBitmap() const { return FUpBitmap; }
  const QPixmap& DownBitmap() const { return FDownBitmap; }

  virtual void SetPosition(int32_t Value);
  virtual void IncPosition(int32_t Delta);
  virtual void DecPosition(int32_t Delta);
  virtual void SetMin(int32_t Value);
  virtual void SetMax(int32_t Value);
  virtual void SetIncrement(int32_t Value);

  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }
  // The inherited mouse events, fired by the three mouse hooks when assigned.
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;

 protected:
  virtual void Change();
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // Repaints at once; the image does not depend on Position.
  void UpdateNow();

  int32_t FPosition = 0;
  int32_t FMin = 0;
  int32_t FMax = 100;
  int32_t FIncrement = 1;
  TNotifyEvent FOnChange;
  QPixmap FUpBitmap;
  QPixmap FDownBitmap;
  QPixmap FShownBitmap;
  bool FDragging = false;
  int32_t FLastX = 0;
};
