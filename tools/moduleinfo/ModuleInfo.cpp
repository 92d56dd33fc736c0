// orvalline-moduleinfo: describes a VST3 bundle's factory as Contents/Resources/moduleinfo.json,
// read from the built module through our own host, so that hosts can list the plug-in without
// loading it. Snapshots found in Contents/Resources/Snapshots are listed with their classes.
// With --class-id it prints the ID of the first audio effect class, which names the snapshots.
#include "tools/host/VstHost.h"
#include "json/JsonValue.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Printed to stderr whenever the arguments cannot be parsed or no bundle is given; main then exits
// with 2.
const char* const kUsage = "usage: orvalline-moduleinfo --bundle PATH [--out FILE | --class-id]\n";

using json::quoteJsonString;

// VST3 records keep text in fixed char arrays that need not end in a NUL, so the length stops at
// the first NUL or at the array's size: a char[8] holding "Fx" gives "Fx", and one filled with
// eight letters and no NUL gives all eight without reading past it.
std::string fixedText(const char* field, size_t size) {
    size_t length = 0;
    while (length < size && field[length] != '\0')
        ++length;
    return std::string(field, length);
}

// N is deduced from the array type, so the size always matches the field; a plain pointer does not
// bind here.
template <size_t N>
std::string fixedText(const char (&field)[N]) {
    return fixedText(field, N);
}

// The ID's four words in hex, whatever the platform's byte order.
std::string classIdText(const vst3::TUID cid) {
    const vst3::Uid words = vst3::Uid::wordDigitsOf(cid);
    std::string text;
    char digits[3];
    // Each of the 16 bytes becomes two uppercase hex digits, 32 characters in all; digits holds
    // the two digits and the terminator.
    for (int i = 0; i < 16; ++i) {
        // The cast through unsigned char keeps a byte above 0x7F from being sign-extended into a
        // value the three-byte buffer would cut to "FF".
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(static_cast<unsigned char>(words.bytes[i])));
        text += digits;
    }
    return text;
}

