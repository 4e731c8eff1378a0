// Hardware registers as types, and their bit fields written high bit first
// as datasheets give them.
//
// A register is a type of its own that holds one value of its word, most
// often at a fixed place of an address space (RegisterAt below):
//   struct FlexRatio : RegisterAt<FlexRatio, MsrSpace, 0x194> { using RegisterAt::RegisterAt; };
// and each of its fields names it:
//   using FlexRatioRatio = RegisterField<FlexRatio, 15, 8>;
// Get extracts a field from a value of that register only, Set replaces the
// field in such a value and keeps every other bit, so a read-modify-write
// is
//   value = Field::Set(value, field);
// between the read and the write, and a field of one register applied to
// another register's value does not compile. Fits tells whether a value can
// be stored in the field without losing bits.
//
// A word that is no register (a pad code, a packed item argument) may be
// named by its plain unsigned type instead: RegisterField<uint32_t, 23, 16>.
#ifndef PLATFORM_REGISTER_FIELD_H
#define PLATFORM_REGISTER_FIELD_H

#include <stdint.h>

#include <type_traits>

// The value of register `Register` (the deriving type itself) in a word of
// type `WordType`.
template <class Register, class WordType>
class RegisterValue {
 public:
  using Word = WordType;
  static_assert(std::is_unsigned<Word>::value, "registers are unsigned words");

  constexpr RegisterValue() : value_(0) {}
  constexpr explicit RegisterValue(Word value) : value_(value) {}

  // The whole word, for the access that reads or writes it.
  constexpr Word value() const { return value_; }

  friend constexpr bool operator==(Register left, Register right) { return left.value_ == right.value_; }
  friend constexpr bool operator!=(Register left, Register right) { return left.value_ != right.value_; }

 private:
  Word value_;
};

// A register at a fixed place of an address space. `Space` names the space
// (an MSR index, a controller's port offset, a configuration register
// number) and gives the word type, Space::Word; `IndexValue` is the
// register's place in it. The access helpers of a space take only
// registers of that space (RegisterInSpace).
template <class Register, class Space, uint32_t IndexValue>
struct RegisterAt : RegisterValue<Register, typename Space::Word> {
  using AddressSpace = Space;
  static constexpr uint32_t Index = IndexValue;
  using RegisterValue<Register, typename Space::Word>::RegisterValue;
};

template <class Register, class Space>
constexpr bool RegisterInSpace = std::is_same<typename Register::AddressSpace, Space>::value;

namespace register_field_detail {

// What a field works on: a register type, or a plain word standing for itself.
template <class Register, bool Plain = std::is_integral<Register>::value>
struct Holder {
  using Word = typename Register::Word;
  static constexpr Word WordOf(Register value) { return value.value(); }
  static constexpr Register Make(Word word) { return Register(word); }
};
template <class Word_>
struct Holder<Word_, true> {
  using Word = Word_;
  static_assert(std::is_unsigned<Word>::value, "registers are unsigned words");
  static constexpr Word WordOf(Word value) { return value; }
  static constexpr Word Make(Word word) { return word; }
};

}  // namespace register_field_detail

template <class Register, unsigned High, unsigned Low>
struct RegisterField {
  // The register the field belongs to.
  using RegisterType = Register;
  using Holder = register_field_detail::Holder<Register>;
  using Word = typename Holder::Word;
  static_assert(High >= Low, "fields are written high bit first");
  static_assert(High < sizeof(Word) * 8, "the field lies inside the register");

  static constexpr unsigned Width = High - Low + 1;
  // The field's bits in place (Width ones shifted to Low).
  static constexpr Word Mask = static_cast<Word>(
      static_cast<Word>(~Word(0)) >> (sizeof(Word) * 8 - Width) << Low);

  static constexpr Word Get(Register value) {
    return static_cast<Word>((Holder::WordOf(value) & Mask) >> Low);
  }

  static constexpr Register Set(Register value, Word field) {
    return Holder::Make(static_cast<Word>((Holder::WordOf(value) & static_cast<Word>(~Mask)) |
                                          (static_cast<Word>(field << Low) & Mask)));
  }

  static constexpr bool Fits(uint64_t field) { return field <= (Mask >> Low); }
};

// One bit of a register.
template <class Register, unsigned Bit>
using RegisterBit = RegisterField<Register, Bit, Bit>;

#endif  // PLATFORM_REGISTER_FIELD_H
