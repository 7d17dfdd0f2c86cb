// The host kit's one loader: which library it resolves, that it probes the
// library through the host's launcher before loading it, and that it loads,
// registers, instantiates and applies settings in that order.

#include "host_kit/plugin_loader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host_api/zolmi_parameters.h"
#include "host_api/zolmi_plugin_interface.h"
#include "host_kit/host_error.h"

namespace {

namespace fs = std::filesystem;
using hostkit::ChildTask;
using hostkit::HostError;
using hostkit::PluginLoader;
using hostkit::PluginLoaderSetup;
using hostkit::platform::ChildErrors;
using hostkit::platform::ChildOutcome;

constexpr char kFileName[] = "plugin_under_test.so";

// A launcher that runs nothing: it records each task and answers the outcome
// the test gave it.
struct FakeLauncher {
    std::vector<ChildTask> tasks;
    std::vector<unsigned> timeouts;
    ChildOutcome outcome;

    hostkit::ChildLauncher function() {
        return [this](const ChildTask& task, unsigned timeout, ChildErrors) {
            tasks.push_back(task);
            timeouts.push_back(timeout);
            return outcome;
        };
    }
};

ChildOutcome probePassed() {
    ChildOutcome o;
    o.end = ChildOutcome::End::Exited;
    o.code = 0;
    o.output = "at load\nat names\nclass 0 Camera\nresult +1 plug-in class\n";
    return o;
}

// ZOLMI_PLUGIN_PATH set for the length of one test, and put back after.
class SearchPath {
public:
    explicit SearchPath(const std::optional<std::string>& value) {
        if (const char* old = std::getenv("ZOLMI_PLUGIN_PATH")) {
            saved_ = old;
        }
        if (value) {
            ::setenv("ZOLMI_PLUGIN_PATH", value->c_str(), 1);
        } else {
            ::unsetenv("ZOLMI_PLUGIN_PATH");
        }
    }
    ~SearchPath() {
        if (saved_) {
            ::setenv("ZOLMI_PLUGIN_PATH", saved_->c_str(), 1);
        } else {
            ::unsetenv("ZOLMI_PLUGIN_PATH");
        }
    }
    SearchPath(const SearchPath&) = delete;
    SearchPath& operator=(const SearchPath&) = delete;

private:
    std::optional<std::string> saved_;
};

class PluginLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("plugin_loader_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "with" / "nested");
        fs::create_directories(root / "without");
        std::ofstream(root / "with" / kFileName) << "x";
        std::ofstream(root / "lone.so") << "x";
    }
    void TearDown() override { fs::remove_all(root); }

    PluginLoader loader(FakeLauncher& launcher) {
        return PluginLoader(PluginLoaderSetup{kFileName, "", launcher.function(), 7});
    }

    fs::path root;
};

TEST_F(PluginLoaderTest, ResolvesTheOptionFirstThenTheSearchPathInOrder) {
    FakeLauncher launcher;
    const PluginLoader l = loader(launcher);
    const std::string with = (root / "with").string();
    const std::string without = (root / "without").string();
    const std::string lone = (root / "lone.so").string();
    struct Case {
        const char* what;
        std::optional<std::string> searchPath;
        std::string option;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"the option wins over the search path", with, "/given/plugin.so", "/given/plugin.so"},
        {"a folder holding the plug-in file", with, "", (root / "with" / kFileName).string()},
        {"a library file named directly", lone, "", lone},
        {"a folder without it is skipped", without + ":" + with, "",
         (root / "with" / kFileName).string()},
        {"empty entries are skipped", "::" + lone + ":", "", lone},
        {"a single entry that is missing is answered for the load to report",
         (root / "missing.so").string(), "", (root / "missing.so").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SearchPath path(c.searchPath);
        EXPECT_EQ(l.resolve(c.option), c.expected);
    }
    EXPECT_TRUE(launcher.tasks.empty()) << "resolving starts no child";
}

