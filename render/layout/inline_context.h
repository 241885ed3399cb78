// The inline formatting context: a block whose content is laid out in line boxes (text runs, inline boxes,
// atomic inline-level boxes and the floats met among them).
//
// LayoutContent walks the inline content in order (inline boxes open and close around their children),
// collapses white space, sizes each item, and puts it on the current line or a new one: a line accepts an
// item that fits; otherwise the line breaks before the glued run the item ends (runs that JoinsWith keeps
// together move as a whole), or, without a break opportunity, the line moves down beside the floats where it
// fits, or the item overflows onto a new line. Floats met in the text are placed at the current line's top,
// and the line is rebuilt beside them (ReflowAroundFloat), unless they do not fit beside what the line
// already holds: those go below the line once it is finished. Once the content is laid out only the first and
// the last line's geometry (top, height, baseline) is kept, for the baselines and the cell alignment: the
// items have their places, and a page holds one per word.
#pragma once

#include "render/layout/line_box.h"
#include "render/layout/render_block.h"

struct TLumoraInlineLayoutBuffers;

// A float met on a line: the index of the line, the width of what the line held before it, and the line's
// last item then (null on a line with none yet), by which a float met inside a word follows the word to the
// next line.
struct TLumoraLineFloat {
  size_t Line;
  TLumoraRenderItem* Float;
  float Before;
  const TLumoraRenderItem* After = nullptr;
  int32_t AfterKind = lbkContent;
  bool Follows(const TLumoraLineBoxItem& Item) const {
    return Item.Item() == After && Item.GetKind() == AfterKind;
  }
};

class TLumoraRenderInlineContext : public TLumoraRenderBlock {
 public:
  using TLumoraRenderBlock::TLumoraRenderBlock;
  ~TLumoraRenderInlineContext() override;
  std::unique_ptr<TLumoraRenderItem> Clone() const override;
  float LayoutContent(float X, float Y, bool Relayout, const TLumoraBlockConstraints& Constraints,
                      TLumoraFormattingContext* Context) override;
  void ReflowAroundFloat(int32_t Side, const TLumoraBlockConstraints& Constraints,
                         TLumoraFormattingContext* Context) override;
  float AlignedContentBottom() const override;
  void ShiftContent(float DY) override;
  float ContentFirstBaseline() const override;
  float ContentLastBaseline() const override;
  // The number of lines of the last layout.
  size_t LineCount() const { return FLineCount; }

 private:
  void AddItem(TLumoraLineBoxItem Item, bool StartLine);
  // Adds the items Pending holds from From on (appended by a line that gave them up), then drops them.
  void AddPending(size_t From, bool FirstStartsLine);
  float NewLine(const TLumoraLineBoxItem& Item, TLumoraLineGeometry& Geometry);
  // Finishes the last line; the items it carries to the next line are appended to the pending items.
  void FinishLine(bool Last);
  void PopLine();
  float FirstLineIndent() const;
  // The height a line is taken to have while its edges are sought beside floats (its strut's line
  // height; the line's own height is known only once it is finished).
  float LineBand() const;
  // Moves Line down beside the floats to the first height where Needed fits over Band (the line's height
  // as far as it is known; the strut's when negative); false when it stays.
  bool MoveLineDown(TLumoraLineBox& Line, float Needed, float Band = -1);
  // Puts Line at Top between the edges there over Band, as far from the left edge as it was from OldLeft,
  // the left edge it had (over the strut's band) before floats moved.
  void RelocateLine(TLumoraLineBox& Line, float OldLeft, float Top, float Band);
  // Takes the floats met on the last line that Match accepts out of the line's records, in the order of the
  // text (those placed beside the line before those that wait for its end), and the placed ones out of the
  // formatting context.
  template <typename Match>
  std::vector<TLumoraLineFloat> TakeLineFloats(Match&& Matches);
  // The floats met on the last line move down with it to Top (a float is never above the line that holds
  // the text before it): each goes to Top when it fits there beside what came before it, else it waits for
  // the line's end.
  void MoveLineFloats(float Top);
  // A float met beside the content of the last line, whose top is Top and which has Room between its edges:
  // places it when it fits beside what came before it (or when its clear takes it below Top) and records it
  // with the line; false when it must wait for the line's end.
  bool PlaceBesideLine(const TLumoraLineFloat& Met, float Top, float Room);
  // Places the floats deferred to the line just finished (All: every one left) at that line's bottom.
  void PlaceDeferredFloats(bool All);
  // The floats met inside the items that a line break has just moved from the last line to Pending (from
  // From on) go with them: each is taken back and put in Pending after the item it followed, to be met again
  // on the next line, and the line gets back the room they took.
  void TakeBackMovedFloats(size_t From);

  // The lines (and their items) while the content is laid out; null otherwise.
  TLumoraInlineLayoutBuffers* FBuffers = nullptr;
  // What is kept of the first and the last line afterwards.
  struct TLineEnd {
    float Top = 0;
    float Height = 0;
    float Baseline = 0;
    float Bottom() const { return Top + Height; }
  };
  size_t FLineCount = 0;
  TLineEnd FFirstLine, FLastLine;
  // The first (or last) line as kept after the content was laid out; false without lines.
  bool LineEnd(bool First, TLineEnd& Line) const;
  float FMaxWidth = 0;
  bool FCollapseSpace = true;
  bool FSkipSpace = true;
  TLumoraBlockConstraints FConstraints;
  TLumoraFormattingContext* FContext = nullptr;
  bool FEmptyLinesCollapse = false;
};
