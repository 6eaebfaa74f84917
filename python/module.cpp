// The extension module of the Python package: parts as host meshes, files through the
// format dispatcher, the engine's join and assembly with the interpreter's lock released,
// and a file described as `meldrakit info --json` describes it. The package's __init__.py
// wraps it; its docstrings are the interface's documentation.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "accuracy.hpp"
#include "assembly.hpp"
#include "errors.hpp"
#include "io/formats.hpp"
#include "join.hpp"
#include "objectinfo.hpp"
#include "report.hpp"
#include "runcontext.hpp"
#include "tsxhost.hpp"

namespace py = pybind11;

namespace {

// The host's first version number the package runs as: the command line's default.
constexpr int16_t kHostVersion = 410;

// A failure raised as meldrakit.Error (or meldrakit.Cancelled): its text and, for a
// numbered message, the engine's code.
class Failure : public std::runtime_error {
 public:
  // The text becomes the exception's message; code, when set, is the engine's message number
  // passed to the Python exception, and cancelled selects meldrakit.Cancelled instead of
  // meldrakit.Error in the module's exception translator.
  explicit Failure(const std::string& text, std::optional<int32_t> code = std::nullopt,
                   bool cancelled = false)
      : std::runtime_error(text), code(code), cancelled(cancelled) {}
  std::optional<int32_t> code;
  bool cancelled;
};

// Being noreturn lets helpers such as FsPath end in a catch block that calls Fail without a return
// statement after it.
[[noreturn]] void Fail(const std::string& text, std::optional<int32_t> code = std::nullopt) {
  throw Failure(text, code);
}

// The host library serves one caller at a time here: every use of it below holds this
// turn, taken only with the interpreter's lock released (a progress callback takes the
// interpreter's lock while a turn is held). A progress callback that calls back into the
// package on the same thread is refused rather than left waiting for its own turn.
class HostTurn {
 public:
  // The flag is checked before the mutex is locked. The mutex is not recursive, so a second lock
  // on the same thread would wait forever. A callback re-entering on its own thread is therefore
  // refused, while other threads simply wait their turn.
  HostTurn() {
    if (held_) Fail("meldrakit cannot be called from a progress callback");
    lock_ = std::unique_lock<std::mutex>(Lock());
    held_ = true;
  }
  // held_ is cleared in the body; lock_ is a member, so it is destroyed after the body and the
  // mutex is unlocked only then.
  ~HostTurn() { held_ = false; }
  HostTurn(const HostTurn&) = delete;
  HostTurn& operator=(const HostTurn&) = delete;

