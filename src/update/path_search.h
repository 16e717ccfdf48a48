#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Full paths that all lie below one root, searched for those whose part below the root contains a
// name, without regard to ASCII letter case: a file of that name, one whose name holds it (the
// tail of a longer name), or any file below a folder whose name holds it. The root's own name
// never matches, so a mount point or cache folder named like a file does not match every path.
// The index (the sorted suffixes of every distinct name) is made at the first search, so that a
// check that searches nothing pays nothing; after that a search costs a binary search and its
// matches, not a look at every name.
class PathSearch {
public:
    PathSearch(const std::vector<std::string>& paths, std::string root);

    // The first path, in list order, that contains `name` and that `accept` takes.
    std::optional<std::string> FindFirst(std::string_view name,
                                         const std::function<bool(const std::string& path)>& accept);

private:
    void Build();
    std::vector<uint32_t> PathsContaining(const std::string& needle) const;
    std::vector<uint32_t> PartsContaining(std::string_view needle) const;

    // One suffix of a part: where it begins in that part, and its first eight bytes as a number
    // that sorts as they do, so that most comparisons while sorting take no look at the text.
    struct Suffix {
        uint64_t head;
        uint32_t part;
        uint32_t offset;
    };
    std::string_view SuffixText(const Suffix& suffix) const;

    const std::vector<std::string>& paths_;
    std::string root_;
    bool built_ = false;
    std::vector<std::string> parts_;                    // every distinct folder or file name, lowered
    std::unordered_map<std::string, uint32_t> partIds_; // a part's index in parts_
    std::vector<std::vector<uint32_t>> pathsWithPart_;  // per part, the paths that hold it, ascending
    std::vector<Suffix> suffixes_;                      // every suffix of every part, in text order
};
