// A module for the loader's tests: its table is one number. Built with this build's id, or (as
// the stale module) with another.
#ifdef QUVIX_STALE_MODULE
extern "C" __attribute__((visibility("default"))) const char* quvix_module_build_id() { return "another-build"; }
#endif

struct TestOps {
  int answer;
};

extern "C" __attribute__((visibility("default"))) const void* quvix_test_ops() {
  static const TestOps ops{42};
  return &ops;
}
