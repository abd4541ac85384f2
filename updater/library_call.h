// Calls into the loaded BIOS library, and the ways such a call can end other
// than by returning: the library called a service that refuses, an import
// that was never bound, asked to end the process, or faulted. Each of these
// comes back to the caller of CallLibrary instead of ending the process, so
// a flash that the library began can be undone.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "updater/mapping.h"

struct LibraryCallResult {
    enum class End { Returned, Refused, Faulted };
    End end = End::Returned;
    uint32_t value = 0;  // the library's result, when it returned
    std::string reason;  // otherwise what ended the call, e.g. "VirtualAlloc"
    bool returned() const { return end == End::Returned; }
    // "stopped in VirtualAlloc", "crashed (signal 11, Segmentation fault)"
    std::string Describe() const;
};

// Calls fn(a1, a2, a3) with the 32-bit C convention on a 16-byte aligned
// stack, restoring the stack pointer afterwards so cdecl and stdcall callees
// both work.
uint32_t call_library3(void* fn, uint32_t a1, uint32_t a2, uint32_t a3);

// call_library3 under guard: refusals and faults inside the call end it
// (Refused, Faulted) instead of the process.
LibraryCallResult CallLibrary(void* fn, uint32_t a1, uint32_t a2, uint32_t a3);

// A service the library may not use was called: prints "not support NAME",
// then ends the library call in progress, or, when there is none, the
// process with status 1.
[[noreturn]] void RefuseService(const char* name);
// Ends the library call in progress as refused in `what` (after the caller
// said why), or the process with status 1 when there is none.
[[noreturn]] void StopLibraryCall(const char* what);
// The library asked to end the process with status (TerminateProcess).
[[noreturn]] void EndProcessForLibrary(uint32_t status);

// Ends the process at once (fatal loader conditions, and services outside a
// library call).
[[noreturn]] void end_process(int status);

// Stubs for import slots that could not be bound: calling one refuses as the
// import's name would, instead of jumping through whatever the slot held.
class ImportStubs {
public:
    // The address of a stub for name; 0 when no more stubs can be made.
    uint32_t Add(const std::string& name);
    void Clear();

private:
    Mapping code_;
    std::deque<std::string> names_;  // stable addresses the stubs push
    size_t used_ = 0;
};
