/*
 * Finds the plug-in file, loads it and builds a configured instance of its first class. resolve
 * picks the path from the option, then ZOLMI_PLUGIN_PATH, then the folders around the program;
 * open probes that path before loading it. load then registers the class, makes the instance and
 * applies the settings, in that order, since each step uses the result of the one before. A
 * failure at any step leaves as an exception, and what was already built is taken down again.
 */
#include "host_kit/plugin_loader.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "host_api/zolmi_parameters.h"
#include "host_api/zolmi_plugin_interface.h"
#include "host_kit/conformance.h"
#include "host_kit/host_error.h"
#include "host_kit/plain_text.h"
#include "host_kit/platform.h"

namespace hostkit {

namespace {

// A text the user gave, as a message shows it: at most 40 bytes, then "...".
// The host program escapes control bytes when it prints the whole line.
std::string shown(const std::string& text) {
    // 40 bytes pass unchanged; 41 become the first 40 plus the dots, 43 in all.
    constexpr std::size_t kLimit = 40;
    return text.size() > kLimit ? text.substr(0, kLimit) + "..." : text;
}

// The error_code overload does not throw for a path that cannot be examined; such a path counts as
// absent and the search goes on. A folder counts as present.
bool isPresent(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

std::string quotedList(const std::vector<std::filesystem::path>& paths) {
    std::string text;
    for (const std::filesystem::path& p : paths) {
        // text is empty only before the first path, so two paths a and b give 'a', 'b'.
        text += (text.empty() ? "'" : ", '") + p.string() + "'";
    }
    return text;
}

}  // namespace

LoadedPlugin::LoadedPlugin(PluginLibrary library) : library_(std::move(library)) {}

// Deleting the instance and unregistering the class both call into the library, and unregistering
// also needs the host. Both are therefore done in the body, before any member is destroyed,
// whatever order the members are declared in. The instance goes first because it was made from the
// registered class.
LoadedPlugin::~LoadedPlugin() {
    instance_.reset();
    class_.reset();
}

PluginLoader::PluginLoader(PluginLoaderSetup setup) : setup_(std::move(setup)) {}

std::string PluginLoader::resolve(const std::string& pluginOption) const {
    // A path given by option is returned unchecked, and neither the environment nor the program's
    // folders are consulted.
    if (!pluginOption.empty()) {
        return pluginOption;
    }
    // `entry` itself, or the plug-in file in it when it is a folder.
    const auto pluginIn = [this](const std::string& entry) {
        std::error_code ec;
        if (std::filesystem::is_directory(entry, ec)) {
            return std::filesystem::path(entry) / setup_.pluginFileName;
        }
        return std::filesystem::path(entry);
    };
    const char* fromEnvironment = std::getenv("ZOLMI_PLUGIN_PATH");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
        const std::string searchPath = fromEnvironment;
        std::vector<std::filesystem::path> searched;
        std::size_t begin = 0;
        // Splits at the separator. With ':' as separator, "a::b" gives "a", an empty entry that is
        // skipped, and "b". After the last entry begin is size + 1, which ends the loop; when the
        // text ends in a separator, one more empty entry is read first.
        while (begin <= searchPath.size()) {
            std::size_t end = searchPath.find(platform::pathListSeparator(), begin);
            if (end == std::string::npos) {
                end = searchPath.size();
            }
            const std::string entry = searchPath.substr(begin, end - begin);
            begin = end + 1;
            if (entry.empty()) {
                continue;
            }
            searched.push_back(pluginIn(entry));
            if (isPresent(searched.back())) {
                return searched.back().string();
            }
        }
        // A lone entry is returned even though nothing was found there, so the caller goes on with
        // that one path instead of getting the search error. With several entries, or with
        // separators only, the error below lists what was searched.
        if (searched.size() == 1) {
            return searched.front().string();
        }
        throw HostError("cannot read plug-in: no entry of ZOLMI_PLUGIN_PATH holds one (searched " +
                        (searched.empty() ? std::string("nothing") : quotedList(searched)) + ")");
    }
    const std::string folder = platform::executableDirectory();
    // Without the program's folder there are no candidates to build, so the bare file name is
    // returned unchecked.
    if (folder.empty()) {
        return setup_.pluginFileName;
    }
    std::vector<std::filesystem::path> candidates = {std::filesystem::path(folder) /
                                                     setup_.pluginFileName};
    if (!setup_.installedFolderFromExecutable.empty()) {
        // Normalising works on the text alone and keeps messages readable: /opt/z/bin with
        // ../plugins becomes /opt/z/plugins. The file beside the program stays first and wins when
        // both exist.
        candidates.push_back((std::filesystem::path(folder) / setup_.installedFolderFromExecutable /
                              setup_.pluginFileName)
                                 .lexically_normal());
    }
    for (const std::filesystem::path& candidate : candidates) {
        if (isPresent(candidate)) {
            return candidate.string();
        }
    }
    throw HostError(
        "cannot read plug-in: none beside the program or in its plug-in folder (searched " +
        quotedList(candidates) + "); give --plugin PATH or set ZOLMI_PLUGIN_PATH");
}

void PluginLoader::probe(const std::string& path) const {
    probeLibrary(path, setup_.launcher, setup_.probeTimeoutSeconds);
}

PluginLibrary PluginLoader::open(const std::string& pluginOption) const {
    const std::string path = resolve(pluginOption);
    // Must come before the load: if the probe throws, this process never opens the library.
    probe(path);
    return PluginLibrary::load(path);
}

std::unique_ptr<LoadedPlugin> PluginLoader::load(
    const std::string& pluginOption, const std::vector<ParameterSetting>& settings) const {
    std::unique_ptr<LoadedPlugin> loaded(new LoadedPlugin(open(pluginOption)));
    // class_ keeps a reference to loaded->host_, which stays valid when the unique_ptr is
    // returned, because the LoadedPlugin itself does not move.
    loaded->class_ =
        std::make_unique<RegisteredClass>(loaded->host_, loaded->library_.firstClass());
    loaded->instance_ = std::make_unique<PluginInstance>(loaded->class_->desc());
    applySettings(settings, *loaded->class_, *loaded->instance_);
    return loaded;
}

std::string parameterNames(const ZUtils::ZolmiParameterListDesc* schema) {
    std::string names;
    const std::int32_t count = schema != nullptr ? schema->parameterCount() : 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const ZUtils::ZolmiParameterInfo* info = schema->parameterAt(i);
        // Entries without a name are skipped here, where RegisteredClass::parameters throws: this
        // text goes into an error message, which should still come out.
        if (info == nullptr || info->name == nullptr) {
            continue;
        }
        if (!names.empty()) {
            names += ", ";
        }
        names += info->name;
    }
    return names;
}

