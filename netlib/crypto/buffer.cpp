// Range-checked byte copies between word arrays.
#include "netlib/crypto/buffer.h"

#include <cstring>
#include <stdexcept>
#include <string>

// Checks both ranges in bytes before touching memory, so a rejected copy throws with the
// destination unchanged.
void TVantroCryptoBuffer::CheckRange(int64_t Length, int64_t Offset, int64_t Count, std::string_view Name) {
  // Offset <= Length is tested first, so the subtraction cannot overflow as Offset + Count could;
  // Length 16 with Offset 12 admits Count up to 4.
  if (Offset < 0 || Count < 0 || Offset > Length || Count > Length - Offset)
    throw std::out_of_range(std::string(Name) + " buffer range is out of bounds");
}

void TVantroCryptoBuffer::BlockCopy(const TLongWordArr& Source, int64_t SourceOffset,
                                    TLongWordArr& Destination, int64_t DestinationOffset, int64_t Count) {
  CheckRange(static_cast<int64_t>(Source.size()) * 4, SourceOffset, Count, "Source");
  CheckRange(static_cast<int64_t>(Destination.size()) * 4, DestinationOffset, Count, "Destination");
  if (Count == 0) return;
  // memmove, because both arguments may be the same array with overlapping ranges.
  std::memmove(reinterpret_cast<uint8_t*>(Destination.data()) + DestinationOffset,
               reinterpret_cast<const uint8_t*>(Source.data()) + SourceOffset, static_cast<size_t>(Count));
}
