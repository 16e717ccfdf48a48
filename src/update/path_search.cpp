#include "update/path_search.h"

#include <algorithm>

namespace {

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lowered(std::string_view text)
{
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), LowerAscii);
    return lowered;
}

// The first eight bytes of `text` (zeros after its end) as a number whose order is theirs.
uint64_t HeadOf(std::string_view text)
{
    uint64_t head = 0;
    for (size_t i = 0; i < 8; ++i) head = head << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
    return head;
}

} // namespace

PathSearch::PathSearch(const std::vector<std::string>& paths, std::string root) : paths_(paths), root_(std::move(root))
{
    if (!root_.empty() && root_.back() != '/') root_ += '/';
}

void PathSearch::Build()
{
    built_ = true;
    for (uint32_t index = 0; index < paths_.size(); ++index) {
        std::string_view below = paths_[index];
        if (below.starts_with(root_)) below.remove_prefix(root_.size());
        for (size_t start = 0; start <= below.size();) {
            const size_t slash = std::min(below.find('/', start), below.size());
            if (slash > start) {
                const auto [it, added] =
                    partIds_.try_emplace(Lowered(below.substr(start, slash - start)), static_cast<uint32_t>(parts_.size()));
                if (added) {
                    parts_.push_back(it->first);
                    pathsWithPart_.emplace_back();
                }
                std::vector<uint32_t>& holders = pathsWithPart_[it->second];
                if (holders.empty() || holders.back() != index) holders.push_back(index);
            }
            start = slash + 1;
        }
    }
    for (uint32_t id = 0; id < parts_.size(); ++id) {
        const std::string_view part = parts_[id];
        for (uint32_t offset = 0; offset < part.size(); ++offset) suffixes_.push_back({HeadOf(part.substr(offset)), id, offset});
    }
    // Names hold no NUL (a path cannot), so equal heads of texts shorter than eight bytes mean
    // equal texts, and the text decides only between equal heads.
    std::sort(suffixes_.begin(), suffixes_.end(), [this](const Suffix& a, const Suffix& b) {
        return a.head != b.head ? a.head < b.head : SuffixText(a) < SuffixText(b);
    });
}

std::string_view PathSearch::SuffixText(const Suffix& suffix) const
{
    return std::string_view(parts_[suffix.part]).substr(suffix.offset);
}

// The parts that contain `needle`, ascending: those with a suffix that begins with it, which lie
// side by side in the sorted suffixes.
std::vector<uint32_t> PathSearch::PartsContaining(std::string_view needle) const
{
    auto it = std::lower_bound(suffixes_.begin(), suffixes_.end(), needle,
                               [this](const Suffix& suffix, std::string_view text) { return SuffixText(suffix) < text; });
    std::vector<uint32_t> found;
    for (; it != suffixes_.end() && SuffixText(*it).starts_with(needle); ++it) found.push_back(it->part);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// The paths whose part below the root contains `needle`, in list order.
std::vector<uint32_t> PathSearch::PathsContaining(const std::string& needle) const
{
    std::vector<uint32_t> paths;
    if (needle.find('/') != std::string::npos) {
        // A name with folders in it may span parts: the paths are looked at one by one.
        for (uint32_t index = 0; index < paths_.size(); ++index) {
            std::string_view below = paths_[index];
            if (below.starts_with(root_)) below.remove_prefix(root_.size());
            if (Lowered(below).find(needle) != std::string::npos) paths.push_back(index);
        }
        return paths;
    }
    const std::vector<uint32_t> parts = PartsContaining(needle);
    for (const uint32_t id : parts) paths.insert(paths.end(), pathsWithPart_[id].begin(), pathsWithPart_[id].end());
    if (parts.size() > 1) {
        std::sort(paths.begin(), paths.end());
        paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    }
    return paths;
}

std::optional<std::string> PathSearch::FindFirst(std::string_view name,
                                                 const std::function<bool(const std::string& path)>& accept)
{
    std::string needle = Lowered(name);
    std::replace(needle.begin(), needle.end(), '\\', '/');
    if (needle.find('\0') != std::string::npos) return std::nullopt;
    if (!built_) Build();
    for (const uint32_t index : PathsContaining(needle)) {
        if (accept(paths_[index])) return paths_[index];
    }
    return std::nullopt;
}