namespace {

// "; did you mean 'rotation'?" when a name of the schema is close to `name`.
std::string didYouMean(const std::string& name, const ZUtils::ZolmiParameterListDesc* schema) {
    std::vector<std::string> names;
    const std::int32_t count = schema != nullptr ? schema->parameterCount() : 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const ZUtils::ZolmiParameterInfo* info = schema->parameterAt(i);
        if (info != nullptr && info->name != nullptr) {
            names.emplace_back(info->name);
        }
    }
    // An empty answer from closestName means no suggestion, and nothing is added to the message.
    const std::string closest = closestName(name, names);
    return closest.empty() ? "" : "; did you mean '" + shown(closest) + "'?";
}

}  // namespace

void applySettings(const std::vector<ParameterSetting>& settings, const RegisteredClass& cls,
                   const PluginInstance& instance) {
    const ZUtils::ZolmiParameterListDesc* schema = cls.schema();
    // Settings are applied in the order given, and the first bad one throws, so those after it are
    // not tried. A name given twice is set twice, the later value last.
    for (const ParameterSetting& setting : settings) {
        const ZUtils::ZolmiParameterInfo* info =
            schema != nullptr ? schema->findParameter(setting.name.c_str()) : nullptr;
        if (info == nullptr) {
            const std::string known = parameterNames(schema);
            throw HostError(
                "unknown parameter '" + shown(setting.name) + "' (known: " +
                (known.empty() ? "none; '" + cls.name() + "' has no parameters" : known) + ")" +
                didYouMean(setting.name, schema));
        }
        ZUtils::ZolmiPluginParameter parameter;
        char error[256] = {};
        // Uses the name and kind from the schema's entry, so the user's text is read as the type
        // the plug-in declared.
        if (!ZUtils::ZolmiPluginParameter::fromText(info->name, info->kind, setting.value.c_str(),
                                                    parameter, error, sizeof error)) {
            // The host's reader names the parameter, the text and what it expected.
            throw HostError(std::string("--set: ") + error);
        }
        // Any answer other than 1 counts as a refusal. The 40-byte limit covers name, '=' and
        // value together, so a long name leaves less room for the value.
        if (instance.iface()->setParameter(&parameter) != 1) {
            throw HostError("--set " + shown(setting.name + "=" + setting.value) +
                            ": the plug-in refused the value (setParameter answered 0)");
        }
    }
}

}  // namespace hostkit
