// Room probes: how much narrower a shrink-to-fit box could be laid out and still make every decision the
// same.
//
// A box whose width shrinks to its content (an inline block or a float of auto width) is laid out once in a
// very wide room, the probe room, to learn its max-content width. While that layout runs, every test that
// asks whether something fits (a word on a line, a float beside a line, an inline block in a line's room)
// reports the room it had and the room it needed. Rooms that follow the box's own (every line's and float's
// room inside it, less the edges and floats beside them) are about as wide as the probe room; rooms a box of
// its own fixes (a fixed width) are far narrower and do not count. The largest need, taken back to the box's
// room, is the box's threshold: laid out in any room at least that wide the box makes the same decisions,
// so it reports the same width, without being laid out there. A test that failed in the probe room, or a
// decision that follows the room in another way, makes the probe fail.
//
// Probes nest (a box inside a probed box probes its own content first); each test goes to the innermost.
#pragma once

// The room a probe lays a box out in (a margin-box width): a power of two, so that the widths taken off it
// stay exact, and wide enough that no ordinary content needs it.
inline constexpr float kProbeRoom = 524288.0f;

// A fit test: Room was there and Needed was asked for. Counts only for the innermost probe under way, and
// only when Room follows the probed box's room while Needed does not.
void NoteRoomTest(float Room, float Needed);
// A decision that follows Room in a way no fit test describes: the innermost probe fails when Room follows
// the probed box's room.
void NoteRoomDependence(float Room);

// Runs a probe around one layout of a box in kProbeRoom: the constructor starts it (the probe under way
// before waits), the destructor ends it.
class TRoomProbe {
 public:
  TRoomProbe();
  ~TRoomProbe();
  TRoomProbe(const TRoomProbe&) = delete;
  TRoomProbe& operator=(const TRoomProbe&) = delete;
  // The narrowest margin-box room in which the box decides as in the probe room; false when the probe
  // failed.
  bool Threshold(float& Room) const;

 private:
  // The probe under way before, which goes on when this one ends.
  bool FOuterActive;
  bool FOuterFailed;
  float FOuterThreshold;
};
