/*
 * Shows the scene's objects by keeping one Entry per handle with its cached mesh, rendering them
 * with hostview::Render into frame_ and showing frame_'s colour buffer as a QImage. A redraw
 * happens on paint when invalidate() has set dirty_ or when the widget's size in device pixels no
 * longer matches frame_. Selection changes, camera moves and new object lists all go through
 * invalidate(). drawOrder() fixes the order objects are handed to the renderer, and frameHandles_
 * keeps that same order so the renderer's id buffer can map a pixel back to a handle for picking.
 * Mouse presses start a drag, which orbits or pans once it has moved far enough; a release without
 * a drag picks the object under the cursor.
 */
#include "sceneview.hpp"

#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "selection.hpp"

namespace hostapp {

OverlayLines LayOutOverlay(const QFontMetrics& metrics, const QRect& area, const QString& info,
                           const QString& hint) {
  // The gap is the width of four spaces. Example: width 400, info 250, gap 20, hint 120 gives 390,
  // which fits on one line; with hint 140 it gives 410, so the hint moves to the line above the
  // info.
  const int gap = metrics.horizontalAdvance(QStringLiteral("    "));
  const int lineHeight = metrics.height();
  const int width = std::max(area.width(), 0);
  OverlayLines out;
  const bool oneLine =
      metrics.horizontalAdvance(info) + gap + metrics.horizontalAdvance(hint) <= width;
  out.info = oneLine ? info : metrics.elidedText(info, Qt::ElideRight, width);
  out.hint = oneLine ? hint : metrics.elidedText(hint, Qt::ElideRight, width);
  const int infoWidth = metrics.horizontalAdvance(out.info),
            hintWidth = metrics.horizontalAdvance(out.hint);
  // QRect::bottom() is the last row inside the area, so adding 1 gives the edge just below it, and
  // the text lines end there.
  const int bottom = area.bottom() + 1;
  out.infoRect = QRect(area.left(), bottom - lineHeight, infoWidth, lineHeight);
  // The hint is right-aligned by starting it hintWidth before the area's right edge; it sits one
  // line up from the bottom, or two when the lines are split.
  out.hintRect = QRect(area.left() + width - hintWidth, bottom - (oneLine ? 1 : 2) * lineHeight,
                       hintWidth, lineHeight);
  return out;
}

SceneView::SceneView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(200, 150);
  setAccessibleName(tr("3D view"));
  setAccessibleDescription(
      tr("The scene's objects; click to select, Ctrl or Shift click to select several"));
}

// Meshes are moved out of the old entries by handle, so a handle that is kept reuses its cache and
// only new handles are read; meshes of dropped handles are released when known goes away.
void SceneView::setObjects(const std::vector<tsxSOBJ>& handles) {
  std::unordered_map<tsxSOBJ, std::shared_ptr<const hostview::MeshCache>> known;
  for (Entry& e : entries_) known.emplace(e.handle, std::move(e.mesh));
  std::vector<Entry> next;
  next.reserve(handles.size());
  for (tsxSOBJ h : handles) {
    auto it = known.find(h);
    if (it != known.end()) {
      next.push_back({h, std::move(it->second)});
    } else {
      // A single object with more faces than the limit already pushes the scene past it, so its
      // mesh is built without edges.
      const bool edges = tsxPolyhGetNbrFaces(h) <= static_cast<int>(kEdgeFaceLimit);
      next.push_back({h, hostview::BuildMeshCache(h, edges)});
    }
  }
  entries_ = std::move(next);
  invalidate();
}

void SceneView::setSelectionModel(QItemSelectionModel* selection) {
  // This drops every connection from the old model to this view, including the destroyed handler.
  if (selection_) selection_->disconnect(this);
  selection_ = selection;
  if (selection_) {
    connect(selection_, &QItemSelectionModel::selectionChanged, this, &SceneView::invalidate);
    connect(selection_, &QItemSelectionModel::currentChanged, this, &SceneView::invalidate);
    // Clearing the pointer when the model is destroyed keeps drawOrder and clicks from using a
    // dead model.
    connect(selection_, &QObject::destroyed, this, [this] { selection_ = nullptr; });
  }
  invalidate();
}

void SceneView::placementsChanged() { invalidate(); }

void SceneView::frame(const std::vector<hostview::DrawObject>& objects) {
  Vec3f lo, hi;
  if (hostview::WorldBounds(objects, lo, hi))
    hostview::FrameBox(camera_, lo, hi, static_cast<float>(width()) / std::max(height(), 1));
  invalidate();
}

void SceneView::frameAll() { frame(drawList()); }

