#pragma once

// The Python module's one door to the host kit: loading a plug-in library,
// reading what it offers, and one instance of its first class with its
// parameters set and a frame begun, whose camera maps points. Nothing else
// in the module includes a host kit or host API header, so that a change of
// the kit's loader touches this file and its .cpp alone.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace zolmi_film {

// A library that could not be loaded or answered nothing where an answer is
// needed (a missing file, a file the loader refuses, no getLibDesc, no
// class). Python's OSError.
class LoadError : public std::runtime_error {
public:
    explicit LoadError(const std::string& message) : std::runtime_error(message) {}
};

// A plug-in library that is not where it was looked for. Python's
// FileNotFoundError.
class MissingError : public LoadError {
public:
    explicit MissingError(const std::string& message) : LoadError(message) {}
};

// A parameter the class does not have, a value the host cannot read as the
// parameter's kind, or one the instance refuses. Python's ValueError.
class SettingError : public std::runtime_error {
public:
    explicit SettingError(const std::string& message) : std::runtime_error(message) {}
};

// The plug-in did something a renderer cannot work with while mapping (asked
// the wrapped camera for another number of rays than it was given points).
// Python's RuntimeError.
class PluginFault : public std::runtime_error {
public:
    explicit PluginFault(const std::string& message) : std::runtime_error(message) {}
};

struct ParameterInfo {
    std::string name;
    bool isBool = false;
    double defaultFloat = 0.0;  // the schema's float default, exactly
    bool defaultBool = false;
    std::string description;
};

struct ClassInfo {
    std::string name;
    std::uint32_t id = 0;
    std::vector<ParameterInfo> parameters;
};

// One `name=text` setting, read by the host's parameter reader as the tool's
// --set is.
struct Setting {
    std::string name;
    std::string text;
};

// One key of an animated parameter: the frame, the value as text (read as
// the parameter's kind once the schema is known), and whether the value
// holds up to the next key.
struct KeyText {
    std::int64_t frame = 0;
    std::string value;
    bool step = false;
};

// The animated parameters of a session: the keys of an animation file in
// zolmi-host's --anim forms, or keys given per parameter. The value at a
// frame is formed by the tool's own animation code, so that a frame maps
// here as the tool maps it.
struct AnimationText {
    std::string file;  // an animation file to read; empty for `curves`
    std::vector<std::pair<std::string, std::vector<KeyText>>> curves;  // name, keys
};

// The plug-in library's file name on this platform.
const char* pluginFileName();

// The library to load, by the host kit loader's rules: `path` when it is not
// empty; else, when ZOLMI_PLUGIN_PATH is set, the first of its entries that
// is the library or a folder holding it; else the first of `defaults` (the
// places a module finds its plug-in) that exists. Raises a MissingError
// naming what was searched.
std::string resolvePlugin(const std::string& path, const std::vector<std::string>& defaults);

class LoadedLibrary;

// A loaded plug-in library, shared by the transforms made from it: it stays
// loaded while any of them lives.
class Library {
public:
    // Loads the library at `path` in this process. Raises a MissingError for
    // a file that is not there, a LoadError for one that is refused. The
    // caller probes the library in a child first (zolmi-host's loader does,
    // in a child isolated as it isolates its own): a library that crashes
    // while it loads takes this process with it.
    static std::shared_ptr<Library> load(const std::string& path);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const std::string& path() const;
    std::string name() const;
    std::string description() const;
    // Every class the library hands over, registered with a host for the
    // reading and unregistered again.
    std::vector<ClassInfo> classes() const;

    LoadedLibrary& loaded() const { return *loaded_; }

private:
    explicit Library(std::unique_ptr<LoadedLibrary> loaded);
    std::unique_ptr<LoadedLibrary> loaded_;
};

class FrameState;

// One instance of the library's first class (the class every command of
// zolmi-host uses), its settings applied in order, in a frame of width x
// height pixels. A session without animation is in one frame for as long as
// it lives; an animated one goes from frame to frame as the renderer goes:
// the frame's values set while no frame is open, then frameBegin, the rays,
// frameEnd when the next frame comes. The mapping calls may run on any
// number of threads at once: the plug-in's camera writes only each call's
// own storage, and so does the wrapped camera behind it.
class FilmSession {
public:
    // Raises a SettingError for a setting the instance does not take or an
    // animation that cannot be used (named as the tool names it, with
    // `animationLabel` for the animation), a LoadError when the class makes
    // no usable instance.
    FilmSession(std::shared_ptr<Library> library, std::int32_t width, std::int32_t height,
                const std::vector<Setting>& settings, const AnimationText& animation = {});
    ~FilmSession();
    FilmSession(const FilmSession&) = delete;
    FilmSession& operator=(const FilmSession&) = delete;

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    bool animated() const;

    // Holds an animated session at the frame the holder brings it to with
    // enterFrame, against other callers, while the lock lives; a session
    // without animation needs no holding and gives an empty lock.
    std::unique_lock<std::mutex> hold() const;
    // Brings an animated session to `frame`'s values (the holder holds it);
    // does nothing for one without animation. Raises a SettingError when the
    // instance refuses a value.
    void enterFrame(std::int64_t frame) const;

    // Maps one bundle of at most kBundlePoints points through computeRays and
    // writes where the wrapped camera was asked for each ray, point i at
    // outXs[i * outStride] and outYs[i * outStride]. Raises a PluginFault
    // when it was asked for another number of rays.
    void mapBundle(const double* xs, const double* ys, std::size_t count, double* outXs,
                   double* outYs, std::size_t outStride) const;
    // Maps one point through computeRay.
    void mapPoint(double x, double y, double& outX, double& outY) const;

    static constexpr std::size_t kBundlePoints = 64;

private:
    std::shared_ptr<Library> library_;
    std::int32_t width_;
    std::int32_t height_;
    std::unique_ptr<FrameState> frame_;
    mutable std::mutex frameMutex_;
};

}  // namespace zolmi_film
