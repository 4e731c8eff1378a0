// The one seam between the product libraries and the platform: the
// operations of the hardware-access library `hwac` and the few kernel32
// (and advapi32) calls the libraries use. Product code includes this header and nothing
// else of the platform. On Windows the names resolve to kernel32 and to
// hwac.dll; on Linux to our stand-ins (libhwac.so over the virtual board and
// the kernel32 shim, libkernel32.so).
//
// Calling conventions follow Windows: the hwac operations and kernel32 calls
// are WINAPI (__stdcall) on i386 Windows, as Windows driver-access libraries
// use; elsewhere the platform default. HWAC_EXPORT marks the definitions
// inside our own stand-in hwac.
#ifndef SEAM_SEAM_H
#define SEAM_SEAM_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(__i386__) || defined(_M_IX86)
#    define SEAM_WINAPI __attribute__((stdcall))
#    define SEAM_CDECL __attribute__((cdecl))
#  else
#    define SEAM_WINAPI
#    define SEAM_CDECL
#  endif
#  define SEAM_IMPORT __declspec(dllimport)
#  define SEAM_EXPORT_DECL __declspec(dllexport)
#else
#  define SEAM_WINAPI
#  if defined(__i386__)
#    define SEAM_CDECL __attribute__((cdecl))
#  else
#    define SEAM_CDECL
#  endif
#  define SEAM_IMPORT
#  define SEAM_EXPORT_DECL __attribute__((visibility("default")))
#endif

// hwac.dll / libhwac.so is built with HWAC_BUILDING defined.
#if defined(HWAC_BUILDING)
#  define HWAC_API SEAM_EXPORT_DECL
#else
#  define HWAC_API SEAM_IMPORT
#endif

#if defined(KERNEL32_SHIM_BUILDING)
#  define KERNEL32_API SEAM_EXPORT_DECL
#else
#  define KERNEL32_API SEAM_IMPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Physical addresses, handles and pointers are pointer-sized: 32-bit in the
// i386 libraries, 64-bit in the x86-64 update library.
typedef uintptr_t HwacPhysicalAddress;
typedef void* HwacHandle;

// The 17-byte record that SEG32_CALLBACK hands to a tool's callback value
// (flash request parameters). Passed by value.
typedef struct HwacCallbackRecord {
  uint8_t bytes[17];
} HwacCallbackRecord;

// The seven 32-bit register values loaded for the firmware's SMI handler by
// SetPortValReg. Slot i loads, in order: EAX, EBX, ECX, EDX, ESI, EDI, EBP.
enum { HwacRegisterSlots = 7 };

// --- hwac --------------------------------------------------------------------

// Reads an I/O port. `port` is a 16-bit port in a 32-bit argument, `size` is
// 1 or 4; the value lands in the low byte of *value (size 1) or the whole
// word. Returns non-zero on success; callers ignore it.
HWAC_API uint32_t SEAM_WINAPI GetPortVal(uint32_t port, uint32_t* value, uint32_t size);

// Writes an I/O port (size 1: the low byte of `value`).
HWAC_API uint32_t SEAM_WINAPI SetPortVal(uint32_t port, uint32_t value, uint32_t size);

// Maps `size` bytes of physical memory at `physical`. Returns the linear
// pointer through which the range is read and written and stores a handle in
// *handle, or returns null when the range cannot be mapped.
HWAC_API void* SEAM_WINAPI MapPhysToLin(HwacPhysicalAddress physical, uint32_t size,
                                        HwacHandle* handle);

// Ends a mapping made by MapPhysToLin.
HWAC_API uint32_t SEAM_WINAPI UnmapPhysicalMemory(HwacHandle handle, void* linear);

// Reads a model-specific register into value[0] (low 32 bits) and value[1].
HWAC_API uint32_t SEAM_WINAPI HWAC_ReadMSR(uint32_t index, uint32_t* value);

// Writes a model-specific register from value[0] (low) and value[1] (high).
HWAC_API uint32_t SEAM_WINAPI HWAC_WriteMSR(uint32_t index, uint32_t* value);

// Allocates a physically contiguous block below 4 GiB. Returns its physical
// address (0 on failure) and stores a handle in *handle; the block is reached
// through MapPhysToLin.
HWAC_API HwacPhysicalAddress SEAM_WINAPI AllocatePhysMemory(uint32_t size, HwacHandle* handle);

// Releases a block from AllocatePhysMemory.
HWAC_API uint32_t SEAM_WINAPI FreePhysMemory(HwacHandle handle);

// Writes the byte `value` to `port` with the processor registers loaded from
// registers[0..6] (see HwacRegisterSlots), so that a software SMI raised by
// the write sees them. The SMI has run when the call returns.
HWAC_API uint32_t SEAM_WINAPI SetPortValReg(uint32_t port, uint32_t value, uint32_t size,
                                            uint32_t* registers);

// Calls the tool-supplied callback value as a function
//   void __cdecl callback(const HwacCallbackRecord* record)
// with a pointer to a copy of `record`, synchronously. Null does nothing.
HWAC_API uint32_t SEAM_WINAPI SEG32_CALLBACK(uintptr_t callback, HwacCallbackRecord record);