 private:
  // A function-local static is constructed on first use, so the mutex exists before any HostTurn
  // needs it, whatever the order of static initialisation.
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  // One flag per thread: it records whether this thread already holds the turn, which is the only
  // re-entry the constructor can detect.
  static thread_local bool held_;
  std::unique_lock<std::mutex> lock_;
};
thread_local bool HostTurn::held_ = false;

// ---- parts ------------------------------------------------------------------------

// A part: a host mesh (world space) and its name. Only the name changes after
// construction, and it is kept apart from the mesh so that a run reading the mesh
// without the interpreter's lock never races a rename.
struct Part {
  tsxhost::MeshData mesh;  // mesh.name unused
  std::string name;
};
using PartPtr = std::shared_ptr<Part>;

// os.fspath accepts a str or any os.PathLike. Any Python exception it raises, such as a TypeError
// for an int, is turned into meldrakit.Error with a fixed text.
std::string FsPath(const py::object& path) {
  try {
    return py::str(py::module_::import("os").attr("fspath")(path));
  } catch (const py::error_already_set&) {
    Fail("a path must be a str or an os.PathLike");
  }
}

// obj as an array of numbers (integers when integers is true), or nothing.
py::array NumberArray(const py::handle& obj, bool integers) {
  // str and bytes are turned away before numpy sees them, so a text is never taken as an array.
  if (py::isinstance<py::str>(obj) || py::isinstance<py::bytes>(obj)) return {};
  // ensure yields a null array when numpy cannot convert the object, and that is reported as
  // "nothing".
  py::array a = py::array::ensure(obj);
  if (!a) return {};
  const char kind = a.dtype().kind();
  const bool ok =
      integers ? (kind == 'i' || kind == 'u') : (kind == 'i' || kind == 'u' || kind == 'f');
  // An empty array passes whatever its dtype. For example, [] becomes a float64 array of size 0,
  // which would otherwise fail the integer test.
  if (!ok && a.size() > 0) return {};
  return a;
}

// An (N, width) array of finite numbers, each within float range, as doubles.
py::array_t<double> Rows(const py::handle& obj, py::ssize_t width, const char* what) {
  const std::string shape =
      std::string(what) + " must be an (N, " + std::to_string(width) + ") array of numbers";
  py::array a = NumberArray(obj, false);
  if (!a) Fail(shape);
  // A plain [] arrives as a 1-d array of size 0. It is accepted as an empty (0, width) array,
  // whereas any other shape must be exactly (N, width).
  if (a.size() == 0 && a.ndim() == 1)
    return py::array_t<double>(std::vector<py::ssize_t>{0, width});
  if (a.ndim() != 2 || a.shape(1) != width) Fail(shape);
  // forcecast turns integer input into doubles, and c_style makes the data contiguous row by row.
  // Because of that, flat index i lies in row i / width; for width 3, i = 7 is row 2.
  auto d = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
  if (!d) Fail(shape);
  const double* v = d.data();
  // Values must fit a float because MakePart narrows them. A value of 1e39 or NaN fails here
  // instead of becoming an infinity later.
  for (py::ssize_t i = 0; i < d.size(); ++i)
    if (!std::isfinite(v[i]) || std::fabs(v[i]) > std::numeric_limits<float>::max())
      Fail(std::string(what) + ": row " + std::to_string(i / width) +
           " holds a value that is no finite number in single precision");
  return d;
}

// A list of index sequences (lists, tuples, arrays) or an (F, k) integer array, each
// index checked against count (-1 allowed where allowNone).
std::vector<std::vector<int32_t>> IndexLists(const py::handle& obj, std::size_t count,
                                             const char* what, const char* item, bool allowNone) {
  // out.size() is the index of the entry being read, since each accepted entry is appended before
  // the next one starts. It numbers the error messages.
  std::vector<std::vector<int32_t>> out;
  if (py::isinstance<py::str>(obj) || py::isinstance<py::bytes>(obj) ||
      !py::isinstance<py::iterable>(obj))
    Fail(std::string(what) + " must be a list of index sequences or an (F, k) integer array");
  // Iterating an (F, k) array yields its rows, each a 1-d array, so both input forms go through
  // the same per-entry checks.
  for (py::handle entry : obj) {
    const std::string where = std::string(item) + " " + std::to_string(out.size());
    py::array a = NumberArray(entry, true);
    if (!a || a.ndim() != 1) Fail(where + " must be a sequence of integer indices");
    auto idx = py::array_t<int64_t, py::array::c_style | py::array::forcecast>::ensure(a);
    if (!idx) Fail(where + " must be a sequence of integer indices");
    std::vector<int32_t> list;
    list.reserve(static_cast<std::size_t>(idx.size()));
    for (py::ssize_t k = 0; k < idx.size(); ++k) {
      const int64_t i = idx.data()[k];
      // A negative index fails unless it is exactly -1 and allowNone is set. A non-negative one
      // must be below count, so with count 4 the valid indices are 0..3. An empty entry passes
      // here; MakePart rejects a face of fewer than 3 corners afterwards.
      if ((i < 0 && !(allowNone && i == -1)) || (i >= 0 && static_cast<uint64_t>(i) >= count))
        Fail(where + ": index " + std::to_string(i) + " out of range (" + std::to_string(count) +
             " entries)");
      list.push_back(static_cast<int32_t>(i));
    }
    out.push_back(std::move(list));
  }
  return out;
}

// A material of default values under a name.
tsxhost::Material NamedMaterial(std::string name) {
  // Every field except the name keeps the value tsxhost::Material gives it by default.
  tsxhost::Material m;
  m.name = std::move(name);
  return m;
}

// The order matters. Vertices come before faces, so face indices can be checked against the vertex
// count, and uvs come before face_uvs. Materials come before face_materials for the same reason.
// Every corner and face check happens before any face is built, so a bad input produces no part at
// all.
PartPtr MakePart(const py::object& vertices, const py::object& faces, const std::string& name,
                 const py::object& uvs, const py::object& faceUvs, const py::object& materials,
                 const py::object& faceMaterials) {
  auto part = std::make_shared<Part>();
  part->name = name;
  tsxhost::MeshData& mesh = part->mesh;
  const py::array_t<double> v = Rows(vertices, 3, "vertices");
  // The bound keeps every vertex index within the int32 corner fields and the int32_t casts in
  // IndexLists.
  if (v.shape(0) > std::numeric_limits<int32_t>::max()) Fail("vertices: too many for one part");
  for (py::ssize_t i = 0; i < v.shape(0); ++i)
    mesh.vertices.push_back({static_cast<float>(v.at(i, 0)), static_cast<float>(v.at(i, 1)),
                             static_cast<float>(v.at(i, 2))});
  const auto rings = IndexLists(faces, mesh.vertices.size(), "faces", "face", false);
  if (rings.empty()) Fail("a part needs at least one face");

  std::vector<std::vector<int32_t>> uvRings;
  if (!uvs.is_none()) {
    const py::array_t<double> t = Rows(uvs, 2, "uvs");
    for (py::ssize_t i = 0; i < t.shape(0); ++i)
      mesh.uvs.push_back({static_cast<float>(t.at(i, 0)), static_cast<float>(t.at(i, 1))});
  }
  if (!faceUvs.is_none()) {
    // uvs given without face_uvs is allowed. Every corner then gets texture index -1.
    if (uvs.is_none()) Fail("face_uvs needs uvs");
    uvRings = IndexLists(faceUvs, mesh.uvs.size(), "face_uvs", "face_uvs entry", true);
    if (uvRings.size() != rings.size()) Fail("face_uvs must have one entry per face");
  }
  if (materials.is_none()) {
    mesh.materials.push_back(NamedMaterial("default"));
  } else {
    // A str is iterable, so it is rejected explicitly. Otherwise "abc" would give three materials
    // named a, b and c.
    if (py::isinstance<py::str>(materials) || !py::isinstance<py::iterable>(materials))
      Fail("materials must be a list of names");
    for (py::handle m : materials) {
      if (!py::isinstance<py::str>(m)) Fail("materials must be a list of names");
      mesh.materials.push_back(NamedMaterial(m.cast<std::string>()));
    }
    // A face stores its material as uint16_t, so at most 65536 materials (indices 0..65535) can be
    // addressed. An empty list is refused because every face needs material 0 to exist.
    if (mesh.materials.empty() || mesh.materials.size() > 65536)
      Fail("materials must name 1 to 65536 materials");
  }
  // Without face_materials every face uses material 0, which is 'default' when no materials were
  // given.
  std::vector<int32_t> faceMaterial(rings.size(), 0);
  if (!faceMaterials.is_none()) {
    py::array a = NumberArray(faceMaterials, true);
    if (!a || a.ndim() != 1 || static_cast<std::size_t>(a.size()) != rings.size())
      Fail("face_materials must be one integer per face");
    auto m = py::array_t<int64_t, py::array::c_style | py::array::forcecast>::ensure(a);
    for (std::size_t f = 0; f < rings.size(); ++f) {
      const int64_t i = m.data()[f];
      // Checked against the list just built. With 2 materials, an index of 2 fails with "face f
      // names material 2 (2 materials)".
      if (i < 0 || static_cast<uint64_t>(i) >= mesh.materials.size())
        Fail("face_materials: face " + std::to_string(f) + " names material " + std::to_string(i) +
             " (" + std::to_string(mesh.materials.size()) + " materials)");
      faceMaterial[f] = static_cast<int32_t>(i);
    }
  }

  for (std::size_t f = 0; f < rings.size(); ++f) {
    const std::vector<int32_t>& ring = rings[f];
    // For example, a face [0, 1] fails with "face 0 has 2 corners".
    if (ring.size() < 3)
      Fail("face " + std::to_string(f) + " has " + std::to_string(ring.size()) +
           " corners: a face needs at least 3");
    if (!uvRings.empty() && uvRings[f].size() != ring.size())
      Fail("face_uvs entry " + std::to_string(f) + " must have one index per corner of its face");
    tsxhost::FaceData face;
    face.material = static_cast<uint16_t>(faceMaterial[f]);
    for (std::size_t k = 0; k < ring.size(); ++k)
      face.corners.push_back({ring[k], uvRings.empty() ? -1 : uvRings[f][k], 0});
    mesh.faces.push_back(std::move(face));
  }
  return part;
}

// Each float coordinate is widened to double in a new array, so changing the result does not
// change the part.
py::array_t<double> VertexArray(const std::vector<Vec3f>& vertices) {
  py::array_t<double> a({static_cast<py::ssize_t>(vertices.size()), py::ssize_t(3)});
  auto w = a.mutable_unchecked<2>();
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    w(i, 0) = vertices[i].x;
    w(i, 1) = vertices[i].y;
    w(i, 2) = vertices[i].z;
  }
  return a;
}

