/*
 * Runs the snapshot tool as a separate program and checks its results: one run must write a PNG
 * whose size and sampled colours match the requested scale, theme and setting. Bad argument runs
 * must fail with the expected exit status and write no file.
 */
#include "tests/support/Program.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs the tool without DISPLAY, so it starts its own Xvfb; returns its exit status.
int runSnapshot(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {SNAPSHOT_TOOL};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return testsupport::runProgram({.arguments = command, .environment = {{"DISPLAY", std::nullopt}}}).exitCode;
}

struct Png {
    // cairo returns an error surface rather than null when the file is missing or unreadable, so
    // valid() must hold before any pixel is read.
    explicit Png(const std::string& path) : surface(cairo_image_surface_create_from_png(path.c_str())) {}
    ~Png() { cairo_surface_destroy(surface); }
    bool valid() const { return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(surface); }
    int height() const { return cairo_image_surface_get_height(surface); }
    // Red, green and blue at a pixel, as 0xRRGGBB.
    uint32_t at(int x, int y) const {
        const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        uint32_t pixel = 0;
        // cairo keeps each pixel as one native-endian 32-bit word, so copying it whole and masking
        // off the top byte drops the alpha and leaves 0xRRGGBB.
        std::memcpy(&pixel, row + 4 * x, 4);
        return pixel & 0xFFFFFF;
    }
    cairo_surface_t* surface;
};

std::string outputPath(const std::string& name) { return ::testing::TempDir() + "/" + name; }

TEST(Snapshot, WritesTheEditorAtItsPhysicalSizeWithThemeSettingsAndMeters) {
    const std::string out = outputPath("snapshot-blue.png");
    // Removing any earlier file makes sure the image checked below comes from this run.
    std::filesystem::remove(out);
    ASSERT_EQ(runSnapshot(
                  {"--out", out, "--bundle", BUNDLE_PATH, "--scale", "1.5", "--theme", "3", "--set", "Left Bypass=on"}),
              0);
    const Png png(out);
    ASSERT_TRUE(png.valid());
    // 1080 by 762 is a 720 by 508 base size times the 1.5 scale.
    EXPECT_EQ(png.width(), 1080);
    EXPECT_EQ(png.height(), 762);
    // Maps base-pixel coordinates to image pixels, truncating: (62, 325) becomes (93, 487).
    const auto at = [&](double x, double y) { return png.at(static_cast<int>(x * 1.5), static_cast<int>(y * 1.5)); };
    EXPECT_EQ(at(5, 40), 0x0A0A0Au);    // window background
    EXPECT_EQ(at(20, 100), 0x141414u);  // main panel
    EXPECT_EQ(at(62, 325), 0x00B8FFu);  // the input meter's bar in the blue accent
    // The bypassed left stage (x 113-413) is shaded; the KR-2B stage is not.
    EXPECT_LT(at(200, 440) & 0xFF, at(500, 440) & 0xFF);
    std::filesystem::remove(out);
}

TEST(Snapshot, RejectsBadArgumentsWithoutWritingAFile) {
    const std::string out = outputPath("snapshot-bad.png");
    std::filesystem::remove(out);
    // Status 2 here and for the missing --out below, status 1 for the unknown setting and missing
    // bundle.
    EXPECT_EQ(runSnapshot({"--out", out, "--bundle", BUNDLE_PATH, "--scale", "3"}), 2);
    EXPECT_EQ(runSnapshot({"--out", out, "--bundle", BUNDLE_PATH, "--theme", "2.5"}), 2);
    EXPECT_EQ(runSnapshot({"--out", out, "--bundle", BUNDLE_PATH, "--set", "Loudness=11"}), 1);
    EXPECT_EQ(runSnapshot({"--out", out, "--bundle", "/nonexistent/Orvalline.vst3"}), 1);
    EXPECT_EQ(runSnapshot({"--bundle", BUNDLE_PATH}), 2);
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
