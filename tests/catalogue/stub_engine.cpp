// A stand-in engine library for the binding's tests, built in variants: one without
// XL_StartTask (a required name) and one whose XL_Init says it is not ready.
#include <cstdint>

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

STUB_EXPORT int32_t XL_Init() { return STUB_INIT_RESULT; }
STUB_EXPORT int32_t XL_UnInit() { return 1; }
STUB_EXPORT uint32_t XL_CreateTask(void*) { return 7; }
#ifndef STUB_WITHOUT_START
STUB_EXPORT int32_t XL_StartTask(uint32_t) { return 1; }
#endif
STUB_EXPORT int32_t XL_QueryTaskInfoEx(uint32_t, void*) { return 1; }
