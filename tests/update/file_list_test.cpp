/*
 * Tests the reader that takes a UTF-16LE list file into sections. Lines of `[Files]` go to the
 * window as files text, and lines of `[Deleted Files]` go into a vector. They also test how one
 * files line is split into fields and made into an entry. The fixture writes the list into a
 * temporary folder and reads it with a new recording window each time. Every comparison is on the
 * UTF-8 texts the window received.
 */
#include "update/file_list.h"
#include "update/files_text.h"

#include "support/recording_window.h"
#include "support/temp_dir.h"
#include "support/utf16.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// What one reading of a list gave.
struct Reading {
    // -1 is no result code the reader returns, so a reading that never ran cannot pass as read or
    // refused.
    int result = -1;
    std::vector<std::string> filesLines;
    std::vector<std::string> deletedFiles;
};

class FileListTest : public ::testing::Test {
protected:
    Reading ReadBytes(std::string_view bytes)
    {
        WriteFile(path(), bytes);
        return Read(path());
    }
    // Encodes the text as UTF-16LE bytes, the form the reader expects, before writing it.
    Reading ReadText(std::u16string_view text) { return ReadBytes(Utf16Le(text)); }

    // Reads `list` into a fresh window.
    Reading Read(const fs::path& list)
    {
        // A new window for each reading, so texts and entries from an earlier reading in the same
        // test do not add to this one.
        window_ = std::make_unique<RecordingWindow>();
        Reading reading;
        reading.result = ParseFileList(list.string(), *window_, reading.deletedFiles);
        // Only texts sent with the files-text action are gathered; deleted paths come back through
        // `deletedFiles` instead.
        reading.filesLines = window_->Texts(kDownloadActionFilesText);
        return reading;
    }

    fs::path path() const { return dir_.path() / "FileList.txt"; }

    TempDir dir_;
    std::unique_ptr<RecordingWindow> window_;
};

struct ListCase {
    const char* what;
    std::u16string text;
    std::vector<std::string> filesLines;
    std::vector<std::string> deletedFiles;
};

TEST_F(FileListTest, SectionsAndLines)
{
    // Headers match only exactly: other letter case, a trailing blank or a leading blank makes the
    // line no header. A line that starts with `[` is taken as a header and ends the section.
    const std::vector<ListCase> cases = {
        {"empty file", u"", {}, {}},
        {"sections in the usual order",
         u"[Version]\r\nVersion=7\r\n[Files]\r\na.txt, ,0a\r\nb.txt,sub,0b\r\n[Deleted Files]\r\nold\\x.dat\r\n",
         {"a.txt, ,0a", "b.txt,sub,0b"},
         {"old\\x.dat"}},
        {"lines before the first header belong to [Version]", u"a.txt, ,0a\r\n[Files]\r\nb.txt, ,0b\r\n", {"b.txt, ,0b"}, {}},
        {"header in other letter case", u"[files]\r\na.txt, ,0a\r\n", {}, {}},
        {"blank after the header", u"[Files] \r\na.txt, ,0a\r\n", {}, {}},
        {"unknown section is ignored", u"[Files]\r\na, ,0\r\n[Other]\r\nb, ,0\r\n[Files]\r\nc, ,0\r\n", {"a, ,0", "c, ,0"}, {}},
        {"byte-order mark before [Version]", u"\uFEFF[Version]\r\n[Files]\r\na.txt, ,0a\r\n", {"a.txt, ,0a"}, {}},
        {"byte-order mark before [Files]", u"\uFEFF[Files]\r\na.txt, ,0a\r\n", {}, {}},
        {"blank before the bracket is a line of the section",
         u"[Files]\r\n [Deleted Files]\r\na, ,0\r\n",
         {" [Deleted Files]", "a, ,0"},
         {}},
        {"a name starting with [ is a header", u"[Files]\r\n[a].txt, ,0a\r\nb.txt, ,0b\r\n", {}, {}},
        {"deleted path keeps commas and blanks",
         u"[Deleted Files]\r\nold dir\\a, b.txt\r\n",
         {},
         {"old dir\\a, b.txt"}},
        {"no final line break", u"[Files]\r\na, ,0\r\nb, ,1", {"a, ,0", "b, ,1"}, {}},
        {"bare CR, bare LF and blank lines",
         u"\r\n[Files]\ra, ,0\nb, ,1\r\n\r\n\n\rc, ,2\r\n",
         {"a, ,0", "b, ,1", "c, ,2"},
         {}},
        {"repeated sections add up in file order",
         u"[Files]\r\na\r\n[Deleted Files]\r\nx\r\n[Files]\r\nb\r\n[Deleted Files]\r\ny\r\n",
         {"a", "b"},
         {"x", "y"}},
        {"non-ASCII text, a NUL and an unpaired surrogate",
         u"[Files]\r\n\u00e4\U0001F600, ,0\r\na\u0000b\r\nc\xD800\r\n"s,
         {"\xC3\xA4\xF0\x9F\x98\x80, ,0", "a\xEF\xBF\xBD" "b", "c\xEF\xBF\xBD"},
         {}},
    };
    // `SCOPED_TRACE` names the failing case in each expectation's message.
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Reading reading = ReadText(c.text);
        EXPECT_EQ(reading.result, kFileListRead);
        EXPECT_EQ(reading.filesLines, c.filesLines);
        EXPECT_EQ(reading.deletedFiles, c.deletedFiles);
    }
}

