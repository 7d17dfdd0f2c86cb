// zolmi-host's frame machinery on its own: frame ranges, the frame number's
// place in output names, --anim files and the value of an animated
// parameter at a frame.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_api/zolmi_parameters.h"
#include "host_api/zolmi_plugin_interface.h"
#include "tools/zolmi-host/animation.h"
#include "tools/zolmi-host/frame_range.h"
#include "tools/zolmi-host/tool_error.h"

namespace {

namespace fs = std::filesystem;
using zhost::ToolError;

// The message of the ToolError `f` raises, or "" when it raises none.
template <typename F>
std::string refusal(F&& f) {
    // Only ToolError is caught, so an exception of another type leaves the helper and fails the
    // calling test. The callers search the returned text for a non-empty phrase; a call that
    // raises nothing gives "", where the search finds npos, so a missing refusal fails the check
    // as well.
    try {
        f();
    } catch (const ToolError& e) {
        return e.what();
    }
    return {};
}

TEST(FrameRange, ReadsOiiotoolsFormsInTheOrderGiven) {
    // The vectors are compared element by element, so order counts. A range runs from its first
    // number to its second, downwards if need be, with a positive step: "10-1x3" gives 10, 7, 4,
    // 1. The last number appears only when the step lands on it, so "1-9x3" stops at 7. "y3" takes
    // what "x3" leaves out: 1, 4, 7, 10 go and 2, 3, 5, 6, 8, 9 stay. A minus before a number is
    // its sign and one after a number separates, so "-5--3" runs from -5 to -3.
    const struct {
        const char* range;
        std::vector<std::int64_t> frames;
    } cases[] = {
        {"5", {5}},
        {"1001-1004", {1001, 1002, 1003, 1004}},
        {"3-3", {3}},
        {"1-10x3", {1, 4, 7, 10}},
        {"1-9x3", {1, 4, 7}},
        {"1-10y3", {2, 3, 5, 6, 8, 9}},
        {"10-1x3", {10, 7, 4, 1}},
        {"4-1", {4, 3, 2, 1}},
        {"-3-1", {-3, -2, -1, 0, 1}},
        {"-5--3", {-5, -4, -3}},
        {"-2", {-2}},
        {"1,5,9", {1, 5, 9}},
        {"9,5,1", {9, 5, 1}},
        {"1-3,7-9x2,20", {1, 2, 3, 7, 9, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        EXPECT_EQ(zhost::parseFrameRange(c.range), c.frames);
    }
}

TEST(FrameRange, RefusesMalformedSpecsNamingThePart) {
    // Each message is a phrase looked for inside the whole text. "1-5y1" is empty because a step
    // of 1 covers all five frames and "y" keeps the rest. A step must be positive even though
    // ranges may descend. Duplicates are found across parts too, as 3 in "1-5,3". The twenty nines
    // exceed the 64-bit maximum of about 9.2e18, and are refused as no frame number at all.
    const struct {
        const char* range;
        const char* message;
    } cases[] = {
        {"", "has an empty part"},
        {"1,,2", "has an empty part"},
        {"1,", "has an empty part"},
        {"a", "part 'a' does not start with a frame number"},
        {"1-", "part '1-' is not a frame range"},
        {"1-2-3", "part '1-2-3' is not a frame range"},
        {"1-10x", "part '1-10x' is not a frame range"},
        {"1-10x0", "has the step 0 (expected a step of 1 or more)"},
        {"1-10x-2", "has the step -2"},
        {"1-3x1.5", "part '1-3x1.5' is not a frame range"},
        {"1-10z2", "part '1-10z2' is not a frame range"},
        {" 1", "does not start with a frame number"},
        {"+3", "does not start with a frame number"},
        {"1.5", "is not a frame range"},
        {"1,1,2", "names frame 1 more than once"},
        {"1-5,3", "names frame 3 more than once"},
        {"1-5y1", "names no frame"},
        {"1-2000000", "names more than 1000000 frames"},
        {"99999999999999999999", "does not start with a frame number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        const std::string message = refusal([&] { zhost::parseFrameRange(c.range); });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        // A refusal has to stay on one line, also when it quotes the part it objects to.
        EXPECT_EQ(message.find('\n'), std::string::npos);
    }
}

TEST(FileNamePattern, PutsThePaddedFrameNumberInItsPlace) {
    // One "#" stands for four digits, one "@" for one, and a run adds up: "##" pads to 8, "@@@" to
    // 3. Padding is a minimum width, so 123456 under "#" keeps its six digits. A minus sign counts
    // towards the width: -2 under "#" becomes "-002", and -7 under "@@@" becomes "-07". A "%" that
    // does not lead to a complete %d or %0Nd stays plain text, which is why "100%." and "a%0."
    // survive ahead of the real place.
    const struct {
        const char* pattern;
        std::int64_t frame;
        const char* name;
    } cases[] = {
        {"f.#.exr", 7, "f.0007.exr"},
        {"f.#.exr", 1001, "f.1001.exr"},
        {"f.#.exr", 123456, "f.123456.exr"},
        {"f.#.exr", -2, "f.-002.exr"},
        {"f.##.exr", 7, "f.00000007.exr"},
        {"f.@.exr", 7, "f.7.exr"},
        {"f.@@@.exr", 7, "f.007.exr"},
        {"f.@@@.exr", -7, "f.-07.exr"},
        {"f.%04d.exr", 7, "f.0007.exr"},
        {"f.%06d.exr", 1001, "f.001001.exr"},
        {"f.%d.exr", 7, "f.7.exr"},
        {"f.%d.exr", -7, "f.-7.exr"},
        {"#.exr", 1, "0001.exr"},
        {"shots/sh010/st.#", 12, "shots/sh010/st.0012"},
        {"100%.%03d.png", 5, "100%.005.png"},
        {"a%0.%03d.png", 5, "a%0.005.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const zhost::FileNamePattern pattern(c.pattern);
        EXPECT_TRUE(pattern.hasFrameNumber());
        EXPECT_EQ(pattern.nameOf(c.frame), c.name);
    }
    // Names without a place come back unchanged whatever the frame. "%0" ends in the middle of a
    // possible form, so the scan has to cope with the end of the text there, and "%x" shows that
    // other conversions are not places.
    for (const char* plain : {"st.exr", "100%.png", "a%x.exr", "-", "%0"}) {
        SCOPED_TRACE(plain);
        const zhost::FileNamePattern pattern(plain);
        EXPECT_FALSE(pattern.hasFrameNumber());
        EXPECT_EQ(pattern.nameOf(3), plain);
    }
}

TEST(FileNamePattern, RefusesTwoPlacesAndOverWidePadding) {
    // A run of one sign is a single place, but "#" followed by "@" makes two. Padding may reach 18
    // digits: "%019d" asks for 19 and five "#" for 5 * 4 = 20, so both are just over.
    const struct {
        const char* pattern;
        const char* message;
    } cases[] = {
        {"f.#.#.exr", "more than one place for the frame number"},
        {"f.#@.exr", "more than one place for the frame number"},
        {"f.%04d.#.exr", "more than one place for the frame number"},
        {"f.%d%d.exr", "more than one place for the frame number"},
        {"f.%019d.exr", "pads the frame number to 19 digits (expected at most 18)"},
        {"f.#####.exr", "pads the frame number to 20 digits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        // The pattern is checked in the constructor, so a bad one is refused before a frame is
        // ever put into it.
        const std::string message = refusal([&] { zhost::FileNamePattern p(c.pattern); });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

TEST(FrameOutputs, ARangeAndAPlaceForItsNumberGoTogether) {
    // Names and frames run in parallel: names[i] belongs to frames[i]. The third argument is the
    // option that the refusals quote.
    const zhost::FrameOutputs sequence = zhost::frameOutputs("1-3", "st.#.exr", "-o");
    EXPECT_EQ(sequence.frames, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(sequence.names,
              (std::vector<std::string>{"st.0001.exr", "st.0002.exr", "st.0003.exr"}));
    // An empty range stands for a run without --frames; the name is then used as it is, and there
    // is exactly one.
    const zhost::FrameOutputs single = zhost::frameOutputs("", "st.exr", "-o");
    EXPECT_EQ(single.names, std::vector<std::string>{"st.exr"});

    // Without a place for the number, the three frames would all get the one name st.exr.
    EXPECT_NE(refusal([] {
                  zhost::frameOutputs("1-3", "st.exr", "-o");
              }).find("--frames 1-3 needs a place for the frame number in -o 'st.exr'"),
              std::string::npos);
    EXPECT_NE(refusal([] {
                  zhost::frameOutputs("", "st.#.exr", "-o");
              }).find("-o 'st.#.exr' has a place for the frame number but no --frames"),
              std::string::npos);
    // "-" is no exception: it has no place for a number, so it cannot take a range.
    EXPECT_NE(refusal([] {
                  zhost::frameOutputs("1-3", "-", "-o");
              }).find("needs a place for the frame number"),
              std::string::npos);
}

// ---- --anim files ---------------------------------------------------------------

class AnimationFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so it needs a writable,
        // null-terminated buffer; a std::string's data() gives one.
        std::string pattern = (fs::temp_directory_path() / "zolmi-anim-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // Reached only when the directory was made: the ASSERT leaves SetUp on failure, and gtest
        // then skips the test body.
        dir_ = pattern;
    }
    void TearDown() override {
        // With the error_code overload a file system error is not thrown. The code is ignored, so
        // a directory that cannot be removed does not fail the test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string file(const std::string& name, const std::string& text) const {
        const fs::path path = dir_ / name;
        // The stream is a temporary that is flushed and closed at the end of this statement, so
        // the text is on disk before the path is returned. Binary mode keeps "\r\n" and "\n"
        // exactly as the tests spell them.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    // Made anew for each test, since gtest builds a new fixture object every time; files of the
    // same name in two tests do not meet.
    fs::path dir_;
};

// The schema of a film-transform-like plug-in: floats and one bool.
class TestSchema : public ZUtils::ZolmiParameterListDesc {
public:
    // The order of these calls matters to the tests: the refusal of an unknown parameter lists the
    // known names in this order.
    TestSchema() {
        addParamFloat("rotation", 0.0F, -1, "turn", nullptr);
        addParamFloat("transx", 0.0F, -1, "shift", nullptr);
        addParamBool("rot_before_trans", true, -1, "order", nullptr);
    }
};

TEST_F(AnimationFileTest, EveryFormGivesTheSameKeys) {
    // One key per row without a header. The comment line and the empty line are skipped, and "
    // step" after a value marks a key that holds.
    const std::string rows = file("rows.csv",
                                  "# a roll\n"
                                  "1,rotation,0\n"
                                  "\n"
                                  "5,rotation,0.5 step\n"
                                  "1,transx,0x1p-2\n");
    // The same rows with a header and CRLF line ends; a "\r" left on a value would break the
    // comparisons below.
    const std::string headed = file("headed.csv",
                                    "frame,name,value\r\n1,rotation,0\r\n"
                                    "5,rotation,0.5 step\r\n1,transx,0x1p-2\r\n");
    // One column per parameter. Blanks after the commas are dropped, and the empty last cell at
    // frame 5 means no key there, so transx ends up with one key and not two.
    const std::string wide = file("wide.csv", "frame, rotation, transx\n1,0,0x1p-2\n5,0.5 step,\n");
    const std::string json =
        file("keys.json",
             "{\n"
             "  \"rotation\": [{\"frame\": 1, \"value\": 0},\n"
             "               {\"frame\": 5, \"value\": 0.5, \"step\": true}],\n"
             "  \"transx\": [{\"value\": 0x1p-2, \"frame\": 1}]\n"
             "}\n");
    for (const std::string& path : {rows, headed, wide}) {
        SCOPED_TRACE(path);
        const std::vector<zhost::AnimationCurveText> curves = zhost::readAnimationFile(path);
        // ASSERT and not EXPECT, because the lines below index into the curves; the key counts are
        // guarded the same way.
        ASSERT_EQ(curves.size(), 2U);
        EXPECT_EQ(curves[0].name, "rotation");
        ASSERT_EQ(curves[0].keys.size(), 2U);
        EXPECT_EQ(curves[0].keys[0].frame, 1);
        EXPECT_EQ(curves[0].keys[0].value, "0");
        EXPECT_FALSE(curves[0].keys[0].step);
        EXPECT_EQ(curves[0].keys[1].frame, 5);
        EXPECT_EQ(curves[0].keys[1].value, "0.5");
        EXPECT_TRUE(curves[0].keys[1].step);
        EXPECT_EQ(curves[1].name, "transx");
        ASSERT_EQ(curves[1].keys.size(), 1U);
        // Values stay as the text of the file at this stage: the hex float, 1 * 2^-2 = 0.25, is
        // not converted. Only the " step" suffix has been split off.
        EXPECT_EQ(curves[1].keys[0].value, "0x1p-2");
    }
    // JSON has no hex floats: that file is refused, and the decimal form
    // gives the same keys with their lines.
    EXPECT_NE(refusal([&] { zhost::readAnimationFile(json); }).find("line 4: is not JSON"),
              std::string::npos)
        << refusal([&] { zhost::readAnimationFile(json); });
    const std::string decimal =
        file("decimal.json",
             "{\n"
             "  \"rotation\": [{\"frame\": 1, \"value\": 0},\n"
             "               {\"frame\": 5, \"value\": 0.5, \"step\": true}],\n"
             "  \"transx\": [{\"value\": 0.25, \"frame\": 1}]\n"
             "}\n");
    const std::vector<zhost::AnimationCurveText> curves = zhost::readAnimationFile(decimal);
    ASSERT_EQ(curves.size(), 2U);
    ASSERT_EQ(curves[0].keys.size(), 2U);
    EXPECT_EQ(curves[0].keys[1].value, "0.5");
    EXPECT_TRUE(curves[0].keys[1].step);
    EXPECT_EQ(curves[0].keys[1].line, 3U);
    EXPECT_EQ(curves[1].keys[0].value, "0.25");
    EXPECT_EQ(curves[1].keys[0].line, 4U);
}

TEST_F(AnimationFileTest, BadFilesAreRefusedWithFileLineAndWhatWasExpected) {
    const struct {
        const char* name;
        const char* text;
        const char* message;
    } cases[] = {
        {"two.csv", "1,rotation,0\n2,rotation\n",
         "line 2: expected three fields 'frame,name,value', got 2"},
        {"frame.csv", "1,rotation,0\n1.5,rotation,1\n",
         "line 2: frame '1.5' is not a whole number"},
        {"empty-value.csv", "1,rotation,\n", "line 1: the value is empty"},
        {"suffix.csv", "1,rotation,0 smooth\n", "line 1: value '0 smooth' is not a value"},
        {"no-name.csv", "1,,0\n", "line 1: the parameter name is empty"},
        {"wide.csv", "frame,rotation,transx\n1,0,0\n2,1\n",
         "line 3: expected 3 fields as in the header, got 2"},
        {"header-twice.csv", "frame,rotation,rotation\n",
         "line 1: the header names 'rotation' twice"},
        {"header-only.csv", "frame,rotation\n", "line 1: parameter 'rotation' has no key"},
        {"bare-header.csv", "frame\n", "line 1: the header names no parameter"},
        {"nothing.csv", "# only a comment\n", "no key"},
        {"control.csv", "1,rotation,0\n2,rot\x01,1\n", "line 2: holds a control byte"},
        {"syntax.json", "{\n \"rotation\": [\n  {\"frame\": 1, \"value\": 0,}\n ]\n}\n",
         "line 3: is not JSON"},
        {"unknown-member.json", "{\"rotation\": [\n{\"frame\": 1, \"speed\": 2}]}",
         "line 2: unknown member 'speed' of a key"},
        {"missing.json", "{\"rotation\": [\n{\"frame\": 1}\n]}",
         "line 2: a key needs \"frame\" and \"value\""},
        {"frame-float.json", "{\"rotation\": [\n\n{\"frame\": 1.5, \"value\": 0}]}",
         "line 3: frame 1.5 is not a whole number"},
        {"text-value.json", "{\"rotation\": [{\"frame\": 1,\n \"value\": \"0.5\"}]}",
         "line 2: the value is a text"},
        {"not-a-list.json", "{\n\"rotation\": 0.5}", "line 2: did not expect a number here"},
        {"no-keys.json", "{\"rotation\": []}", "line 1: parameter 'rotation' has no key"},
        {"step-text.json", "{\"rotation\": [{\"frame\": 1, \"value\": 0, \"step\": \"yes\"}]}",
         "\"step\" is a text (expected true or false)"},
        {"twice.json",
         "{\"rotation\": [{\"frame\": 1, \"value\": 0}],\n\"rotation\": [{\"frame\": 2, \"value\": "
         "0}]}",
         "line 2: parameter 'rotation' is named twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.name, c.text);
        const std::string message = refusal([&] { zhost::readAnimationFile(path); });
        // rfind with position 0 can match only at the very start, so this checks that the message
        // begins with the option and the path.
        EXPECT_EQ(message.rfind("--anim file '" + path + "'", 0), 0U) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos);
    }
    // Nothing writes absent.csv, and the directory is new for this test, so opening it must fail.
    EXPECT_NE(refusal([&] {
                  zhost::readAnimationFile((dir_ / "absent.csv").string());
              }).find("cannot open --anim file"),
              std::string::npos);
}

// Reads the text and then binds it to the schema, keeping the two stages apart. A refusal while
// reading gets the prefix "read: ", which fails the caller's check that a message starts with
// "f.json, line "; a case with faulty JSON therefore cannot pass for a binding refusal. The
// constants are the names of parameters given by --set.
std::string bindingRefusal(const std::string& text, std::vector<std::string> constants = {}) {
    const TestSchema schema;
    std::vector<zhost::AnimationCurveText> curves;
    try {
        curves = zhost::readAnimationJson("f.json", text);
    } catch (const ToolError& e) {
        return std::string("read: ") + e.what();
    }
    return refusal([&] { zhost::Animation animation("f.json", curves, &schema, constants); });
}

TEST(Animation, KeysTheSchemaCannotHoldAreRefusedWithTheirLine) {
    const struct {
        const char* text;
        std::vector<std::string> constants;
        const char* message;
    } cases[] = {
        {"{\n\"rotaton\": [{\"frame\": 1, \"value\": 0}]}",
         {},
         "f.json, line 2: unknown parameter 'rotaton' (known: rotation, transx, rot_before_trans)"},
        {"{\"rotation\": [{\"frame\": 1, \"value\": 0}]}",
         {"transx", "rotation"},
         "line 1: parameter 'rotation' is also given by --set"},
        {"{\"rot_before_trans\": [\n{\"frame\": 1, \"value\": 0.5}]}", {}, "line 2: "},
        {"{\"rotation\": [{\"frame\": 1,\n \"value\": true}]}", {}, "line 2: "},
        {"{\"rotation\": [{\"frame\": 1, \"value\": 1e39}]}", {}, "line 1: "},
        {"{\"rotation\": [{\"frame\": 1, \"value\": 1e300}]}", {}, "line 1: "},
        {"{\"rotation\": [{\"frame\": 3, \"value\": 0},\n{\"frame\": 3, \"value\": 1}]}",
         {},
         "line 1: parameter 'rotation' has two keys at frame 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string message = bindingRefusal(c.text, c.constants);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_NE(message.rfind("f.json, line ", 0), std::string::npos) << message;
    }
}

float floatAt(const zhost::Animation& animation, std::size_t curve, std::int64_t frame) {
    const ZUtils::ZolmiPluginParameter p = animation.valueAt(curve, frame);
    // EXPECT because ASSERT can be used only in functions that return void; a wrong kind is
    // recorded and the float is still read.
    EXPECT_EQ(p.kind(), ZUtils::ZolmiParameterKind::Float);
    return p.floatValue();
}

// Compares without a tolerance: a difference in the last bit counts, and so does the sign of a
// zero, which == would overlook.
bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(Animation, ValuesBlendInDoubleAreRoundedOnceAndHoldOutsideTheKeys) {
    const TestSchema schema;
    // rotation: linear 0.1 -> 0.7 over 1..4, a step key at 4 holding to 10,
    // then linear to -1 at 12. transx: one key. The bool: always a step.
    const std::vector<zhost::AnimationCurveText> curves = zhost::readAnimationJson(
        "f.json",
        "{\"rotation\": [{\"frame\": 1, \"value\": 0.1}, {\"frame\": 4, \"value\": 0.7, \"step\": "
        "true}, {\"frame\": 10, \"value\": 0.2}, {\"frame\": 12, \"value\": -1}],"
        " \"transx\": [{\"frame\": 1, \"value\": 0.1}, {\"frame\": 9, \"value\": 1.3}],"
        " \"rot_before_trans\": [{\"frame\": 2, \"value\": false}, {\"frame\": 6, \"value\": "
        "true}]}");
    const zhost::Animation animation("f.json", curves, &schema, {});
    // The index given to valueAt is the curve's place: 0 is rotation, 1 transx and 2 the bool.
    ASSERT_EQ(animation.size(), 3U);
    // The expected value, worked out wholly in double with one rounding at the end. For frame 11
    // between 0.2 at 10 and -1 at 12, t is 0.5 and the result 0.2 + 0.5 * -1.2 = -0.4.
    const auto blend = [](double v0, double v1, double f0, double f1, double f) {
        const double t = (f - f0) / (f1 - f0);
        return static_cast<float>(v0 + t * (v1 - v0));
    };
    // The key on the left decides how a span behaves: the step at 4 keeps 0.7 through frame 9, and
    // frame 10 jumps to 0.2 without a blend.
    const struct {
        std::int64_t frame;
        float rotation;
    } rotations[] = {
        {-100, 0.1F},                   // held before the first key
        {1, 0.1F},                      // a key: the text read as a float
        {2, blend(0.1, 0.7, 1, 4, 2)},  // between keys, in double
        {3, blend(0.1, 0.7, 1, 4, 3)},
        {4, 0.7F},
        {9, 0.7F},  // the step key holds
        {10, 0.2F},
        {11, blend(0.2, -1.0, 10, 12, 11)},
        {12, -1.0F},
        {1000, -1.0F},  // held after the last key
    };
    for (const auto& r : rotations) {
        SCOPED_TRACE(r.frame);
        EXPECT_TRUE(sameBits(floatAt(animation, 0, r.frame), r.rotation))
            << floatAt(animation, 0, r.frame) << " vs " << r.rotation;
    }
    // The keys enter the blend as their texts read in double, not as the
    // floats the parameter holds at the keys: at frame 3 of 0.1 -> 1.3 the
    // two differ in the last bit, and so does a blend in float.
    const float fromFloatKeys = static_cast<float>(
        static_cast<double>(0.1F) + 0.25 * (static_cast<double>(1.3F) - static_cast<double>(0.1F)));
    // The weight 0.25 is (3 - 1) / (9 - 1), frame 3 between the keys at 1 and 9.
    const float inFloat = 0.1F + 0.25F * (1.3F - 0.1F);
    EXPECT_TRUE(sameBits(floatAt(animation, 1, 3), blend(0.1, 1.3, 1, 9, 3)));
    // These two show that the bit comparison can tell the three ways of blending apart; if the
    // values agreed, the check above would prove nothing about which one is used.
    EXPECT_FALSE(sameBits(floatAt(animation, 1, 3), fromFloatKeys));
    EXPECT_FALSE(sameBits(floatAt(animation, 1, 3), inFloat));
    EXPECT_TRUE(sameBits(floatAt(animation, 1, -5), 0.1F));
    EXPECT_TRUE(sameBits(floatAt(animation, 1, 50), 1.3F));
    // No key of the bool says "step", yet false lasts through frame 5 and the change comes exactly
    // at the key on 6. Frame 0 takes the value of the first key.
    for (const auto& [frame, value] : std::vector<std::pair<std::int64_t, bool>>{
             {0, false}, {2, false}, {5, false}, {6, true}, {99, true}}) {
        SCOPED_TRACE(frame);
        const ZUtils::ZolmiPluginParameter p = animation.valueAt(2, frame);
        EXPECT_EQ(p.kind(), ZUtils::ZolmiParameterKind::Bool);
        EXPECT_EQ(p.boolValue(), value);
    }
}

// An instance's interface that keeps what the host sets on it.
class RecordingInterface : public ZUtils::ZolmiPluginInterface {
public:
    RecordingInterface() : ZolmiPluginInterface(nullptr) {}
    // Writes each call down as "name=value" in the order received. A parameter that is not a bool
    // is read as a float, which suits TestSchema, as it holds no other kinds. std::to_string
    // prints six decimals, hence "0.500000" in the expected texts.
    std::int32_t setParameter(ZUtils::ZolmiPluginParameter* param) override {
        set.push_back(std::string(param->name()) + "=" +
                      (param->kind() == ZUtils::ZolmiParameterKind::Bool
                           ? std::string(param->boolValue() ? "true" : "false")
                           : std::to_string(param->floatValue())));
        return 1;
    }
    PluginBase* getPlugin() override { return nullptr; }
    std::vector<std::string> set;
};

TEST(FrameParameterSetter, SetsOnlyTheValuesThatChangeFromFrameToFrame) {
    const TestSchema schema;
    const zhost::Animation animation(
        "f.json",
        zhost::readAnimationJson("f.json",
                                 "{\"rotation\": [{\"frame\": 1, \"value\": 0}, {\"frame\": 3, "
                                 "\"value\": 1}], \"rot_before_trans\": [{\"frame\": 2, "
                                 "\"value\": true}, {\"frame\": 3, \"value\": false}]}"),
        &schema, {});
    // One setter and one instance serve all the steps, because what is set at a frame depends on
    // what was set before it.
    zhost::FrameParameterSetter setter(animation);
    RecordingInterface instance;
    // The steps build on each other and must keep their order. At frame 2 rotation is (2 - 1) / (3
    // - 1) = 0.5, while the bool was already true at frame 1, held from before its first key, so
    // only rotation is set. Going from 4 back to 1 changes both. The comparison is with the last
    // frame set, whatever the direction.
    const struct {
        std::int64_t frame;
        std::vector<std::string> set;
    } steps[] = {
        {1, {"rotation=0.000000", "rot_before_trans=true"}},  // everything, the first time
        {1, {}},
        {2, {"rotation=0.500000"}},
        {3, {"rotation=1.000000", "rot_before_trans=false"}},
        {4, {}},                                              // held: nothing changes
        {1, {"rotation=0.000000", "rot_before_trans=true"}},  // back, out of order
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.frame);
        // Cleared before each step so that the list holds this frame's calls alone; an empty
        // expected list then means that setParameter was not called.
        instance.set.clear();
        setter.setFrame(&instance, s.frame);
        EXPECT_EQ(instance.set, s.set);
    }
}

}  // namespace
