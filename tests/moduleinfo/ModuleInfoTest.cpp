#include "tools/host/VstHost.h"
#include "json/JsonValue.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using json::findMember;
using json::JsonValue;

const std::filesystem::path kBundle = ORVALLINE_BUNDLE;

std::string fieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

std::string hex(const vst3::TUID cid) {
    std::string text;
    for (int i = 0; i < 16; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(static_cast<unsigned char>(cid[i])));
        text += digits;
    }
    return text;
}

// The member's text, or a marker that cannot equal a factory string when it is missing or not text.
std::string textOf(const JsonValue& object, const char* key) {
    const JsonValue* member = findMember(object, key);
    return member && member->isString() ? member->text : "<missing " + std::string(key) + ">";
}

double numberOf(const JsonValue& object, const char* key) {
    const JsonValue* member = findMember(object, key);
    return member && member->isNumber() ? member->number : -1.0;
}

class ModuleInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ifstream file(kBundle / "Contents" / "Resources" / "moduleinfo.json", std::ios::binary);
        ASSERT_TRUE(file) << "no moduleinfo.json in " << kBundle;
        std::stringstream text;
        text << file.rdbuf();
        auto parsed = json::parseJson(text.str());
        ASSERT_TRUE(parsed) << "moduleinfo.json is not valid JSON:\n" << text.str();
        info = std::move(*parsed);

        std::string error;
        module = vsthost::Module::load(kBundle, error);
        ASSERT_TRUE(module) << error;
        ASSERT_EQ(module->factory().getFactoryInfo(&factoryInfo), vst3::kResultOk);
        void* object = nullptr;
        ASSERT_EQ(module->factory().queryInterface(vst3::IPluginFactory2::iid.bytes, &object), vst3::kResultOk);
        factory2 = static_cast<vst3::IPluginFactory2*>(object);
    }
    void TearDown() override {
        if (factory2) factory2->release();
    }

    JsonValue info;
    std::unique_ptr<vsthost::Module> module;
    vst3::PFactoryInfo factoryInfo{};
    vst3::IPluginFactory2* factory2 = nullptr;
};

TEST_F(ModuleInfoTest, ModuleAndFactoryInfoAreTheFactorys) {
    EXPECT_EQ(textOf(info, "Name"), "Orvalline");
    const JsonValue* factory = findMember(info, "Factory Info");
    ASSERT_TRUE(factory && factory->isObject());
    EXPECT_EQ(textOf(*factory, "Vendor"), fieldText(factoryInfo.vendor, sizeof factoryInfo.vendor));
    EXPECT_EQ(textOf(*factory, "URL"), fieldText(factoryInfo.url, sizeof factoryInfo.url));
    EXPECT_EQ(textOf(*factory, "E-Mail"), fieldText(factoryInfo.email, sizeof factoryInfo.email));
    const JsonValue* flags = findMember(*factory, "Flags");
    ASSERT_TRUE(flags && flags->isObject());
    const std::pair<const char*, vst3::int32> flagBits[] = {
        {"Unicode", vst3::PFactoryInfo::kUnicode},
        {"Classes Discardable", vst3::PFactoryInfo::kClassesDiscardable},
        {"Component Non Discardable", vst3::PFactoryInfo::kComponentNonDiscardable},
    };
    for (const auto& [key, bit] : flagBits) {
        const JsonValue* flag = findMember(*flags, key);
        ASSERT_TRUE(flag && flag->kind == JsonValue::Kind::Boolean) << key;
        EXPECT_EQ(flag->flag, (factoryInfo.flags & bit) != 0) << key;
    }
}

TEST_F(ModuleInfoTest, EveryClassIsListedAsTheFactoryReportsIt) {
    const JsonValue* classes = findMember(info, "Classes");
    ASSERT_TRUE(classes && classes->kind == JsonValue::Kind::Array);
    ASSERT_EQ(static_cast<vst3::int32>(classes->items.size()), factory2->countClasses());
    for (vst3::int32 index = 0; index < factory2->countClasses(); ++index) {
        vst3::PClassInfo2 record{};
        ASSERT_EQ(factory2->getClassInfo2(index, &record), vst3::kResultOk);
        const JsonValue& listed = classes->items[static_cast<size_t>(index)];
        EXPECT_EQ(textOf(listed, "CID"), hex(record.cid));
        EXPECT_EQ(textOf(listed, "Category"), fieldText(record.category, sizeof record.category));
        EXPECT_EQ(textOf(listed, "Name"), fieldText(record.name, sizeof record.name));
        EXPECT_EQ(textOf(listed, "Vendor"), fieldText(record.vendor, sizeof record.vendor));
        EXPECT_EQ(textOf(listed, "Version"), fieldText(record.version, sizeof record.version));
        EXPECT_EQ(textOf(listed, "SDKVersion"), fieldText(record.sdkVersion, sizeof record.sdkVersion));
        EXPECT_EQ(numberOf(listed, "Class Flags"), record.classFlags);
        EXPECT_EQ(numberOf(listed, "Cardinality"), record.cardinality);
        const JsonValue* subCategories = findMember(listed, "Sub Categories");
        ASSERT_TRUE(subCategories && subCategories->kind == JsonValue::Kind::Array);
        std::string joined;
        for (const JsonValue& part : subCategories->items)
            joined += (joined.empty() ? "" : "|") + part.text;
        EXPECT_EQ(joined, fieldText(record.subCategories, sizeof record.subCategories));
        // The module's version is its class's.
        EXPECT_EQ(textOf(info, "Version"), fieldText(record.version, sizeof record.version));
    }
    // What a host shows for Orvalline, spelled out once.
    EXPECT_EQ(textOf(classes->items[0], "Name"), "Orvalline");
    EXPECT_EQ(textOf(classes->items[0], "Category"), "Audio Module Class");
    EXPECT_EQ(textOf(classes->items[0], "Version"), "0.12.4");
    EXPECT_EQ(textOf(classes->items[0], "SDKVersion"), "VST 3.8.1");
}

TEST_F(ModuleInfoTest, SnapshotsAreTheEditorAtOneAndTwoTimesItsSize) {
    const JsonValue* classes = findMember(info, "Classes");
    ASSERT_TRUE(classes && !classes->items.empty());
    const JsonValue& effect = classes->items[0];
    const JsonValue* snapshots = findMember(effect, "Snapshots");
    ASSERT_TRUE(snapshots && snapshots->kind == JsonValue::Kind::Array);
    ASSERT_EQ(snapshots->items.size(), 2u);
    const std::string cid = textOf(effect, "CID");
    const struct {
        double scale;
        std::string path;
        int width, height;
    } expected[] = {
        {1, "Contents/Resources/Snapshots/" + cid + "_snapshot.png", 720, 508},
        {2, "Contents/Resources/Snapshots/" + cid + "_snapshot_2.0x.png", 1440, 1016},
    };
    for (size_t i = 0; i < 2; ++i) {
        const JsonValue& snapshot = snapshots->items[i];
        EXPECT_EQ(numberOf(snapshot, "Scale Factor"), expected[i].scale);
        EXPECT_EQ(textOf(snapshot, "Path"), expected[i].path);
        const std::string file = (kBundle / expected[i].path).string();
        cairo_surface_t* png = cairo_image_surface_create_from_png(file.c_str());
        ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS) << file;
        EXPECT_EQ(cairo_image_surface_get_width(png), expected[i].width) << file;
        EXPECT_EQ(cairo_image_surface_get_height(png), expected[i].height) << file;
        cairo_surface_destroy(png);
    }
}

}  // namespace
