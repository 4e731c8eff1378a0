// The host's item registry as the item library and the host share it: the
// records that cross the boundary (the item descriptor and the item status
// record, with their flag, operation and status codes), the host's callback
// types, and `Register`, exported by itemhub, which takes an item's three
// callbacks (info, get, set). Its result is ignored. Like seam.h this is an
// interface the library is given, not one of its own: the stand-in itemhub
// and the host tool implement it.
#ifndef SEAM_ITEMHUB_H
#define SEAM_ITEMHUB_H

#include <stddef.h>
#include <stdint.h>

// Describes one item: ten 32-bit words in the host's layout. Packed so that
// it can sit at any byte offset inside a packed item object.
struct __attribute__((packed)) ItemDescriptor {
  uint32_t id;
  const char* name;  // ASCII display name, or null
  uint32_t flags;
  uint32_t defaultValue;
  uint32_t minimum;  // low 24 bits magnitude, top byte scale code of the host
  uint32_t step;
  uint32_t count;
  const char* const* options;  // null, or `count` option names (entries may be null)
  uint32_t lowLimit;
  uint32_t highLimit;
};

// The host's record for reading and writing an item's value.
struct ItemStatus {
  int32_t status;
  uint32_t reserved4;
  uint32_t value;
  uint32_t operation;
  uint32_t reserved16;
  uint32_t reserved20;
  uint32_t bufferSize;  // bytes in `buffer`
  void* buffer;         // 32-bit entries ended by 0xFFFFFFFF, or bytes, as the item defines
};

// The only flag the library tests: the item is created and kept but not
// registered with the host.
constexpr uint32_t ItemFlagInternal = 0x04000000;

// ItemStatus.operation bits of a SetItem.
constexpr uint32_t ItemOpStore = 0x1;  // keep the value in the item's backing store
constexpr uint32_t ItemOpApply = 0x2;  // apply the value to the hardware now

// ItemStatus.status codes.
constexpr int32_t ItemStatusInvalid = -1;  // preset by the glue: the item did not answer
constexpr int32_t ItemStatusFailed = 0;
constexpr int32_t ItemStatusOk = 1;
constexpr int32_t ItemStatusUnsupported = 2;
constexpr int32_t ItemStatusOkDefault = 0x21;  // success, and the value equals defaultValue
constexpr int32_t ItemStatusBufferTooSmall = 0x40;

// Terminator of list-valued item buffers.
constexpr uint32_t ItemBufferEnd = 0xFFFFFFFF;

#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(ItemDescriptor) == 40, "ItemDescriptor is ten 32-bit words");
static_assert(offsetof(ItemDescriptor, name) == 4, "name");
static_assert(offsetof(ItemDescriptor, flags) == 8, "flags");
static_assert(offsetof(ItemDescriptor, defaultValue) == 12, "defaultValue");
static_assert(offsetof(ItemDescriptor, minimum) == 16, "minimum");
static_assert(offsetof(ItemDescriptor, step) == 20, "step");
static_assert(offsetof(ItemDescriptor, count) == 24, "count");
static_assert(offsetof(ItemDescriptor, options) == 28, "options");
static_assert(offsetof(ItemDescriptor, lowLimit) == 32, "lowLimit");
static_assert(offsetof(ItemDescriptor, highLimit) == 36, "highLimit");
static_assert(sizeof(ItemStatus) == 32, "ItemStatus is eight 32-bit words");
static_assert(offsetof(ItemStatus, status) == 0, "status");
static_assert(offsetof(ItemStatus, value) == 8, "value");
static_assert(offsetof(ItemStatus, operation) == 12, "operation");
static_assert(offsetof(ItemStatus, bufferSize) == 24, "bufferSize");
static_assert(offsetof(ItemStatus, buffer) == 28, "buffer");
#endif

// The host's callback types: plain __cdecl functions taking one pointer.
#if defined(__i386__)
#  define ITEM_CDECL __attribute__((cdecl))
#else
#  define ITEM_CDECL
#endif
typedef void(ITEM_CDECL* ItemInfoCallback)(ItemDescriptor* descriptor);
typedef void(ITEM_CDECL* ItemGetCallback)(ItemStatus* status);
typedef void(ITEM_CDECL* ItemSetCallback)(ItemStatus* status);


#if defined(_WIN32)
#  if defined(ITEMHUB_BUILDING)
#    define ITEMHUB_API __declspec(dllexport)
#  else
#    define ITEMHUB_API __declspec(dllimport)
#  endif
#else
#  define ITEMHUB_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

ITEMHUB_API int ITEM_CDECL Register(void* info, void* get, void* set);

#ifdef __cplusplus
}
#endif

#endif  // SEAM_ITEMHUB_H
