// The file list reader, through a file, with each "[Files]" line split as the download dialog
// splits it.

#include "fuzz_input.h"
#include "update/file_list.h"
#include "update/files_text.h"

#include <string_view>

namespace {

// True when `text` holds a NUL byte anywhere, including past what a C string would read.
bool HoldsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// A download window whose callbacks do nothing except AddFilesText, which splits each "[Files]"
// text as the dialog does and checks the entries it yields.
class SplittingWindow final : public DownloadWindow {
public:
    void AppendLog(const std::string&) override {}
    void AddFilesText(const std::string& text) override
    {
        Expect(!text.empty() && !HoldsNul(text), "an empty \"[Files]\" text or one holding NUL");
        for (const FilesLine& line : ParseFilesText(text)) {
            // row_ counts on across every AddFilesText call of one run, so each entry gets its own
            // row number.
            const FileListEntry entry = MakeFileListEntry(line, row_++);
            Expect(!HoldsNul(entry.name) && !HoldsNul(entry.subfolder), "a name or folder holding NUL");
        }
    }
    void SetFileStatus(const FileStatusUpdate&) override {}
    void PassComplete(const std::string&) override {}
    void Finished(int) override {}
    void PassFailed(const std::string&) override {}
    void WritingPlug(const std::string&) override {}

private:
    // A new window is made for each input, so the rows start again at 0 on every run.
    int32_t row_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Static, so one in-memory file is made once and refilled by each run instead of being created
    // anew.
    static MemoryFile file;
    file.Fill(data, size);
    SplittingWindow window;
    std::vector<std::string> deletedFiles;
    const int result = ParseFileList(file.path(), window, deletedFiles);
    // Any other result code stops the run, so that the fuzzer keeps the input.
    Expect(result == kFileListRead || result == kFileListRefused, "a result that is neither read nor refused");
    // Each deleted file name must be non-empty and free of NUL.
    for (const std::string& name : deletedFiles) Expect(!name.empty() && !HoldsNul(name), "a deleted file name empty or holding NUL");
    return 0;
}
