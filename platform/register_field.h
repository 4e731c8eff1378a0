// Typed bit fields of hardware registers, written high bit first as
// datasheets give them: RegisterField<uint64_t, 15, 8> is bits 15:8 of a
// 64-bit MSR. Get extracts a field, Set replaces it in a register value and
// keeps every other bit, so a read-modify-write is
//   value = Field::Set(value, field);
// between the read and the write. Fits tells whether a value can be stored
// in the field without losing bits.
#ifndef PLATFORM_REGISTER_FIELD_H
#define PLATFORM_REGISTER_FIELD_H

#include <stdint.h>

template <class Word, unsigned High, unsigned Low>
struct RegisterField {
  static_assert(High >= Low, "fields are written high bit first");
  static_assert(High < sizeof(Word) * 8, "the field lies inside the register");

  static constexpr unsigned Width = High - Low + 1;
  // The field's bits in place (Width ones shifted to Low).
  static constexpr Word Mask = static_cast<Word>(
      static_cast<Word>(~Word(0)) >> (sizeof(Word) * 8 - Width) << Low);

  static constexpr Word Get(Word value) { return static_cast<Word>((value & Mask) >> Low); }

  static constexpr Word Set(Word value, Word field) {
    return static_cast<Word>((value & static_cast<Word>(~Mask)) |
                             (static_cast<Word>(field << Low) & Mask));
  }

  static constexpr bool Fits(uint64_t field) { return field <= (Mask >> Low); }
};

// One bit of a register.
template <class Word, unsigned Bit>
using RegisterBit = RegisterField<Word, Bit, Bit>;

#endif  // PLATFORM_REGISTER_FIELD_H