TEST_F(FileListTest, ThousandsOfLinesAcrossReadsAreEachHandledOnce)
{
    // Lengths from 1 to 223 characters, the longest the format allows, so that reads end at
    // every possible place; a list far longer than the longest line, with each kind of line end.
    for (const std::u16string ending : {u"\r\n", u"\r", u"\n"}) {
        SCOPED_TRACE(ending.size() == 2 ? "CR LF" : ending == u"\r" ? "CR" : "LF");
        std::u16string text = u"[Files]" + ending;
        std::vector<std::string> expected;
        for (int i = 0; i < 6000; ++i) {
            std::string line = std::to_string(i) + ",";
            // Length is 1 + (i·37) mod 223. For i = 0 that is 1, so "0," is cut to "0"; for i = 1
            // it is 38. Since 223 is prime, every length from 1 to 223 occurs in each run of 223
            // rows.
            line.resize(1 + (i * 37) % 223, 'x');
            expected.push_back(line);
            // Each line is ASCII, so widening char by char gives the same text in UTF-16.
            text += std::u16string(line.begin(), line.end()) + ending;
        }
        const Reading reading = ReadText(text);
        EXPECT_EQ(reading.result, kFileListRead);
        EXPECT_EQ(reading.filesLines, expected);
    }
}

TEST_F(FileListTest, LineLongerThanOneReadIsReadWhole)
{
    // 700 units, more than one read of the file takes.
    const std::string longName(700, 'n');
    const std::u16string longLine(longName.begin(), longName.end());
    // The long line comes once before another line and once at the end of the file with no line
    // break.
    for (const std::u16string& ending : {u"\r\nlast, ,0\r\n"s, u""s}) {
        const Reading reading = ReadText(u"[Files]\r\nfirst, ,0\r\n" + longLine + ending);
        EXPECT_EQ(reading.result, kFileListRead);
        std::vector<std::string> expected = {"first, ,0", longName};
        if (!ending.empty()) expected.push_back("last, ,0");
        EXPECT_EQ(reading.filesLines, expected);
    }
}

TEST_F(FileListTest, OverlongLineRefusesTheList)
{
    // The longest line taken, with its line break, and as the last line without one.
    const std::u16string longest(kLongestFileListLine - 2, u'h');
    for (const std::u16string& text : {longest + u"\r\n", longest + u"hh"}) {
        const Reading reading = ReadText(u"[Files]\r\n" + text);
        EXPECT_EQ(reading.result, kFileListRead);
        ASSERT_EQ(reading.filesLines.size(), 1u);
        // The stored line loses its CR LF: with CR LF, L units of text give L − 2; with "hh", all
        // L units stay.
        EXPECT_EQ(reading.filesLines[0].size(), text.size() - 2 * (text.back() == u'\n'));
    }
    // One unit more, wherever the line ends; a huge file without line breaks is not held whole.
    const std::u16string over = longest + u"h";
    for (const std::u16string& text : {over + u"\r\nlast, ,0\r\n", over + u"hh", std::u16string(1 << 20, u'h')}) {
        EXPECT_EQ(ReadText(u"[Files]\r\nfirst, ,0\r\n" + text).result, kFileListRefused);
    }
}

TEST_F(FileListTest, WhatCannotBeOpenedIsRefused)
{
    // Both a missing path and a folder give the refused result, not an empty reading.
    EXPECT_EQ(Read(dir_.path() / "missing.txt").result, kFileListRefused);
    fs::create_directory(dir_.path() / "folder");
    EXPECT_EQ(Read(dir_.path() / "folder").result, kFileListRefused);
}

TEST_F(FileListTest, OddByteCountLeavesOutTheHalfUnit)
{
    // A trailing odd byte is no whole UTF-16 unit and is dropped, whether it follows a line or a
    // line break.
    const Reading reading = ReadBytes(Utf16Le(u"[Files]\r\na, ,0\r\nb, ,1") + "x");
    EXPECT_EQ(reading.result, kFileListRead);
    EXPECT_EQ(reading.filesLines, (std::vector<std::string>{"a, ,0", "b, ,1"}));
    // A stray byte after the last line break.
    EXPECT_EQ(ReadBytes(Utf16Le(u"[Files]\r\na, ,0\r\n") + "x").filesLines, std::vector<std::string>{"a, ,0"});
}

