// Filling a length context for an element.
#pragma once

#include "render/css/length_context.h"

class TLumoraElement;

// The element's host (null without a document or host), the host's media features (cleared without a host)
// and the rem base: the host's default font size (16 without a host), or for any element but the root the
// root's computed font size when that is above 0.
void InitLengthContext(const TLumoraElement* Element, TLumoraLengthContext& Context);