// One int64 array per ring: the corners' vertex indices, or their texture coordinate
// indices (-1: none).
py::array_t<int64_t> RingArray(const std::vector<tsxCORNER>& ring, bool uv) {
  py::array_t<int64_t> a(static_cast<py::ssize_t>(ring.size()));
  int64_t* out = a.mutable_data();
  for (std::size_t k = 0; k < ring.size(); ++k) out[k] = uv ? ring[k].uvindex : ring[k].vindex;
  return a;
}

// Only each face's outer ring is returned; the holes property exposes the inner rings.
py::list FaceArrays(const Part& p, bool uv) {
  py::list faces;
  for (const tsxhost::FaceData& f : p.mesh.faces) faces.append(RingArray(f.corners, uv));
  return faces;
}

// ---- running the engine --------------------------------------------------------------

// The host objects a run makes from parts, outside the scene, deleted with it.
class HostObjects {
 public:
  HostObjects() = default;
  HostObjects(const HostObjects&) = delete;
  HostObjects& operator=(const HostObjects&) = delete;
  // Every handle added is deleted when the object goes out of scope. If Fail leaves Add for the
  // third part, the first two are still deleted.
  ~HostObjects() {
    for (tsxSOBJ obj : handles_) tsxSobjDelete(obj);
  }
  void Add(const Part& part) {
    const tsxSOBJ obj = tsxhost::CreatePolyhedron(part.mesh, false);
    // A zero handle means the host made no object. It is not recorded, so the destructor never
    // deletes it.
    if (obj == 0) Fail("the host cannot hold part '" + part.name + "'");
    handles_.push_back(obj);
    tsxhost::SetObjectName(obj, part.name);
  }
  const std::vector<tsxSOBJ>& Handles() const { return handles_; }