bool SceneView::frameSelected() {
  std::vector<hostview::DrawObject> selected = drawList();
  std::erase_if(selected, [](const hostview::DrawObject& d) { return !d.selected; });
  if (selected.empty()) return false;
  frame(selected);
  return true;
}

void SceneView::setWireframe(bool on) {
  if (on == wireframe_) return;
  wireframe_ = on;
  invalidate();
}

void SceneView::setStandardView(StandardView view) {
  struct Angles {
    float yaw, pitch;
  };
  // The entries are indexed by the enum's order; for example, Top (4) gives yaw 0 and pitch 90.
  // Distance and target are not changed.
  static constexpr Angles kAngles[] = {{0, 0}, {180, 0}, {90, 0}, {-90, 0}, {0, 90}, {0, -90}};
  const Angles a = kAngles[static_cast<int>(view)];
  camera_.yawDegrees = a.yaw;
  camera_.pitchDegrees = a.pitch;
  invalidate();
}

std::size_t SceneView::faceCount() const {
  std::size_t n = 0;
  for (const Entry& e : entries_) n += e.mesh->faceCount();
  return n;
}

// This compares the face count of the whole scene, not of one object.
bool SceneView::edgesShown() const { return faceCount() <= kEdgeFaceLimit; }

std::vector<const SceneView::Entry*> SceneView::drawOrder() const {
  // The selection first, the active object foremost: where one lies exactly on another
  // object, as a joined object does on its sources, ties of depth go to what was drawn
  // first.
  const std::vector<tsxSOBJ> selected =
      selection_ ? SelectedObjects(*selection_) : std::vector<tsxSOBJ>{};
  const tsxSOBJ active = selection_ ? ActiveObject(*selection_) : 0;
  const std::unordered_set<tsxSOBJ> chosen(selected.begin(), selected.end());
  auto rank = [&](const Entry& e) {
    return e.handle == active ? 0 : chosen.count(e.handle) ? 1 : 2;
  };
  std::vector<const Entry*> order;
  order.reserve(entries_.size());
  // Three passes keep the list order within each rank; for example, entries A, B, C with C active
  // and A selected draw as C, A, B.
  for (int r = 0; r < 3; ++r)
    for (const Entry& e : entries_)
      if (rank(e) == r) order.push_back(&e);
  return order;
}

std::vector<hostview::DrawObject> SceneView::drawList() const {
  const std::vector<tsxSOBJ> selected =
      selection_ ? SelectedObjects(*selection_) : std::vector<tsxSOBJ>{};
  const tsxSOBJ active = selection_ ? ActiveObject(*selection_) : 0;
  const std::unordered_set<tsxSOBJ> chosen(selected.begin(), selected.end());
  std::vector<hostview::DrawObject> list;
  list.reserve(entries_.size());
  const bool edges = edgesShown();
  for (const Entry* entry : drawOrder()) {
    const Entry& e = *entry;
    hostview::DrawObject d;
    d.mesh = e.mesh.get();
    // Read afresh: placements change without the scene's object set changing.
    tsxPolyhGetVxTxmx(e.handle, &d.transform);
    d.selected = chosen.count(e.handle) > 0;
    d.active = e.handle == active;
    d.drawEdges = edges;
    list.push_back(d);
  }
  return list;
}

void SceneView::invalidate() {
  dirty_ = true;
  update();
}

double SceneView::renderNow() {
  const qreal dpr = devicePixelRatioF();
  const int w = std::max(1, static_cast<int>(std::lround(width() * dpr)));
  const int h = std::max(1, static_cast<int>(std::lround(height() * dpr)));
  const auto start = std::chrono::steady_clock::now();
  hostview::Render(drawList(), camera_, w, h, frame_, 0, wireframe_);
  lastFrameMs_ =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  frameHandles_.clear();
  // frameHandles_ is rebuilt from the same drawOrder as the draw list, so objectAt can read id n
  // in frame_ as frameHandles_[n - 1].
  for (const Entry* e : drawOrder()) frameHandles_.push_back(e->handle);
  // This QImage constructor does not copy the buffer: image_ points into frame_.colour, with a
  // stride of 4 bytes per pixel.
  image_ = QImage(reinterpret_cast<const uchar*>(frame_.colour.data()), w, h, w * 4,
                  QImage::Format_RGB32);
  image_.setDevicePixelRatio(dpr);
  dirty_ = false;
  return lastFrameMs_;
}

tsxSOBJ SceneView::objectAt(QPoint position) const {
  const qreal dpr = devicePixelRatioF();
  // Widget positions are scaled to device pixels to match frame_; positions outside the frame give
  // 0.
  const int x = static_cast<int>(position.x() * dpr), y = static_cast<int>(position.y() * dpr);
  if (x < 0 || y < 0 || x >= frame_.width || y >= frame_.height) return 0;
  const uint32_t id = frame_.id[static_cast<std::size_t>(y) * frame_.width + x];
  // Id 0 is the background; ids beyond frameHandles_ also give 0.
  return id && id <= frameHandles_.size() ? frameHandles_[id - 1] : 0;
}

