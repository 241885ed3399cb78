// The style computation: an element's cascaded declarations into its TLumoraCssProperties.
//
// The properties are read in a fixed order through the element's typed getters (own value, else the
// parent's computed value for inherited properties and inherit, else the default), normalised to pixels
// where the unit allows (NormalizeLength), and fixed up (display and float, blockification of flex and grid
// items, border widths). The element's parent must be computed already. The font step (ComputeFont) comes
// first among the lengths, since em, ex, ch and line heights depend on its metrics.
#pragma once

class TLumoraCssProperties;
class TLumoraDocumentBase;
class TLumoraHtmlTag;

// Fills Css for Element. Document may be null: no font handle is made then, and the metrics are synthetic.
void ComputeStyle(TLumoraCssProperties& Css, TLumoraHtmlTag& Element, TLumoraDocumentBase* Document);
// Family, size, weight, style, variant, decorations and emphasis, the font handle and its metrics.
void ComputeFont(TLumoraCssProperties& Css, TLumoraHtmlTag& Element, TLumoraDocumentBase* Document);
