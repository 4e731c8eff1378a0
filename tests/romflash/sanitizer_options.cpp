// The update tests free many 16 MiB images (flashes, capsules); the address
// sanitizer's default quarantine would keep a quarter of a GiB of them
// alive in each test process, which with a full parallel test run is more
// than the machine has. A smaller quarantine still catches a use after
// free of the last images freed. ASAN_OPTIONS can still override it.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "quarantine_size_mb=16";
}
#endif