bool SceneView::event(QEvent* e) {
  if (e->type() == QEvent::WinIdChange) emit nativeWindowChanged();
  return QWidget::event(e);
}

void SceneView::paintEvent(QPaintEvent*) {
  const qreal dpr = devicePixelRatioF();
  // resizeEvent only sets dirty_, so the size comparison here also catches a device-pixel-ratio
  // change.
  if (dirty_ || frame_.width != std::lround(width() * dpr) ||
      frame_.height != std::lround(height() * dpr))
    renderNow();
  QPainter p(this);
  p.drawImage(0, 0, image_);
  p.setPen(QColor(230, 232, 236));
  const int margin = 8;
  if (entries_.empty()) {
    p.drawText(rect().adjusted(margin, margin, -margin, -margin),
               Qt::AlignCenter | Qt::TextWordWrap,
               tr("Empty scene: File > Import... or drop files here"));
    return;
  }
  QString info = (entries_.size() == 1 ? tr("1 object") : tr("%1 objects").arg(entries_.size())) +
                 tr(", %L1 faces, %2 ms").arg(faceCount()).arg(lastFrameMs_, 0, 'f', 0);
  if (!edgesShown()) info += tr(", edges off above %L1 faces").arg(kEdgeFaceLimit);
  const OverlayLines lines =
      LayOutOverlay(p.fontMetrics(), rect().adjusted(margin, margin, -margin, -margin), info,
                    tr("drag: orbit   middle/shift drag: pan   wheel: zoom   ctrl click: select "
                       "more   F: frame all"));
  p.drawText(lines.infoRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, lines.info);
  p.drawText(lines.hintRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, lines.hint);
}

void SceneView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  dirty_ = true;
}

void SceneView::mousePressEvent(QMouseEvent* e) {
  // A second button pressed during a drag is ignored; the drag stays bound to the first button.
  if (dragButton_ != Qt::NoButton) return;
  if (e->button() != Qt::LeftButton && e->button() != Qt::MiddleButton) return;
  dragButton_ = e->button();
  pressModifiers_ = e->modifiers();
  panning_ = e->button() == Qt::MiddleButton || (e->modifiers() & Qt::ShiftModifier);
  pressPos_ = lastPos_ = e->position().toPoint();
  dragged_ = false;
}

void SceneView::mouseMoveEvent(QMouseEvent* e) {
  if (dragButton_ == Qt::NoButton) return;
  const QPoint pos = e->position().toPoint();
  const QPoint d = pos - lastPos_;
  lastPos_ = pos;
  // Moving more than 3 pixels (Manhattan distance) from the press point makes the press a drag,
  // and it stays one. Smaller jitter moves no camera and still counts as a click.
  if ((pos - pressPos_).manhattanLength() > 3) dragged_ = true;
  if (!dragged_) return;
  if (panning_) {
    hostview::Pan(camera_, static_cast<float>(d.x()), static_cast<float>(d.y()), height());
  } else {
    // Each pixel turns the view by 0.4 degrees; for example, 100 px to the right lowers yaw by 40.
    // Pitch stops at ±89 degrees.
    camera_.yawDegrees = std::fmod(camera_.yawDegrees - d.x() * 0.4f, 360.0f);
    camera_.pitchDegrees = std::clamp(camera_.pitchDegrees + d.y() * 0.4f, -89.0f, 89.0f);
  }
  invalidate();
}

void SceneView::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != dragButton_) return;
  const bool click = !dragged_ && dragButton_ == Qt::LeftButton;
  dragButton_ = Qt::NoButton;
  if (click) {
    // The frame is rendered first if it is stale, so the id buffer and frameHandles_ match what
    // the user sees.
    if (dirty_) renderNow();  // pick from what is on the screen now
    const tsxSOBJ obj = objectAt(e->position().toPoint());
    if (selection_) ClickObject(*selection_, obj, pressModifiers_);
    emit picked(obj);
  }
}

void SceneView::wheelEvent(QWheelEvent* e) {
  // One wheel notch is 120 units. Each notch scales the distance by 0.85, so two notches give
  // 0.7225; a negative delta zooms out. The result is clamped to 1e-4 to 1e7.
  const float steps = e->angleDelta().y() / 120.0f;
  if (steps == 0) return;
  camera_.distance = std::clamp(camera_.distance * std::pow(0.85f, steps), 1e-4f, 1e7f);
  invalidate();
}

}  // namespace hostapp