TEST_F(FileListTest, BinaryNoiseNeverCrashes)
{
    // Fixed seed, so every run feeds the same noise.
    std::mt19937 random(5);
    for (int round = 0; round < 200; ++round) {
        std::string bytes(random() % 3000, '\0');
        for (char& byte : bytes) {
            // Mostly line breaks, brackets and header text, so that sections change often.
            static constexpr char kAlphabet[] = "\r\n[]Files ,\\\xFF\xD8\xDC";
            // One byte in four is fully random; the others come from the alphabet. `sizeof - 1`
            // leaves out the terminating NUL.
            byte = random() % 4 == 0 ? static_cast<char>(random()) : kAlphabet[random() % (sizeof kAlphabet - 1)];
        }
        // Noise never makes the reader refuse here: 3000 bytes stay below the longest line, so any
        // content is a successful reading.
        EXPECT_EQ(ReadBytes(Utf16Le(u"[Files]\r\n") + bytes).result, kFileListRead);
    }
}

struct FieldsCase {
    const char* what;
    std::string line;
    std::string name;
    std::string folder;
    std::string subfolder;
    std::string md5;
};

TEST(FilesText, FieldsOfALine)
{
    // Fields are split at commas, with empty fields dropped. A single blank folder means the root
    // and gives an empty subfolder, while other blanks are kept as they are.
    const std::vector<FieldsCase> cases = {
        {"the single blank is the root", "a.txt, ,0a", "a.txt", " ", "", "0a"},
        {"subfolder with backslashes", "b.exe,Tools\\x64,0b", "b.exe", "Tools\\x64", "Tools\\x64", "0b"},
        {"two commas make the digest the subfolder", "a.txt,,0a", "a.txt", "0a", "0a", ""},
        {"a fourth field is ignored", "a.txt,sub,0a,extra", "a.txt", "sub", "sub", "0a"},
        {"commas at either end are ignored", ",,a.txt,sub,0a,,", "a.txt", "sub", "sub", "0a"},
        {"blanks are kept", "my file.txt,  ,0a ", "my file.txt", "  ", "  ", "0a "},
        {"missing fields stay empty", "a.txt", "a.txt", "", "", ""},
    };
    for (const FieldsCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<FilesLine> lines = ParseFilesText(c.line);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].name, c.name);
        EXPECT_EQ(lines[0].folder, c.folder);
        // Row 4 is an arbitrary index; the entry must take it over and start with no status, no
        // flags and no source path.
        const FileListEntry entry = MakeFileListEntry(lines[0], 4);
        EXPECT_EQ(entry.row, 4);
        EXPECT_EQ(entry.name, c.name);
        EXPECT_EQ(entry.subfolder, c.subfolder);
        EXPECT_EQ(entry.md5, c.md5);
        EXPECT_EQ(entry.status, 0);
        EXPECT_FALSE(entry.cachedCopy || entry.foundElsewhere);
        EXPECT_TRUE(entry.sourcePath.empty());
    }
}

TEST(FilesText, OneTextOfSeveralLinesGivesRowsAndEntriesInOrder)
{
    RecordingWindow window;
    // The first text ends without a line break and the second starts with one. Three rows result,
    // so a text's last line still counts, and blank lines give no row.
    window.AddFilesText("a.txt, ,0a\r\nb.txt,sub,0b");
    window.AddFilesText("\r\n,,,\r\n");
    const std::vector<RecordingWindow::Row> rows = window.Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].file, "a.txt");
    EXPECT_EQ(rows[0].path, " ");
    EXPECT_EQ(rows[1].path, "sub");
    // A line of commas alone still gives a row and an entry, with empty fields.
    EXPECT_EQ(rows[2].file, "");
    ASSERT_EQ(window.Entries().size(), 3u);
    // Rows are numbered across both texts, 0 to 2, not from zero for each text.
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(window.Entries()[i].row, i);
    EXPECT_EQ(window.Entries()[0].subfolder, "");
    EXPECT_EQ(window.Entries()[1].name, "b.txt");
}

TEST_F(FileListTest, EntriesAreCompleteInFileOrderWhenTheReaderReturns)
{
    // Entries are checked right after the call returns, so they must already be complete and in
    // file order.
    const Reading reading = ReadText(u"[Files]\r\na.txt, ,0a\r\nb.txt,x\\y,0b\r\n");
    ASSERT_EQ(window_->Entries().size(), 2u);
    EXPECT_EQ(window_->Entries()[0].name, "a.txt");
    EXPECT_EQ(window_->Entries()[0].subfolder, "");
    EXPECT_EQ(window_->Entries()[1].subfolder, "x\\y");
    EXPECT_EQ(window_->Entries()[1].row, 1);
}

} // namespace