 private:
  std::vector<tsxSOBJ> handles_;
};

// A finished host object as a part (world space: the inputs' frames are the identity).
PartPtr PartOf(tsxSOBJ obj) {
  // The name is moved out of the mesh and mesh.name is then cleared. A moved-from string has an
  // unspecified value, and a Part keeps its name only in Part::name.
  auto part = std::make_shared<Part>();
  part->mesh = tsxhost::ReadMesh(obj);
  part->name = std::move(part->mesh.name);
  part->mesh.name.clear();
  return part;
}

std::vector<PartPtr> PartList(const py::object& parts, const char* what) {
  // The str test is needed because a str is iterable. An empty list is refused after the loop, so
  // every run has at least one part.
  if (!py::isinstance<py::iterable>(parts) || py::isinstance<py::str>(parts))
    Fail(std::string(what) + " must be a list of Part");
  std::vector<PartPtr> out;
  for (py::handle p : parts) {
    if (!py::isinstance<Part>(p)) Fail(std::string(what) + " must be a list of Part");
    // The cast shares the Python object's Part through its shared_ptr; nothing is copied.
    out.push_back(p.cast<PartPtr>());
  }
  if (out.empty()) Fail(std::string(what) + ": no part given");
  return out;
}

// The accuracy text of the "Accuracy :" field; a number is taken as Python writes it.
std::string AccuracyText(const py::object& accuracy) {
  // bool is tested first because Python's bool is a subclass of int. Without this test, True would
  // pass as the text "True".
  if (py::isinstance<py::bool_>(accuracy) ||
      !(py::isinstance<py::str>(accuracy) || py::isinstance<py::int_>(accuracy) ||
        py::isinstance<py::float_>(accuracy)))
    Fail("accuracy must be a text such as '0.01' or a number");
  // str() of a number gives Python's shortest form: 0.01 becomes "0.01" and 1e-05 becomes "1e-05".
  return py::str(accuracy);
}

// The last message a stopped run showed, as the Error's text.
std::string StopText(const meldrakit::MessageLog& log, int32_t code) {
  // With no message shown, the text falls back to the number, for example "stopped with code 7".
  if (!log.shown().empty()) return log.shown().back().text;
  return "stopped with code " + std::to_string(code);
}

