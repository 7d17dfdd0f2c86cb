// The stand-in host library as plug-ins and tools see it: the parameter
// schema and its lists, parameter values read from text, the plug-in host's
// registry and the host's own frame-start work.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "host_api/plugin_desc.h"
#include "host_api/zolmi_parameters.h"
#include "host_api/zolmi_plugin_host.h"
#include "host_api/zolmi_plugin_interface.h"
#include "host_api/zolmi_renderer.h"
#include "host_kit/recording_camera.h"

namespace {

using ZUtils::ZolmiParameterInfo;
using ZUtils::ZolmiParameterKind;
using ZUtils::ZolmiParameterList;
using ZUtils::ZolmiParameterListDesc;
using ZUtils::ZolmiPluginHost;
using ZUtils::ZolmiPluginParameter;
using Kind = ZolmiParameterKind;

// Comparing bit patterns instead of values tells 0.0F from -0.0F, which == treats as equal, and
// lets a NaN match itself, which == never does. The copy goes through memcpy because reading a
// float through an integer pointer would break the aliasing rules.
std::uint32_t floatBits(float f) {
    std::uint32_t b = 0;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// A plug-in class descriptor with nothing behind it: the host only keeps and
// compares descriptors, so their operations need no behaviour.
class TestDesc final : public PluginDesc {
public:
    // Each instance answers the same id and the same name, so tests that register several
    // descriptors can only tell them apart by address.
    PluginId getPluginID() override { return 42; }
    Plugin* newPlugin(void* /*arg*/) override { return nullptr; }
    void deletePlugin(Plugin* /*plugin*/) override {}
    std::int32_t supportsInterface(InterfaceId /*id*/) override { return 0; }
    const char* getName() override { return "TestDesc"; }
};

// A host-bound interface that keeps the host's frameBegin.
class HostFrameInterface final : public ZUtils::ZolmiPluginInterface {
public:
    HostFrameInterface() : ZolmiPluginInterface(nullptr) {}
    // Only the pure plumbing is supplied here. frameBegin and frameEnd are inherited, so calls to
    // them in the frame tests run the library's own code.
    PluginBase* getPlugin() override { return nullptr; }
};

// A schema with one parameter of each kind.
class CameraSchema : public ZolmiParameterListDesc {
public:
    // Other tests rely on both the order and the values: "rotation" sits at index 0 with default
    // 0.5F, "rot_before_trans" at index 1 with default true. A cell bound to a fresh list
    // therefore reads 0.5F or 1, and changing a default here means changing those expectations
    // too.
    CameraSchema() {
        addParamFloat("rotation", 0.5F, -1, "The rotation", nullptr);
        addParamBool("rot_before_trans", true, -1, "Rotate first", nullptr);
    }
};

// A list of CameraSchema, given back to the schema at the end of each test.
class ParameterListTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the bodies can dereference
    // the list unchecked. TearDown still runs after such a failure and would pass null to
    // deleteParameterList, a call that DeletesOnlyItsOwnLists makes as well.
    void SetUp() override { ASSERT_NE(nullptr, list); }
    void TearDown() override { schema.deleteParameterList(list); }

    // The schema has to be declared before the list: members are initialised in declaration order,
    // and the list's initialiser calls into the schema. GoogleTest builds a new fixture object for
    // each test, so values set in one test don't reach the next.
    CameraSchema schema;
    ZolmiParameterList* list = schema.newParameterList();
};

// A name one character longer than a parameter name may be.
std::string tooLongName() {
    // Parentheses select the count-and-character constructor; braces would be taken as a list of
    // characters. Callers that use c_str() on the returned temporary may use the pointer only
    // within the same full expression, and those that need it longer store the string first.
    return std::string(ZolmiPluginParameter::kMaxNameLength + 1, 'n');
}

TEST(ParameterSchema, KeepsParametersInOrderWithKindsDefaultsAndTexts) {
    // A name of exactly the maximum length must be accepted, while tooLongName() covers the first
    // length that is refused. The string has to outlive the table, because its last row keeps only
    // a pointer into it.
    const std::string longestName(ZolmiPluginParameter::kMaxNameLength, 'p');
    // The default that doesn't belong to a row's kind is also checked: a Bool parameter must
    // report defaultFloat 0.0F and a Float parameter defaultBool false. The rows with a null and
    // with an empty description are separate cases, since the schema must not turn one into the
    // other.
    const struct {
        const char* name;
        Kind kind;
        float defaultFloat;
        bool defaultBool;
        std::int32_t flags;
        const char* description;
        const char* extra;
    } cases[] = {
        {"prescale", Kind::Float, 1.0F, false, -1, "The prescale", nullptr},
        {"flip", Kind::Bool, 0.0F, true, -1, "Flip the image", "hint"},
        {"offset", Kind::Float, -0.25F, false, 7, nullptr, nullptr},
        {"enabled", Kind::Bool, 0.0F, false, 0, "", ""},
        {longestName.c_str(), Kind::Float, 3.0F, false, -1, "longest name", nullptr},
    };
    ZolmiParameterListDesc schema;
    EXPECT_EQ(0, schema.parameterCount());
    for (const auto& c : cases) {
        // The schema keeps copies: the caller's texts are gone after the call.
        std::string name = c.name;
        std::string description = c.description != nullptr ? c.description : "";
        std::string extra = c.extra != nullptr ? c.extra : "";
        // The local string can't represent null, so a null text is passed on as null here and not
        // as the empty copy made above.
        const char* descriptionArg = c.description != nullptr ? description.c_str() : nullptr;
        const char* extraArg = c.extra != nullptr ? extra.c_str() : nullptr;
        const std::int32_t added = c.kind == Kind::Float
                                       ? schema.addParamFloat(name.c_str(), c.defaultFloat, c.flags,
                                                              descriptionArg, extraArg)
                                       : schema.addParamBool(name.c_str(), c.defaultBool, c.flags,
                                                             descriptionArg, extraArg);
        EXPECT_EQ(1, added) << c.name;
        // Overwriting the text at its old length makes a kept pointer visible: a schema that
        // stored the caller's address for "flip" would later report "xxxx", or read a string that
        // has already been destroyed.
        name.assign(name.size(), 'x');
        description.assign(description.size(), 'x');
        extra.assign(extra.size(), 'x');
    }

    // This stops the test before the loop indexes the schema. The count 5 is the number of table
    // rows and is repeated in the loop bound and in the first index past the end, so a new row has
    // to change all three.
    ASSERT_EQ(5, schema.parameterCount());
    for (std::int32_t i = 0; i < 5; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const ZolmiParameterInfo* info = schema.parameterAt(i);
        ASSERT_NE(nullptr, info);
        // Access by index and by name must give the same record, not two equal copies, hence the
        // comparison of pointers.
        EXPECT_EQ(info, schema.findParameter(c.name));
        EXPECT_STREQ(c.name, info->name);
        EXPECT_EQ(c.kind, info->kind);
        EXPECT_EQ(floatBits(c.defaultFloat), floatBits(info->defaultFloat));
        EXPECT_EQ(c.defaultBool, info->defaultBool);
        EXPECT_EQ(c.flags, info->flags);
        if (c.description == nullptr) {
            EXPECT_EQ(nullptr, info->description);
        } else {
            EXPECT_STREQ(c.description, info->description);
        }
        if (c.extra == nullptr) {
            EXPECT_EQ(nullptr, info->extra);
        } else {
            EXPECT_STREQ(c.extra, info->extra);
        }
    }
    // Indexes just outside 0 to 4 and names that can't be found are answered with null, so callers
    // can probe without checking the count first.
    EXPECT_EQ(nullptr, schema.parameterAt(-1));
    EXPECT_EQ(nullptr, schema.parameterAt(5));
    EXPECT_EQ(nullptr, schema.findParameter("missing"));
    EXPECT_EQ(nullptr, schema.findParameter(nullptr));
}

TEST(ParameterSchema, RefusesNamesItCannotKeepAndAddsNothing) {
    ZolmiParameterListDesc schema;
    ASSERT_EQ(1, schema.addParamFloat("rotation", 0.0F, -1, "The rotation", nullptr));
    // Keeping the address lets the end of the test show that the refused calls neither replaced
    // nor moved the record. They pass 2.0F or true, so an overwritten default would no longer be
    // 0.0F.
    const ZolmiParameterInfo* before = schema.parameterAt(0);
    const std::string tooLong = tooLongName();
    // Names are unique across the whole schema, not per kind: the last row asks for a Bool called
    // "rotation" and is refused although the existing one is a Float.
    const struct {
        const char* why;
        const char* name;
        Kind kind;
    } cases[] = {
        {"null name", nullptr, Kind::Float},
        {"empty name", "", Kind::Bool},
        {"name over the length limit", tooLong.c_str(), Kind::Float},
        {"same name again", "rotation", Kind::Float},
        {"same name with another kind", "rotation", Kind::Bool},
    };
    for (const auto& c : cases) {
        const std::int32_t added = c.kind == Kind::Float
                                       ? schema.addParamFloat(c.name, 2.0F, -1, "d", nullptr)
                                       : schema.addParamBool(c.name, true, -1, "d", nullptr);
        EXPECT_EQ(0, added) << c.why;
    }
    // The count must be confirmed before the old record is read through its pointer below.
    ASSERT_EQ(1, schema.parameterCount());
    EXPECT_EQ(before, schema.parameterAt(0));
    EXPECT_EQ(Kind::Float, before->kind);
    EXPECT_EQ(0.0F, before->defaultFloat);
}

TEST(ParameterSchema, NewListHoldsEveryParameterAtItsDefault) {
    // None of the values equals what an empty parameter would hold except "mirror", so 1.5F and
    // true can only come from the schema's defaults.
    ZolmiParameterListDesc schema;
    schema.addParamFloat("prescale", 1.5F, -1, "d", nullptr);
    schema.addParamBool("flip", true, -1, "d", nullptr);
    schema.addParamBool("mirror", false, -1, "d", nullptr);
    ZolmiParameterList* list = schema.newParameterList();
    ASSERT_NE(nullptr, list);
    // The list remembers which schema made it; deletion through another schema is covered in
    // DeletesOnlyItsOwnLists.
    EXPECT_EQ(&schema, list->schema());

    ZolmiPluginParameter* prescale = list->getParam("prescale");
    ASSERT_NE(nullptr, prescale);
    EXPECT_STREQ("prescale", prescale->name());
    EXPECT_EQ(Kind::Float, prescale->kind());
    EXPECT_EQ(1.5F, prescale->floatValue());
    ASSERT_NE(nullptr, list->getParam("flip"));
    EXPECT_EQ(Kind::Bool, list->getParam("flip")->kind());
    EXPECT_TRUE(list->getParam("flip")->boolValue());
    ASSERT_NE(nullptr, list->getParam("mirror"));
    EXPECT_FALSE(list->getParam("mirror")->boolValue());
    EXPECT_EQ(prescale, list->getParam("prescale"));  // the list's own object, every time
    EXPECT_EQ(nullptr, list->getParam("rotation"));
    EXPECT_EQ(nullptr, list->getParam(nullptr));

    // A parameter added later reaches later lists only.
    schema.addParamFloat("late", 2.0F, -1, "d", nullptr);
    ZolmiParameterList* later = schema.newParameterList();
    ASSERT_NE(nullptr, later);
    EXPECT_EQ(nullptr, list->getParam("late"));
    ASSERT_NE(nullptr, later->getParam("late"));
    EXPECT_EQ(2.0F, later->getParam("late")->floatValue());
    // Each list goes back to the schema that made it, and the order is free: here the newer one
    // goes first.
    schema.deleteParameterList(later);
    schema.deleteParameterList(list);
}

TEST(ParameterSchema, DeletesOnlyItsOwnLists) {
    // Both schemas have identical parameters, so ownership can't be judged from a list's contents,
    // only from which schema object created it.
    CameraSchema mine;
    CameraSchema other;
    ZolmiParameterList* othersList = other.newParameterList();
    ASSERT_NE(nullptr, othersList);
    EXPECT_EQ(1, other.liveListCount());
    mine.deleteParameterList(othersList);  // left alone: still usable below
    mine.deleteParameterList(nullptr);
    // The count belongs to one schema and must not drop below zero or change in either schema when
    // a foreign list or null is handed in. It falls from 1 to 0 only when the owner deletes the
    // list.
    EXPECT_EQ(0, mine.liveListCount());
    EXPECT_EQ(1, other.liveListCount());
    auto rotation = ZolmiPluginParameter::makeFloat("rotation", 2.0F);
    EXPECT_EQ(1, othersList->setParameter(&rotation));
    EXPECT_EQ(&other, othersList->schema());
    other.deleteParameterList(othersList);
    EXPECT_EQ(0, other.liveListCount());
}

TEST_F(ParameterListTest, BoundCellTakesTheCurrentValueAtOnce) {
    // -99 is neither a default nor a value set in this test, so a cell that binding failed to fill
    // would still show it.
    float rotation = -99.0F;
    std::int32_t flag = -99;
    EXPECT_EQ(1, list->setParamCache("rotation", &rotation));
    // A Bool parameter is bound to a 32-bit integer cell, not to a bool, and true arrives there as
    // 1.
    EXPECT_EQ(1, list->setParamCache("rot_before_trans", &flag));
    EXPECT_EQ(0.5F, rotation);
    EXPECT_EQ(1, flag);

    auto changed = ZolmiPluginParameter::makeFloat("rotation", 0.125F);
    ASSERT_EQ(1, list->setParameter(&changed));
    // This cell is bound after the change, so it must receive 0.125F. Getting 0.5F would mean that
    // binding copies the schema's default instead of the list's current value.
    float boundLater = -99.0F;
    EXPECT_EQ(1, list->setParamCache("rotation", &boundLater));
    EXPECT_EQ(0.125F, boundLater);
}

TEST_F(ParameterListTest, SetParameterReachesEveryBoundCell) {
    float first = 0.0F;
    float second = 0.0F;
    ASSERT_EQ(1, list->setParamCache("rotation", &first));
    ASSERT_EQ(1, list->setParamCache("rotation", &second));
    ASSERT_EQ(1, list->setParamCache("rotation", &first));  // rebinding changes nothing
    std::int32_t flag = -1;
    ASSERT_EQ(1, list->setParamCache("rot_before_trans", &flag));

    const float quietNan = std::numeric_limits<float>::quiet_NaN();
    // The order matters: -0.0F follows 0.0F, so a list that skipped the write because old == new
    // would leave the sign bit unset and fail the bit comparison. The NaN and the smallest
    // subnormal show that values pass through without being normalised or flushed to zero.
    for (float value : {-3.75F, 0.0F, -0.0F, std::numeric_limits<float>::infinity(), quietNan,
                        std::numeric_limits<float>::denorm_min()}) {
        auto p = ZolmiPluginParameter::makeFloat("rotation", value);
        ASSERT_EQ(1, list->setParameter(&p));
        EXPECT_EQ(floatBits(value), floatBits(first));
        EXPECT_EQ(floatBits(value), floatBits(second));
        EXPECT_EQ(floatBits(value), floatBits(list->getParam("rotation")->floatValue()));
    }

    // The cell starts at 1 from the default true, then goes 0, 1, 1, 0. Setting the same value
    // twice in a row is still reported as a success.
    const struct {
        bool value;
        std::int32_t cell;
    } flags[] = {{false, 0}, {true, 1}, {true, 1}, {false, 0}};
    for (const auto& c : flags) {
        auto p = ZolmiPluginParameter::makeBool("rot_before_trans", c.value);
        ASSERT_EQ(1, list->setParameter(&p));
        EXPECT_EQ(c.cell, flag) << c.value;
        EXPECT_EQ(c.value, list->getParam("rot_before_trans")->boolValue());
    }
}

TEST_F(ParameterListTest, RefusedSetParameterStoresNothingAndLeavesCellsAlone) {
    // Binding replaces these zeros with 0.5F and 1. The refused parameters carry 9.0F, false, 0.0F
    // and 1.0F for the float and bool names, so a value that slipped through would differ from
    // what the loop expects.
    float rotation = 0.0F;
    std::int32_t flag = 0;
    ASSERT_EQ(1, list->setParamCache("rotation", &rotation));
    ASSERT_EQ(1, list->setParamCache("rot_before_trans", &flag));
    // The misspelling is intended: one missing letter must be enough to make the name unknown.
    const ZolmiPluginParameter unknown = ZolmiPluginParameter::makeFloat("rotaton", 9.0F);
    const ZolmiPluginParameter boolForFloat = ZolmiPluginParameter::makeBool("rotation", false);
    const ZolmiPluginParameter floatForBool =
        ZolmiPluginParameter::makeFloat("rot_before_trans", 0.0F);
    const ZolmiPluginParameter empty;
    // makeFloat has no way to report failure, so an over-long name yields a parameter with an
    // empty name, as the last check confirms. It is not cut to the limit, which could make it
    // match some other parameter.
    const ZolmiPluginParameter tooLong =
        ZolmiPluginParameter::makeFloat(tooLongName().c_str(), 1.0F);
    const struct {
        const char* why;
        const ZolmiPluginParameter* param;
    } cases[] = {
        {"null parameter", nullptr},
        {"unknown name", &unknown},
        {"bool value for a float parameter", &boolForFloat},
        {"float value for a bool parameter", &floatForBool},
        {"parameter without a name", &empty},
        {"name over the length limit", &tooLong},
    };
    for (const auto& c : cases) {
        // Each refusal is followed by checks of both the bound cells and the list's stored values,
        // since either could be changed without the other.
        EXPECT_EQ(0, list->setParameter(c.param)) << c.why;
        EXPECT_EQ(0.5F, rotation) << c.why;
        EXPECT_EQ(1, flag) << c.why;
        EXPECT_EQ(0.5F, list->getParam("rotation")->floatValue()) << c.why;
        EXPECT_TRUE(list->getParam("rot_before_trans")->boolValue()) << c.why;
    }
    EXPECT_STREQ("", tooLong.name());
}

TEST_F(ParameterListTest, CellOfTheWrongKindOrNameIsNeitherBoundNorWritten) {
    float floatCell = -7.0F;
    std::int32_t intCell = -7;
    // The overload is picked by the pointer's type, so a float cell asks for a Float parameter and
    // an integer cell for a Bool one. A mismatch is refused rather than converted.
    EXPECT_EQ(0, list->setParamCache("rot_before_trans", &floatCell));
    EXPECT_EQ(0, list->setParamCache("rotation", &intCell));
    EXPECT_EQ(0, list->setParamCache("unknown", &floatCell));
    EXPECT_EQ(0, list->setParamCache(nullptr, &intCell));
    // The casts choose the overload; a bare nullptr would fit both equally well and not compile.
    EXPECT_EQ(0, list->setParamCache("rotation", static_cast<float*>(nullptr)));
    EXPECT_EQ(0, list->setParamCache("rot_before_trans", static_cast<std::int32_t*>(nullptr)));

    // These calls succeed for both real parameters. A refused cell that had been recorded anyway
    // would be written now, so -7 surviving shows that no binding was kept, not merely that no
    // first value was copied.
    auto rotation = ZolmiPluginParameter::makeFloat("rotation", 4.0F);
    auto flag = ZolmiPluginParameter::makeBool("rot_before_trans", false);
    ASSERT_EQ(1, list->setParameter(&rotation));
    ASSERT_EQ(1, list->setParameter(&flag));
    EXPECT_EQ(-7.0F, floatCell);
    EXPECT_EQ(-7, intCell);
}

TEST(ParameterText, NumbersAreReadExactly) {
    // Hexadecimal rows give exact expectations: "0x1.8p1" is 1.5 * 2 = 3, "-0x1p-2" is -1 / 4 =
    // -0.25, and "0x1p-149" is the smallest positive float. "-0" must keep its sign, which the bit
    // comparison below can see.
    const struct {
        const char* text;
        float expected;
    } cases[] = {
        {"0.5", 0.5F},
        {"-1e3", -1000.0F},
        {"+2", 2.0F},
        {"0x1.8p1", 3.0F},
        {"-0x1p-2", -0.25F},
        {"0x1p-149", std::numeric_limits<float>::denorm_min()},
        {"0.1", 0.1F},
        {"-0", -0.0F},
        {"3.40282347e38", std::numeric_limits<float>::max()},
        {"1e-50", 0.0F},  // too small for a float: the nearest float is kept
        {"inf", std::numeric_limits<float>::infinity()},
        {"-INFINITY", -std::numeric_limits<float>::infinity()},
    };
    for (const auto& c : cases) {
        ZolmiPluginParameter out;
        // A successful call must leave the message buffer as it was, so callers can't use a
        // changed buffer as a sign of success.
        char error[128] = "untouched";
        ASSERT_TRUE(ZolmiPluginParameter::fromText("rotation", Kind::Float, c.text, out, error,
                                                   sizeof error))
            << c.text << ": " << error;
        EXPECT_STREQ("rotation", out.name());
        EXPECT_EQ(Kind::Float, out.kind());
        EXPECT_EQ(floatBits(c.expected), floatBits(out.floatValue())) << c.text;
        EXPECT_STREQ("untouched", error);
    }

    // A NaN has many bit patterns, so only its being NaN is checked. The call also shows that a
    // null message buffer of size 0 is accepted.
    ZolmiPluginParameter nan;
    ASSERT_TRUE(ZolmiPluginParameter::fromText("rotation", Kind::Float, "nan", nan, nullptr, 0));
    EXPECT_TRUE(std::isnan(nan.floatValue()));
}

TEST(ParameterText, BooleansAreTrueFalseOneOrZero) {
    const struct {
        const char* text;
        bool expected;
    } cases[] = {{"true", true}, {"1", true}, {"false", false}, {"0", false}};
    for (const auto& c : cases) {
        // The value starts as the opposite of the expected one, so a call that returned true
        // without storing anything would be noticed.
        ZolmiPluginParameter out = ZolmiPluginParameter::makeBool("flag", !c.expected);
        ASSERT_TRUE(ZolmiPluginParameter::fromText("flag", Kind::Bool, c.text, out, nullptr, 0))
            << c.text;
        EXPECT_EQ(Kind::Bool, out.kind());
        EXPECT_EQ(c.expected, out.boolValue()) << c.text;
    }
}

TEST(ParameterText, MalformedValuesAreRefusedWithAMessageAndNeverStored) {
    CameraSchema schema;
    ZolmiParameterList* list = schema.newParameterList();
    ASSERT_NE(nullptr, list);
    // Binding overwrites both zeros with the defaults, and the loop then expects 0.5F and 1 after
    // each refused text.
    float rotationCell = 0.0F;
    std::int32_t flagCell = 0;
    ASSERT_EQ(1, list->setParamCache("rotation", &rotationCell));
    ASSERT_EQ(1, list->setParamCache("rot_before_trans", &flagCell));

    // The whole text must be a number: blanks on either side, a decimal comma or trailing letters
    // refuse it. An unprintable character is shown escaped, so a newline appears as the four
    // characters \x0A. Too large a magnitude is refused, unlike "1e-50", which is read as zero,
    // and the literal "inf", which is accepted. A kind outside the enumeration and a missing name
    // have messages of their own.
    const struct {
        const char* name;
        Kind kind;
        const char* text;
        const char* expectedMessage;
    } cases[] = {
        {"rotation", Kind::Float, "",
         "malformed number '' for parameter 'rotation' (expected a decimal or hex-float number)"},
        {"rotation", Kind::Float, "abc",
         "malformed number 'abc' for parameter 'rotation' (expected a decimal or hex-float "
         "number)"},
        {"rotation", Kind::Float, "1.5x",
         "malformed number '1.5x' for parameter 'rotation' (expected a decimal or hex-float "
         "number)"},
        {"rotation", Kind::Float, " 1",
         "malformed number ' 1' for parameter 'rotation' (expected a decimal or hex-float "
         "number)"},
        {"rotation", Kind::Float, "1 ",
         "malformed number '1 ' for parameter 'rotation' (expected a decimal or hex-float "
         "number)"},
        {"rotation", Kind::Float, "1,5",
         "malformed number '1,5' for parameter 'rotation' (expected a decimal or hex-float "
         "number)"},
        {"rotation", Kind::Float, "1\n",
         "malformed number '1\\x0A' for parameter 'rotation' (expected a decimal or hex-float "
         "number)"},
        {"rotation", Kind::Float, "1e999",
         "number '1e999' for parameter 'rotation' is out of range (expected a magnitude of at "
         "most 3.40282347e+38)"},
        {"rotation", Kind::Float, "-0x1p200",
         "number '-0x1p200' for parameter 'rotation' is out of range (expected a magnitude of at "
         "most 3.40282347e+38)"},
        {"rotation", Kind::Float, nullptr,
         "missing number for parameter 'rotation' (expected a decimal or hex-float number)"},
        {"rot_before_trans", Kind::Bool, "yes",
         "malformed boolean 'yes' for parameter 'rot_before_trans' (expected true, false, 1 or "
         "0)"},
        {"rot_before_trans", Kind::Bool, "True",
         "malformed boolean 'True' for parameter 'rot_before_trans' (expected true, false, 1 or "
         "0)"},
        {"rot_before_trans", Kind::Bool, "2",
         "malformed boolean '2' for parameter 'rot_before_trans' (expected true, false, 1 or 0)"},
        {"rot_before_trans", Kind::Bool, "",
         "malformed boolean '' for parameter 'rot_before_trans' (expected true, false, 1 or 0)"},
        {"rot_before_trans", Kind::Bool, nullptr,
         "missing boolean for parameter 'rot_before_trans' (expected true, false, 1 or 0)"},
        {"rotation", static_cast<Kind>(7), "1",
         "unknown kind 7 for parameter 'rotation' (expected Float or Bool)"},
        {nullptr, Kind::Float, "1", "missing parameter name"},
        {"", Kind::Bool, "true", "missing parameter name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null text)");
        // A recognisable name and value show that a refusal leaves the output object whole,
        // including when the fault is found only at the end of the text, as with "1.5x".
        ZolmiPluginParameter out = ZolmiPluginParameter::makeFloat("kept", 7.0F);
        char error[256] = {};
        EXPECT_FALSE(
            ZolmiPluginParameter::fromText(c.name, c.kind, c.text, out, error, sizeof error));
        EXPECT_STREQ(c.expectedMessage, error);
        EXPECT_STREQ("kept", out.name());
        EXPECT_EQ(7.0F, out.floatValue());
        // The host's road from text to list stops at the refusal.
        if (ZolmiPluginParameter::fromText(c.name, c.kind, c.text, out, nullptr, 0)) {
            list->setParameter(&out);
        }
        EXPECT_EQ(0.5F, rotationCell);
        EXPECT_EQ(1, flagCell);
    }
    schema.deleteParameterList(list);
}

TEST(ParameterText, OverLongNameIsRefusedAndTheMessageFitsTheBuffer) {
    ZolmiPluginParameter out;
    char error[128] = {};
    EXPECT_FALSE(ZolmiPluginParameter::fromText(tooLongName().c_str(), Kind::Float, "1", out, error,
                                                sizeof error));
    // With a limit of 63 the name has 64 characters and the message 16 + 64 + 46 = 126, which fits
    // the 127 characters the buffer holds besides its terminator. The substr call leaves it whole
    // here and would cut the expectation if the text grew.
    const std::string expected =
        "parameter name '" + tooLongName() + "' is too long (expected at most 63 characters)";
    EXPECT_EQ(expected.substr(0, sizeof error - 1), std::string(error));

    char small[8];
    // Filling the buffer removes any terminator, so the comparison below holds only if fromText
    // writes its own. Of the long message, 7 characters and the terminator fit into 8 bytes.
    std::memset(small, 'z', sizeof small);
    EXPECT_FALSE(
        ZolmiPluginParameter::fromText("rotation", Kind::Float, "abc", out, small, sizeof small));
    EXPECT_STREQ("malform", small);
    // The output was default-made and both calls refused, so it must still have no name.
    EXPECT_STREQ("", out.name());
}

TEST(ParameterValue, EmptyAndMadeValuesAnswerTheirKindOnly) {
    const ZolmiPluginParameter empty;
    EXPECT_STREQ("", empty.name());
    EXPECT_EQ(0.0F, empty.floatValue());
    EXPECT_FALSE(empty.boolValue());

    const auto number = ZolmiPluginParameter::makeFloat("prescale", 2.5F);
    EXPECT_EQ(Kind::Float, number.kind());
    EXPECT_EQ(2.5F, number.floatValue());
    // Asking for the other kind gives a neutral answer, not a conversion: 2.5F doesn't read as
    // true, and true doesn't read as 1.0F. Callers have to check kind() to tell such an answer
    // from a real false or zero.
    EXPECT_FALSE(number.boolValue());
    const auto flag = ZolmiPluginParameter::makeBool("flip", true);
    EXPECT_EQ(Kind::Bool, flag.kind());
    EXPECT_TRUE(flag.boolValue());
    EXPECT_EQ(0.0F, flag.floatValue());
    // A null name is treated like an over-long one: the result has an empty name, which
    // setParameter refuses.
    EXPECT_STREQ("", ZolmiPluginParameter::makeBool(nullptr, true).name());
}

TEST(PluginHost, KeepsDescriptorsInRegistrationOrderOnce) {
    TestDesc a;
    TestDesc b;
    TestDesc c;
    ZolmiPluginHost host;
    EXPECT_EQ(0, host.descCount());
    EXPECT_EQ(1, host.registerPluginDesc(&a));
    EXPECT_EQ(1, host.registerPluginDesc(&b));
    // The return value 1 means that the descriptor is registered, not that it was added: the count
    // stays at 3 and the first one keeps index 0.
    EXPECT_EQ(1, host.registerPluginDesc(&a));  // a repeat changes nothing
    EXPECT_EQ(1, host.registerPluginDesc(&c));
    EXPECT_EQ(0, host.registerPluginDesc(nullptr));
    ASSERT_EQ(3, host.descCount());
    EXPECT_EQ(&a, host.descAt(0));
    EXPECT_EQ(&b, host.descAt(1));
    EXPECT_EQ(&c, host.descAt(2));
    EXPECT_EQ(nullptr, host.descAt(3));
    EXPECT_EQ(nullptr, host.descAt(-1));

    // Removal closes the gap, so the third descriptor moves from index 2 to 1 and indexes held by
    // a caller go stale. A second removal finds nothing and returns 0.
    EXPECT_EQ(1, host.unregisterPluginDesc(&b));
    EXPECT_EQ(0, host.unregisterPluginDesc(&b));
    EXPECT_EQ(0, host.unregisterPluginDesc(nullptr));
    ASSERT_EQ(2, host.descCount());
    EXPECT_EQ(&a, host.descAt(0));
    EXPECT_EQ(&c, host.descAt(1));
    EXPECT_EQ(1, host.registerPluginDesc(&b));  // back in, at the end
    EXPECT_EQ(&b, host.descAt(2));
}

TEST(PluginHost, RegistrationAndUnregistrationGoThroughTheHostsTable) {
    TestDesc desc;
    ZolmiPluginHost host;
    // Registration runs through the pointer while the count is read from the object, so both must
    // work on the same registry.
    ZolmiPluginHost* asHost = &host;
    EXPECT_EQ(1, asHost->registerPluginDesc(&desc));
    EXPECT_EQ(1, host.descCount());
    EXPECT_EQ(1, asHost->unregisterPluginDesc(&desc));
    EXPECT_EQ(0, host.descCount());
}

TEST(PluginHost, ListsTheParametersOfARegisteredClass) {
    TestDesc desc;
    TestDesc other;
    CameraSchema schema;
    ZolmiPluginHost host;
    host.registerPluginDesc(&desc);
    // Registering a descriptor gives it no schema; that takes the separate registerParameters call
    // made by the schema itself.
    EXPECT_EQ(nullptr, host.schemaFor(&desc));
    EXPECT_EQ(1, schema.registerParameters(&host, &desc));
    EXPECT_EQ(0, schema.registerParameters(nullptr, &desc));
    EXPECT_EQ(0, schema.registerParameters(&host, nullptr));

    const ZolmiParameterListDesc* listed = host.schemaFor(&desc);
    // The host hands back the schema's own address, so it refers to the object and keeps no copy.
    // That is why the lifetimes of hosts and schemas matter in the tests further down.
    ASSERT_EQ(&schema, listed);
    EXPECT_EQ(nullptr, host.schemaFor(&other));
    EXPECT_EQ(nullptr, host.schemaFor(nullptr));
    ASSERT_EQ(2, listed->parameterCount());
    EXPECT_STREQ("rotation", listed->parameterAt(0)->name);
    EXPECT_EQ(0.5F, listed->parameterAt(0)->defaultFloat);
    EXPECT_STREQ("The rotation", listed->parameterAt(0)->description);
    EXPECT_STREQ("rot_before_trans", listed->parameterAt(1)->name);
    EXPECT_TRUE(listed->parameterAt(1)->defaultBool);
    EXPECT_STREQ("Rotate first", listed->parameterAt(1)->description);

    // The latest registration for a descriptor wins. Locals die in reverse order, so this schema
    // goes before the host and the first one after it, and both orders have to work.
    CameraSchema replacement;
    EXPECT_EQ(1, replacement.registerParameters(&host, &desc));
    EXPECT_EQ(&replacement, host.schemaFor(&desc));
}

TEST(PluginHost, UnregisteringForgetsTheSchema) {
    TestDesc desc;
    CameraSchema schema;
    ZolmiPluginHost host;
    host.registerPluginDesc(&desc);
    schema.registerParameters(&host, &desc);
    ASSERT_EQ(&schema, host.schemaFor(&desc));
    // One call drops both the descriptor and the schema recorded for it.
    EXPECT_EQ(1, host.unregisterPluginDesc(&desc));
    EXPECT_EQ(nullptr, host.schemaFor(&desc));

    // A schema recorded for a descriptor that was never registered goes too.
    schema.registerParameters(&host, &desc);
    ASSERT_EQ(&schema, host.schemaFor(&desc));
    // The result tells only whether the descriptor was listed. It is 0 here because the descriptor
    // was already removed, yet the schema record is still cleared.
    EXPECT_EQ(0, host.unregisterPluginDesc(&desc));
    EXPECT_EQ(nullptr, host.schemaFor(&desc));
}

TEST(PluginHost, DestroyedSchemaIsForgottenButItsDescriptorStays) {
    TestDesc desc;
    TestDesc sibling;
    ZolmiPluginHost host;
    ZolmiPluginHost secondHost;
    host.registerPluginDesc(&desc);
    {
        // The inner block ends the schema's life while both hosts live on. It is held three times,
        // for two descriptors in one host and for one in another, and its destruction has to clear
        // all three.
        CameraSchema schema;
        schema.registerParameters(&host, &desc);
        schema.registerParameters(&host, &sibling);
        schema.registerParameters(&secondHost, &desc);
        ASSERT_EQ(&schema, host.schemaFor(&sibling));
    }
    EXPECT_EQ(nullptr, host.schemaFor(&desc));
    EXPECT_EQ(nullptr, host.schemaFor(&sibling));
    EXPECT_EQ(nullptr, secondHost.schemaFor(&desc));
    // The sibling was given a schema but never registered, so only one descriptor is counted.
    ASSERT_EQ(1, host.descCount());
    EXPECT_EQ(&desc, host.descAt(0));
}

// A schema that still thought itself held by a host that is gone would reach
// into the dead host when destroyed (sanitizer builds report that).
TEST(PluginHost, SchemaOutlivingItsHostsIsDestroyedCleanly) {
    TestDesc desc;
    TestDesc other;
    CameraSchema schema;
    CameraSchema unregistered;
    {
        // Both outer schemas outlive this host. At the end of the block `replaced` is destroyed
        // first, then the host, which must by then have dropped its link to `replaced` and must
        // release the remaining schema.
        ZolmiPluginHost shortLived;
        schema.registerParameters(&shortLived, &desc);
        CameraSchema replaced;
        replaced.registerParameters(&shortLived, &desc);
        schema.registerParameters(&shortLived, &desc);  // `replaced` is no longer held
        unregistered.registerParameters(&shortLived, &other);
        shortLived.unregisterPluginDesc(&other);  // `unregistered` is no longer held
    }
    // The schema forgot the host that is gone; a new one sees it normally.
    ZolmiPluginHost host;
    // This host is declared after the schemas and so is also destroyed before them, which makes
    // the first schema outlive a second host.
    schema.registerParameters(&host, &desc);
    EXPECT_EQ(&schema, host.schemaFor(&desc));
}

TEST(HostFrameStart, CountsFramesAndRecordsTheCameraActiveAtTheStart) {
    hostkit::RecordingCamera first;
    hostkit::RecordingCamera second;
    ZUtils::ViewRecord view{&first};
    ZUtils::FrameRecord frame{640, 480};
    ZUtils::ZolmiRenderer renderer{&view, &frame, 0, nullptr};
    HostFrameInterface iface;

    iface.frameBegin(&renderer);
    EXPECT_EQ(1U, renderer.framesBegun);
    EXPECT_EQ(&first, renderer.cameraAtFrameBegin);
    // Switching the camera between two frames shows that the record is refreshed at each start and
    // not kept from the first frame.
    view.activeCamera = &second;
    iface.frameBegin(&renderer);
    EXPECT_EQ(2U, renderer.framesBegun);
    EXPECT_EQ(&second, renderer.cameraAtFrameBegin);
    // The frame start only observes: the view and the frame are as they were.
    EXPECT_EQ(&second, view.activeCamera);
    EXPECT_EQ(640, frame.width);
    EXPECT_EQ(480, frame.height);

    // Ending a frame must not count as starting one, so the counter stays at 2.
    iface.frameEnd(&renderer);
    EXPECT_EQ(2U, renderer.framesBegun);
}

TEST(HostFrameStart, ToleratesAMissingRendererOrView) {
    HostFrameInterface iface;
    // There is nothing to check after this call; returning normally is the expected result.
    iface.frameBegin(nullptr);
    hostkit::RecordingCamera camera;
    // The count starts at 5 and a camera is already recorded. Without a view the frame is still
    // counted, giving 6, and the old camera must be replaced by null so that it can't pass for the
    // camera of this frame.
    ZUtils::ZolmiRenderer renderer{nullptr, nullptr, 5, &camera};
    iface.frameBegin(&renderer);
    EXPECT_EQ(6U, renderer.framesBegun);
    EXPECT_EQ(nullptr, renderer.cameraAtFrameBegin);
}

}  // namespace
