// The host's main 3D view: every polyhedron of the scene, flat-shaded in its material
// colours with its edges, or as a wireframe; orbit (left drag), pan (middle or shift +
// left drag), zoom (wheel), pick (left click; Ctrl or Shift click adds or takes out),
// the standard views. It shows the selection of the object list's selection model, and
// its clicks change that model: the list and the view share one selection. Its native
// window is the one plug-ins get as the host's main view.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "renderer.hpp"

class QFontMetrics;
class QItemSelectionModel;

namespace hostapp {

// Where the view's two overlay lines go inside area: the scene summary at the bottom left
// and the mouse hints at the bottom right, on one line when both fit with a gap between
// them, else the hints on a line of their own above the summary. A line wider than the
// area is cut short with an ellipsis. The rectangles hold exactly their (cut) text and
// never overlap.
struct OverlayLines {
  QString info;
  QRect infoRect;
  QString hint;
  QRect hintRect;
};
OverlayLines LayOutOverlay(const QFontMetrics& metrics, const QRect& area, const QString& info,
                           const QString& hint);

class SceneView : public QWidget {
  Q_OBJECT

 public:
  // Above this many faces in the scene, edges are left out: they would cover the faces
  // and cost more than the faces themselves.
  static constexpr std::size_t kEdgeFaceLimit = 250000;

  explicit SceneView(QWidget* parent = nullptr);

  // The views along the axes, as numbered on the numeric keypad of modelling tools.
  enum class StandardView { Front, Back, Right, Left, Top, Bottom };

  // Draws exactly these objects from now on; meshes already read are kept.
  void setObjects(const std::vector<tsxSOBJ>& handles);
  // The selection shown and changed by clicks (see selection.hpp); not owned.
  void setSelectionModel(QItemSelectionModel* selection);
  QItemSelectionModel* selectionModel() const { return selection_; }
  // An object's placement changed: draw again.
  void placementsChanged();
  void frameAll();
  // Frames the selected objects; false (nothing changes) when none is selected.
  bool frameSelected();
  void setWireframe(bool on);
  bool wireframe() const { return wireframe_; }
  // Looks along an axis at the same target from the same distance.
  void setStandardView(StandardView view);

  // Renders the current view at the widget's size now; returns the time taken in ms.
  double renderNow();
  double lastFrameMs() const { return lastFrameMs_; }
  // Object drawn at a widget position in the last frame, 0 for none.
  tsxSOBJ objectAt(QPoint position) const;
  std::size_t faceCount() const;
  bool edgesShown() const;
  const hostview::Camera& camera() const { return camera_; }
  const QImage& lastImage() const { return image_; }

  QSize sizeHint() const override { return {960, 720}; }

 signals:
  // Left click without a drag, after the selection took it: the object under the
  // cursor, 0 for the background.
  void picked(tsxSOBJ obj);
  // The native window was created, recreated or destroyed.
  void nativeWindowChanged();

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  struct Entry {
    tsxSOBJ handle = 0;
    std::shared_ptr<const hostview::MeshCache> mesh;
  };
  std::vector<const Entry*> drawOrder() const;
  std::vector<hostview::DrawObject> drawList() const;
  void frame(const std::vector<hostview::DrawObject>& objects);
  void invalidate();

  std::vector<Entry> entries_;
  std::vector<tsxSOBJ> frameHandles_;  // what the ids of frame_ refer to
  QItemSelectionModel* selection_ = nullptr;
  bool wireframe_ = false;
  hostview::Camera camera_;
  hostview::Frame frame_;
  QImage image_;
  bool dirty_ = true;
  double lastFrameMs_ = 0;

  Qt::MouseButton dragButton_ = Qt::NoButton;
  Qt::KeyboardModifiers pressModifiers_;
  bool panning_ = false;
  QPoint pressPos_, lastPos_;
  bool dragged_ = false;
};

}  // namespace hostapp