// The run's progress for a Python callable progress(done, total): called when the
// countdown starts, whenever the share done reaches another percent, and once at the
// end; False from it asks the run to stop. It runs on the engine's thread and takes the
// interpreter's lock for each call.
class CallbackProgress : public meldra::ProgressView {
 public:
  explicit CallbackProgress(py::object callback) : callback_(std::move(callback)) {}
  void Attach(meldra::RunContext* ctx) { ctx_ = ctx; }
  // Returning false, and ignoring the step and caption texts, leaves reporting to the callable
  // alone.
  bool ShowInfo() override { return false; }
  void SetStepsText(const std::string&) override {}
  void SetCaptionText(const std::string&) override {}
  // StartSteps enables "Abort": the countdown has started.
  void SetAbortEnabled(bool enabled) override {
    if (enabled) Call(false, true);
  }
  void ProcessPendingMessages() override { Call(false, false); }
  // The run is done: done = total.
  void Finish() { Call(true, true); }

  bool Cancelled() const { return cancelled_; }
  // The exception the callable raised, if any (rethrown by the caller).
  std::exception_ptr Error() const { return error_; }

 private:
  void Call(bool end, bool force) {
    // After a cancellation or a raised exception the callable is never called again, although the
    // engine may keep polling until it stops.
    if (callback_.is_none() || ctx_ == nullptr || cancelled_ || error_) return;
    // total is clamped to at least 0 and done into [0, total]. With total 0 the share is reported
    // as 100 percent.
    const int64_t total = std::max<int64_t>(ctx_->StepsTotal(), 0);
    const int64_t done = end ? total : std::clamp<int64_t>(ctx_->StepsDone(), 0, total);
    // The percent is truncated: 37 of 200 steps gives 18.5, reported as 18.
    const int percent =
        total > 0 ? static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100)
                  : 100;
    // Unforced calls reach Python only when the percent changes. lastPercent_ starts at -1, so the
    // first call always does. The start and end calls are forced.
    if (!force && percent == lastPercent_) return;
    lastPercent_ = percent;
    started_ = true;
    // The interpreter's lock is taken only after the cheap checks, so engine polls that change
    // nothing never wait for it.
    py::gil_scoped_acquire gil;
    try {
      const py::object answer = callback_(done, total);
      // Only the False object itself cancels. None, 0 and other false-like answers let the run go
      // on.
      if (answer.ptr() == Py_False) cancelled_ = true;
    } catch (...) {
      // The exception is stored rather than thrown across the engine. Assemble rethrows it once
      // the interpreter's lock is held again.
      error_ = std::current_exception();
    }
    if (cancelled_ || error_) ctx_->RequestAbort();
  }

  py::object callback_;
  meldra::RunContext* ctx_ = nullptr;
  int lastPercent_ = -1;
  bool started_ = false;
  bool cancelled_ = false;
  std::exception_ptr error_;
};

