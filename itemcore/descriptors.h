// Named builders of the constant item descriptors that the item lists give
// their rows, so that a row reads as what its item is (a group header, a
// setting, a switch, an option list, a range) instead of ten positional
// words. Each builder fills `name` and the words its kind uses; the With*
// modifiers set the rest, and ForItem the ID, which a row gives once in its
// own column. All of it is constexpr.
#ifndef ITEMCORE_DESCRIPTORS_H
#define ITEMCORE_DESCRIPTORS_H

#include <stdint.h>

#include "seam/itemhub.h"

// Flags word of the group header items and the general group.
constexpr uint32_t ItemFlagsHeader = 0x40000000;

class DescriptorBuilder {
 public:
  constexpr explicit DescriptorBuilder(const char* name) : descriptor_{0, name, 0, 0, 0, 0, 0, nullptr, 0, 0} {}

  constexpr DescriptorBuilder WithFlags(uint32_t flags) const {
    DescriptorBuilder copy = *this;
    copy.descriptor_.flags = flags;
    return copy;
  }
  constexpr DescriptorBuilder WithDefault(uint32_t defaultValue) const {
    DescriptorBuilder copy = *this;
    copy.descriptor_.defaultValue = defaultValue;
    return copy;
  }
  // Index 0 stands for `minimum`; the host offers `count` values `step` apart.
  constexpr DescriptorBuilder WithRange(uint32_t minimum, uint32_t step, uint32_t count) const {
    DescriptorBuilder copy = *this;
    copy.descriptor_.minimum = minimum;
    copy.descriptor_.step = step;
    copy.descriptor_.count = count;
    return copy;
  }
  // `count` option names indexed by value; a null entry is a value not offered.
  constexpr DescriptorBuilder WithOptions(const char* const* options, uint32_t count) const {
    DescriptorBuilder copy = *this;
    copy.descriptor_.options = options;
    copy.descriptor_.count = count;
    return copy;
  }
  // The normal range of a reading (sensor items).
  constexpr DescriptorBuilder WithLimits(uint32_t lowLimit, uint32_t highLimit) const {
    DescriptorBuilder copy = *this;
    copy.descriptor_.lowLimit = lowLimit;
    copy.descriptor_.highLimit = highLimit;
    return copy;
  }

  // The descriptor of item `id`.
  constexpr ItemDescriptor ForItem(uint32_t id) const {
    ItemDescriptor descriptor = descriptor_;
    descriptor.id = id;
    return descriptor;
  }

 private:
  ItemDescriptor descriptor_;
};

// A group's first item: no name, flags 0x40000000, answering `defaultValue`.
constexpr DescriptorBuilder HeaderItem(uint32_t defaultValue) {
  return DescriptorBuilder(nullptr).WithFlags(ItemFlagsHeader).WithDefault(defaultValue);
}

// An internal item of the build-time families: an ID and nothing else.
constexpr DescriptorBuilder InternalItem() { return DescriptorBuilder(nullptr); }

// A named item with no range and no options (the host knows it by name).
constexpr DescriptorBuilder SettingItem(const char* name) { return DescriptorBuilder(name); }

// An on/off item: values 0 and 1.
constexpr DescriptorBuilder SwitchItem(const char* name) { return DescriptorBuilder(name).WithRange(0, 1, 2); }

// An item whose values are the indexes of `options`.
template <uint32_t Count>
constexpr DescriptorBuilder OptionListItem(const char* name, const char* const (&options)[Count]) {
  return DescriptorBuilder(name).WithOptions(options, Count);
}

// An item of `count` values from `minimum` in steps of `step`.
constexpr DescriptorBuilder RangeItem(const char* name, uint32_t minimum, uint32_t step, uint32_t count) {
  return DescriptorBuilder(name).WithRange(minimum, step, count);
}

#endif  // ITEMCORE_DESCRIPTORS_H
