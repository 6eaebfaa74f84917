// The small painted controls of the forms: TShape (a circle with a black outline and
// a brush colour) and TBevel (a lowered box, or a lowered line along the top edge).
#pragma once

#include <QColor>
#include <QFrame>
#include <QWidget>

class TShape : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QColor BrushColor READ BrushColor WRITE SetBrushColor)

 public:
  explicit TShape(QWidget* parent = nullptr);
  QColor BrushColor() const { return brush_; }
  void SetBrushColor(const QColor& colour);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor brush_{Qt::white};
};

// frameShape Panel: lowered box; frameShape HLine: lowered line along the top edge.
class TBevel : public QFrame {
  Q_OBJECT

 public:
  explicit TBevel(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