// assemble: (objects, the report fields of `assemble --json` as JSON text).
py::tuple Assemble(const py::object& parts, const py::object& accuracy,
                   const py::object& progress) {
  // All Python objects are examined here, before the interpreter's lock is released, because the
  // run itself does not hold that lock.
  const std::vector<PartPtr> inputs = PartList(parts, "parts");
  meldra::AssembleOptions options;
  options.hostVersion = kHostVersion;
  // None or the text "auto" leaves options.accuracy at its default. Any other value must convert,
  // or ConversionError becomes meldrakit.Error.
  if (!accuracy.is_none() &&
      !(py::isinstance<py::str>(accuracy) && py::str(accuracy).cast<std::string>() == "auto")) {
    try {
      options.accuracy = meldra::AccuracyFromText(AccuracyText(accuracy));
    } catch (const meldra::ConversionError& e) {
      Fail(e.what());
    }
  }
  // The progress callable is checked before the run, so a wrong argument costs no host work.
  if (!progress.is_none() && !PyCallable_Check(progress.ptr()))
    Fail("progress must be a callable progress(done, total) or None");

  // The view, log and context are declared outside the released block, because their results are
  // read after the interpreter's lock is back.
  CallbackProgress view(progress);
  meldrakit::MessageLog log;
  meldra::RunContext ctx(&view, &log);
  // The view needs the context to read the step counts and request an abort, so it is attached
  // before the run starts.
  view.Attach(&ctx);
  std::vector<PartPtr> outputs;
  std::string fields;
  int32_t code = 0;
  std::string tooCoarse;
  {
    py::gil_scoped_release release;
    const HostTurn turn;
    // These are declared after the turn and destroyed in reverse order. The host objects are
    // deleted while the turn is still held; the turn is released next, and the interpreter's lock
    // is retaken last.
    HostObjects objects;
    for (const PartPtr& p : inputs) objects.Add(*p);
    tsxhost::CornerBlender blender;  // a corner a contact adds takes its face's attributes
    options.blend = [&blender](const tsxCORNER* from, const double* w, int n, tsxCORNER& out) {
      blender.Blend(from, w, n, out);
    };
    const meldra::Assembly assembly = meldra::Assemble(objects.Handles(), options, ctx);
    code = assembly.code;
    if (code == 0) {
      // Finish runs inside the released block; Call takes the interpreter's lock for itself.
      view.Finish();
      // Without any junction or contact the result is copies of the inputs. They are new Part
      // objects, so renaming an output does not rename an input.
      const bool joined = assembly.report.junctions > 0 || assembly.report.contacts > 0;
      if (joined)
        for (tsxSOBJ obj : assembly.objects.Handles()) outputs.push_back(PartOf(obj));
      else
        for (const PartPtr& p : inputs) outputs.push_back(std::make_shared<Part>(*p));
      fields = meldrakit::AssemblyJsonFields(
          assembly.report, meldrakit::WrittenObjects(assembly.report, objects.Handles(), joined),
          log.shown());
    } else if (code == meldra::kErrToleranceTooCoarse) {
      // The text is built here while the input handles still exist; it is raised only after the
      // lock is back.
      tooCoarse = meldrakit::TooCoarseText(assembly.report, objects.Handles());
    }
  }
  // The errors are reported in a fixed order: an exception from the callable first, then a
  // cancellation (meldrakit.Cancelled, code kErrAborted), then the engine's own code.
  if (view.Error()) std::rethrow_exception(view.Error());
  if (view.Cancelled())
    throw Failure("cancelled by the progress callback", meldra::kErrAborted, true);
  if (code == meldra::kErrToleranceTooCoarse) Fail(tooCoarse, code);
  if (code != 0) Fail(StopText(log, code), code);
  py::list objects;
  // Each shared_ptr is handed over to a new Python Part.
  for (PartPtr& p : outputs) objects.append(py::cast(std::move(p)));
  return py::make_tuple(objects, fields);
}

PartPtr Join(const py::object& first, const py::object& second, const py::object& accuracy) {
  if (!py::isinstance<Part>(first) || !py::isinstance<Part>(second))
    Fail("join takes two Part objects");
  // Both parts are shared with the caller rather than copied. Their meshes are only read, to build
  // host objects.
  const PartPtr a = first.cast<PartPtr>(), b = second.cast<PartPtr>();
  meldra::JoinRequest request;
  // The accuracy text is converted inside meldra::Join. A bad text comes back as
  // result.conversionError, which is checked first after the run.
  request.accuracyText = AccuracyText(accuracy);
  request.options.hostVersion = kHostVersion;
  meldrakit::MessageLog log;
  meldra::RunContext ctx(nullptr, &log);
  meldra::JoinResult result;
  PartPtr joined;
  {
    py::gil_scoped_release release;
    const HostTurn turn;
    HostObjects objects;
    objects.Add(*a);
    objects.Add(*b);
    // Handles come in order of addition, so index 0 is first and index 1 is second.
    request.first = objects.Handles()[0];
    request.second = objects.Handles()[1];
    result = meldra::Join(request, ctx);
    // The joined object is not owned by HostObjects. It is read into a Part and deleted here while
    // the turn is still held.
    if (result.object != 0) {
      joined = PartOf(result.object);
      tsxSobjDelete(result.object);
    }
  }
  if (!result.conversionError.empty()) Fail(result.conversionError);
  // A run that returns code 0 but no object still fails.
  if (result.code != 0 || !joined) Fail(StopText(log, result.code), result.code);
  return joined;
}

// Warnings of a reader or a writer, as Python warnings.
void Warn(const std::vector<std::string>& warnings) {
  if (warnings.empty()) return;
  // warnings.warn is looked up only when there is something to report. stacklevel 2 points each
  // warning at the caller of the function that issued it.
  const py::object warn = py::module_::import("warnings").attr("warn");
  for (const std::string& w : warnings)
    warn(w, py::module_::import("builtins").attr("UserWarning"), 2);
}