// "Fx|Dynamics" as ["Fx", "Dynamics"].
std::vector<std::string> splitSubCategories(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Empty text gives no parts at all. Traced on "Fx|Dynamics": bar is 2, "Fx" is pushed and
    // start becomes 3; the next find gives npos, so "Dynamics" is pushed and the loop breaks. A
    // trailing bar, as in "Fx|", adds an empty last part.
    for (size_t bar = text.find('|'); !text.empty(); bar = text.find('|', start)) {
        parts.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return parts;
}

const char* boolText(bool value) { return value ? "true" : "false"; }

// The snapshots of one class that the bundle carries, as (scale, bundle-relative path).
std::vector<std::pair<int, std::string>> snapshotsOf(const std::filesystem::path& bundle, const std::string& cid) {
    std::vector<std::pair<int, std::string>> found;
    // At most two files are looked for, at scale 1 and 2, both named by the class ID text.
    const std::pair<int, std::string> candidates[] = {
        {1, "Contents/Resources/Snapshots/" + cid + "_snapshot.png"},
        {2, "Contents/Resources/Snapshots/" + cid + "_snapshot_2.0x.png"},
    };
    // A path whose status cannot be read counts as absent rather than failing the run.
    std::error_code ignored;
    for (const auto& candidate : candidates)
        if (std::filesystem::is_regular_file(bundle / candidate.second, ignored)) found.push_back(candidate);
    return found;
}

// Thrown anywhere below, caught in main, printed with the tool's prefix and turned into exit code
// 1.
struct Failure {
    std::string message;
};

// Builds the JSON by string concatenation with a fixed indentation; every string value goes
// through quoteJsonString, numbers and booleans are written bare.
std::string describe(vsthost::Module& module, const std::filesystem::path& bundle) {
    vst3::IPluginFactory& factory = module.factory();
    vst3::PFactoryInfo factoryInfo{};
    if (factory.getFactoryInfo(&factoryInfo) != vst3::kResultOk)
        throw Failure{"the factory gives no factory information"};
    void* object = nullptr;
    // The version 2 records are needed for the sub-categories, vendor, version and SDK version of
    // each class; the reference this query adds is released on both the error path and the normal
    // path.
    if (factory.queryInterface(vst3::IPluginFactory2::iid.bytes, &object) != vst3::kResultOk || !object)
        throw Failure{"the factory has no version 2 class records"};
    auto* factory2 = static_cast<vst3::IPluginFactory2*>(object);

    std::string classes;
    std::string moduleVersion;
    const vst3::int32 count = factory2->countClasses();
    for (vst3::int32 index = 0; index < count; ++index) {
        vst3::PClassInfo2 info{};
        if (factory2->getClassInfo2(index, &info) != vst3::kResultOk) {
            // Released before throwing, since the exception skips the release after the loop.
            factory2->release();
            throw Failure{"the factory gives no record for class " + std::to_string(index)};
        }
        const std::string cid = classIdText(info.cid);
        // The module version is the first non-empty class version met; with no classes it stays an
        // empty string.
        if (moduleVersion.empty()) moduleVersion = fixedText(info.version);
        std::string subCategories;
        for (const std::string& part : splitSubCategories(fixedText(info.subCategories)))
            subCategories += (subCategories.empty() ? "" : ", ") + quoteJsonString(part);
        std::string snapshots;
        for (const auto& [scale, path] : snapshotsOf(bundle, cid))
            snapshots += std::string(snapshots.empty() ? "" : ",") +
                         "\n        {\n          \"Scale Factor\": " + std::to_string(scale) +
                         ",\n          \"Path\": " + quoteJsonString(path) + "\n        }";
        // A comma goes before every entry but the first, so the array never ends with a trailing
        // comma.
        classes += std::string(classes.empty() ? "" : ",") + "\n    {\n" + "      \"CID\": " + quoteJsonString(cid) +
                   ",\n" + "      \"Category\": " + quoteJsonString(fixedText(info.category)) + ",\n" +
                   "      \"Name\": " + quoteJsonString(fixedText(info.name)) + ",\n" +
                   "      \"Vendor\": " + quoteJsonString(fixedText(info.vendor)) + ",\n" +
                   "      \"Version\": " + quoteJsonString(fixedText(info.version)) + ",\n" +
                   "      \"SDKVersion\": " + quoteJsonString(fixedText(info.sdkVersion)) + ",\n" +
                   "      \"Sub Categories\": [" + subCategories + "],\n" +
                   "      \"Class Flags\": " + std::to_string(info.classFlags) + ",\n" +
                   "      \"Cardinality\": " + std::to_string(info.cardinality) + ",\n" + "      \"Snapshots\": [" +
                   snapshots + (snapshots.empty() ? "" : "\n      ") + "]\n" + "    }";
    }
    factory2->release();

    const vst3::int32 flags = factoryInfo.flags;
    // The module name is the bundle path's stem, so "Echo.vst3" gives "Echo"; each factory flag
    // bit is written as true or false.
    return std::string("{\n") + "  \"Name\": " + quoteJsonString(bundle.stem().string()) + ",\n" +
           "  \"Version\": " + quoteJsonString(moduleVersion) + ",\n" + "  \"Factory Info\": {\n" +
           "    \"Vendor\": " + quoteJsonString(fixedText(factoryInfo.vendor)) + ",\n" +
           "    \"URL\": " + quoteJsonString(fixedText(factoryInfo.url)) + ",\n" +
           "    \"E-Mail\": " + quoteJsonString(fixedText(factoryInfo.email)) + ",\n" + "    \"Flags\": {\n" +
           "      \"Unicode\": " + boolText(flags & vst3::PFactoryInfo::kUnicode) + ",\n" +
           "      \"Classes Discardable\": " + boolText(flags & vst3::PFactoryInfo::kClassesDiscardable) + ",\n" +
           "      \"Component Non Discardable\": " + boolText(flags & vst3::PFactoryInfo::kComponentNonDiscardable) +
           "\n" + "    }\n" + "  },\n" + "  \"Classes\": [" + classes + "\n  ]\n" + "}\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path bundle;
    std::filesystem::path output;
    bool classIdOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // An option that needs a value but comes last falls through to the usage message; a
        // repeated option overrides the earlier one.
        if ((option == "--bundle" || option == "--out") && i + 1 < argc) {
            (option == "--bundle" ? bundle : output) = argv[++i];
        } else if (option == "--class-id") {
            classIdOnly = true;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (bundle.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        std::string error;
        std::unique_ptr<vsthost::Module> module = vsthost::Module::load(bundle, error);
        if (!module) throw Failure{error};
        // --class-id wins over --out: only the ID is printed and no file is written.
        if (classIdOnly) {
            vst3::PClassInfo info{};
            if (!module->findEffectClass(info)) throw Failure{"the factory announces no audio effect class"};
            std::printf("%s\n", classIdText(info.cid).c_str());
            return 0;
        }
        const std::string json = describe(*module, bundle);
        // Without --out the JSON goes to stdout.
        if (output.empty()) {
            std::fputs(json.c_str(), stdout);
            return 0;
        }
        // Written beside the target and renamed over it, so a reader never sees half a file.
        const std::filesystem::path temporary = output.string() + ".partial";
        {
            std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
            file << json;
            if (!file.flush()) throw Failure{"cannot write " + temporary.string()};
        }
        // A failing rename throws std::filesystem::filesystem_error, which the std::exception
        // handler reports.
        std::filesystem::rename(temporary, output);
        return 0;
    } catch (const Failure& failure) {
        std::fprintf(stderr, "orvalline-moduleinfo: %s\n", failure.message.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "orvalline-moduleinfo: %s\n", error.what());
    }
    // Reached only after one of the handlers above has printed its message.
    return 1;
}
