#include "enterprise/store/v8/FileSet.h"

#include <algorithm>

#include "enterprise/store/v8/Bytes.h"
#include "enterprise/store/v8/Container.h"

namespace enterprise::v8 {

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool looksLikeText(std::string_view s) {
    s = stripBom(s);
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\r' || s[i] == '\n' || s[i] == '\t'))
        ++i;
    return i < s.size() && s[i] == '{';
}

namespace {

constexpr std::string_view kDynamic = "_dynupdate_";

}  // namespace

std::vector<std::string> dynamicUpdates(const BraceNode& dynamicallyUpdated) {
    std::vector<std::string> updates;
    if (const BraceNode* list = dynamicallyUpdated.at(0))
        for (std::size_t k = 2; k < list->size(); ++k)
            updates.push_back(lowerAscii(braceText(list->at(k))));
    return updates;
}

std::map<std::string, std::string> effectiveFiles(const std::vector<std::string>& stored,
                                                  const std::vector<std::string>& updates) {
    std::map<std::string, std::string> files;
    std::map<std::string, std::pair<int, std::string>> best;  // effective name -> (rank, stored)
    for (const auto& name : stored) {
        auto pos = name.find(kDynamic);
        if (pos == std::string::npos) {
            auto& b = best[name];
            if (b.second.empty() || b.first < -1)
                b = {-1, name};
            continue;
        }
        std::string rest = name.substr(pos + kDynamic.size());
        std::string guid = rest.substr(0, std::min<std::size_t>(36, rest.size()));
        std::string effective = name.substr(0, pos) + rest.substr(guid.size());
        int rank = -2;
        for (std::size_t k = 0; k < updates.size(); ++k)
            if (updates[k] == guid)
                rank = static_cast<int>(k);
        auto it = best.find(effective);
        if (it == best.end() || it->second.first < rank)
            best[effective] = {rank, name};
        files[name] = name;  // keep the variant readable under its own name
    }
    for (const auto& [effective, choice] : best)
        files[effective] = choice.second;
    return files;
}

std::string unpackFile(std::string bytes) {
    auto once = rawInflate(bytes, kMaxFileSize);
    if (!once)
        return bytes;  // stored plain
    if (!looksLikeText(*once) && !isContainer(*once)) {
        if (auto twice = rawInflate(*once, kMaxFileSize))
            return std::move(*twice);
    }
    return std::move(*once);
}

}  // namespace enterprise::v8