TEST_F(PluginLoaderTest, ASearchPathThatHoldsNoPluginNamesWhatWasSearched) {
    FakeLauncher launcher;
    const PluginLoader l = loader(launcher);
    const SearchPath path((root / "without").string() + ":" + (root / "missing.so").string());
    try {
        l.resolve("");
        FAIL() << "resolved a search path without a plug-in";
    } catch (const HostError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("no entry of ZOLMI_PLUGIN_PATH holds one"), std::string::npos)
            << message;
        EXPECT_NE(message.find((root / "without" / kFileName).string()), std::string::npos)
            << message;
        EXPECT_NE(message.find((root / "missing.so").string()), std::string::npos) << message;
    }
}

TEST_F(PluginLoaderTest, ProbeHandsTheLoadCheckToTheHostsLauncherAndNamesACrashsStep) {
    FakeLauncher launcher;
    launcher.outcome.end = ChildOutcome::End::Signalled;
    launcher.outcome.code = 11;
    launcher.outcome.output = "at load\n";
    const PluginLoader l = loader(launcher);
    try {
        l.probe("/some/plugin.so");
        FAIL() << "a crashed probe was taken as a success";
    } catch (const HostError& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.rfind("plug-in '/some/plugin.so' ", 0), 0U) << message;
        EXPECT_NE(message.find("while the library was loaded"), std::string::npos) << message;
    }
    ASSERT_EQ(launcher.tasks.size(), 1U);
    EXPECT_EQ(launcher.tasks[0].pluginPath, "/some/plugin.so");
    EXPECT_EQ(launcher.tasks[0].check, "library-loads");
    EXPECT_EQ(launcher.tasks[0].classIndex, -1);
    EXPECT_EQ(launcher.timeouts, std::vector<unsigned>{7});
}

TEST_F(PluginLoaderTest, LoadProbesThenLoadsRegistersInstantiatesAndAppliesTheSettings) {
    FakeLauncher launcher;
    launcher.outcome = probePassed();
    const PluginLoader l = loader(launcher);
    const auto loaded = l.load(ZOLMI_PLUGIN_PATH, {{"rotation", "0.5"}, {"rot_before_trans", "0"}});
    ASSERT_EQ(launcher.tasks.size(), 1U);
    EXPECT_EQ(launcher.tasks[0].pluginPath, ZOLMI_PLUGIN_PATH);
    EXPECT_EQ(loaded->path(), ZOLMI_PLUGIN_PATH);
    EXPECT_NE(loaded->registeredClass().schema(), nullptr) << "the class registered its schema";
    const ZUtils::ZolmiPluginInterface* iface = loaded->instance().iface();
    ASSERT_NE(iface, nullptr);
    auto* mutableIface = const_cast<ZUtils::ZolmiPluginInterface*>(iface);
    EXPECT_EQ(mutableIface->getParameter("rotation")->floatValue(), 0.5F);
    EXPECT_FALSE(mutableIface->getParameter("rot_before_trans")->boolValue());
}

TEST_F(PluginLoaderTest, LoadRefusesASettingTheClassCannotTake) {
    FakeLauncher launcher;
    launcher.outcome = probePassed();
    const PluginLoader l = loader(launcher);
    struct Case {
        hostkit::ParameterSetting setting;
        std::string messagePart;
    };
    const std::vector<Case> cases = {
        {{"rotaton", "1"}, "unknown parameter 'rotaton' (known: prescale, postscale,"},
        {{"rotation", "half"}, "malformed number 'half' for parameter 'rotation'"},
        {{"rot_before_trans", "yes"}, "malformed boolean 'yes'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.name + "=" + c.setting.value);
        try {
            l.load(ZOLMI_PLUGIN_PATH, {c.setting});
            ADD_FAILURE() << "the setting was taken";
        } catch (const HostError& e) {
            EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
        }
    }
}

// A library the probe refuses is never loaded into this process.
TEST_F(PluginLoaderTest, LoadStopsAtAProbeThatFailed) {
    FakeLauncher launcher;
    launcher.outcome.end = ChildOutcome::End::TimedOut;
    launcher.outcome.output = "at load\nat getLibDesc\n";
    const PluginLoader l = loader(launcher);
    try {
        l.load((root / "lone.so").string(), {});
        FAIL() << "a hanging probe was taken as a success";
    } catch (const HostError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("in getLibDesc"), std::string::npos) << message;
        EXPECT_EQ(message.find("not a plug-in library"), std::string::npos)
            << "the file was loaded after the probe failed: " << message;
    }
}

}  // namespace