// ReadParts runs with the interpreter's lock released and without a host turn. Warnings are issued
// before a failure is raised, so a caller sees both.
py::list Read(const py::object& pathObject) {
  const std::string path = FsPath(pathObject);
  tsxhost::PartsResult read;
  {
    py::gil_scoped_release release;
    read = tsxhost::ReadParts(path);
  }
  Warn(read.warnings);
  if (!read.ok) Fail(read.error.empty() ? path + ": cannot read this file" : read.error);
  py::list parts;
  // As in PartOf, the name moves into Part::name and mesh.name is left empty.
  for (tsxhost::MeshData& mesh : read.parts) {
    auto part = std::make_shared<Part>();
    part->name = std::move(mesh.name);
    mesh.name.clear();
    part->mesh = std::move(mesh);
    parts.append(py::cast(std::move(part)));
  }
  return parts;
}

void Write(const py::object& parts, const py::object& pathObject) {
  const std::vector<PartPtr> inputs = PartList(parts, "parts");
  const std::string path = FsPath(pathObject);
  // The extension is checked before any host object is made, so an unknown type fails without host
  // work.
  if (!tsxhost::CanWrite(path))
    Fail("cannot write " + path + ": unknown output type (write .obj, .glb, .gltf, .ply or .stl)");
  tsxhost::ExportResult result;
  {
    py::gil_scoped_release release;
    const HostTurn turn;
    HostObjects objects;
    for (const PartPtr& p : inputs) objects.Add(*p);
    result = tsxhost::WriteFile(objects.Handles(), path);
  }
  Warn(result.warnings);
  if (!result.ok) Fail(result.error);
}

std::string Info(const py::object& pathObject) {
  const std::string path = FsPath(pathObject);
  tsxhost::PartsResult read;
  std::string json;
  {
    py::gil_scoped_release release;
    read = tsxhost::ReadParts(path);
    if (read.ok) {
      // The turn is held only while host structures are described, after a successful read; a
      // failed read takes no turn.
      const HostTurn turn;
      std::vector<meldrakit::ObjectInfo> objects;
      for (const tsxhost::MeshData& part : read.parts)
        objects.push_back(meldrakit::DescribeMesh(part));
      json = meldrakit::FileInfoJson(path, objects);
    }
  }
  // Warnings come first, as in Read. A warnings filter set to "error" makes the warning raise
  // before the read error does.
  Warn(read.warnings);
  if (!read.ok) Fail(read.error.empty() ? path + ": cannot read this file" : read.error);
  return json;
}

}  // namespace

