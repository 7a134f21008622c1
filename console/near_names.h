// Names as people mistype them: compared without regard to case, spaces, '-' and '_', and
// counted in edits (a letter added, dropped or changed, or two neighbours swapped).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lmx::host {

std::string FoldName(std::string_view name);
// Edits between the folded forms of a and b.
size_t NameDistance(std::string_view a, std::string_view b);
// The candidate closest to `typed` when it is a slip of the keyboard away (one edit in short
// names, about one in three in longer ones); empty otherwise. Ties go to the earlier one.
std::string ClosestName(std::string_view typed, const std::vector<std::string>& candidates);

}  // namespace lmx::host
