#include "platform/pe_version.h"

#include "support/pe_writer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>
#include <span>
#include <string>

namespace {

std::optional<PeFixedFileInfo> Read(const std::string& image)
{
    return ReadPeFixedFileInfo(std::span(reinterpret_cast<const uint8_t*>(image.data()), image.size()));
}

std::string VersionedPe(PeFormat format)
{
    PeFileSpec spec;
    spec.format = format;
    spec.fileVersion = PeVersion{1, 0, 3, 10};
    spec.productVersion = PeVersion{2, 5, 0, 65535};
    spec.body = std::string(100, 'x');
    return BuildPeFile(spec);
}

class PeFormats : public testing::TestWithParam<PeFormat> {};

TEST_P(PeFormats, ReadsFileAndProductVersionFromBufferAndFile)
{
    const std::string image = VersionedPe(GetParam());
    TempDir dir;
    WriteFile(dir.path() / "app.exe", image);

    for (const std::optional<PeFixedFileInfo>& info : {Read(image), ReadPeFixedFileInfoFromFile((dir.path() / "app.exe").string())}) {
        ASSERT_TRUE(info);
        EXPECT_EQ(info->fileVersionMS, 0x00010000u);
        EXPECT_EQ(info->fileVersionLS, 0x0003000Au);
        EXPECT_EQ(info->productVersionMS, 0x00020005u);
        EXPECT_EQ(info->productVersionLS, 0x0000FFFFu);
    }
}

TEST_P(PeFormats, EveryTruncationGivesNoVersion)
{
    const std::string image = VersionedPe(GetParam());
    for (size_t length = 0; length < image.size(); ++length) {
        EXPECT_FALSE(Read(image.substr(0, length))) << "length " << length;
    }
}

// Each field-sized spot set to extreme values: the reader may find a version or not, but must
// stay inside the image (the sanitizer build checks that) and never loop or crash.
TEST_P(PeFormats, SurvivesExtremeValuesAtEveryOffset)
{
    const std::string image = VersionedPe(GetParam());
    for (size_t at = 0; at + 4 <= image.size(); ++at) {
        for (const char fill : {'\x00', '\x7F', '\x80', '\xFF'}) {
            std::string corrupt = image;
            corrupt.replace(at, 4, 4, fill);
            (void)Read(corrupt);
        }
    }
}

TEST_P(PeFormats, SurvivesRandomCorruption)
{
    const std::string image = VersionedPe(GetParam());
    std::mt19937 random(4);
    for (int round = 0; round < 20000; ++round) {
        std::string corrupt = image;
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < flips; ++i) corrupt[random() % corrupt.size()] = static_cast<char>(random());
        if (random() % 4 == 0) corrupt.resize(random() % corrupt.size());
        (void)Read(corrupt);
    }
}

INSTANTIATE_TEST_SUITE_P(Pe, PeFormats, testing::Values(PeFormat::Pe32, PeFormat::Pe32Plus),
                         [](const testing::TestParamInfo<PeFormat>& info) {
                             return info.param == PeFormat::Pe32 ? "Pe32" : "Pe32Plus";
                         });

TEST(ReadPeFixedFileInfo, GivesNothingWithoutAVersionResource)
{
    EXPECT_FALSE(Read(BuildPeWithoutVersion("no resources")));
    EXPECT_FALSE(Read(BuildUefiFileWithMarker(123, 7, 2)));
    EXPECT_FALSE(Read(""));
    EXPECT_FALSE(Read("MZ"));
    EXPECT_FALSE(Read(std::string(4096, '\0')));
}

TEST(ReadPeFixedFileInfo, GivesNothingWhenTheSignatureIsWrong)
{
    std::string image = VersionedPe(PeFormat::Pe32);
    const size_t signature = image.size() - 52; // the fixed file information ends the file
    ASSERT_EQ(image.substr(signature, 4), std::string("\xBD\x04\xEF\xFE"));
    image[signature] = '\xBE';
    EXPECT_FALSE(Read(image));
}

uint32_t Get32(const std::string& image, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value |= uint32_t{static_cast<uint8_t>(image[at + i])} << (8 * i);
    return value;
}

void Set32(std::string& image, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i) image[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Where the one section's header lies: after the PE header and the optional header.
size_t SectionHeader(const std::string& image)
{
    const size_t pe = Get32(image, 0x3C);
    return pe + 24 + (static_cast<uint8_t>(image[pe + 20]) | static_cast<uint8_t>(image[pe + 21]) << 8);
}

// Each image below still holds a whole version resource in its bytes, where a reader that
// dropped one bound would find it.
TEST(ReadPeFixedFileInfo, GivesNothingForAResourceOutsideItsBounds)
{
    const std::string image = VersionedPe(PeFormat::Pe32);
    ASSERT_TRUE(Read(image));
    const size_t section = SectionHeader(image);
    const uint32_t rawOffset = Get32(image, section + 20);
    constexpr uint32_t kDataEntry = 72;   // in the resource section
    constexpr uint32_t kVersionBlock = 88; // in the resource section, to its end

    // The section's raw data ends where the version block begins; its virtual size still spans
    // the block, and the file still holds it.
    std::string beyondRawData = image;
    Set32(beyondRawData, section + 16, kVersionBlock);

    // The data entry is one byte shorter than the block's own length, which the section holds.
    std::string longerThanItsEntry = image;
    Set32(longerThanItsEntry, rawOffset + kDataEntry + 4, Get32(image, rawOffset + kDataEntry + 4) - 1);

    EXPECT_FALSE(Read(beyondRawData)) << "data beyond the section's raw data";
    EXPECT_FALSE(Read(longerThanItsEntry)) << "a version block longer than its data entry";
}

TEST(ReadPeFixedFileInfoFromFile, GivesNothingForWhatIsNoReadableRegularFile)
{
    TempDir dir;
    WriteFile(dir.path() / "short.exe", VersionedPe(PeFormat::Pe32).substr(0, 300));
    std::filesystem::create_directory(dir.path() / "folder.exe");
    // A pipe would block a reader that opened it as a file.
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.exe").c_str(), 0600), 0);

    EXPECT_FALSE(ReadPeFixedFileInfoFromFile((dir.path() / "missing.exe").string()));
    EXPECT_FALSE(ReadPeFixedFileInfoFromFile((dir.path() / "short.exe").string()));
    EXPECT_FALSE(ReadPeFixedFileInfoFromFile((dir.path() / "folder.exe").string()));
    EXPECT_FALSE(ReadPeFixedFileInfoFromFile((dir.path() / "pipe.exe").string()));
    EXPECT_FALSE(ReadPeFixedFileInfoFromFile("/dev/null"));
}

} // namespace
