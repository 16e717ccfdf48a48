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

uint32_t Trigram(std::string_view text, size_t at)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(text[at])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(text[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(text[at + 2]));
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
        const std::string& part = parts_[id];
        for (size_t at = 0; at + 3 <= part.size(); ++at) {
            std::vector<uint32_t>& holders = partsWithTrigram_[Trigram(part, at)];
            if (holders.empty() || holders.back() != id) holders.push_back(id);
        }
    }
}

// The parts that contain `needle`: through the rarest of its trigrams, else by looking at all.
std::vector<uint32_t> PathSearch::PartsContaining(const std::string& needle) const
{
    std::vector<uint32_t> found;
    const std::vector<uint32_t>* candidates = nullptr;
    for (size_t at = 0; at + 3 <= needle.size(); ++at) {
        const auto holders = partsWithTrigram_.find(Trigram(needle, at));
        if (holders == partsWithTrigram_.end()) return found;
        if (candidates == nullptr || holders->second.size() < candidates->size()) candidates = &holders->second;
    }
    const auto take = [&](uint32_t id) {
        if (parts_[id].find(needle) != std::string::npos) found.push_back(id);
    };
    if (candidates != nullptr) {
        std::for_each(candidates->begin(), candidates->end(), take);
    } else {
        for (uint32_t id = 0; id < parts_.size(); ++id) take(id);
    }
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