PYBIND11_MODULE(_meldrakit, m) {
  m.doc() = "The engine and the file formats of MELDRAKIT (use the package meldrakit).";

  // Only Failure is handled here; other exceptions go on to pybind11's own translators. The
  // classes come from the package meldrakit, which is imported when the error is raised.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const Failure& f) {
      const py::object cls =
          py::module_::import("meldrakit").attr(f.cancelled ? "Cancelled" : "Error");
      // The Python exception is built with (text, code); the code is None when the message had no
      // number.
      const py::object error = cls(f.what(), f.code ? py::object(py::int_(*f.code)) : py::none());
      PyErr_SetObject(cls.ptr(), error.ptr());
    }
  });

  // The shared_ptr holder lets Python and the C++ functions share one Part, as PartList and the
  // outputs of Assemble do.
  py::class_<Part, PartPtr>(m, "Part",
                            R"(A polygon mesh: vertices in world space, faces of 3 or more corners.

Part(vertices, faces, name='', *, uvs=None, face_uvs=None, materials=None, face_materials=None)
  vertices: (N, 3) numbers; faces: a list of 0-based vertex index sequences or an (F, k)
  integer array; uvs: (M, 2) texture coordinates; face_uvs: per face, one index into uvs
  per corner (-1: none); materials: material names; face_materials: one index into
  materials per face (default: every face the first material, 'default' when none given).
Raises meldrakit.Error for any bad input (shape, NaN or infinity, an index out of range,
a face of fewer than 3 corners).)")
      .def(py::init(&MakePart), py::arg("vertices"), py::arg("faces"), py::arg("name") = "",
           py::kw_only(), py::arg("uvs") = py::none(), py::arg("face_uvs") = py::none(),
           py::arg("materials") = py::none(), py::arg("face_materials") = py::none())
      .def_property(
          "name", [](const Part& p) { return p.name; },
          [](Part& p, const std::string& name) { p.name = name; })
      .def_property_readonly(
          "vertices", [](const Part& p) { return VertexArray(p.mesh.vertices); },
          "(N, 3) float64 array, a copy")
      .def_property_readonly(
          "faces", [](const Part& p) { return FaceArrays(p, false); },
          "list of int64 arrays of vertex indices (each face's outer ring)")
      .def_property_readonly(
          "holes",
          [](const Part& p) {
            // Only faces with holes appear as keys. Parts built with Part(...) have none, so their
            // dict is empty.
            py::dict holes;
            for (std::size_t f = 0; f < p.mesh.faces.size(); ++f) {
              if (p.mesh.faces[f].holes.empty()) continue;
              py::list rings;
              for (const auto& ring : p.mesh.faces[f].holes) rings.append(RingArray(ring, false));
              holes[py::int_(f)] = rings;
            }
            return holes;
          },
          "{face index: [int64 arrays of vertex indices]} for the faces that have holes")
      .def_property_readonly(
          "uvs",
          [](const Part& p) -> py::object {
            // uvs and face_uvs both give None when the part has no texture coordinates, so the two
            // properties always agree.
            if (p.mesh.uvs.empty()) return py::none();
            py::array_t<double> a({static_cast<py::ssize_t>(p.mesh.uvs.size()), py::ssize_t(2)});
            auto w = a.mutable_unchecked<2>();
            for (std::size_t i = 0; i < p.mesh.uvs.size(); ++i) {
              w(i, 0) = p.mesh.uvs[i].u;
              w(i, 1) = p.mesh.uvs[i].v;
            }
            return a;
          },
          "(M, 2) float64 array of texture coordinates, or None when the part has none")
      .def_property_readonly(
          "face_uvs",
          [](const Part& p) -> py::object {
            if (p.mesh.uvs.empty()) return py::none();
            return FaceArrays(p, true);
          },
          "per face, an int64 array of indices into uvs (-1: none), or None")
      .def_property_readonly(
          "materials",
          [](const Part& p) {
            py::list names;
            for (const tsxhost::Material& m : p.mesh.materials) names.append(m.name);
            return names;
          },
          "the names of the part's materials")
      .def_property_readonly(
          "face_materials",
          [](const Part& p) {
            // Each face's uint16_t material index is widened to int64.
            py::array_t<int64_t> a(static_cast<py::ssize_t>(p.mesh.faces.size()));
            for (std::size_t f = 0; f < p.mesh.faces.size(); ++f)
              a.mutable_data()[f] = p.mesh.faces[f].material;
            return a;
          },
          "int64 array: each face's index into materials")
      .def("__repr__", [](const Part& p) {
        // py::repr quotes the name, giving for example <meldrakit.Part 'box': 8 vertices, 6
        // faces>.
        return "<meldrakit.Part " + py::repr(py::str(p.name)).cast<std::string>() + ": " +
               std::to_string(p.mesh.vertices.size()) + " vertices, " +
               std::to_string(p.mesh.faces.size()) + " faces>";
      });

  m.def("read", &Read, py::arg("path"),
        "read(path) -> [Part]: one part per object (OBJ `o` group, node with a mesh), in "
        "world space, for every format the command line reads. Warnings come as "
        "UserWarning; a file that cannot be read raises meldrakit.Error.");
  m.def("write", &Write, py::arg("parts"), py::arg("path"),
        "write(parts, path): the parts in the format of the extension (.obj + .mtl, .glb, "
        ".gltf + .bin, .ply, .stl), whole or not at all. Raises meldrakit.Error.");
  // This takes no defaults and has no docstring: accuracy and progress are always passed
  // explicitly by the package wrapper.
  m.def("_assemble", &Assemble, py::arg("parts"), py::arg("accuracy"), py::arg("progress"));
  m.def("join", &Join, py::arg("first"), py::arg("second"), py::arg("accuracy") = "0.01",
        "join(first, second, accuracy='0.01') -> Part: the tool's join of two parts at a "
        "pair of coincident faces, as `meldrakit join` (accuracy: the \"Accuracy :\" "
        "text). A numbered message that stops it raises meldrakit.Error (.code, .number).");
  // This returns JSON text; the wrapper turns it into the file's description.
  m.def("_info", &Info, py::arg("path"));
}
