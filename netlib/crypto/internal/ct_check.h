// Marks for the constant-time check of the secret-key code.
//
// The check runs the key operations under valgrind's memcheck with the secret bytes marked undefined, so
// that every branch or memory index that depends on a secret shows up as a use of an undefined value.
// A few results are public by design (whether a key is in range, whether a signature attempt must be
// retried, the signature itself); CtDeclassify marks those as defined before the code branches on them.
// Outside valgrind the client request is a handful of instructions with no effect.
#pragma once

#include <cstddef>
#include <cstring>

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define VANTRO_CT_DECLASSIFY(Address, Length) ((void)VALGRIND_MAKE_MEM_DEFINED((Address), (Length)))
#else
#define VANTRO_CT_DECLASSIFY(Address, Length) ((void)(Address), (void)(Length))
#endif

// The value is public from here on.
template <typename T>
inline void CtDeclassify(T& Value) {
  VANTRO_CT_DECLASSIFY(&Value, sizeof(Value));
}

// Zeroes a small stack buffer of the arithmetic inline. The empty assembler statement that takes the
// buffer's address and clobbers memory keeps the compiler from dropping the stores as dead.
inline void CtWipe(void* Data, size_t Size) {
  std::memset(Data, 0, Size);
  __asm__ __volatile__("" : : "r"(Data) : "memory");
}
