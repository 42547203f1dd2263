// main() of the Windows contract suite.
#include <windows.h>

#include <gtest/gtest.h>

// GoogleTest copies every failure and skip to OutputDebugStringA. With no debugger
// attached, Wine raises and unwinds an exception for it, and under qemu-i386 (how the
// suite runs on kernels without 32-bit support) that unwinding breaks the process. The
// suite's import of OutputDebugStringA is bound to this no-op instead; the results still
// reach the console and the XML report.
namespace {
void WINAPI IgnoreDebugPrint(LPCSTR) {}
}  // namespace
extern "C" {
void(WINAPI* debugPrintImport)(LPCSTR) asm("__imp__OutputDebugStringA@4") = &IgnoreDebugPrint;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