typedef void(SEAM_CDECL* HwacToolCallback)(const HwacCallbackRecord* record);

// --- kernel32 ----------------------------------------------------------------

typedef void* SeamModule;
typedef void (*SeamProc)(void);

KERNEL32_API void SEAM_WINAPI OutputDebugStringA(const char* text);
KERNEL32_API uint32_t SEAM_WINAPI GetTickCount(void);
KERNEL32_API void SEAM_WINAPI Sleep(uint32_t milliseconds);
KERNEL32_API SeamModule SEAM_WINAPI LoadLibraryA(const char* name);
KERNEL32_API SeamProc SEAM_WINAPI GetProcAddress(SeamModule module, const char* name);

// Named mutexes, shared by every process of the system (kernel32), and the
// security descriptor that lets every user and service open one (advapi32
// on Windows; on Linux the shim answers both). Handles, rights and wait
// results are Windows'.
typedef void* SeamHandle;
enum {
  SeamSynchronize = 0x00100000,
  SeamMutexModifyState = 0x0001,
  SeamMutexAllAccess = 0x001F0001,  // what CreateMutexA asks of an existing mutex
};
enum {
  SeamWaitObject0 = 0x00000000,
  SeamWaitAbandoned = 0x00000080,   // taken; its owner ended without releasing it
  SeamWaitTimeout = 0x00000102,
  SeamWaitFailed = 0xFFFFFFFF,
};
enum {
  SeamSecurityDescriptorRevision = 1,
  SeamAclRevision = 2,
};

typedef struct SeamSecurityAttributes {
  uint32_t length;  // sizeof(SeamSecurityAttributes)
  void* securityDescriptor;
  int32_t inheritHandle;
} SeamSecurityAttributes;

// An absolute security descriptor: revision, control, then the owner,
// group, SACL and DACL pointers (20 bytes on i386, 40 on x86-64).
typedef struct SeamSecurityDescriptor {
  uintptr_t words[5];
} SeamSecurityDescriptor;

KERNEL32_API SeamHandle SEAM_WINAPI CreateMutexA(SeamSecurityAttributes* attributes, int32_t initialOwner,
                                                 const char* name);
KERNEL32_API SeamHandle SEAM_WINAPI OpenMutexA(uint32_t access, int32_t inheritHandle, const char* name);
KERNEL32_API uint32_t SEAM_WINAPI WaitForSingleObject(SeamHandle handle, uint32_t milliseconds);
KERNEL32_API int32_t SEAM_WINAPI ReleaseMutex(SeamHandle mutex);
KERNEL32_API int32_t SEAM_WINAPI CloseHandle(SeamHandle handle);
// For tests and tools; the libraries do not call it.
KERNEL32_API uint32_t SEAM_WINAPI GetLastError(void);

KERNEL32_API int32_t SEAM_WINAPI InitializeSecurityDescriptor(SeamSecurityDescriptor* descriptor, uint32_t revision);
KERNEL32_API int32_t SEAM_WINAPI SetSecurityDescriptorDacl(SeamSecurityDescriptor* descriptor, int32_t present,
                                                          void* acl, int32_t defaulted);
KERNEL32_API int32_t SEAM_WINAPI InitializeAcl(void* acl, uint32_t length, uint32_t revision);
KERNEL32_API int32_t SEAM_WINAPI AddAccessAllowedAce(void* acl, uint32_t revision, uint32_t mask, void* sid);

// The operating-system call reached through GetProcAddress(kernel32,
// "GetSystemFirmwareTable"): copies firmware table `id` of `provider` into
// `buffer` and returns its size (0 on failure).
typedef uint32_t(SEAM_WINAPI* SeamGetSystemFirmwareTable)(uint32_t provider, uint32_t id,
                                                         void* buffer, uint32_t size);

#ifdef __cplusplus
}
#endif

// --- processor identification ---------------------------------------------------
// CPUID is an instruction, not a library call. On Windows it runs on the real
// processor; in the Linux build it is routed to the board, which answers from
// its profile (SeamBoardCpuid, exported by the kernel32 shim).
#ifdef __cplusplus
extern "C" {
#endif
#if !defined(_WIN32)
KERNEL32_API void SeamBoardCpuid(uint32_t leaf, uint32_t subleaf, uint32_t* registers);
#endif
#ifdef __cplusplus
}
#endif

// Fills registers[0..3] with EAX, EBX, ECX, EDX of CPUID `leaf`, sub-leaf 0.
static inline void SeamCpuid(uint32_t leaf, uint32_t* registers) {
#if defined(_WIN32)
  uint32_t a, b, c, d;
  __asm__ __volatile__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(leaf), "c"(0));
  registers[0] = a;
  registers[1] = b;
  registers[2] = c;
  registers[3] = d;
#else
  SeamBoardCpuid(leaf, 0, registers);
#endif
}

#endif  // SEAM_SEAM_H
