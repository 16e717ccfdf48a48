// Writes the fuzzers' seed corpora: a few well-formed inputs of each kind, so that the fuzzers
// start from the shapes the parsers expect. Usage: fuzz_make_seeds <folder>

#include "support/pe_writer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One subfolder per fuzzer, named `name`, holding seed-0, seed-1 and so on in the order given; a
// rerun overwrites seeds of the same name.
void WriteCorpus(const fs::path& folder, const std::string& name, const std::vector<std::string>& seeds)
{
    const fs::path corpus = folder / name;
    fs::create_directories(corpus);
    for (size_t i = 0; i < seeds.size(); ++i) {
        std::ofstream(corpus / ("seed-" + std::to_string(i)), std::ios::binary) << seeds[i];
    }
}

// ASCII text as UTF-16LE, as file lists are stored.
std::string Utf16Le(const std::string& text)
{
    // Each ASCII character is followed by a zero byte, so "ab" becomes 'a', 0, 'b', 0.
    std::string bytes;
    for (const char c : text) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// The two bytes that choose the chunk and block size of the marker scan, then the file.
std::string MarkerScanInput(uint8_t chunk, uint8_t block, const std::string& file)
{
    // The version marker fuzzer turns these two bytes into a chunk size of chunk*4+1 and a block
    // size of block%64+1. For example, (255, 63) gives 1021 and 64, and (0, 0) gives 1 and 1.
    return std::string{static_cast<char>(chunk), static_cast<char>(block)} + file;
}

} // namespace

int main(int argc, char** argv)
{
    // Without exactly one folder argument, the usage is printed and the exit code is 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const fs::path folder = argv[1];

    // Mount table lines with optional fields before the "-" separator, octal escapes in the mount
    // point, a root other than "/", and a last line that has no line feed.
    WriteCorpus(folder, "mountinfo",
                {"22 1 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
                 "98 29 8:17 / /media/user/PLUG rw,nosuid,nodev,relatime shared:50 - vfat /dev/sdb1 rw,fmask=0022\n",
                 "99 29 8:33 /sub /media/user/MY\\040PLUG\\011x rw shared:1 master:2 - exfat /dev/sdc1 rw\n",
                 "100 29 259:3 / /mnt\\134back rw - ext4 /dev/nvme0n1p3 rw"});

    // Instance ids with upper and lower case hex, one with no serial part, and one whose last part
    // holds '&'.
    WriteCorpus(folder, "usb_instance_id",
                {"USB\\VID_2E7A&PID_0101\\0123456789AB", "USB\\VID_2e7a&PID_0101", "USB\\VID_2E7A&PID_0101\\5&1A2B&0&3"});

    // File lists with CRLF, LF and lone CR line ends, two "[Files]" sections and other sections,
    // empty and blank fields, names of 250 and 300 characters, and one led by two extra bytes.
    WriteCorpus(folder, "file_list",
                {Utf16Le("[Version]\r\nVersion=7\r\n[Files]\r\nbrumdiag.exe, ,0123456789abcdef0123456789abcdef\r\n"
                         "a.txt,Media\\Tarn,00112233445566778899aabbccddeeff\r\n[Deleted Files]\r\nold\\x.dat\r\n"),
                 Utf16Le("[Files]\na,,,b, c ,d\n[Other]\nz\n[Files]\rlast, ,0"),
                 Utf16Le("[Files]\r" + std::string(250, 'a') + ", ,0\r" + std::string(250, 'b') + ", ,1\r"),
                 "\xFF\xFE" + Utf16Le("[Files]\r\n" + std::string(300, 'n') + ", ,0\r\n")});

    // Each seed is the method on the first line and the answer after it. Status appears as a
    // number, a string and a negative value, and returnString as an array, an object, null and
    // plain text. The fifth seed has an empty method, and the last holds a byte that starts no
    // complete UTF-8 sequence.
    WriteCorpus(folder, "service_response",
                {"GetUpdatesWithLicensesBySerial\n"
                 R"({"Status":0,"returnString":"[{\"ID\":512,\"FilePath\":\"https:\/\/dl.test\/a\"},{\"ID\":8}]",)"
                 R"("AdditionalData":null,"ErrorMessage":null,"ExtensionData":{}})",
                 "GetAvailableProductsForSerial\n"
                 R"({"Status":"0","returnString":"[{\"ID\":2048,\"AllowedVersion\":\"1.2\"}]"})",
                 "LogPlugUpdated\n" R"({"Status":1,"returnString":"null","ErrorMessage":"x"})",
                 "GetNewVersion\n"
                 R"({"Status":7,"returnString":"{\"Url\":\"https://example.test/get\"}","AdditionalData":"2.0.0.1"})",
                 "\n" R"({"Status":-3,"returnString":"text","AdditionalData":42,"ErrorMessage":true})",
                 "GetNewVersion\n" R"({"Status":0,"ErrorMessage":"Caf)" "\xE9" R"(","ExtensionData":{}})"});

    WriteCorpus(folder, "pe_version",
                {BuildPeWithVersion({1, 2, 3, 4}), BuildPeWithVersion({9, 0, 65535, 1}, PeFormat::Pe32Plus),
                 BuildPeWithoutVersion("no resource here")});

    // The scan sizes are 1021/64, 241/6 and 1/1. The second seed's marker starts 10 bytes into the
    // file, and the last seed's marker opens the file.
    WriteCorpus(folder, "version_marker",
                {MarkerScanInput(255, 63, BuildUefiFileWithMarker(123, 3, 1)),
                 MarkerScanInput(60, 5, std::string(10, 'x') + VersionMarkerBytes(226, 300, 2) + std::string(240, '\0')),
                 MarkerScanInput(0, 0, VersionMarkerBytes(123, 1, 0) + std::string(226, '\0'))});

    // Version pairs that are equal, hold an "XXX" part, differ in part count, hold an empty part,
    // or hold long numbers.
    WriteCorpus(folder, "versions_differ",
                {"1.2.3.4\n1.2.3.4", "1.XXX.3.4\n1.9.3.4", "10.0\n10.0.0.0", "1..2\n1.2", "123456789.1\n1234567890.1"});
    return 0;
}
