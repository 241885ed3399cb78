// The dynamic restyle: what the document runs after a hover, active or focus change.
//
// A full restyle records on every element the selectors that matched it structurally, with whether each
// rule was applied (TLumoraHtmlTag::ApplyStylesheet). After a state change only those records are
// re-matched with the pseudo-classes evaluated; an element whose records flipped has its declaration block
// rebuilt from them (RefreshDynamicStyles) and its style recomputed. A rule that did not match structurally
// at the last full restyle stays out until the next one.
#pragma once

#include <cstdint>

class TLumoraElement;

// Some record of Element would now apply where it did not, or no longer where it did.
bool UsedSelectorsChanged(TLumoraElement* Element);
// Walks the tree from Root, refreshing and recomputing every element whose records flipped (an element its
// parent suppresses, such as a closed details' content, gets display none instead); true when any did.
bool UpdateDynamicStyles(TLumoraElement* Root);
// Turns the cascade's ancestor filter on or off for the cascades this thread runs next (on by default).
// Tests turn it off to check that it changes no match.
void SetCascadeAncestorFilter(bool Enabled);
// How many selectors the cascades of this thread have matched against elements so far (the candidates the
// index and the ancestor filter let through).
int64_t CascadeSelectorsMatched();
