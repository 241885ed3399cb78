// A tag bar filled with the tag manager's tags, and its checked tags read back as tag-manager identifiers.
//
// The bar numbers its tags itself (from 1, in the order they were added); the link to the tag manager is the
// tag's name, which the tag manager keeps unique. Nothing is kept between calls.
#pragma once

#include <cstdint>
#include <vector>

class TLumoraTagBar;

// Removes every tag from the bar, then adds every tag of the tag manager in its order (name, colour, icons),
// checking those whose identifier is in CheckedIDs (which may be null; identifiers of tags that no longer
// exist check nothing).
void FillTagBar(TLumoraTagBar& Bar, const std::vector<int32_t>* CheckedIDs = nullptr);
// The tag-manager identifiers of the bar's checked tags in the bar's order; a checked tag the tag manager no
// longer has by that name is skipped.
std::vector<int32_t> GetCheckedTagIDs(const TLumoraTagBar& Bar);
